// brisk as a user runs it: exit codes and messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string output;  // standard output and error together
};

Result brisk(const std::string& args) {
    std::string command = std::string(BRISK_EXE) + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string example() { return std::string(BRISK_SOURCE_DIR) + "/examples/plan.dxf"; }

fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / "brisk-cli-test";
    fs::create_directories(dir);
    return dir / name;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(Cli, InfoSummarisesTheExample) {
    Result r = brisk("info " + example());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("AC1032"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("TEXT"), std::string::npos);
    EXPECT_NE(r.output.find("DOORTAG"), std::string::npos);
    EXPECT_NE(r.output.find("NOTES"), std::string::npos);
}

TEST(Cli, RunChangesTheTextsAndSaves) {
    fs::path out = scratch("demo-out.dxf");
    fs::remove(out);
    Result r = brisk("run " + example() + " --script " + BRISK_SOURCE_DIR +
                     "/examples/demo.scr --output " + out.string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(out);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("Living Room"), std::string::npos);
    EXPECT_NE(saved.find("Kitchen And Dining"), std::string::npos);
}

TEST(Cli, FailuresAreClearAndExitNonZero) {
    fs::path bad = scratch("bad.dxf");
    write(bad, "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nnot-a-number\n  0\nENDSEC\n  0\nEOF\n");
    fs::path script = scratch("empty.scr");
    write(script, "");
    fs::path blocked = scratch("no-such-dir") / "out.dxf";
    struct Case {
        std::string args, expect;
    };
    const Case cases[] = {
        {"info /nonexistent/plan.dxf", "/nonexistent/plan.dxf"},
        {"info " + bad.string(), "bad.dxf:8"},
        {"run " + example() + " --script /nonexistent.scr", "/nonexistent.scr"},
        {"run " + example() + " --script " + script.string() + " --output " + blocked.string(),
         "out.dxf"},
        {"frobnicate", "unknown command"},
        {"run " + example(), "--script"},
    };
    for (const Case& c : cases) {
        Result r = brisk(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(Cli, PreviewIsDrawnAfterEveryCommand) {
    fs::path png = scratch("preview.png");
    fs::remove(png);
    fs::path script = scratch("preview.scr");
    write(script, "line\n0,0\n10000,8000\n\n");
    Result r = brisk("run " + example() + " --script " + script.string() + " --preview " +
                     png.string());
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(png));
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST(Cli, RenderWritesPngAndSvg) {
    for (const char* ext : {".png", ".svg"}) {
        fs::path out = scratch(std::string("render") + ext);
        fs::remove(out);
        Result r = brisk("render " + example() + " " + out.string() + " --size 400x300");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_GT(fs::file_size(out), 1000u) << ext;
    }
}

TEST(Cli, FailedSaveLeavesTheOldFileWhole) {
    fs::path target = scratch("keep.dxf");
    fs::copy_file(example(), target, fs::copy_options::overwrite_existing);
    auto before = fs::file_size(target);
    fs::path script = scratch("save-bad.scr");
    // Saving over a folder cannot work; the drawing file is left alone.
    fs::create_directories(scratch("a-folder.dxf"));
    write(script, "save\n" + scratch("a-folder.dxf").string() + "\n");
    Result r = brisk("run " + target.string() + " --script " + script.string());
    EXPECT_NE(r.output.find("Save failed"), std::string::npos) << r.output;
    EXPECT_EQ(fs::file_size(target), before);
}

}  // namespace
