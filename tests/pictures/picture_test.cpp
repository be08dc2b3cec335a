// Whole drawings from librecad-data rendered by the brisk executable and
// compared with reference pictures: a picture may differ from its reference
// in a small share of pixels (anti-aliasing of text and curves), no more.
#include "render/png_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using brisk::testing::Image;
using brisk::testing::load_png;

// A pixel differs when one of its channels is this far off.
constexpr int kChannelTolerance = 64;
// The share of pixels that may differ.
constexpr double kMaxDifferingShare = 0.01;

// The name is also the file stem of the reference, the output picture and the log, so it must be
// unique and fit for a file name.
struct Drawing {
    std::string name, path; // path under the library folder of librecad-data
};

// GoogleTest finds this by argument-dependent lookup and prints the name as the test parameter
// instead of the raw bytes of the struct.
void PrintTo(const Drawing& d, std::ostream* os) {
    *os << d.name;
}

// Fields are split at white space, so neither a name nor a path can contain a space. Lines with
// fewer than two fields are dropped without a message, and a list that can't be opened gives no
// drawings.
std::vector<Drawing> drawings() {
    std::vector<Drawing> out;
    std::ifstream in(std::string(BRISK_SOURCE_DIR) + "/tests/pictures/drawings.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Drawing d;
        if (fields >> d.name >> d.path) out.push_back(d);
    }
    return out;
}

// A variable that is set but empty counts as not set.
fs::path library() {
    const char* env = std::getenv("BRISK_LIBRECAD_LIBRARY");
    return env && *env ? fs::path(env) : fs::path("/usr/share/librecad/library");
}

// Inside single quotes the shell takes all but the quote itself literally, so each quote closes
// the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string quoted(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string())
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The largest gap counts, not the sum: 0x102030 against 0x112070 gives 64, from the lowest byte.
int channel_gap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int shift : {0, 8, 16})
        gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return gap;
}

class Picture : public ::testing::TestWithParam<Drawing> {};

TEST_P(Picture, MatchesItsReference) {
    const Drawing& d = GetParam();
    fs::path dxf = library() / d.path;
    // A missing drawing skips the test, while a missing reference below fails it.
    if (!fs::exists(dxf))
        GTEST_SKIP() << d.name << ": " << dxf << " is not on this machine (package librecad-data)";
    // Drawn at the size of the reference (scripts/update-pictures chooses it).
    fs::path ref_path = fs::path(BRISK_SOURCE_DIR) / "tests/pictures/reference" / (d.name + ".png");
    Image ref = load_png(ref_path.string());
    ASSERT_FALSE(ref.px.empty()) << "no readable reference " << ref_path
                                 << "; scripts/update-pictures makes it";
    fs::path out_dir = fs::path(BRISK_BINARY_DIR) / "picture_test_out";
    fs::create_directories(out_dir);
    fs::path got_path = out_dir / (d.name + ".png"), log = out_dir / (d.name + ".log");
    std::string command = std::string(BRISK_EXE) + " render " + quoted(dxf) + " " +
                          quoted(got_path) + " --size " + std::to_string(ref.w) + "x" +
                          std::to_string(ref.h) + " >" + quoted(log) + " 2>&1";
    // A picture left by an earlier run must not pass for the output of this one.
    fs::remove(got_path);
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << read_all(log);
    Image got = load_png(got_path.string());
    ASSERT_FALSE(got.px.empty()) << got_path << " is not a readable PNG";
    // The loop below indexes both pictures with one counter, so their sizes must agree first.
    ASSERT_EQ(got.w, ref.w) << d.name;
    ASSERT_EQ(got.h, ref.h) << d.name;
    size_t differing = 0;
    for (size_t i = 0; i < got.px.size(); ++i)
        differing += channel_gap(got.rgb(i), ref.rgb(i)) > kChannelTolerance;
    // Of 20000 pixels, 200 may differ; 201 fail the test.
    double share = double(differing) / double(got.px.size());
    EXPECT_LE(share, kMaxDifferingShare)
        << d.name << ": " << differing << " of " << got.px.size()
        << " pixels differ from the reference. Compare " << got_path << " with " << ref_path
        << "; if the change is meant, run scripts/update-pictures.";
}

// GoogleTest takes only letters, digits and underscores here and wants each name once, so a-b and
// a.b in the list would clash as a_b.
std::string test_name(const ::testing::TestParamInfo<Drawing>& info) {
    std::string n;
    for (char c : info.param.name)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

// The list is read when the tests are registered at program start, so a new entry needs no
// rebuild.
INSTANTIATE_TEST_SUITE_P(Librecad, Picture, ::testing::ValuesIn(drawings()), test_name);

} // namespace
