// The host's command line: commands typed or sent, answers of every kind,
// undo.
#include "commands/runner.h"
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "host_fixture.h"

namespace brisk::testing {
namespace {

class CommandLineTest : public HostTest {
  protected:
    void SetUp() override { open(); }
    // Erased and undone entities are skipped by the walk, so the count follows what the drawing
    // shows, not what was ever made.
    size_t live_entities() {
        size_t n = 0;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            ++n;
        return n;
    }
};

TEST_F(CommandLineTest, LineTakesAbsoluteRelativeAndPolarPoints) {
    // The relative answer ends the first segment at 1,2 plus 3,0, which is 4,2. The polar one goes
    // 2 units at 90 degrees from there, to 4,4; it passes through trigonometry, so it is compared
    // with a tolerance.
    run({"line", "1,2", "@3,0", "@2<90", ""});
    ASSERT_EQ(live_entities(), 2u);
    auto first = drawing().first_live(drawing().entities());
    auto second = drawing().next_live(first);
    EXPECT_EQ(drawing::point_or(drawing().get(first)->groups, 11, {}), (drawing::Vec3{4, 2, 0}));
    drawing::Vec3 end = drawing::point_or(drawing().get(second)->groups, 11, {});
    EXPECT_NEAR(end.x, 4, 1e-9);
    EXPECT_NEAR(end.y, 4, 1e-9);
}

TEST_F(CommandLineTest, RefusedAnswerPromptsAgain) {
    // The refused word uses up no prompt: 0,0 is still taken as the first point, which leaves one
    // segment.
    run({"line", "nonsense", "0,0", "1,1", ""});
    EXPECT_EQ(live_entities(), 1u);
    EXPECT_NE(out.printed.find("Invalid point"), std::string::npos) << out.printed;
}

TEST_F(CommandLineTest, UUndoesAWholeCommandAndRedoBringsItBack) {
    // The empty line ends LINE first, so u is read at the command prompt and takes back both
    // segments as one step.
    run({"line", "0,0", "1,0", "1,1", "", "u"});
    EXPECT_EQ(live_entities(), 0u);
    run({"redo"});
    EXPECT_EQ(live_entities(), 2u);
}

TEST_F(CommandLineTest, UndoMarkAndBack) {
    run({"line", "0,0", "1,0", ""});
    run({"undo", "m"});
    run({"line", "5,5", "6,6", ""});
    run({"line", "7,7", "8,8", ""});
    EXPECT_EQ(live_entities(), 3u);
    // Back goes to the mark set after the first line, so both later commands are undone at once
    // and 3 entities become 1.
    run({"undo", "b"});
    EXPECT_EQ(live_entities(), 1u);
}

TEST_F(CommandLineTest, EraseBySelectionModes) {
    auto a = add_line({0, 0, 0}, {10, 0, 0});
    auto b = add_line({0, 5, 0}, {10, 5, 0});
    auto c = add_line({100, 100, 0}, {110, 100, 0});
    // The window encloses a and b; R then switches to removing, and the handle takes b out again,
    // so a alone is erased.
    run({"erase", "W", "-1,-1", "11,6", "R", handle(b), ""});
    EXPECT_FALSE(drawing().is_live(a));
    EXPECT_TRUE(drawing().is_live(b));
    EXPECT_TRUE(drawing().is_live(c));
    run({"erase", "L", ""});
    EXPECT_FALSE(drawing().is_live(c));
    // Each ERASE is its own undo step, so two are needed to bring back both lines.
    run({"u", "u"});
    EXPECT_TRUE(drawing().is_live(a) && drawing().is_live(c));
}

TEST_F(CommandLineTest, PickByPointFindsTheEntityUnderThePickBox) {
    auto a = add_line({0, 0, 0}, {10, 0, 0});
    auto b = add_line({0, 5, 0}, {10, 5, 0});
    // The point is 0.001 off b and 5.001 off a, so the pick needs some tolerance but not much.
    run({"erase", "5,5.001", ""});
    EXPECT_TRUE(drawing().is_live(a));
    EXPECT_FALSE(drawing().is_live(b));
}

TEST_F(CommandLineTest, SetvarChecksTheValue) {
    run({"setvar", "LUPREC", "3"});
    EXPECT_EQ(session().var_int("LUPREC"), 3);
    // A refused value leaves the earlier one in place, so LUPREC still reads 3.
    run({"setvar", "LUPREC", "99"});
    EXPECT_EQ(session().var_int("LUPREC"), 3);
    run({"setvar", "CMDACTIVE", "1"});
    EXPECT_EQ(session().var_int("CMDACTIVE"), 0);
}

TEST_F(CommandLineTest, UnknownCommandSaysSoAndGoesOn) {
    run({"frobnicate", "line", "0,0", "1,1", ""});
    EXPECT_NE(out.printed.find("Unknown command \"FROBNICATE\""), std::string::npos);
    EXPECT_EQ(live_entities(), 1u);
}

TEST_F(CommandLineTest, EnterAtTheCommandPromptRepeatsTheLastCommand) {
    // The first empty line ends LINE; the second, at the command prompt, starts it again, so 2,2
    // and 3,3 become the second line.
    run({"line", "0,0", "1,1", "", "", "2,2", "3,3", ""});
    EXPECT_EQ(live_entities(), 2u);
}

TEST_F(CommandLineTest, ScriptEndingInsideACommandCancelsIt) {
    // A segment is made as soon as its end point is given, so cancelling the command keeps it.
    run({"line", "0,0", "5,5"});
    EXPECT_EQ(live_entities(), 1u);
    EXPECT_FALSE(session().runner().active());
}

}  // namespace
}  // namespace brisk::testing
