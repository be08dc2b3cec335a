// A big ENTITIES section is read in pieces on several threads and joined in
// file order; what is read must not depend on where the pieces fall.
#include "dxf/dxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace brisk {
namespace {

using namespace drawing;
namespace fs = std::filesystem;

constexpr int kCount = 150000; // LINE records: about 10 MB, read in pieces

std::string line_record(int i) {
    std::string s = "0\nLINE\n5\n" + handle_text(uint64_t(i + 0x100));
    s += "\n8\n0\n10\n1.25\n20\n2.5\n30\n0.0\n11\n" + std::to_string(i);
    s += "\n21\n4.5\n31\n0.0\n";
    return s;
}

// Entities section of `count` LINE records, with `extra` put before record
// `at` (before none when at < 0); `tail` follows the records.
std::string entities(int count, int at, const std::string& extra,
                     const std::string& tail = "0\nENDSEC\n0\nEOF\n") {
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    s.reserve(size_t(count) * 80);
    for (int i = 0; i < count; ++i) {
        if (i == at) s += extra;
        s += line_record(i);
    }
    return s + tail;
}

// Line number of the line starting at `offset`.
size_t line_at(const std::string& s, size_t offset) {
    return 1 + size_t(std::count(s.begin(), s.begin() + long(offset), '\n'));
}

// The n-th record of the entities section.
ObjectId nth_entity(const Drawing& d, int n) {
    ObjectId id = d.first_live(d.entities());
    while (n-- > 0 && id != kNoObject)
        id = d.next_live(id);
    return id;
}

int entity_count(const Drawing& d) {
    int n = 0;
    for (ObjectId id = d.first_live(d.entities()); id != kNoObject; id = d.next_live(id))
        ++n;
    return n;
}

// Records whose handle sits somewhere unusual, or that have none, are held and
// found by handle as in a drawing read in one piece.
TEST(DxfReadInPieces, OddRecordsReadAsInASmallDrawing) {
    const char* odd[] = {
        "0\nLINE\n105\nABCDE\n8\n0\n10\n1.0\n20\n2.0\n30\n0.0\n", // 105 is no LINE's handle
        "0\nLINE\n8\n0\n5\nABCD0\n10\n1.0\n20\n2.0\n30\n0.0\n",   // handle after the layer
        "0\nPOINT\n8\n0\n10\n1.0\n20\n2.0\n30\n0.0\n",            // no handle
        "0\nDIMSTYLE\n105\nABCD1\n2\nX\n5\nABCD2\n",              // DIMSTYLE's handle is 105
        "0\nPOINT\n5\n0\n8\n0\n10\n1.0\n20\n2.0\n",               // handle 0
        "0\nPOINT\n5\nFFFFFFFFFFFFFFFF\n8\n0\n",                  // the largest handle
    };
    const uint64_t handles[] = {0xABCDE, 0xABCD0, 0xABCD1, 0xABCD2, 0, 0xFFFFFFFFFFFFFFFF};
    for (const char* record : odd) {
        SCOPED_TRACE(record);
        auto small = dxf::read_memory(
            entities(0, -1, "", std::string(record) + "0\nENDSEC\n0\nEOF\n"), "small.dxf");
        constexpr int kAt = kCount * 3 / 5;
        auto big = dxf::read_memory(entities(kCount, kAt, record), "big.dxf");
        ASSERT_EQ(small.error, "");
        ASSERT_EQ(big.error, "");
        EXPECT_EQ(small.warnings.size(), big.warnings.size());
        const Drawing &s = *small.drawing, &b = *big.drawing;
        ObjectId in_small = nth_entity(s, 0), in_big = nth_entity(b, kAt);
        ASSERT_NE(in_big, kNoObject);
        EXPECT_EQ(s.get(in_small)->groups, b.get(in_big)->groups);
        EXPECT_EQ(s.handle_of(in_small), b.handle_of(in_big));
        for (uint64_t h : handles)
            EXPECT_EQ(s.by_handle(h) == in_small, b.by_handle(h) == in_big) << std::hex << h;
        EXPECT_EQ(point_or(b.get(nth_entity(b, kAt + 1))->groups, 11, {}).x, double(kAt));
    }
}

std::string objects(int count) {
    std::string s = "0\nSECTION\n2\nOBJECTS\n";
    for (int i = 0; i < count; ++i) {
        s += "0\nXRECORD\n5\n" + handle_text(uint64_t(0x100000 + i));
        s += "\n330\n0\n100\nAcDbXrecord\n280\n1\n1\nLINE\n";
    }
    return s + "0\nENDSEC\n";
}

// The section ends where its ENDSEC is, wherever the pieces fall: the big
// sections after it are read as what they are, whether the entities are many
// or few.
TEST(DxfReadInPieces, SectionsAfterTheEntitiesAreTheirOwn) {
    constexpr int kObjects = 120000; // about 7 MB, with "0 / LINE" lines inside
    std::string raw = "0\nSECTION\n2\nACDSDATA\n";
    for (int i = 0; i < 50000; ++i)
        raw += "0\nLINE\n90\n" + std::to_string(i) + "\n";
    raw += "0\nENDSEC\n";
    for (int lines : {kCount, 10}) {
        SCOPED_TRACE(lines);
        auto r = dxf::read_memory(
            entities(lines, -1, "", "0\nENDSEC\n" + objects(kObjects) + raw + "0\nEOF\n"),
            "big.dxf");
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
        const Drawing& d = *r.drawing;
        EXPECT_EQ(entity_count(d), lines);
        int n = 0;
        for (ObjectId id = d.first_live(d.objects()); id != kNoObject; id = d.next_live(id))
            n += type_of(d.get(id)->groups) == "XRECORD";
        EXPECT_EQ(n, kObjects);
        ASSERT_EQ(d.extra_sections.size(), 1u);
        EXPECT_EQ(d.extra_sections[0].name, "ACDSDATA");
        EXPECT_EQ(d.extra_sections[0].lines.size(), 100000u);
        EXPECT_EQ(d.by_handle(0x100000 + kObjects - 1), d.last_live(d.objects()));
    }
}

// A fault anywhere (in the first record, about where pieces begin, in the
// last) is named at its line; of two faults the first is named.
TEST(DxfReadInPieces, FaultsAreNamedAtTheirLineWhereverTheyFall) {
    const std::string bad = "0\nCIRCLE\n8\n0\n40\nwide\n";
    for (int at : {0, 1, 1300, 1320, 3900, 9100, 70001, kCount - 1}) {
        SCOPED_TRACE(at);
        std::string text = entities(kCount, at, bad);
        const size_t line = line_at(text, text.find("wide"));
        auto r = dxf::read_memory(text, "big.dxf");
        EXPECT_EQ(r.error,
                  "big.dxf:" + std::to_string(line) + ": value 'wide' of group 40 is not a number");
    }
    std::string two = entities(kCount, kCount / 5, bad);
    const size_t first = line_at(two, two.find("wide"));
    two.insert(two.find(line_record(kCount * 4 / 5)), "0\nCIRCLE\n8\n0\n40\nnarrow\n");
    EXPECT_EQ(dxf::read_memory(two, "big.dxf").error,
              "big.dxf:" + std::to_string(first) + ": value 'wide' of group 40 is not a number");

    // A warning early and a duplicate handle late: both, at their lines.
    std::string warned = entities(kCount, 2000, "0\nPOINT\n8\n0\n62\n1.0\n");
    const size_t real_at = line_at(warned, warned.find("1.0\n0\nLINE"));
    const std::string again = "0\nPOINT\n5\n" + handle_text(0x100 + 5) + "\n8\n0\n";
    const size_t twice_at = warned.find(line_record(kCount - 3));
    warned.insert(twice_at, again);
    auto r = dxf::read_memory(warned, "big.dxf");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "big.dxf:" + std::to_string(real_at) +
                                 ": value '1.0' of group 62 is not a whole number; taken as 1");
    EXPECT_EQ(r.warnings[1], "big.dxf:" + std::to_string(line_at(warned, twice_at)) +
                                 ": handle 105 is used twice; given a new one");
    EXPECT_EQ(entity_count(*r.drawing), kCount + 2);
}

// "name:LINE: what" with the line moved on by `lines`.
std::string moved_on(const std::string& message, size_t lines) {
    size_t colon = message.find(':'), next = message.find(':', colon + 1);
    if (colon == std::string::npos || next == std::string::npos) return message;
    size_t line = std::stoul(message.substr(colon + 1, next - colon - 1));
    return message.substr(0, colon + 1) + std::to_string(line + lines) + message.substr(next);
}

// A big section that does not end before the file does is reported as it
// is when read in one piece, whatever follows its last record.
TEST(DxfReadInPieces, SectionRunningToTheEndOfTheFile) {
    constexpr int kFew = 10;
    const size_t more_lines = size_t(kCount - kFew) * 18;
    for (const char* tail :
         {"", "\n\n\n", "0\nEOF\n", "0\nSECTION\n2\nOBJECTS\n0\nENDSEC\n0\nEOF\n"}) {
        SCOPED_TRACE(tail);
        auto few = dxf::read_memory(entities(kFew, -1, "", tail), "big.dxf");
        auto many = dxf::read_memory(entities(kCount, -1, "", tail), "big.dxf");
        ASSERT_TRUE(few.error != "" || !few.warnings.empty());
        EXPECT_EQ(many.error, few.error.empty() ? "" : moved_on(few.error, more_lines));
        ASSERT_EQ(many.warnings.size(), few.warnings.size());
        for (size_t i = 0; i < few.warnings.size(); ++i)
            EXPECT_EQ(many.warnings[i], moved_on(few.warnings[i], more_lines));
        if (many.drawing) {
            EXPECT_EQ(entity_count(*many.drawing), kCount);
        }
    }
}

// A big file is read in parts side by side, each a whole number of pages;
// all of it must come in, up to its last byte, however many parts it makes.
TEST(DxfReadInPieces, BigFileReadsToItsLastByte) {
    fs::path dir = fs::path(BRISK_BINARY_DIR) / "dxf_big_read";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 5040 pages split evenly in 2 to 8 parts; the last three bytes are over.
    const size_t size = 5040 * 4096 + 3;
    std::string text = entities(kCount * 2, -1, "", "0\nENDSEC\n0\nEOF");
    ASSERT_LT(text.size() + 20, size);
    const std::string pad = "0\nPOINT\n8\n" + std::string(size - text.size() - 11, 'P') + "\n";
    text.insert(text.find("0\nLINE"), pad);
    ASSERT_EQ(text.size(), size);
    std::string path = (dir / "big.dxf").string();
    { std::ofstream(path, std::ios::binary) << text; }
    auto from_file = dxf::read_file(path);
    auto from_memory = dxf::read_memory(text, path);
    ASSERT_EQ(from_file.error, "");
    EXPECT_EQ(from_file.warnings, from_memory.warnings);
    EXPECT_EQ(entity_count(*from_file.drawing), kCount * 2 + 1);
    EXPECT_EQ(dxf::write_string(*from_file.drawing), dxf::write_string(*from_memory.drawing));
    fs::remove_all(dir);
}

// Numbers read the same whether they take the short way for plain decimals
// or the general one: bit for bit what from_chars gives.
TEST(DxfReadNumbers, PlainDecimalsRoundAsFromChars) {
    const char* reals[] = {
        "0.1",
        "-0.0",
        "2.5",
        "-1234.56789012345",
        "3.14159265358979",
        "1234.56789012345",
        "9007199254740992",
        "9007199254740993",
        "4503599627370497.5",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "123456789.0123456789",
        "00000000000000000001.5",
        "1e5",
        "1.",
        ".5",
        "+1.5",
        " 2.5",
        "2.5 ",
        "-.25",
        "7",
        "0.30000000000000004",
        "99999.99999999999",
    };
    for (const char* value : reals) {
        SCOPED_TRACE(value);
        std::string text = "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n" + std::string(value) +
                           "\n0\nENDSEC\n0\nEOF\n";
        auto r = dxf::read_memory(text, "n.dxf");
        ASSERT_EQ(r.error, "");
        std::string_view v = value;
        while (v.front() == ' ' || v.front() == '+')
            v.remove_prefix(1);
        while (v.back() == ' ')
            v.remove_suffix(1);
        double want = 0;
        std::from_chars(v.data(), v.data() + v.size(), want);
        double got = real_or(r.drawing->get(nth_entity(*r.drawing, 0))->groups, 40, 1.0);
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << got;
    }
    const std::pair<const char*, int64_t> ints[] = {
        {"-32768", -32768},
        {"007", 7},
        {"-0", 0},
        {"  62", 62},
        {"123456789012345678", 123456789012345678},
        {"1234567890123456789", 1234567890123456789},
    };
    for (auto [value, want] : ints) {
        SCOPED_TRACE(value);
        std::string text =
            "0\nSECTION\n2\nENTITIES\n0\nLINE\n90\n" + std::string(value) + "\n0\nENDSEC\n0\nEOF\n";
        auto r = dxf::read_memory(text, "n.dxf");
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(int_or(r.drawing->get(nth_entity(*r.drawing, 0))->groups, 90, -1), want);
    }
}

} // namespace
} // namespace brisk
