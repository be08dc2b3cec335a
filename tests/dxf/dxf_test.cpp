/*
 * Tests the DXF reader and writer from end to end, in text and binary form, with fixtures on disk
 * and small files built as strings. The usual path is to read into a result that holds a drawing
 * or an error plus warnings, look at the drawing, write it out, read it again and compare. The
 * error is asserted to be empty before the drawing pointer is followed, as that pointer is null
 * after a fatal error. Helpers build section text with known line counts, since messages are
 * checked down to the line number.
 */
#include "compare.h"
#include "dxf/dxf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brisk {
namespace {

using namespace drawing;
namespace fs = std::filesystem;

std::string fixture(const char* name) {
    return std::string(BRISK_TEST_DATA) + "/dxf/" + name;
}

// Binary mode keeps CR LF pairs and single bytes as they are on disk. A file that cannot be opened
// gives an empty string, not an error, so callers have to notice that themselves.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records of a container as their type names.
std::vector<std::string> types(const Drawing& d, ContainerId c) {
    std::vector<std::string> out;
    for (ObjectId id = d.first_live(c); id != kNoObject; id = d.next_live(id))
        out.emplace_back(type_of(d.get(id)->groups));
    return out;
}

ObjectId first_of_type(const Drawing& d, ContainerId c, std::string_view type) {
    for (ObjectId id = d.first_live(c); id != kNoObject; id = d.next_live(id))
        if (type_of(d.get(id)->groups) == type) return id;
    return kNoObject;
}

class RoundTrip : public testing::TestWithParam<const char*> {};

// Load, save, load again: the same drawing; a second save gives the same bytes.
TEST_P(RoundTrip, SavedFileReadsBackTheSame) {
    auto first = dxf::read_file(fixture(GetParam()));
    ASSERT_EQ(first.error, "");
    std::string saved = dxf::write_string(*first.drawing);
    auto second = dxf::read_memory(saved, "saved.dxf");
    ASSERT_EQ(second.error, "");
    EXPECT_TRUE(second.warnings.empty()) << second.warnings[0];
    EXPECT_EQ(test::compare_drawings(*first.drawing, *second.drawing), "");
    // Comparing bytes can also show differences that compare_drawings does not look at, such as
    // line ends and leading comments.
    EXPECT_EQ(dxf::write_string(*second.drawing), saved);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, testing::Values("minimal_r12.dxf", "r12_blocks.dxf"));

TEST(DxfRead, KeepsStructureOfR12Drawing) {
    auto r = dxf::read_file(fixture("r12_blocks.dxf"));
    ASSERT_EQ(r.error, "");
    const Drawing& d = *r.drawing;
    EXPECT_EQ(d.version, DxfVersion::R12);
    EXPECT_EQ(d.leading_comments, std::vector<std::string>{"hand-made R12 fixture"});
    // Attributes, vertices and SEQEND are records of their own beside their parent, in file order,
    // not nested in it.
    EXPECT_EQ(types(d, d.entities()),
              (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND", "POLYLINE", "VERTEX",
                                        "VERTEX", "VERTEX", "SEQEND", "TEXT", "CIRCLE"}));
    int door = d.find_block("door");
    ASSERT_GE(door, 0);
    EXPECT_EQ(types(d, d.blocks()[door].container),
              (std::vector<std::string>{"BLOCK", "LINE", "ATTDEF", "ENDBLK"}));
    EXPECT_NE(d.find_record("layer", "WALLS"), kNoObject);
    EXPECT_NE(d.find_record("APPID", "brisktest"), kNoObject);
    // The DIMSTYLE's group 5 is a block name there, not a handle.
    ObjectId ds = d.find_record("DIMSTYLE", "standard");
    ASSERT_NE(ds, kNoObject);
    EXPECT_TRUE(find(d.get(ds)->groups, 5)->is_text());

    ObjectId text = first_of_type(d, d.entities(), "TEXT");
    EXPECT_EQ(d.by_handle(0x38), text);
    const GroupList& g = d.get(text)->groups;
    EXPECT_EQ(text_or(g, 1, ""), "Caf\u00e9 \u0416"); // from ANSI_1252 and \U+0416
    // XDATA stays as ordinary groups after its 1001.
    const Group* app = find(g, 1001);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->text(), "BRISKTEST");
    EXPECT_EQ(point_or(g, 1010, {}), (Vec3{1, 2, 3}));
    EXPECT_EQ(find(g, 1005)->handle(), 0x38u);
    EXPECT_EQ(int_or(g, 1070, 0), 3);

    // A point the file gave without z stays two-dimensional.
    const GroupList& circle = d.get(first_of_type(d, d.entities(), "CIRCLE"))->groups;
    EXPECT_EQ(find(circle, 10)->dims, 2);
}

// Characters the code page holds go out as one byte, here E9 for é. Others become an escape of
// plain ASCII characters, here \U+0416 for Ж, so the text can still be read back whole.
TEST(DxfWrite, EncodesTextsInTheDrawingsCodePage) {
    auto r = dxf::read_file(fixture("r12_blocks.dxf"));
    ASSERT_EQ(r.error, "");
    std::string saved = dxf::write_string(*r.drawing);
    // é is in ANSI_1252, Ж is not.
    EXPECT_NE(saved.find("Caf\xe9 \\U+0416\n"), std::string::npos);
    EXPECT_NE(saved.find(" 10\n2.0\n 20\n2.0\n 40\n"), std::string::npos) << "2D point kept";
}

TEST(DxfWrite, KeepsLineEnds) {
    std::string original = slurp(fixture("minimal_r12.dxf"));
    auto r = dxf::read_memory(original, "minimal_r12.dxf");
    ASSERT_EQ(r.error, "");
    std::string saved = dxf::write_string(*r.drawing);
    // The lines of this fixture end in CR LF, and a drawing read from it has to be written the
    // same way. Two line feeds in a row would be an empty line ended by a bare LF.
    EXPECT_NE(saved.find("LINE\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("\n\n"), std::string::npos);
}

TEST(DxfWrite, UnicodeDrawingsKeepTextsAsUtf8) {
    Drawing d;
    d.append(d.entities(), GroupList{Group(0, "TEXT"), Group(8, "0"), Group(10, Vec3{}),
                                     Group(40, 1.0), Group(1, "\u0416\u00e9\u4e2d")});
    std::string saved = dxf::write_string(d);
    EXPECT_NE(saved.find("\u0416\u00e9\u4e2d"), std::string::npos);
    auto back = dxf::read_memory(saved, "new.dxf");
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(test::compare_drawings(d, *back.drawing), "");
}

// A text file holds one value per line, so a raw line break would turn the rest of the text into
// the next group code and shift the pairs after it. The writer puts ^J in its place, and reading
// leaves that as it is.
TEST(DxfWrite, LineBreakInATextCannotBreakTheFile) {
    Drawing d;
    d.append(d.entities(), GroupList{Group(0, "TEXT"), Group(8, "0"), Group(10, Vec3{}),
                                     Group(40, 1.0), Group(1, "two\nlines")});
    auto back = dxf::read_memory(dxf::write_string(d), "new.dxf");
    ASSERT_EQ(back.error, "");
    ObjectId t = first_of_type(*back.drawing, back.drawing->entities(), "TEXT");
    EXPECT_EQ(text_or(back.drawing->get(t)->groups, 1, ""), "two^Jlines");
}

TEST(DxfRead, BinaryDxf) {
    // 0 SECTION 2 ENTITIES 0 LINE 8 0 10.. 0 ENDSEC 0 EOF with two-byte codes,
    // after the 22-byte sentinel of a real binary DXF file.
    std::string b =
        slurp(std::string(BRISK_SOURCE_DIR) + "/fuzz/dxf/corpus/binary.dxf").substr(0, 22);
    // Also stops the test when the corpus file could not be read, as slurp then gives an empty
    // string.
    ASSERT_EQ(b.size(), 22u);
    // Codes, and the numbers below, are copied as they lie in memory. That fits the format, which
    // is little-endian, on a little-endian machine.
    auto code = [&](int16_t c) { b.append(reinterpret_cast<const char*>(&c), 2); };
    // The extra byte is the terminating zero, which ends a string in binary DXF.
    auto str = [&](const char* s) { b.append(s, strlen(s) + 1); };
    auto real = [&](double v) { b.append(reinterpret_cast<const char*>(&v), 8); };
    code(0), str("SECTION"), code(2), str("ENTITIES"), code(0), str("LINE"), code(5), str("2A");
    code(8), str("0"), code(10), real(1.5), code(20), real(2), code(30), real(0);
    code(11), real(3), code(21), real(4), code(31), real(0), code(62);
    int16_t color = 3;
    b.append(reinterpret_cast<const char*>(&color), 2);
    code(0), str("ENDSEC"), code(0), str("EOF");
    auto r = dxf::read_memory(b, "bin.dxf");
    ASSERT_EQ(r.error, "");
    ObjectId line = r.drawing->by_handle(0x2A);
    ASSERT_NE(line, kNoObject);
    const GroupList& g = r.drawing->get(line)->groups;
    EXPECT_EQ(point_or(g, 10, {}), (Vec3{1.5, 2, 0}));
    EXPECT_EQ(int_or(g, 62, 0), 3);

    // The first 59 bytes end with the LINE's layer, so the 60th is just the first half of the
    // two-byte code 10 after it. Binary files have no lines, so the message gives an offset.
    auto cut = dxf::read_memory(std::string_view(b).substr(0, 60), "bin.dxf");
    EXPECT_NE(cut.error.find("bin.dxf: offset"), std::string::npos) << cut.error;
}

// One input file and what the reader should say about it. With fatal set there is an error and no
// drawing; otherwise a drawing comes back and the message is looked for among the warnings.
struct BadInput {
    const char* what;
    std::string data;
    const char* message; // expected within the error, or within a warning when !fatal
    bool fatal;
    bool lasting = false; // the fault is still there after a save (a warning again)
};

std::string entities(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

// The call to entities supplies the EOF marker, without which the reader would add a warning of
// its own.
std::string blocks(const std::string& body) {
    return "0\nSECTION\n2\nBLOCKS\n" + body + "0\nENDSEC\n" + entities("");
}

std::string block(const std::string& name, const std::string& inner) {
    std::string s = "0\nBLOCK\n8\n0\n2\n";
    s += name;
    s += "\n70\n0\n10\n0\n20\n0\n30\n0\n";
    s += inner;
    s += "0\nENDBLK\n8\n0\n";
    return s;
}

std::string insert(const std::string& name) {
    return "0\nINSERT\n8\n0\n2\n" + name + "\n10\n0\n20\n0\n30\n0\n";
}

// Makes levels + 1 blocks: B0 inserts B1, B1 inserts B2 and so on, and the last is empty so that
// the chain ends. deep_chain(70) exceeds the limit of 64 levels, deep_chain(60) stays below it.
std::string deep_chain(int levels) {
    auto name = [](int i) { return std::string(1, 'B') += std::to_string(i); };
    std::string body;
    for (int i = 0; i < levels; ++i)
        body += block(name(i), insert(name(i + 1)));
    return blocks(body + block(name(levels), ""));
}

class BadDxf : public testing::TestWithParam<BadInput> {};

TEST_P(BadDxf, GivesAClearMessage) {
    const BadInput& c = GetParam();
    auto r = dxf::read_memory(c.data, "plan.dxf");
    if (c.fatal) {
        EXPECT_EQ(r.drawing, nullptr);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    } else {
        ASSERT_EQ(r.error, "");
        std::string all;
        for (auto& w : r.warnings)
            all += w + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        // A repaired drawing saves and reads back without complaint.
        auto back = dxf::read_memory(dxf::write_string(*r.drawing), "saved.dxf");
        EXPECT_EQ(back.error, "");
        // A fault that saving cannot mend, such as a reference to an undefined block, has to bring
        // its warning again; other faults must be gone.
        EXPECT_EQ(back.warnings.empty(), !c.lasting);
    }
}

// A value of 3.0 for a whole number is taken as 3 with a warning, while red ends the read. In the
// cycle case the last block inserts a in lower case and still closes the loop, as block names
// ignore case. The garbage bytes contain zeros, so their length of 13 is given, and the literal is
// split after \x7f because the E that follows would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDxf,
    testing::Values(
        BadInput{"empty", "", "plan.dxf:1: no SECTION found", true},
        BadInput{"not a number", "0\nSECTION\n2\nENTITIES\nabc\nLINE\n",
                 "plan.dxf:5: group code 'abc' is not a number", true},
        BadInput{"bad real", entities("0\nLINE\n8\n0\n10\n1,5\n20\n0\n"),
                 "plan.dxf:10: value '1,5' of group 10 is not a number", true},
        BadInput{"bad integer", entities("0\nCIRCLE\n8\n0\n62\nred\n"),
                 "plan.dxf:10: value 'red' of group 62 is not a whole number", true},
        BadInput{"truncated in a group", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n",
                 "plan.dxf:7: the file ends after group code 8", true},
        BadInput{"truncated in a section", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n",
                 "the file ends inside the ENTITIES section that begins on line 1", true},
        BadInput{"code out of range", entities("0\nLINE\n-1\nx\n"),
                 "plan.dxf:7: group code -1 is out of range", true},
        BadInput{"garbage",
                 std::string("\x7f"
                             "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
                             13),
                 "plan.dxf:1: group code '?ELF", true},
        BadInput{"section without name", "0\nSECTION\n8\nX\n", "plan.dxf:1: a SECTION without",
                 true},
        BadInput{"stray text", "0\nLINE\n", "plan.dxf:1: expected SECTION, found 'LINE'", true},
        BadInput{
            "cycle",
            blocks(block("A", insert("B")) + block("B", insert("C")) + block("C", insert("a"))),
            "block references form a cycle: 'A' -> 'B' -> 'C' -> 'A'", true},
        BadInput{"self reference", blocks(block("A", insert("A"))), "form a cycle: 'A' -> 'A'",
                 true},
        BadInput{"too deep", deep_chain(70), "nested deeper than 64 levels", true},
        BadInput{"not too deep", deep_chain(60), "", false},
        BadInput{"no EOF", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", "no EOF marker", false},
        BadInput{"no ENDSEC", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n0\nEOF\n",
                 "plan.dxf:9: the ENTITIES section has no ENDSEC", false},
        BadInput{"no ENDBLK", blocks("0\nBLOCK\n8\n0\n2\nX\n70\n0\n10\n0\n20\n0\n30\n0\n"),
                 "block 'X' has no ENDBLK", false},
        BadInput{"real for an integer", entities("0\nCIRCLE\n8\n0\n62\n3.0\n"),
                 "plan.dxf:10: value '3.0' of group 62 is not a whole number; taken as 3", false},
        BadInput{"missing block", entities(insert("NOWHERE")),
                 "plan.dxf:5: reference to block 'NOWHERE', which is not defined", false, true},
        BadInput{"duplicate handle", entities("0\nLINE\n5\n1F\n8\n0\n0\nLINE\n5\n1F\n8\n0\n"),
                 "plan.dxf:11: handle 1F is used twice", false}),
    [](const testing::TestParamInfo<BadInput>& info) {
        // Test names may hold only letters, digits and underscores, so "no EOF" becomes no_EOF,
        // and two cases must not come out the same. The cast is needed because isalnum is
        // undefined for negative char values.
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum((unsigned char)*p) ? *p : '_';
        return n;
    });

TEST(DxfRead, SecondHeaderJoinsTheFirstAndIsDecodedOnce) {
    std::string header =
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$X\n1\nCaf\xe9\n0\nENDSEC\n";
    std::string twice = header + header;
    twice += "0\nSECTION\n2\nHEADER\n9\n$Y\n1\n\xe9\n0\nENDSEC\n0\nEOF\n";
    auto r = dxf::read_memory(twice, "p.dxf");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "p.dxf:15: a second HEADER section; its variables join the first");
    EXPECT_EQ(text_or(*r.drawing->header_var("$X"), 1, ""), "Caf\u00e9");
    EXPECT_EQ(text_or(*r.drawing->header_var("$Y"), 1, ""), "\u00e9");
}

TEST(DxfRead, DuplicateHandleGetsAFreshOne) {
    auto r = dxf::read_memory(entities("0\nLINE\n5\n1F\n8\n0\n0\nLINE\n5\n1F\n8\n0\n"), "p.dxf");
    ASSERT_EQ(r.error, "");
    const Drawing& d = *r.drawing;
    // The first record in the file keeps the handle; the later one changes, and the index has to
    // know its new value.
    ObjectId a = d.first_live(d.entities()), b = d.next_live(a);
    EXPECT_EQ(d.handle_of(a), 0x1Fu);
    EXPECT_NE(d.handle_of(b), 0x1Fu);
    EXPECT_EQ(d.by_handle(d.handle_of(b)), b);
}

TEST(DxfWriteFile, ReplacesTheTargetWhole) {
    fs::path dir = fs::path(BRISK_BINARY_DIR) / "dxf_write_file";
    // Clears what an earlier run left, or the count of entries below could be off.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string target = (dir / "plan.dxf").string();
    { std::ofstream(target) << "old contents"; }
    Drawing d;
    EXPECT_EQ(dxf::write_file(d, target), "");
    EXPECT_EQ(slurp(target), dxf::write_string(d));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST(DxfWriteFile, FailureNamesTheFileAndLeavesNothing) {
    fs::path dir = fs::path(BRISK_BINARY_DIR) / "dxf_write_fail";
    fs::remove_all(dir);
    fs::create_directories(dir / "plan.dxf"); // a folder where the file should go
    // The entry inside makes the folder non-empty, and its survival shows that the failed write
    // did not clear the folder away.
    fs::create_directories(dir / "plan.dxf" / "keep");
    Drawing d;
    std::string target = (dir / "plan.dxf").string();
    std::string err = dxf::write_file(d, target);
    EXPECT_NE(err.find("cannot write '" + target + "': it is a folder"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(dir / "plan.dxf" / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    err = dxf::write_file(d, (dir / "no" / "such" / "x.dxf").string());
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    auto missing = dxf::read_file((dir / "absent.dxf").string());
    EXPECT_NE(missing.error.find("cannot open '"), std::string::npos);
}

} // namespace
} // namespace brisk

namespace brisk {
namespace {

// Big sections are read in pieces by several threads; messages must still
// name the right lines, and the records come in file order.
std::string big_entities(int count, int odd_one, const std::string& odd) {
    // Each ordinary record is 18 lines, with its index as the x of group 11 and index + 0x100 as
    // its handle. Record odd_one is replaced whole by odd; -1 matches no index, so nothing is
    // replaced.
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < count; ++i) {
        if (i == odd_one) {
            s += odd;
            continue;
        }
        s += "0\nLINE\n5\n";
        s += drawing::handle_text(uint64_t(i + 0x100));
        s += "\n8\n0\n10\n1.25\n20\n2.5\n30\n0.0\n11\n";
        s += std::to_string(i);
        s += "\n21\n4.5\n31\n0.0\n";
    }
    s += "0\nENDSEC\n0\nEOF\n";
    return s;
}

TEST(DxfReadBig, RecordsInFileOrder) {
    constexpr int kCount = 120000; // about 9 MB
    auto r = dxf::read_memory(big_entities(kCount, -1, ""), "big.dxf");
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    const drawing::Drawing& d = *r.drawing;
    // Record n must have x equal to n, so a swapped, lost or doubled record shows at the first
    // place it occurs.
    int n = 0;
    for (auto id = d.first_live(d.entities()); id != drawing::kNoObject; id = d.next_live(id), ++n)
        ASSERT_EQ(drawing::point_or(d.get(id)->groups, 11, {}).x, double(n));
    EXPECT_EQ(n, kCount);
}

TEST(DxfReadBig, MessagesNameTheRightLine) {
    constexpr int kCount = 120000, kOdd = 90001, kLines = 18; // lines per LINE record
    const int line = 4 + kOdd * kLines + 1;
    // The value wide is the sixth line of the odd record, hence line + 5. A bad value is reported
    // where it stands, a bad reference or handle where its record begins.
    auto bad =
        dxf::read_memory(big_entities(kCount, kOdd, "0\nCIRCLE\n8\n0\n40\nwide\n"), "big.dxf");
    EXPECT_EQ(bad.error,
              "big.dxf:" + std::to_string(line + 5) + ": value 'wide' of group 40 is not a number");
    auto missing = dxf::read_memory(
        big_entities(kCount, kOdd, "0\nINSERT\n8\n0\n2\nNOWHERE\n10\n0\n20\n0\n"), "big.dxf");
    ASSERT_EQ(missing.error, "");
    ASSERT_EQ(missing.warnings.size(), 1u);
    EXPECT_EQ(missing.warnings[0], "big.dxf:" + std::to_string(line) +
                                       ": reference to block 'NOWHERE', which is not defined");
    // Handle 100 is hexadecimal and already belongs to record 0, 90001 records earlier, so the
    // clash has to be found across a long stretch of the file. The later record gets the warning
    // and the new handle.
    auto twice =
        dxf::read_memory(big_entities(kCount, kOdd, "0\nPOINT\n5\n100\n8\n0\n"), "big.dxf");
    ASSERT_EQ(twice.error, "");
    ASSERT_EQ(twice.warnings.size(), 1u);
    EXPECT_EQ(twice.warnings[0],
              "big.dxf:" + std::to_string(line) + ": handle 100 is used twice; given a new one");
}

} // namespace
} // namespace brisk
