// What the host recomputes when a drawing is opened, made or regenerated:
// justified texts placed from their alignment points, paragraph rotations
// in degrees, style records for styles the table lacks, and the checks on
// changes that would make a block contain itself.
#include "commands/editing.h"
#include "commands/regenerate.h"
#include "dxf/dxf.h"
#include "host_fixture.h"
#include "librecad_library.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"
#include "text/text_engine.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

extern "C" {
// C linkage carries no parameter types, so a declaration here that disagrees with the definition
// still links and goes wrong at run time. Change the two together.
int sds_entmod(const sds_resbuf* list);
int sds_entmake(const sds_resbuf* list);
// The pair of integers is the entity name that make_name fills in. The returned list belongs to
// the caller, who releases it with sds_relrb.
sds_resbuf* sds_entget(const int32_t entity[2]);
int sds_relrb(sds_resbuf* list);
int sds_ssget(const char* mode, const void* p1, const void* p2, const sds_resbuf* filter,
              int32_t result[2]);
int sds_sslength(const int32_t set[2], int32_t* length);
int sds_ssfree(int32_t set[2]);
int sds_rtos(double value, int mode, int precision, char* result);
}

namespace brisk::testing {
namespace {

namespace fs = std::filesystem;
using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;
using namespace brisk::sds;

// A DXF file of the given entities (each "code\nvalue\n..." without the
// leading 0), with the header and the tables the caller adds.
std::string dxf_text(const std::vector<std::string>& entities, const std::string& tables = "",
                     const std::string& blocks = "", const std::string& header = "") {
    // The optional parts go in as they are: header needs complete code and value lines, and tables
    // and blocks bring their own leading 0 groups. The entities alone get theirs here, so an
    // entity string that began with "0\n" would put a second 0 in the file.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n" + header + "0\nENDSEC\n";
    if (!tables.empty()) s += "0\nSECTION\n2\nTABLES\n" + tables + "0\nENDSEC\n";
    if (!blocks.empty()) s += "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n";
    s += "0\nSECTION\n2\nENTITIES\n";
    for (const std::string& e : entities) s += "0\n" + e;
    return s + "0\nENDSEC\n0\nEOF\n";
}

// Fixture for tests that need a host with a drawing open. Its helpers look entities up by their
// text, measure where they are drawn, and send changes through the same C entry points a module
// calls.
class RegenTest : public HostTest {
  protected:
    fs::path dir() {
        // The running test's name is part of the path, so two tests can both write "saved.dxf"
        // without overwriting each other.
        fs::path d = fs::path(BRISK_BINARY_DIR) / "regen_test" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(d);
        return d;
    }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir() / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before its path is returned. Binary mode keeps the line ends as "\n" on every
        // platform.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // The first live entity of the type whose group 1 is `contents`.
    ObjectId find_text(const std::string& contents, const drawing::Drawing& d) {
        // Ids start at 1 and record_count() is itself a valid id, hence the <=. The scan covers
        // the whole record table, so texts inside blocks are found too, and erased records are
        // passed over by the Live check.
        for (ObjectId id = 1; id <= d.record_count(); ++id) {
            const drawing::Record* r = d.get(id);
            if (r->life == drawing::Life::Live && drawing::text_or(r->groups, 1, "") == contents &&
                drawing::type_of(r->groups) != "STYLE")
                return id;
        }
        // 0 is no entity's id, so callers can test the result with ASSERT_TRUE.
        return 0;
    }
    ObjectId find_text(const std::string& contents) { return find_text(contents, drawing()); }
    // Returns a reference into the record, not a copy. A test that compares before and after must
    // copy what it needs before it makes the change.
    const GroupList& groups(ObjectId id) { return drawing().get(id)->groups; }
    // The drawn frame's corners, as the renderer places the text.
    std::array<Vec3, 4> frame(ObjectId id) {
        // A text without a frame is recorded as a failure, and zero corners are returned so the
        // test can go on. ASSERT_TRUE can't be used here because it returns without a value.
        auto f = session().text().frame(groups(id));
        EXPECT_TRUE(f);
        return f ? *f : std::array<Vec3, 4>{};
    }
    // Compares x and y of the four corners in order, so a text that covers the same area but is
    // turned or mirrored also fails. z is not compared.
    void expect_same_frame(const std::array<Vec3, 4>& a, const std::array<Vec3, 4>& b,
                           const std::string& what) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(a[i].x, b[i].x, 1e-6) << what << " corner " << i;
            EXPECT_NEAR(a[i].y, b[i].y, 1e-6) << what << " corner " << i;
        }
    }
    // Changes an entity the way a module does: the list from sds_entget,
    // edited, handed to sds_entmod.
    int entmod(ObjectId id, const std::function<void(GroupList&)>& edit) {
        // The edit works on the data as entity_data gives it, with angles in degrees; to_list then
        // builds the module's form. Edits that dereference drawing::find rely on the group being
        // present in that data.
        GroupList g = commands::entity_data(session(), id);
        edit(g);
        sds_resbuf* list = to_list(drawing(), g, id);
        int status = sds_entmod(list);
        // sds_entmod leaves the list with the caller, so it is freed here whether the change was
        // accepted or refused.
        free_list(list);
        return status;
    }
    int entmake(const GroupList& g) {
        // A new entity has no id yet, so the list is built for kNoObject and carries just the
        // groups given.
        sds_resbuf* list = to_list(drawing(), g, drawing::kNoObject);
        int status = sds_entmake(list);
        free_list(list);
        return status;
    }
};

// Builds one entity for dxf_text, without the leading 0 group. h goes to group 72. The height is
// fixed at 2, and group 11 is written even for a plain left text, where it doesn't count.
std::string text_entity(const std::string& contents, int h, int v, Vec3 p10, Vec3 p11,
                        const std::string& style = "Standard", const std::string& type = "TEXT") {
    auto num = [](double x) {
        std::ostringstream o;
        o << x;
        return o.str();
    };
    std::string s = type + "\n8\n0\n10\n" + num(p10.x) + "\n20\n" + num(p10.y) + "\n30\n0\n40\n2\n1\n" +
                    contents + "\n7\n" + style + "\n72\n" + std::to_string(h) + "\n11\n" +
                    num(p11.x) + "\n21\n" + num(p11.y) + "\n31\n0\n";
    // An ATTDEF keeps its vertical justification in group 74, because 73 is its field length; a
    // TEXT keeps it in 73. Mixing them up would read the attribute as baseline-justified.
    if (type == "ATTDEF") s += "3\nPrompt\n2\nTAG\n74\n" + std::to_string(v) + "\n";
    else s += "73\n" + std::to_string(v) + "\n";
    return s;
}

// Files store group 10 of a justified text as the alignment point itself;
// the text is drawn from the alignment point, and group 10 is computed
// from it except where it counts (Left, Fit, Aligned).
TEST_F(RegenTest, JustifiedTextsArePlacedFromTheirAlignmentPointOnOpen) {
    struct Case {
        std::string name;
        int h, v;
        // True where group 10 itself places the text, so opening the drawing must leave it exactly
        // as stored.
        bool ten_counts;
    };
    // h runs from 0 to 5 as left, center, right, aligned, middle, fit; v is 0 for baseline, 2 for
    // middle and 3 for top. "ml" is the case to watch: h is 0 as for a plain left text, but v is
    // not, so the alignment point places it.
    const std::vector<Case> cases = {
        {"left", 0, 0, true},     {"center", 1, 0, false}, {"right", 2, 0, false},
        {"middle", 4, 0, false},  {"mc", 1, 2, false},     {"tr", 2, 3, false},
        {"ml", 0, 2, false},      {"aligned", 3, 0, true}, {"fit", 5, 0, true},
    };
    std::vector<std::string> entities;
    // Aligned (3) and Fit (5) stretch between two points and get a second one at x = 40. Middle
    // (4) lies between them in number but has a single point, so it is excluded by hand.
    for (const Case& c : cases)
        entities.push_back(text_entity(c.name, c.h, c.v, {10, 20, 0}, c.h >= 3 && c.h != 4
                                                                          ? Vec3{40, 20, 0}
                                                                          : Vec3{10, 20, 0}));
    entities.push_back(text_entity("attribute", 2, 0, {10, 20, 0}, {10, 20, 0}, "Standard",
                                   "ATTDEF"));
    std::string path = write("texts.dxf", dxf_text(entities));
    open(path);
    for (const Case& c : cases) {
        ObjectId id = find_text(c.name);
        ASSERT_TRUE(id) << c.name;
        Vec3 ten = drawing::point_or(groups(id), 10, {});
        if (c.ten_counts) {
            EXPECT_EQ(ten, (Vec3{10, 20, 0})) << c.name;
            continue;
        }
        EXPECT_FALSE(ten == (Vec3{10, 20, 0})) << c.name << ": group 10 kept as stored";
        // The drawn text stands where its justification says.
        auto f = frame(id);
        // Picks the point of the frame's lower edge that the justification ties to the alignment
        // point: the left end for h 0, the right end for h 2, the midpoint for 1 and 4. It must
        // fall on x = 10.
        double left = f[0].x, right = f[1].x;
        double expected_x = c.h == 0 ? left : c.h == 2 ? right : (left + right) / 2;
        EXPECT_NEAR(expected_x, 10, 1e-6) << c.name;
        // With v 0 the baseline runs through the alignment point and y stays 20. Middle has v 0
        // too but centers the text on its height, so its baseline drops below 20 as it does for v
        // 2 and 3.
        if (c.v == 0 && c.h != 4) {
            EXPECT_NEAR(ten.y, 20, 1e-9) << c.name;
        } else {
            EXPECT_LT(ten.y, 20) << c.name;
        }
    }
    ObjectId att = find_text("attribute");
    // Right-justified at x = 10, so the attribute's computed start lies to the left of that.
    EXPECT_LT(drawing::point_or(groups(att), 10, {}).x, 10);

    // Saving writes the computed insertion point.
    ObjectId mc = find_text("mc");
    // read_file gives the groups as the file holds them, without the placement a host does on
    // opening. A match therefore shows that the computed point was written, not that it was worked
    // out again.
    Vec3 computed = drawing::point_or(groups(mc), 10, {});
    std::string saved = (dir() / "saved.dxf").string();
    ASSERT_EQ(dxf::write_file(drawing(), saved), "");
    auto again = dxf::read_file(saved);
    ASSERT_TRUE(again.drawing) << again.error;
    ObjectId reread = find_text("mc", *again.drawing);
    Vec3 stored = drawing::point_or(again.drawing->get(reread)->groups, 10, {});
    EXPECT_NEAR(stored.x, computed.x, 1e-9);
    EXPECT_NEAR(stored.y, computed.y, 1e-9);
}

TEST_F(RegenTest, EntmakeAndRegenPlaceAJustifiedTextFromItsAlignmentPoint) {
    open();
    // Group 10 is deliberately at the origin while the middle-center alignment point is (5, 5), so
    // a point left as given is easy to tell from a computed one.
    GroupList g = {Group(0, "TEXT"),       Group(8, "0"),  Group(10, Vec3{0, 0, 0}),
                   Group(11, Vec3{5, 5, 0}), Group(40, 2.0), Group(1, "made"),
                   Group(72, 1),           Group(73, 2)};
    ASSERT_EQ(entmake(g), RTNORM);
    ObjectId id = find_text("made");
    auto f = frame(id);
    EXPECT_NEAR((f[0].x + f[1].x) / 2, 5, 1e-6);
    Vec3 placed = drawing::point_or(groups(id), 10, {});
    EXPECT_FALSE(placed == (Vec3{0, 0, 0}));

    // A stale insertion point, as another program may leave it, is
    // recomputed by REGEN, as one undoable step.
    GroupList stale = groups(id);
    *drawing::find(stale, 10) = Group(10, Vec3{5, 5, 0});
    // Stores the groups without placing the text, so the wrong point is still there when REGEN
    // runs.
    drawing().raw_set_groups(id, stale);
    run({"regen"});
    Vec3 after = drawing::point_or(groups(id), 10, {});
    EXPECT_NEAR(after.x, placed.x, 1e-9);
    EXPECT_NEAR(after.y, placed.y, 1e-9);
    // One undo must take back REGEN alone: the point returns to the stale (5, 5), not to the one
    // entmake computed.
    run({"u"});
    EXPECT_EQ(drawing::point_or(groups(id), 10, {}), (Vec3{5, 5, 0}));
}

// The label of a real drawing, middle-left, stored with group 10 equal to
// its alignment point: changing its justification must not move it.
TEST_F(RegenTest, RealDrawingLabelStaysWhereItIsDrawnUnderTjust) {
    const std::string library = "/usr/share/librecad/library/plan/architect/Complete-Lib-V.dxf";
    if (!fs::exists(library)) GTEST_SKIP() << "librecad-data is not installed";
    // The installed library is shared, so the test opens a copy. overwrite_existing lets it run
    // again in the same build directory.
    std::string copy = (dir() / "Complete-Lib-V.dxf").string();
    fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
    open(copy);
    ObjectId label = find_text("V-BEDTABLE");
    ASSERT_TRUE(label);
    Vec3 ten = drawing::point_or(groups(label), 10, {});
    Vec3 eleven = drawing::point_or(groups(label), 11, {});
    // Middle-left moves the insertion point straight down: x stays that of the alignment point.
    // Equal y values would mean the stored point was kept.
    EXPECT_NEAR(ten.x, eleven.x, 1e-9);
    EXPECT_LT(ten.y, eleven.y - 10); // half the 50-unit text below the middle
    auto before = frame(label);
    // The changes build on one another, and each result is compared with the first frame, so small
    // shifts that add up are caught too. The empty input ends the selection before the
    // justification is given.
    for (const char* just : {"L", "MC", "TR", "BL", "ML"}) {
        run({"tjust", handle(label), "", just});
        expect_same_frame(before, frame(label), just);
    }
}

TEST_F(RegenTest, ParagraphRotationIsDegreesInTheFileAndRadiansToModules) {
    std::string turned =
        "MTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n2\n1\nturned\n50\n90\n71\n1\n";
    // The stored angle is 0 but the direction is (0, -1), which points down. The two disagree on
    // purpose, and the direction gives 270 degrees.
    std::string directed = "MTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n2\n1\ndirected\n50\n0\n"
                           "11\n0\n21\n-1\n31\n0\n71\n1\n";
    open(write("mtext.dxf", dxf_text({turned, directed})));
    // The direction wins over a stale angle, and the angle follows it.
    ObjectId directed_id = find_text("directed");
    EXPECT_NEAR(drawing::real_or(groups(directed_id), 50, 0), 270, 1e-9);

    ObjectId id = find_text("turned");
    int32_t name[2];
    make_name(drawing(), id, name);
    sds_resbuf* list = sds_entget(name);
    // Starts at 0 so that a list without group 50 fails the check below. The value is copied out
    // of the list before sds_relrb frees it.
    double handed = 0;
    for (sds_resbuf* rb = list; rb; rb = rb->rbnext)
        if (rb->restype == 50) handed = rb->resval.rreal;
    sds_relrb(list);
    EXPECT_NEAR(handed, std::numbers::pi / 2, 1e-12);

    // Edited in the database's units; the module is handed the radians.
    ASSERT_EQ(entmod(id, [](GroupList& g) { *drawing::find(g, 50) = Group(50, 180.0); }), RTNORM);
    EXPECT_NEAR(drawing::real_or(groups(id), 50, 0), 180, 1e-9);
    Vec3 d = drawing::point_or(groups(id), 11, {});
    EXPECT_NEAR(d.x, -1, 1e-12);
    EXPECT_NEAR(d.y, 0, 1e-12);

    // A paragraph with an angle and no direction, in the world's plane and
    // in one facing the other way: a change of its words leaves it turned
    // as it was, and its direction is handed out to match.
    for (const char* normal : {"", "210\n0\n220\n0\n230\n-1\n", "210\n1\n220\n0\n230\n0\n"}) {
        SCOPED_TRACE(normal);
        GroupList g = {Group(0, "MTEXT"), Group(8, "0"), Group(10, Vec3{}), Group(40, 2.0),
                       Group(1, "angled"), Group(50, 30.0), Group(71, 1)};
        Vec3 n = {0, 0, 1};
        if (*normal) {
            // Index 4 is the first character after "210\n", the normal's x value: '1' selects (1,
            // 0, 0), otherwise the normal is (0, 0, -1). The empty string adds no group 210 and
            // leaves the default (0, 0, 1).
            n = normal[4] == '1' ? Vec3{1, 0, 0} : Vec3{0, 0, -1};
            g.emplace_back(210, n);
        }
        std::string error;
        ObjectId angled = commands::make_entity(session(), g, error);
        ASSERT_TRUE(angled) << error;
        GroupList data = commands::entity_data(session(), angled);
        Vec3 handed_dir = drawing::point_or(data, 11, {});
        double dot = handed_dir.x * n.x + handed_dir.y * n.y + handed_dir.z * n.z;
        EXPECT_NEAR(dot, 0, 1e-12) << "the direction lies in the text's plane";
        // Only the words change, but the list sent back also carries the angle and the direction
        // handed out with it. If those two disagreed, this harmless edit could turn the paragraph.
        ASSERT_EQ(entmod(angled, [](GroupList& l) { *drawing::find(l, 1) = Group(1, "words"); }),
                  RTNORM);
        EXPECT_NEAR(drawing::real_or(groups(angled), 50, 0), 30, 1e-9);
        Vec3 kept = drawing::point_or(commands::entity_data(session(), angled), 11, {});
        EXPECT_NEAR(kept.x, handed_dir.x, 1e-12);
        EXPECT_NEAR(kept.y, handed_dir.y, 1e-12);
        EXPECT_NEAR(kept.z, handed_dir.z, 1e-12);
    }

    // Saved and read back, the degrees stay degrees.
    std::string saved = (dir() / "saved.dxf").string();
    // Checks the unit in the file itself: an angle written in radians would read back as about
    // 3.14 instead of 180.
    ASSERT_EQ(dxf::write_file(drawing(), saved), "");
    auto again = dxf::read_file(saved);
    ASSERT_TRUE(again.drawing);
    EXPECT_NEAR(drawing::real_or(again.drawing->get(find_text("turned", *again.drawing))->groups,
                                 50, 0),
                180, 1e-9);
}

// Styles that texts name and the table lacks get records, so the texts can
// be edited; one warning names them.
TEST_F(RegenTest, TextStylesMissingFromTheTableAreAddedOnOpen) {
    // Standard has a width factor (group 41) of 0.8 rather than the usual 1, so a new record that
    // copied its settings can be told from one filled with defaults.
    const std::string style_table =
        "0\nTABLE\n2\nSTYLE\n70\n1\n0\nSTYLE\n2\nStandard\n70\n0\n40\n0\n41\n0.8\n50\n0\n71\n0\n"
        "42\n2.5\n3\ntxt\n0\nENDTAB\n";
    struct Case {
        std::string name, tables;
        std::vector<std::string> missing;
    };
    // The same texts are opened with a table that lacks their styles and with no table at all.
    // gost_a is expected once although the texts spell it in two letter cases.
    const std::vector<Case> cases = {
        {"with_table", style_table, {"Normal#0.500000#1.200000", "gost_a"}},
        {"without_table", "", {"Normal#0.500000#1.200000", "gost_a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path =
            write(c.name + ".dxf",
                  dxf_text({text_entity("one", 0, 0, {0, 0, 0}, {0, 0, 0}, "Normal#0.500000#1.200000"),
                            text_entity("two", 0, 0, {0, 5, 0}, {0, 5, 0}, "gost_a"),
                            text_entity("three", 0, 0, {0, 9, 0}, {0, 9, 0}, "GOST_A"),
                            "TEXT\n8\n0\n10\n0\n20\n12\n30\n0\n40\n2\n1\nfour\n"},
                           c.tables));
        ::testing::internal::CaptureStderr();
        open(path);
        std::string warned = ::testing::internal::GetCapturedStderr();
        size_t warnings = 0;
        // Stepping at past the start of a match keeps the search from finding it again. Two
        // missing styles must still give one warning.
        for (size_t at = 0; (at = warned.find("style table lacks", at)) != std::string::npos; ++at)
            ++warnings;
        EXPECT_EQ(warnings, 1u) << warned;
        for (const std::string& m : c.missing) {
            EXPECT_NE(warned.find(m), std::string::npos) << warned;
            EXPECT_TRUE(drawing().find_record("STYLE", m)) << m;
        }
        // Standard is every drawing's own: it is made without a word.
        EXPECT_TRUE(drawing().find_record("STYLE", "Standard"));
        // Keeps the warning up to its first closing parenthesis, so that the check for Standard
        // covers the list of names and not the words after it.
        std::string named = warned.substr(0, warned.find(')'));
        EXPECT_EQ(named.find("Standard"), std::string::npos) << warned;
        // Without a table in the file there is no 0.8 for the new records to take over, so this
        // holds for the first case alone.
        if (!c.tables.empty()) {
            // The new records take the Standard style's settings.
            ObjectId rec = drawing().find_record("STYLE", "gost_a");
            EXPECT_DOUBLE_EQ(drawing::real_or(drawing().get(rec)->groups, 41, 0), 0.8);
        }
        ObjectId one = find_text("one");
        EXPECT_EQ(entmod(one, [](GroupList& g) { *drawing::find(g, 1) = Group(1, "ONE"); }),
                  RTNORM)
            << out.errors;
        EXPECT_EQ(contents(one), "ONE");
        // A style the change itself brings in must still exist.
        EXPECT_EQ(entmod(one, [](GroupList& g) { *drawing::find(g, 7) = Group(7, "nowhere"); }),
                  RTERROR);
        EXPECT_NE(out.errors.find("no text style named \"nowhere\""), std::string::npos);
        // Ends this case's session so the next open starts afresh, and the new output drops its
        // errors. The framework calls TearDown again after the test, so it must tolerate repeated
        // calls.
        TearDown();
        out = RecordingOutput();
    }
}

// A block that holds a reference of itself, at any depth, cannot be drawn
// or saved: such changes are refused before anything changes.
TEST_F(RegenTest, ChangesThatWouldMakeABlockContainItselfAreRefused) {
    // Builds one block definition: with inner given it holds a reference of that block, otherwise
    // a single line.
    auto block = [](const std::string& name, const std::string& inner) {
        std::string s = "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n";
        if (!inner.empty()) s += "0\nINSERT\n8\n0\n2\n" + inner + "\n10\n0\n20\n0\n30\n0\n";
        else s += "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n";
        return s + "0\nENDBLK\n8\n0\n";
    };
    // C holds B, B holds A; A holds a line.
    open(write("nested.dxf", dxf_text({"INSERT\n8\n0\n2\nC\n10\n0\n20\n0\n30\n0\n"}, "",
                                      block("A", "") + block("B", "A") + block("C", "B"))));
    auto reference_in = [&](const std::string& name) {
        // find_block returns an index, negative when the name is unknown. The cast to size_t would
        // turn that into a huge index, so the block must exist.
        drawing::ContainerId c = drawing().blocks()[size_t(drawing().find_block(name))].container;
        for (ObjectId id = drawing().first_live(c); id; id = drawing().next_live(id))
            if (drawing::type_of(groups(id)) == "INSERT") return id;
        // Written as an ObjectId because both returns of the lambda must have the same type for it
        // to be deduced.
        return ObjectId(0);
    };
    struct Case {
        std::string in, to;
        bool refused;
    };
    // B to B is a direct loop. B to C is an indirect one, since C already holds B. C to A is fine
    // because A holds just a line; it comes last because it alone changes the nesting that the
    // others depend on.
    for (const Case& c : std::vector<Case>{{"B", "B", true},
                                           {"B", "C", true},
                                           {"C", "A", false}}) {
        ObjectId ref = reference_in(c.in);
        std::string before = drawing::text_or(groups(ref), 2, "");
        out.errors.clear();
        int status = entmod(ref, [&](GroupList& g) { *drawing::find(g, 2) = Group(2, c.to); });
        EXPECT_EQ(status, c.refused ? RTERROR : RTNORM) << c.in << " -> " << c.to;
        EXPECT_EQ(drawing::text_or(groups(ref), 2, ""), c.refused ? before : c.to);
        if (c.refused) {
            EXPECT_NE(out.errors.find("contain itself"), std::string::npos) << out.errors;
        }
    }
    // entmake: a definition that names itself.
    out.errors.clear();
    // Opens a definition that stays unfinished until ENDBLK. The reference of SELF is refused
    // while it is open, ENDBLK then fails as well, and no block of that name remains, not even an
    // empty one.
    EXPECT_EQ(entmake({Group(0, "BLOCK"), Group(2, "SELF"), Group(70, 0), Group(10, Vec3{})}),
              RTNORM);
    EXPECT_EQ(entmake({Group(0, "INSERT"), Group(8, "0"), Group(2, "SELF"), Group(10, Vec3{})}),
              RTERROR);
    EXPECT_EQ(entmake({Group(0, "ENDBLK")}), RTERROR);
    EXPECT_LT(drawing().find_block("SELF"), 0);
    EXPECT_NE(out.errors.find("itself"), std::string::npos) << out.errors;
    // Model space may reference anything.
    EXPECT_EQ(entmake({Group(0, "INSERT"), Group(8, "0"), Group(2, "C"), Group(10, Vec3{})}),
              RTNORM);
}

// The whole-drawing selection takes every layout's entities.
TEST_F(RegenTest, WholeDrawingSelectionCoversEveryLayout) {
    std::string line = "LINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n";
    // Group 67 with value 1 puts an entity in paper space. Outside a block it belongs to the
    // active layout; the other layout keeps its entities in the block *Paper_Space0.
    std::string paper = "LINE\n67\n1\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n";
    std::string layout2 = "0\nBLOCK\n8\n0\n2\n*Paper_Space0\n70\n0\n10\n0\n20\n0\n30\n0\n0\n" +
                          paper + "0\n" + paper + "0\nENDBLK\n8\n0\n";
    std::string part = "0\nBLOCK\n8\n0\n2\nPART\n70\n0\n10\n0\n20\n0\n30\n0\n0\n" + line +
                       "0\nENDBLK\n8\n0\n";
    open(write("layouts.dxf", dxf_text({line, paper}, "", layout2 + part)));
    int32_t set[2];
    // Mode "X" searches the drawing itself and needs no points; the null filter lets entities of
    // all types through.
    ASSERT_EQ(sds_ssget("X", nullptr, nullptr, nullptr, set), RTNORM);
    int32_t n = 0;
    sds_sslength(set, &n);
    EXPECT_EQ(n, 4); // model, the active paper space, two in the other layout; not PART's
    sds_ssfree(set);
}

// A block tool that works on the whole drawing reaches references on every
// layout, and the old block can then be purged.
TEST_F(RegenTest, BlockReplaceReachesReferencesOnPaperSpaceLayouts) {
    auto block = [](const std::string& name) {
        return "0\nBLOCK\n8\n0\n2\n" + name +
               "\n70\n0\n10\n0\n20\n0\n30\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n"
               "21\n0\n31\n0\n0\nENDBLK\n8\n0\n";
    };
    auto ref = [](const std::string& name, const std::string& extra) {
        return "INSERT\n" + extra + "8\n0\n2\n" + name + "\n10\n0\n20\n0\n30\n0\n";
    };
    // With this layout there are three references of OLD: in model space, in the active paper
    // space and here. A replacement limited to one space would leave some behind, and OLD could
    // not be purged while they exist.
    std::string layout2 = "0\nBLOCK\n8\n0\n2\n*Paper_Space0\n70\n0\n10\n0\n20\n0\n30\n0\n0\n" +
                          ref("OLD", "67\n1\n") + "0\nENDBLK\n8\n0\n";
    open(write("refs.dxf", dxf_text({ref("OLD", ""), ref("OLD", "67\n1\n")}, "",
                                    block("OLD") + block("NEW") + layout2)));
    run({"blockreplace", "text 60809 OLD", "click OK", "text 60809 NEW", "click OK", ""});
    size_t old_refs = 0, new_refs = 0;
    // Counts over the whole record table rather than one layout, so a reference left anywhere in
    // the drawing shows up. The comparisons add 0 or 1.
    for (ObjectId id = 1; id <= drawing().record_count(); ++id) {
        const drawing::Record* r = drawing().get(id);
        if (r->life != drawing::Life::Live || drawing::type_of(r->groups) != "INSERT") continue;
        std::string name = drawing::text_or(r->groups, 2, "");
        old_refs += name == "OLD";
        new_refs += name == "NEW";
    }
    EXPECT_EQ(old_refs, 0u) << out.printed;
    EXPECT_EQ(new_refs, 3u);
    EXPECT_LT(drawing().find_block("OLD"), 0) << "the old block is purged";
}

TEST_F(RegenTest, NumbersFollowDimzinZeroSuppression) {
    open();
    struct Case {
        int dimzin, mode, prec;
        double value;
        std::string expected;
    };
    // DIMZIN 4 drops leading zeros, 8 trailing ones, and 12 both, so 0.25 becomes ".2500", "0.25"
    // and ".25". Zero under 12 must stay "0" rather than vanish. Zeros that are not trailing
    // decimals stay: the exponent in "1.5E+03" and the inches in "2'-0\"". In mode 4 a precision
    // of 4 means sixteenths, so 18.5 is 1 foot 6 8/16, reduced to 6 1/2.
    const std::vector<Case> cases = {
        {0, 2, 4, 10, "10.0000"},      {8, 2, 4, 10, "10"},         {8, 2, 4, 12.5, "12.5"},
        {8, 2, 4, 0.25, "0.25"},       {4, 2, 4, 0.25, ".2500"},    {12, 2, 4, 0.25, ".25"},
        {12, 2, 4, -0.5, "-.5"},       {12, 2, 4, 0, "0"},          {8, 2, 0, 7, "7"},
        {8, 1, 4, 1500, "1.5E+03"},    {8, 3, 4, 18.5, "1'-6.5\""}, {8, 3, 4, 24, "2'-0\""},
        {8, 4, 4, 18.5, "1'-6 1/2\""},
    };
    for (const Case& c : cases) {
        // The setting lasts until it is changed, so each case sets its own before formatting.
        run({"setvar", "dimzin", std::to_string(c.dimzin)});
        // sds_rtos is not told the buffer's size, so the caller must provide enough room.
        char text[512];
        ASSERT_EQ(sds_rtos(c.value, c.mode, c.prec, text), RTNORM);
        EXPECT_EQ(std::string(text), c.expected)
            << "DIMZIN " << c.dimzin << " mode " << c.mode << " value " << c.value;
    }
}

}  // namespace
}  // namespace brisk::testing

namespace brisk::testing {
namespace {

// Every drawing of librecad-data opened as a user opens it and saved: the
// only changes are the recomputed text placements and the added style
// records, and opening the saved drawing again changes nothing more.
TEST(RegenLibrary, OpeningAndSavingChangesOnlyWhatRegenerationRecomputes) {
    const fs::path& library = kLibrecadLibrary;
    std::vector<fs::path> files = librecad_drawings();
    if (files.empty()) GTEST_SKIP() << "librecad-data is not installed";
    fs::path out_dir = fs::path(BRISK_BINARY_DIR) / "regen_library";
    fs::create_directories(out_dir);
    app::HostOptions options;
    options.load_module = false;
    options.resource_dir = resource_dir();
    size_t moved = 0;
    int failures = 0;
    ::testing::internal::CaptureStderr();
    for (const fs::path& file : files) {
        auto original = dxf::read_file(file.string());
        if (!original.drawing) continue;
        std::string error;
        auto host = app::Host::open(file.string(), options, error);
        ASSERT_TRUE(host) << error;
        fs::path saved = out_dir / fs::relative(file, library).string();
        fs::create_directories(saved.parent_path());
        ASSERT_EQ(host->save(saved.string()), "") << file;
        auto back = dxf::read_file(saved.string());
        ASSERT_TRUE(back.drawing) << back.error;
        const drawing::Drawing &a = *original.drawing, &b = *back.drawing;
        for (ObjectId id = 1; id <= a.record_count(); ++id) {
            const drawing::Record* r = a.get(id);
            if (r->life != drawing::Life::Live) continue;
            const GroupList& before = r->groups;
            std::string_view type = drawing::type_of(before);
            uint64_t h = a.handle_of(id);
            if (!h) continue;
            ObjectId other = b.by_handle(h);
            if (!other) {
                ADD_FAILURE() << file << ": handle " << drawing::handle_text(h) << " lost";
                continue;
            }
            const GroupList& after = b.get(other)->groups;
            if (before == after) continue;
            bool text = type == "TEXT" || type == "ATTDEF" || type == "ATTRIB";
            GroupList x = before, y = after;
            if (text) {
                std::erase_if(x, [](const Group& g) { return g.code == 10; });
                std::erase_if(y, [](const Group& g) { return g.code == 10; });
                moved += x == y;
            }
            if (type == "MTEXT") {
                std::erase_if(x, [](const Group& g) { return g.code == 50; });
                std::erase_if(y, [](const Group& g) { return g.code == 50; });
            }
            if (x != y && ++failures <= 20)
                ADD_FAILURE() << file << ": " << type << " " << drawing::handle_text(h)
                              << " changed beyond what regeneration recomputes";
        }
        // Regenerated once, a drawing stays as it is.
        auto again = app::Host::open(saved.string(), options, error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(commands::regenerate_texts(again->session(), false), 0u) << saved;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(moved, 21u) << "the stale insertion points of the library's justified texts";
}

}  // namespace
}  // namespace brisk::testing
