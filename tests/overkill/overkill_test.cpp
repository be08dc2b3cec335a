// OVERKILL end to end: the module's command, its dialog, the finder's rules
// and the host's undo.
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "overkill_fixture.h"
#include "temp_dir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brisk::testing {
namespace {

using drawing::GroupList;
using drawing::Vec3;

// expected needs one entry for each shape, in the same order, because rows indexes it by the
// shape's position.
struct RuleRow {
    const char* name;
    std::vector<Shape> shapes;
    std::vector<std::string> dialog;
    std::vector<std::string> expected; // describe() of each shape afterwards
};

class RulesTest : public OverkillTest {
  protected:
    // Each row starts from an empty drawing and the starting options but for
    // its own dialog actions, which are undone by the next row's.
    void rows(const std::vector<RuleRow>& table) {
        for (const RuleRow& row : table) {
            // The ids come back in the order of row.shapes. Drawing order matters to the rules,
            // since it decides which of two equal entities counts as the earlier one.
            std::vector<drawing::ObjectId> ids = add(row.shapes);
            overkill(row.dialog);
            for (size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(describe(ids[i]), row.expected[i]) << row.name << ", shape " << i;
            // toggle_erased flips the state, so it may be called only on live entities; on an
            // erased one it would bring the entity back into the next row's drawing.
            for (drawing::ObjectId id : ids)
                if (drawing().is_live(id)) commands::toggle_erased(session(), id);
            std::vector<std::string> reset = {"text 60810 0.000001"};
            // Just the "uncheck " actions are reversed, "uncheck 60840" becoming "check 60840";
            // the tolerance is put back whether or not the row changed it. A row that used "check
            // " would leave its box set for the rows after it.
            for (const std::string& action : row.dialog)
                if (action.rfind("uncheck ", 0) == 0) reset.push_back("check " + action.substr(8));
            // Options last from one confirmed dialog to the next, so the reset needs a run of its
            // own, made here on the emptied drawing. A row without actions changed nothing and
            // skips it.
            if (row.dialog.size()) overkill(reset);
        }
    }
};

// Has to match the text that describe returns for an entity that is no longer live.
const char* kErased = "erased";

// Of two equal lines the earlier survives, and a contained line goes whichever was drawn first.
// Joining does depend on the order: 0..10 followed by 5..15 becomes 0..15, but the same two lines
// drawn the other way round both stay. The survivor keeps its direction, so an earlier line from
// 10 to 0 becomes 15 to 0.
TEST_F(RulesTest, Lines) {
    // A joined line takes the later line's end point as it is, hence the y of 0.005 in the row
    // with tolerance 0.01. In the zig-zag row the first line is at y = 1/3 where the second starts
    // at y = 1, so they share no direction. In the row with three lines the third, 12..18, is
    // covered only once the first has grown from 10 to 20.
    rows({
        {"same endpoints in opposite order: the later goes",
         {line({0, 0, 0}, {10, 5, 0}), line({10, 5, 0}, {0, 0, 0})},
         {},
         {"LINE 0,0,0 10,5,0", kErased}},
        {"a short line inside a long one",
         {line({0, 0, 0}, {10, 5, 0}), line({2, 1, 0}, {4, 2, 0})},
         {},
         {"LINE 0,0,0 10,5,0", kErased}},
        {"the short one first",
         {line({2, 1, 0}, {4, 2, 0}), line({0, 0, 0}, {10, 5, 0})},
         {},
         {kErased, "LINE 0,0,0 10,5,0"}},
        {"identical copies drawn the same way",
         {line({1, 1, 0}, {4, 7, 0}), line({1, 1, 0}, {4, 7, 0}), line({1, 1, 0}, {4, 7, 0})},
         {},
         {"LINE 1,1,0 4,7,0", kErased, kErased}},
        {"vertical lines, one within the other",
         {line({5, 0, 0}, {5, 10, 0}), line({5, 8, 0}, {5, 2, 0})},
         {},
         {"LINE 5,0,0 5,10,0", kErased}},
        {"horizontal, sharing an end",
         {line({0, 3, 0}, {10, 3, 0}), line({0, 3, 0}, {4, 3, 0})},
         {},
         {"LINE 0,3,0 10,3,0", kErased}},
        {"a zig-zag chain is not one line",
         {line({0, 0, 0}, {3, 1, 0}), line({1, 1, 0}, {2, 0, 0})},
         {},
         {"LINE 0,0,0 3,1,0", "LINE 1,1,0 2,0,0"}},
        {"parallel lines stay",
         {line({0, 0, 0}, {10, 0, 0}), line({2, 1, 0}, {5, 1, 0})},
         {},
         {"LINE 0,0,0 10,0,0", "LINE 2,1,0 5,1,0"}},
        {"same plan, other height",
         {line({0, 0, 0}, {10, 0, 0}), line({2, 0, 1}, {5, 0, 1})},
         {},
         {"LINE 0,0,0 10,0,0", "LINE 2,0,1 5,0,1"}},
        {"the later continues the earlier: joined",
         {line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {15, 0, 0})},
         {},
         {"LINE 0,0,0 15,0,0", kErased}},
        {"continuing from the end point",
         {line({0, 0, 0}, {10, 10, 0}), line({10, 10, 0}, {20, 20, 0})},
         {},
         {"LINE 0,0,0 20,20,0", kErased}},
        {"without combining both stay",
         {line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {15, 0, 0})},
         {"uncheck 60840"},
         {"LINE 0,0,0 10,0,0", "LINE 5,0,0 15,0,0"}},
        {"the earlier drawn backwards keeps its direction",
         {line({10, 0, 0}, {0, 0, 0}), line({5, 0, 0}, {15, 0, 0})},
         {},
         {"LINE 15,0,0 0,0,0", kErased}},
        {"the later drawn backwards",
         {line({0, 0, 0}, {10, 0, 0}), line({15, 0, 0}, {5, 0, 0})},
         {},
         {"LINE 0,0,0 15,0,0", kErased}},
        {"vertical lines are joined too",
         {line({5, 0, 0}, {5, 10, 0}), line({5, 5, 0}, {5, 15, 0})},
         {},
         {"LINE 5,0,0 5,15,0", kErased}},
        {"a later line before the earlier is not joined",
         {line({5, 0, 0}, {15, 0, 0}), line({0, 0, 0}, {10, 0, 0})},
         {},
         {"LINE 5,0,0 15,0,0", "LINE 0,0,0 10,0,0"}},
        {"a gap is not bridged",
         {line({0, 0, 0}, {10, 0, 0}), line({10.5, 0, 0}, {15, 0, 0})},
         {},
         {"LINE 0,0,0 10,0,0", "LINE 10.5,0,0 15,0,0"}},
        {"joined, then the joined line covers a third",
         {line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {20, 0, 0}), line({12, 0, 0}, {18, 0, 0})},
         {},
         {"LINE 0,0,0 20,0,0", kErased, kErased}},
        {"off the line within the tolerance",
         {line({0, 0, 0}, {10, 0, 0}), line({5, 0.005, 0}, {15, 0.005, 0})},
         {"text 60810 0.01"},
         {"LINE 0,0,0 15,0.005,0", kErased}},
        {"the same pair with the tolerance back at its start",
         {line({0, 0, 0}, {10, 0, 0}), line({5, 0.005, 0}, {15, 0.005, 0})},
         {"text 60810 0.000001"},
         {"LINE 0,0,0 10,0,0", "LINE 5,0.005,0 15,0.005,0"}},
        {"a point on a line goes",
         {line({0, 0, 0}, {10, 0, 0}), line({3, 0, 0}, {3, 0, 0})},
         {},
         {"LINE 0,0,0 10,0,0", kErased}},
        {"without removing, contained lines stay",
         {line({0, 0, 0}, {10, 5, 0}), line({2, 1, 0}, {4, 2, 0})},
         {"uncheck 60838"},
         {"LINE 0,0,0 10,5,0", "LINE 2,1,0 4,2,0"}},
    });
}

TEST_F(RulesTest, CirclesAndArcs) {
    // In the row with normal 0,0,-1 the centre is given in the circle's own coordinates, whose x
    // axis is reversed, so 5,0,0 lies at -5,0,0 in the world. Both circles still read the same in
    // the expected text, because describe prints the stored centre and leaves out the normal.
    rows({
        {"a circle drawn twice",
         {circle({1, 2, 0}, 3), circle({1, 2, 0}, 3)},
         {},
         {"CIRCLE 1,2,0 r3", kErased}},
        {"an arc on an earlier circle",
         {circle({0, 0, 0}, 5), arc({0, 0, 0}, 5, 0.5, 1.5)},
         {},
         {"CIRCLE 0,0,0 r5", kErased}},
        {"an arc on a later circle",
         {arc({0, 0, 0}, 5, 0.5, 1.5), circle({0, 0, 0}, 5)},
         {},
         {kErased, "CIRCLE 0,0,0 r5"}},
        {"other radius",
         {circle({0, 0, 0}, 5), circle({0, 0, 0}, 5.1)},
         {},
         {"CIRCLE 0,0,0 r5", "CIRCLE 0,0,0 r5.1"}},
        {"within the tolerance",
         {circle({0, 0, 0}, 5), circle({0.001, 0, 0}, 5.001)},
         {"text 60810 0.01"},
         {"CIRCLE 0,0,0 r5", kErased}},
        {"the later arc within the earlier",
         {arc({0, 0, 0}, 5, 0.5, 2.5), arc({0, 0, 0}, 5, 1.0, 2.0)},
         {},
         {"ARC 0,0,0 r5 0.5..2.5", kErased}},
        {"the earlier arc within the later",
         {arc({0, 0, 0}, 5, 1.0, 2.0), arc({0, 0, 0}, 5, 0.5, 2.5)},
         {},
         {kErased, "ARC 0,0,0 r5 0.5..2.5"}},
        {"identical arcs keep their angles",
         {arc({0, 0, 0}, 5, 0.5, 2.5), arc({0, 0, 0}, 5, 0.5, 2.5)},
         {},
         {"ARC 0,0,0 r5 0.5..2.5", kErased}},
        {"joined at the end",
         {arc({0, 0, 0}, 5, 0.5, 1.5), arc({0, 0, 0}, 5, 1.0, 2.0)},
         {},
         {"ARC 0,0,0 r5 0.5..2", kErased}},
        {"joined at the start",
         {arc({0, 0, 0}, 5, 1.0, 2.0), arc({0, 0, 0}, 5, 0.5, 1.5)},
         {},
         {"ARC 0,0,0 r5 0.5..2", kErased}},
        {"not joined without combining",
         {arc({0, 0, 0}, 5, 0.5, 1.5), arc({0, 0, 0}, 5, 1.0, 2.0)},
         {"uncheck 60840"},
         {"ARC 0,0,0 r5 0.5..1.5", "ARC 0,0,0 r5 1..2"}},
        {"joined across the zero angle takes the later's own end",
         {arc({0, 0, 0}, 5, 4.0, 6.0), arc({0, 0, 0}, 5, 5.0, 1.0)},
         {},
         {"ARC 0,0,0 r5 4..1", kErased}},
        {"an arc across zero does not hold one starting at zero",
         {arc({0, 0, 0}, 5, 5.5, 0.5), arc({0, 0, 0}, 5, 0.0, 0.3)},
         {},
         {"ARC 0,0,0 r5 5.5..0.5", "ARC 0,0,0 r5 0..0.3"}},
        {"two arcs that close the circle stay as they are",
         {arc({0, 0, 0}, 5, 0.0, 5.0), arc({0, 0, 0}, 5, 4.0, 1.0)},
         {},
         {"ARC 0,0,0 r5 0..5", "ARC 0,0,0 r5 4..1"}},
        {"circles facing the other way are elsewhere",
         {circle({5, 0, 0}, 1), circle({5, 0, 0}, 1, {{210, Vec3{0, 0, -1}}})},
         {},
         {"CIRCLE 5,0,0 r1", "CIRCLE 5,0,0 r1"}},
        {"a line and a circle never meet",
         {line({-5, 0, 0}, {5, 0, 0}), circle({0, 0, 0}, 5)},
         {},
         {"LINE -5,0,0 5,0,0", "CIRCLE 0,0,0 r5"}},
    });
}

// first and second are extra groups for the earlier and the later entity of a pair, and ignore_box
// is the number of the dialog's check box for that property.
struct PropertyRow {
    const char* name;
    GroupList first, second;
    const char* ignore_box;
};

TEST_F(OverkillTest, DifferentPropertiesKeepBothUnlessIgnored) {
    // The two layer names differ in letter case alone, which is enough to keep both entities while
    // layers are compared.
    const PropertyRow rows[] = {
        {"layer", {{8, "WALLS"}}, {{8, "walls"}}, "60822"},
        {"linetype", {{6, "DASHED"}}, {{6, "CONTINUOUS"}}, "60826"},
        {"colour", {{62, 1}}, {{62, 3}}, "60830"},
        {"lineweight", {{370, 25}}, {{370, 50}}, "60832"},
        {"plot style kind", {{380, 0}}, {{380, 1}}, "60834"},
    };
    for (const PropertyRow& row : rows) {
        for (bool ignore : {false, true}) {
            // Two pairs test the property on both kinds of duplicate: ids[1] is a circle equal to
            // ids[0], and ids[3] is a line inside ids[2]. The second of each pair carries the
            // other property value, so it should go exactly when that property is ignored.
            auto ids = add({circle({0, 0, 0}, 2, row.first), circle({0, 0, 0}, 2, row.second),
                            line({0, 0, 0}, {4, 4, 0}, row.first),
                            line({1, 1, 0}, {2, 2, 0}, row.second)});
            if (ignore)
                overkill({std::string("check ") + row.ignore_box});
            else
                overkill();
            EXPECT_TRUE(drawing().is_live(ids[0])) << row.name;
            EXPECT_EQ(drawing().is_live(ids[1]), !ignore) << row.name;
            EXPECT_TRUE(drawing().is_live(ids[2])) << row.name;
            EXPECT_EQ(drawing().is_live(ids[3]), !ignore) << row.name;
            // Ignoring is remembered; the next row starts from none ignored.
            if (ignore) overkill({std::string("uncheck ") + row.ignore_box});
            // The survivors are erased so that the next round's shapes are not compared with them.
            for (auto id : ids)
                if (drawing().is_live(id)) commands::toggle_erased(session(), id);
        }
    }
}

TEST_F(OverkillTest, OtherTypesAreLeftAlone) {
    drawing::ObjectId text = add_text("TEXT", "note", 0, 0);
    drawing::ObjectId copy = add_text("TEXT", "note", 0, 0);
    drawing::ObjectId pline = add(polyline({{0, 0, 0}, {10, 0, 0}}, false));
    drawing::ObjectId inside = add(line({2, 0, 0}, {4, 0, 0}));
    auto before = snapshot();
    // With this box off polylines are not split, so the line lying on the polyline has nothing to
    // be compared with and stays. The two equal texts are not a duplicate the command acts on.
    overkill({"uncheck 60836"});
    EXPECT_TRUE(drawing().is_live(text));
    EXPECT_TRUE(drawing().is_live(copy));
    EXPECT_TRUE(drawing().is_live(pline));
    EXPECT_TRUE(drawing().is_live(inside));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OverkillTest, OneUndoRestoresTheDrawingExactly) {
    // The shapes make one run do several kinds of work: 0..10 and 5..15 are joined, 2..3 is
    // covered, the short arc lies on the circle, the arcs about 9,9 are joined to 0.5..2, and the
    // line added below lies on the polyline's first segment.
    add({line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {15, 0, 0}), line({2, 0, 0}, {3, 0, 0}),
         circle({0, 0, 0}, 4), arc({0, 0, 0}, 4, 0.1, 0.2), arc({9, 9, 0}, 2, 0.5, 1.5),
         arc({9, 9, 0}, 2, 1.0, 2.0), polyline({{0, 5, 0}, {10, 5, 0}, {10, 8, 0}}, true)});
    add(line({0, 5, 0}, {4, 5, 0}));
    auto before = snapshot();
    overkill();
    // Without this check the comparison after the undo would also pass if the command had done
    // nothing.
    EXPECT_NE(snapshot(), before);
    // A single u has to take back the whole command, which works only if its changes sit in one
    // undo group.
    run({"u"});
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(session().journal().group_open());
}

TEST_F(OverkillTest, CancelChangesNothingAndForgetsTheOptions) {
    auto ids = add({line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {15, 0, 0})});
    auto before = snapshot();
    // Two options are changed before Cancel. If the unchecked box were remembered, the plain run
    // below would leave both lines in place instead of joining them to 0..15.
    run({"overkill", "ALL", "", "uncheck 60840", "text 60810 5", "click Cancel"});
    EXPECT_EQ(snapshot(), before);
    overkill();
    EXPECT_EQ(describe(ids[0]), "LINE 0,0,0 15,0,0");
    EXPECT_FALSE(drawing().is_live(ids[1]));
}

TEST_F(OverkillTest, ConfirmedOptionsAreShownByTheNextCall) {
    auto first = add({line({0, 0, 0}, {10, 0, 0}), line({5, 0, 0}, {15, 0, 0})});
    // With joining and removing both switched off, this pair, which would otherwise be joined, has
    // to survive.
    overkill({"uncheck 60840", "uncheck 60838"});
    EXPECT_TRUE(drawing().is_live(first[1]));
    // OK alone keeps both boxes off.
    auto second = add({circle({0, 0, 0}, 1), circle({0, 0, 0}, 1)});
    overkill();
    EXPECT_TRUE(drawing().is_live(second[1]));
    EXPECT_TRUE(drawing().is_live(first[1]));
    // One run with both boxes on again handles the circles and the older lines together, which
    // also shows that the two pairs were left alone by the options and not for another reason.
    overkill({"check 60838", "check 60840"});
    EXPECT_FALSE(drawing().is_live(second[1]));
    EXPECT_FALSE(drawing().is_live(first[1]));
}

TEST_F(OverkillTest, ToleranceTextsThatAreNoNumberAboveTheLeastBecomeIt) {
    // Lines 5e-9 off one another join at the least tolerance; 5e-7 do not.
    struct Row {
        const char* text;
        bool joins_near, joins_far;
    };
    // "0.5mm" counts as 0.5 and "  2e-6 and more" as 2e-6, both above 5e-7, so both pairs are
    // joined. "1e-999" is too small for a double and reads as 0, which ends up at the least
    // tolerance like the other unusable texts.
    const Row rows[] = {
        {"0", true, false},
        {"-3", true, false},
        {"abc", true, false},
        {"0.00000001", true, false},
        {"", true, false},
        {"0.5mm", true, true},
        {"  2e-6 and more", true, true},
        {"1e-999", true, false},
    };
    for (const Row& row : rows) {
        for (double off : {5e-9, 5e-7}) {
            auto ids = add({line({0, 0, 0}, {10, 0, 0}), line({5, off, 0}, {15, off, 0})});
            overkill({std::string("text 60810 ") + row.text});
            bool joined = !drawing().is_live(ids[1]);
            // 1e-8 lies between the two distances and picks the column that belongs to the current
            // one.
            EXPECT_EQ(joined, off < 1e-8 ? row.joins_near : row.joins_far)
                << "\"" << row.text << "\" " << off;
            for (auto id : ids)
                if (drawing().is_live(id)) commands::toggle_erased(session(), id);
        }
    }
}

// Needs no host, since the reader works on the text alone and returns the raw number, before the
// least tolerance is applied.
TEST(ToleranceText, ReadsTheLeadingDecimalNumber) {
    struct Row {
        const char* text;
        double value;
    };
    // Reading stops at the first character that cannot continue a decimal number, so "0x10" gives
    // 0 and "3'-6\"" gives 3. An exponent without digits is dropped, leaving 1 for "1e+". Too
    // large a number becomes the largest finite double and not infinity, and the words inf and nan
    // are not taken as numbers.
    const Row rows[] = {
        {"0.5", 0.5},   {"  +2.5e-3x", 2.5e-3},
        {".5", 0.5},    {"5.", 5},
        {"e5", 0},      {"-", 0},
        {"1e", 1},      {"1e+", 1},
        {"-4E2", -400}, {"3'-6\"", 3},
        {"0x10", 0},    {"inf", 0},
        {"nan", 0},     {"1e999", 1.7976931348623157e308},
        {"1e-999", 0},  {"\t7", 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(read_tolerance_text(row.text), row.value) << row.text;
}

TEST_F(OverkillTest, ConfirmingTheDialogUnchangedKeepsTheTolerance) {
    // 5e-7 apart: within the starting tolerance, outside the least one.
    auto ids = add({line({0, 0, 0}, {10, 0, 0}), line({5, 5e-7, 0}, {15, 5e-7, 0})});
    // No text action is sent, so the tolerance passes through the dialog as it was shown there.
    // Had it come back as 0, the least tolerance would apply and the lines would not be joined.
    overkill();
    EXPECT_FALSE(drawing().is_live(ids[1])) << describe(ids[0]);
}

TEST_F(OverkillTest, PickFirstSelectionIsUsedWithoutPrompting) {
    auto ids = add(
        {circle({0, 0, 0}, 1), circle({0, 0, 0}, 1), circle({5, 0, 0}, 1), circle({5, 0, 0}, 1)});
    uint32_t set = session().sets().create();
    // Only the first pair goes into the set. The second pair is an equal duplicate outside it and
    // shows that the command kept to the selection.
    session().sets().add(set, ids[0]);
    session().sets().add(set, ids[1]);
    session().pickfirst = set;
    // No lines answer a selection prompt here, so the click must reach the dialog directly.
    run({"overkill", "click OK"});
    EXPECT_FALSE(drawing().is_live(ids[1]));
    EXPECT_TRUE(drawing().is_live(ids[3])); // not selected
}

TEST_F(OverkillTest, EmptySelectionOpensTheDialogAndChangesNothing) {
    add({circle({0, 0, 0}, 1), circle({0, 0, 0}, 1)});
    auto before = snapshot();
    // The empty line ends the selection with nothing chosen, and the dialog still opens and takes
    // the click.
    run({"overkill", "", "click OK"});
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(session().journal().group_open());
    // Zero means that no command is active any more, so the run really ended and is not waiting
    // for input.
    EXPECT_EQ(session().var_int("CMDACTIVE"), 0);
}

TEST_F(OverkillTest, EscAtTheSelectionPromptEndsTheCommandWithoutTheDialog) {
    add({circle({0, 0, 0}, 1), circle({0, 0, 0}, 1)});
    auto before = snapshot();
    // Output from earlier steps is dropped so that the searches below see this run alone.
    out.printed.clear();
    // With no dialog open, the lines after Esc are the next command.
    run({"overkill", "^C", "circle", "20,20", "3"});
    EXPECT_NE(out.printed.find("Select objects"), std::string::npos) << out.printed;
    EXPECT_EQ(out.printed.find("Dialog>"), std::string::npos) << out.printed;
    // Two circles were drawn by the test and the third comes from the command typed after Esc. Had
    // a dialog been open, it would have taken those lines and the count would still be two.
    EXPECT_EQ(live_of_type("CIRCLE").size(), 3u) << out.printed << out.errors;
    // One u takes back the new circle. That the drawing then equals the first snapshot shows the
    // cancelled command left no changes behind.
    run({"u"});
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(session().journal().group_open());
    EXPECT_EQ(session().var_int("CMDACTIVE"), 0);
    EXPECT_EQ(session().var_int("CMDECHO"), 1);
}

TEST_F(OverkillTest, ShowsTheToleranceInTheDrawingsUnitsAndRestoresEcho) {
    TempDir folder("brisk-overkill");
    std::string trace = (folder / "trace.txt").string();
    // The host from SetUp was opened without a trace, so it is closed and a new one opened that
    // writes to the file.
    host.reset();
    open("", trace);
    add({circle({0, 0, 0}, 1)});
    run({"overkill", "ALL", "", "click Cancel"});
    EXPECT_EQ(session().var_int("CMDECHO"), 1);
    // The host is closed before the file is read, so that the trace is completely written.
    host.reset();
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str();
    size_t rtos = t.find("sds_rtos");
    // An ASSERT is needed because rtos is used below as a start position, and substr would throw
    // on npos.
    ASSERT_NE(rtos, std::string::npos) << t;
    // This is the starting tolerance of 1e-6 written with ten decimals; the search starts at the
    // call so that an earlier number cannot match.
    EXPECT_NE(t.find("0.0000010000", rtos), std::string::npos) << t.substr(rtos, 200);
    size_t begin = t.find("sds_command(_undo _be)");
    size_t end = t.find("sds_command(_undo _e)");
    // The order checked is: look for an existing selection, open the undo group, prompt for
    // objects, close the group, restore the echo. rfind takes the last setting of cmdecho, because
    // an earlier one may switch it off.
    EXPECT_LT(t.find("sds_ssget(\"I\""), begin);
    EXPECT_LT(begin, t.find("sds_ssget(nil"));
    EXPECT_LT(begin, end);
    EXPECT_GT(t.rfind("sds_setvar(\"cmdecho\""), end);
}

class PolylineTest : public OverkillTest {
  protected:
    // The base SetUp has to run first, since the command lookup needs an open session. Skipping
    // here also keeps the test body from running.
    void SetUp() override {
        OverkillTest::SetUp();
        if (!host_has_command("COPY") || !host_has_command("EXPLODE"))
            GTEST_SKIP() << "the host has no COPY or EXPLODE yet";
    }
};

TEST_F(PolylineTest, LinesOnSegmentsGoAndThePolylineStaysWhole) {
    drawing::ObjectId pline =
        add(polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true, {{62, 2}}));
    // An open one with an arc segment: its pieces must not stay either.
    add(polyline({{20, 20, 0.5}, {30, 20, 0}, {30, 30, 0}}, false));
    // This is a copy, so it still holds the original groups after the command has worked on the
    // polyline.
    GroupList shape = drawing().get(pline)->groups;
    // The first two lines share the polyline's colour 2, so no difference in properties keeps
    // them. The third joins the ends of the arc segment: a bulge of 0.5 over a chord of 10 lifts
    // the arc 2.5 off the chord, so the line does not lie on it and stays.
    auto ids = add({line({2, 0, 0}, {5, 0, 0}, {{62, 2}}), line({0, 10, 0}, {0, 0, 0}, {{62, 2}}),
                    line({20, 0, 0}, {30, 0, 0}, {{62, 2}})});
    auto before = snapshot();
    overkill();
    EXPECT_FALSE(drawing().is_live(ids[0]));
    EXPECT_FALSE(drawing().is_live(ids[1])); // on the closing segment
    EXPECT_TRUE(drawing().is_live(ids[2]));
    // The polyline lost nothing, so it is the same entity, handle and all;
    // no piece is left.
    auto plines = live_of_type("LWPOLYLINE");
    ASSERT_EQ(plines.size(), 2u);
    // Has to stop the test on failure, because the groups of this entity are read on the next
    // line.
    ASSERT_TRUE(drawing().is_live(pline));
    EXPECT_EQ(drawing().get(pline)->groups, shape);
    // The one line left is ids[2]. A segment left behind from splitting either polyline would
    // raise this count or the arc count below.
    EXPECT_EQ(live_of_type("LINE").size(), 1u);
    // The two deleted entities are the lines the test drew; the temporary pieces of the polylines
    // must not be counted.
    EXPECT_NE(out.printed.find("OVERKILL deleted 2 entities and joined 0."), std::string::npos)
        << out.printed;
    EXPECT_EQ(live_of_type("ARC").size(), 0u);
    run({"u"});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OverkillTest, EndsSayingHowManyItDeletedAndJoined) {
    // In the last row 0..5 grows to 0..10 and then to 0..12, which makes two joins, and the second
    // circle is the one deletion. Lines used up by joining are not counted as deleted, and a count
    // of one is worded "1 entity".
    struct Case {
        std::vector<Shape> shapes;
        const char* said;
    } cases[] = {
        {{line({0, 0, 0}, {1, 0, 0})}, "OVERKILL deleted 0 entities and joined 0."},
        {{line({0, 0, 0}, {10, 0, 0}), line({0, 0, 0}, {10, 0, 0}), line({2, 0, 0}, {3, 0, 0})},
         "OVERKILL deleted 2 entities and joined 0."},
        {{line({0, 0, 0}, {5, 0, 0}), line({4, 0, 0}, {10, 0, 0}), line({10, 0, 0}, {12, 0, 0}),
          circle({50, 50, 0}, 2), circle({50, 50, 0}, 2)},
         "OVERKILL deleted 1 entity and joined 2."},
    };
    for (const Case& c : cases) {
        // Clears what the row before left, since its lines lie on the same axis and would change
        // the counts.
        run({"erase", "all", ""});
        add(c.shapes);
        out.printed.clear();
        overkill();
        EXPECT_NE(out.printed.find(c.said), std::string::npos) << c.said << "\n" << out.printed;
    }
}

TEST_F(PolylineTest, WithoutSplittingPolylinesAreNotTouched) {
    drawing::ObjectId pline = add(polyline({{0, 0, 0}, {10, 0, 0}}, false));
    // The line lies on the polyline's segment and has the same properties, so with splitting on it
    // would be a duplicate; the unchecked box is what keeps it.
    drawing::ObjectId inside = add(line({2, 0, 0}, {5, 0, 0}));
    overkill({"uncheck 60836"});
    EXPECT_TRUE(drawing().is_live(pline));
    EXPECT_TRUE(drawing().is_live(inside));
}

} // namespace
} // namespace brisk::testing
