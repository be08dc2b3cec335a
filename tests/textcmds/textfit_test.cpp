// TEXTFIT through the host: the width factor that makes the drawn text
// cover the length asked for.
#include "text_fixture.h"

namespace brisk::testing {
namespace {

// Length answers are typed through std::to_string, which keeps six decimals. That rounding is why
// fitted lengths and factors are compared to about 1e-6 and not exactly.
class TextfitTest : public TextCommandTest {
  protected:
    // A TEXT with the given justification, placed from `alignment` unless
    // it is left on the baseline.
    drawing::ObjectId justified(int horizontal, int vertical, drawing::Vec3 insertion,
                                drawing::Vec3 alignment) {
        drawing::GroupList g;
        g.emplace_back(0, "TEXT");
        g.emplace_back(8, "0");
        g.emplace_back(10, insertion);
        // The alignment point is stored for left baseline text too, although only the other
        // justifications are placed from it.
        g.emplace_back(11, alignment);
        g.emplace_back(40, 2.5);
        g.emplace_back(1, "Hall");
        g.emplace_back(72, int64_t(horizontal));
        g.emplace_back(73, int64_t(vertical));
        std::string error;
        drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
        // An EXPECT, since a fatal ASSERT can't be used in a function that returns a value. A
        // failed creation is reported here and the id still goes back to the caller.
        EXPECT_TRUE(id) << error;
        return id;
    }
};

TEST_F(TextfitTest, FitsTheDrawnLengthByTheWidthFactor) {
    drawing::ObjectId id = add_text("TEXT", "Hall", 2, 3);
    Box drawn = box(id);
    // Guards the checks below: with no width, twice the width would ask for a length of zero.
    ASSERT_GT(drawn.width(), 0);
    run({"textfit", handle(id), std::to_string(2 * drawn.width())});
    // The text starts with a width factor of 1, so asking for twice its drawn length must store 2.
    EXPECT_NEAR(real(id, 41), 2.0, 1e-6);
    EXPECT_EQ(point(id, 10).x, 2);
    EXPECT_EQ(point(id, 10).y, 3);
    // Drawn again, it covers the length asked for.
    EXPECT_NEAR(box(id).width(), 2 * drawn.width(), 1e-6);
}

// The new factor is the old one times asked length over drawn length: 0.5 * 3 = 1.5. A command
// that stored the bare ratio would leave 3 here.
TEST_F(TextfitTest, KeepsTheOldWidthFactorInTheRatio) {
    drawing::ObjectId id = add_text("TEXT", "Hall", 0, 0);
    set_group(id, {41, 0.5});
    Box drawn = box(id);
    run({"textfit", handle(id), std::to_string(3 * drawn.width())});
    EXPECT_NEAR(real(id, 41), 1.5, 1e-6);
}

TEST_F(TextfitTest, ANewStartPointBecomesTheInsertionPoint) {
    drawing::ObjectId id = add_text("TEXT", "Hall", 2, 3);
    drawing::GroupList before = groups(id);
    // The frame isn't turned, so its origin only shifts the bounds and the width is the same as
    // from any other point.
    Box drawn = box(id, {-1, 7, 0});
    run({"textfit", handle(id), "Start", "-1,7,2", "20"});
    EXPECT_EQ(point(id, 10).x, -1);
    EXPECT_EQ(point(id, 10).y, 7);
    EXPECT_EQ(point(id, 10).z, 2);
    EXPECT_NEAR(real(id, 41), 20 / drawn.width(), 1e-6);
    drawing::GroupList after = groups(id);
    ASSERT_EQ(after.size(), before.size());
    // Compares by index, so the order of the groups must survive as well. Only the insertion point
    // (10) and the width factor (41) may differ.
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].code == 10 || after[i].code == 41) continue;
        EXPECT_EQ(after[i], before[i]) << i;
    }
}

TEST_F(TextfitTest, ANewStartPointIsWhereTheTextStartsWhateverItsJustification) {
    struct Row {
        const char* what;
        int horizontal, vertical;
    };
    // Each pair is the horizontal code (72) and the vertical code (73). Middle (4, 0) and MC (1,
    // 2) are different justifications and need a row each.
    const Row rows[] = {{"left", 0, 0}, {"center", 1, 0}, {"right", 2, 0}, {"middle", 4, 0},
                        {"MC", 1, 2},   {"TR", 2, 3},     {"fit", 5, 0},   {"aligned", 3, 0}};
    // A left-justified text fitted the same way shows where the text must be.
    drawing::ObjectId twin = justified(0, 0, {2, 3, 0}, {2, 3, 0});
    const drawing::Vec3 start = {-1, 7, 0};
    run({"textfit", handle(twin), "Start", "-1,7", "20"});
    // The twin is the yardstick for the rows below, so a badly fitted twin must stop the test
    // before anything is compared with it.
    ASSERT_NEAR(box(twin, start).width(), 20, 1e-6);
    const std::vector<commands::DisplayRun> wanted = runs(twin);
    for (const Row& row : rows) {
        // The two points lie 10 apart. Fit and aligned texts are stretched between them, so asking
        // for 20 has to override that span.
        drawing::ObjectId id = justified(row.horizontal, row.vertical, {2, 3, 0}, {12, 3, 0});
        double height = box(id).height();
        run({"textfit", handle(id), "Start", "-1,7", "20"});
        EXPECT_NEAR(point(id, 10).x, start.x, 1e-9) << row.what;
        EXPECT_NEAR(point(id, 10).y, start.y, 1e-9) << row.what;
        EXPECT_EQ(integer(id, 72), row.horizontal) << row.what;
        Box drawn = box(id, start);
        EXPECT_NEAR(drawn.width(), 20, 1e-6) << row.what;
        // The height was measured before the fit: only the length may change, even for aligned
        // text, whose height normally follows its span.
        EXPECT_NEAR(drawn.height(), height, 1e-6) << row.what;
        if (row.horizontal == 3) continue; // its own height, not the twin's
        std::vector<commands::DisplayRun> now = runs(id);
        // The counts of runs and points must match before the loops index both lists together.
        ASSERT_EQ(now.size(), wanted.size()) << row.what;
        for (size_t r = 0; r < now.size(); ++r) {
            ASSERT_EQ(now[r].points.size(), wanted[r].points.size()) << row.what;
            for (size_t i = 0; i < now[r].points.size(); ++i) {
                EXPECT_NEAR(now[r].points[i].x, wanted[r].points[i].x, 1e-6) << row.what;
                EXPECT_NEAR(now[r].points[i].y, wanted[r].points[i].y, 1e-6) << row.what;
            }
        }
    }
}

// Two preselected texts leave the choice open, so the command has to ask, and the handle answers
// that prompt. The length asked for is the text's own width, so its factor stays at 1 and the
// printed prompt is what shows that the selection was not used.
TEST_F(TextfitTest, AskForATextWhenThePickFirstSelectionIsNotOne) {
    drawing::ObjectId a = add_text("TEXT", "a", 0, 0);
    drawing::ObjectId b = add_text("TEXT", "bb", 0, 10);
    uint32_t set = session().sets().create();
    session().sets().add(set, a);
    session().sets().add(set, b);
    session().pickfirst = set;
    Box drawn = box(b);
    run({"textfit", handle(b), std::to_string(drawn.width())});
    EXPECT_NE(out.printed.find("Select the text to fit"), std::string::npos) << out.printed;
    EXPECT_NEAR(real(b, 41), 1.0, 1e-6);
    // This text is never fitted, so no rounded length reaches it and the tolerance can be much
    // tighter.
    EXPECT_NEAR(real(a, 41), 1.0, 1e-12);
}

TEST_F(TextfitTest, UsesASinglePreSelectedText) {
    drawing::ObjectId a = add_text("TEXT", "abc", 0, 0);
    uint32_t set = session().sets().create();
    session().sets().add(set, a);
    session().pickfirst = set;
    // No handle is given: the first answer is already the length, which works only if the
    // preselected text was taken without a prompt. Half the width gives a factor of 0.5.
    run({"textfit", std::to_string(box(a).width() / 2)});
    EXPECT_NEAR(real(a, 41), 0.5, 1e-6);
}

struct RefusalRow {
    const char* what;
    std::string pick; // empty: add nothing, pick empty space
    const char* message;
};

TEST_F(TextfitTest, RefusesWhatIsNotOneReadableText) {
    drawing::ObjectId m = add_text("MTEXT", "para", 0, 0);
    drawing::ObjectId d = add_text("ATTDEF", "value", 50, 50);
    drawing::ObjectId l = add_line({100, 100, 0}, {110, 100, 0});
    const RefusalRow rows[] = {
        {"paragraph text", handle(m), "not a single-line text"},
        {"attribute definition", handle(d), "not a single-line text"},
        {"line", handle(l), "not a single-line text"},
        {"nothing", "500,500", "Nothing was selected"},
        {"esc", "^C", "Nothing was selected"},
    };
    for (const RefusalRow& row : rows) {
        // The rows share the same three entities, so the snapshot is taken anew for each row and a
        // failure is blamed on the row that caused it.
        std::vector<drawing::GroupList> before = {groups(m), groups(d), groups(l)};
        // Drops earlier output; three rows expect the same message, and one left from the row
        // before would satisfy the search.
        take_printed();
        // The 10 would be the length if the pick were wrongly accepted, so a missing refusal would
        // show up as changed groups.
        run({"textfit", row.pick, "10"});
        EXPECT_NE(out.printed.find(row.message), std::string::npos) << row.what << out.printed;
        EXPECT_EQ(groups(m), before[0]) << row.what;
        EXPECT_EQ(groups(d), before[1]) << row.what;
        EXPECT_EQ(groups(l), before[2]) << row.what;
    }
}

TEST_F(TextfitTest, ATextThatShowsNothingIsLeftAsItIsAndSaysWhy) {
    drawing::ObjectId id = add_text("TEXT", "", 0, 0);
    drawing::GroupList before = groups(id);
    run({"textfit", handle(id), "10"});
    EXPECT_EQ(groups(id), before);
    EXPECT_NE(out.printed.find("no extent to measure"), std::string::npos) << out.printed;
}

TEST_F(TextfitTest, RestoresOrthoSnapAngleAndEchoOnEveryPath) {
    drawing::ObjectId id = add_text("TEXT", "abc", 0, 0);
    // One path runs to the end; the others press Esc at the start point, at the length after a
    // start point, and at the selection.
    const std::vector<std::vector<std::string>> paths = {
        {"textfit", handle(id), "12"},
        {"textfit", handle(id), "Start", "^C"},
        {"textfit", handle(id), "Start", "1,1", "^C"},
        {"textfit", "^C"},
    };
    for (const auto& lines : paths) {
        // Set again for every path, so that a value lost on one path can't affect the next. The
        // snap angle is not zero because a plain reset to zero would otherwise pass as a restore.
        set_short("ORTHOMODE", 0);
        set_real("SNAPANG", 0.25);
        set_short("CMDECHO", 1);
        run(lines);
        EXPECT_EQ(session().var_int("ORTHOMODE"), 0) << lines.back();
        EXPECT_DOUBLE_EQ(session().var_real("SNAPANG"), 0.25) << lines.back();
        EXPECT_EQ(session().var_int("CMDECHO"), 1) << lines.back();
        // An undo group left open by a cancelled command would swallow the edits that follow it.
        EXPECT_FALSE(session().journal().group_open()) << lines.back();
    }
}

TEST_F(TextfitTest, ShowsNoUndoPromptWhenEchoIsOn) {
    drawing::ObjectId id = add_text("TEXT", "abc", 0, 0);
    const std::vector<std::vector<std::string>> paths = {
        {"textfit", handle(id), "12"},
        {"textfit", handle(id), "Start", "^C"},
        {"textfit", "^C"},
    };
    for (const auto& lines : paths) {
        set_short("CMDECHO", 1);
        // Empties the output first, so the search below sees only what this one run printed.
        take_printed();
        run(lines);
        std::string printed = take_printed();
        EXPECT_EQ(printed.find("operations to undo"), std::string::npos) << lines.back() << printed;
        EXPECT_EQ(session().var_int("CMDECHO"), 1) << lines.back();
    }
}

} // namespace
} // namespace brisk::testing
