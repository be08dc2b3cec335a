// TCASE end to end: the module's command, its dialog and the host's undo.
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "host_fixture.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brisk::testing {
namespace {

class TcaseTest : public HostTest {
  protected:
    void SetUp() override { open(); }
    // Runs TCASE on one entity with the radio button `option` checked.
    void tcase(drawing::ObjectId id, const std::string& option) {
        // Answers go in the order the command asks: the entity's handle, an empty line to end the
        // selection, then the two dialog actions.
        run({"tcase", handle(id), "", "check " + option, "click OK"});
    }
};

// One conversion: the entity type, the radio button to check, and the contents before and after
// the command.
struct CaseRow {
    const char* type;
    const char* option;  // radio button ID
    const char* before;
    const char* after;
};

TEST_F(TcaseTest, ConvertsEachOptionAsTheCaseTableSays) {
    // The rows for one option pin down its edges. With 60815 a letter right after a full stop is
    // raised even without a blank (a.b gives A.B), while a leading digit uses up the start, so 1st
    // stays. With 60824 a hyphen does not begin a new word, but the paragraph code \P does. The
    // two bytes of the accented letter stay as they are under 60820.
    const CaseRow rows[] = {
        {"TEXT", "60815", "hello. WORLD is big", "Hello. World is big"},
        {"TEXT", "60815", "a.b", "A.B"},
        {"TEXT", "60815", "1st place", "1st place"},
        {"TEXT", "60815", "  leading blanks", "  Leading blanks"},
        {"TEXT", "60824", "HELLO big-WORLD", "Hello Big-world"},
        {"TEXT", "60824", "  two  words", "  Two  Words"},
        {"TEXT", "60828", "Hello World 1", "hELLO wORLD 1"},
        {"TEXT", "60817", "MiXeD %%D", "mixed %%d"},
        {"TEXT", "60820", "caf\xc3\xa9 au lait", "CAF\xc3\xa9 AU LAIT"},
        {"ATTDEF", "60820", "door number", "DOOR NUMBER"},
        // Paragraph text keeps its format codes.
        {"MTEXT", "60817", "A\\Pb", "a\\Pb"},
        {"MTEXT", "60820", "{\\fArial|b1;bold} and \\U+00e9", "{\\fArial|b1;BOLD} AND \\U+00e9"},
        {"MTEXT", "60824", "first line\\Psecond", "First Line\\PSecond"},
    };
    for (const CaseRow& row : rows) {
        // Every row adds its own entity and picks it by handle, so texts left by earlier rows are
        // not touched.
        drawing::ObjectId id = add_text(row.type, row.before);
        tcase(id, row.option);
        EXPECT_EQ(contents(id), row.after) << row.type << " " << row.option << " " << row.before;
    }
}

TEST_F(TcaseTest, RemembersTheLastConfirmedOption) {
    drawing::ObjectId a = add_text("TEXT", "first");
    tcase(a, "60820");
    EXPECT_EQ(contents(a), "FIRST");
    // The dialog opens with the last choice checked; OK alone applies it.
    drawing::ObjectId b = add_text("TEXT", "second");
    run({"tcase", handle(b), "", "click OK"});
    EXPECT_EQ(contents(b), "SECOND");
    // Cancel changes nothing and keeps the remembered option.
    drawing::ObjectId c = add_text("TEXT", "third");
    // The other button is checked before Cancel on purpose: the next run with OK alone must still
    // give THIRD, not third.
    run({"tcase", handle(c), "", "check 60817", "click Cancel"});
    EXPECT_EQ(contents(c), "third");
    run({"tcase", handle(c), "", "click OK"});
    EXPECT_EQ(contents(c), "THIRD");
}

// The fixture opens a new host for each test, so no choice has been confirmed yet. Both words get
// a capital, which tells this default from option 60815, where only the first would.
TEST_F(TcaseTest, StartsWithTitleCase) {
    drawing::ObjectId a = add_text("TEXT", "new module");
    run({"tcase", handle(a), "", "click OK"});
    EXPECT_EQ(contents(a), "New Module");
}

TEST_F(TcaseTest, OnlyTextsAreSelectedAndOtherEntitiesStayAsTheyWere) {
    drawing::ObjectId line = add_line({0, 0, 0}, {10, 0, 0});
    drawing::GroupList before = drawing().get(line)->groups;
    drawing::ObjectId text = add_text("TEXT", "abc");
    // ALL offers the line as well as the text; the command itself has to leave the line out.
    run({"tcase", "ALL", "", "check 60820", "click OK"});
    EXPECT_EQ(contents(text), "ABC");
    EXPECT_EQ(drawing().get(line)->groups, before);
}

TEST_F(TcaseTest, PickFirstSelectionIsUsedWithoutPrompting) {
    drawing::ObjectId a = add_text("TEXT", "pre selected");
    uint32_t set = session().sets().create();
    session().sets().add(set, a);
    // The set must be in place before the command starts. The lines passed to run() then hold no
    // selection answers, and the first one goes straight to the dialog.
    session().pickfirst = set;
    run({"tcase", "check 60820", "click OK"});
    EXPECT_EQ(contents(a), "PRE SELECTED");
}

TEST_F(TcaseTest, OneUndoRestoresEveryTextExactly) {
    std::vector<drawing::ObjectId> ids = {add_text("TEXT", "one Two"),
                                          add_text("MTEXT", "para\\Pgraph"),
                                          add_text("ATTDEF", "Attr")};
    // Whole group lists are compared, not just the contents, so a change to any other property
    // would show too.
    std::vector<drawing::GroupList> before;
    for (auto id : ids) before.push_back(drawing().get(id)->groups);
    run({"tcase", "ALL", "", "check 60828", "click OK"});
    // Proves that the command did change the drawing; without this the comparison after the undo
    // could pass with nothing done.
    EXPECT_NE(drawing().get(ids[0])->groups, before[0]);
    run({"u"});
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(drawing().get(ids[i])->groups, before[i]) << i;
        EXPECT_TRUE(drawing().is_live(ids[i]));
    }
    // Redo brings the single step back: one Two with its case swapped is ONE tWO.
    run({"redo"});
    EXPECT_EQ(contents(ids[0]), "ONE tWO");
}

// Has no SetUp that opens a drawing, because each path below opens its own with a trace file.
class TcaseFrameTest : public HostTest {};

TEST_F(TcaseFrameTest, FrameClosesAndRestoresCmdechoOnEveryPath) {
    TempDir folder("brisk-tcase");
    std::string trace = (folder / "trace.txt").string();
    // One way through the command: a name for failure messages and the lines that lead there.
    struct Path {
        const char* name;
        std::vector<std::string> lines;
    };
    // The paths leave at different points: in the selection, in the dialog by a button, or in the
    // dialog because the input ends.
    const Path paths[] = {
        {"esc at the selection", {"tcase", "^C"}},
        {"empty selection", {"tcase", ""}},
        {"cancel in the dialog", {"tcase", "ALL", "", "click Cancel"}},
        {"confirmed", {"tcase", "ALL", "", "click OK"}},
        {"script ends in the dialog", {"tcase", "ALL", ""}},
    };
    // Both start values are needed. With 1 a forgotten restore shows as 0, and with 0 a restore to
    // a fixed 1 shows.
    for (int echo : {1, 0}) {
        for (const Path& p : paths) {
            open("", trace);
            add_text("TEXT", "abc");
            std::string error;
            commands::VarValue v;
            v.kind = commands::VarValue::Kind::Short;
            v.integer = echo;
            ASSERT_TRUE(session().set_var("CMDECHO", v, error)) << error;
            run(p.lines);
            // The session is asked before host.reset() below, since it cannot be used once the
            // host is gone.
            EXPECT_EQ(session().var_int("CMDECHO"), echo) << p.name;
            EXPECT_FALSE(session().journal().group_open()) << p.name;
            // Ends the host before its trace is read, so that everything it wrote is in the file.
            host.reset();
            std::ifstream in(trace);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string t = ss.str();
            size_t begin = t.find("sds_command(_undo _be)");
            size_t end = t.find("sds_command(_undo _e)");
            // A failed find gives npos, the largest size_t. A missing end mark would therefore
            // pass the order check below, so presence is tested separately.
            EXPECT_NE(begin, std::string::npos) << p.name << "\n" << t;
            EXPECT_NE(end, std::string::npos) << p.name;
            EXPECT_LT(begin, end) << p.name;
            // CMDECHO is 0 before the group opens and set back after it closes.
            size_t off = t.find("sds_setvar(\"cmdecho\", ((5003 . 0)))");
            EXPECT_LT(off, begin) << p.name << "\n" << t;
            // Searches from the back, because a forward search would stop at the call that
            // switched the variable off.
            size_t back = t.rfind("sds_setvar(\"cmdecho\"");
            EXPECT_GT(back, end) << p.name;
        }
    }
}

}  // namespace
}  // namespace brisk::testing
