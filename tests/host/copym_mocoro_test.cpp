// COPYM and MOCORO run from scripts through the real host and module; each
// call is undone by one U.
#include "drawing/selection.h"
#include "host/host_fixture.h"

#include <cmath>

namespace brisk::testing {
namespace {

using drawing::ObjectId;
using drawing::Vec3;

struct Line {
    Vec3 from, to;
};

class CopymMocoroTest : public HostTest {
  protected:
    std::vector<Line> lines() {
        std::vector<Line> out;
        drawing::Drawing& d = drawing();
        for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
            const auto& g = d.get(id)->groups;
            if (drawing::type_of(g) != "LINE") continue;
            out.push_back({drawing::point_or(g, 10, {}), drawing::point_or(g, 11, {})});
        }
        return out;
    }
    std::vector<Vec3> starts() {
        std::vector<Vec3> out;
        for (const Line& l : lines())
            out.push_back(l.from);
        return out;
    }
    size_t named_ucs_count() {
        const drawing::Table* t = drawing().table("UCS");
        size_t n = 0;
        if (t)
            for (ObjectId id = drawing().first_live(t->container); id; id = drawing().next_live(id))
                ++n;
        return n;
    }
};

void expect_points(const std::vector<Vec3>& got, const std::vector<Vec3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
        EXPECT_NEAR(got[i].z, want[i].z, 1e-9);
    }
}

struct CopymCase {
    const char* name;
    std::vector<std::string> answers; // after the base point 0,0, before the final Enter
    std::vector<Vec3> starts;         // every line's start, in drawing order
};

TEST_F(CopymMocoroTest, CopymCyclesMakeTheCopiesAndOneUUndoesThem) {
    const double third = 10.0 / 3;
    const std::vector<CopymCase> cases = {
        {"divide", {"D", "8,0", "4"}, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}}},
        {"divide then copy from the last",
         {"D", "8,0", "4", "9,0"},
         {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}, {9, 0, 0}}},
        {"measure", {"M", "10,0", "3"}, {{0, 0, 0}, {third, 0, 0}, {2 * third, 0, 0}, {10, 0, 0}}},
        {"measure with a spacing refused first",
         {"M", "10,0", "0", "-1", "3"},
         {{0, 0, 0}, {third, 0, 0}, {2 * third, 0, 0}, {10, 0, 0}}},
        {"measure wider than the reach", {"M", "10,0", "10"}, {{0, 0, 0}}},
        {"repeat", {"5,2", "R"}, {{0, 0, 0}, {5, 2, 0}, {10, 4, 0}}},
        {"repeat in the first cycle", {"R"}, {{0, 0, 0}}},
        {"undo", {"10,0", "U"}, {{0, 0, 0}}},
        {"undo then copy from the cycle before", {"10,0", "U", "3,0"}, {{0, 0, 0}, {3, 0, 0}}},
        {"undo in the first cycle", {"U"}, {{0, 0, 0}}},
        {"repeat after undo repeats the last cycle that copied",
         {"2,0", "foo", "4,0", "U", "R"},
         {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
        {"undo past cycles that copied nothing", {"2,0", "foo", "bar", "U", "U"}, {{0, 0, 0}}},
        {"fill",
         {"A", "M", "", "2,3", "7,-7"},
         {{0, 0, 0},
          {0, -3, 0},
          {0, -6, 0},
          {2, 0, 0},
          {2, -3, 0},
          {2, -6, 0},
          {4, 0, 0},
          {4, -3, 0},
          {4, -6, 0},
          {6, 0, 0},
          {6, -3, 0},
          {6, -6, 0}}},
        {"fill with a cell of no height", {"A", "M", "", "2,0", "7,-7"}, {{0, 0, 0}}},
        {"count",
         {"A", "D", "", "2,-1", "3", "2"},
         {{0, 0, 0}, {0, -1, 0}, {2, 0, 0}, {2, -1, 0}, {4, 0, 0}, {4, -1, 0}}},
        {"count turned by 90 degrees",
         {"A", "D", "90", "2,-1", "3", "2"},
         {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 4, 0}, {1, 4, 0}}},
        // Picked points land on the cell's grid; a typed one does not.
        {"free",
         {"A", "", "", "2,3", "pick 3.2,2.9", "pick -1.1,0.4", "1.5,1", ""},
         {{0, 0, 0}, {4, 3, 0}, {-2, 0, 0}, {1.5, 1, 0}}},
        {"free array that made nothing", {"4,0", "A", "", "", "2,3", ""}, {{0, 0, 0}, {4, 0, 0}}},
        {"undo after a free array that made nothing",
         {"4,0", "A", "", "", "2,3", "", "U"},
         {{0, 0, 0}}},
        {"measure of too many copies", {"M", "1000000,0", "1"}, {{0, 0, 0}}},
        {"count then undo", {"A", "D", "", "2,-1", "3", "2", "U"}, {{0, 0, 0}}},
    };
    for (const CopymCase& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        add_line({0, 0, 0}, {1, 0, 0});
        std::vector<std::string> script = {"copym", "L", "", "0,0"};
        script.insert(script.end(), c.answers.begin(), c.answers.end());
        script.push_back("");
        run(script);
        expect_points(starts(), c.starts);
        EXPECT_EQ(named_ucs_count(), 0u);
        EXPECT_EQ(session().var_point("UCSXDIR"), (Vec3{1, 0, 0}));
        EXPECT_EQ(session().var_point("UCSORG"), (Vec3{0, 0, 0}));
        EXPECT_EQ(session().var_int("CMDACTIVE", -1), 0);
        EXPECT_EQ(session().var_int("SNAPMODE", -1), 0);
        EXPECT_EQ(session().var_point("SNAPUNIT"), (Vec3{10, 10, 0}));
        run({"U"});
        expect_points(starts(), {{0, 0, 0}});
    }
}

TEST_F(CopymMocoroTest, TooManyCopiesAreRefusedByTheirCount) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    run({"copym", "L", "", "0,0", "A", "D", "", "1,1", "1000", "1000", ""});
    expect_points(starts(), {{0, 0, 0}});
    EXPECT_NE(out.printed.find("999999 copies are too many"), std::string::npos) << out.printed;
}

// Keywords that match nothing copy nothing, so the undo that follows has no
// mark of this call to go back to and leaves the drawing alone.
TEST_F(CopymMocoroTest, UnmatchedKeywordsThenUndoChangeNothingOutsideTheCall) {
    open();
    run({"line", "5,5", "6,6", ""});
    add_line({0, 0, 0}, {1, 0, 0});
    run({"copym", "L", "", "0,0", "foo", "bar", "U", ""});
    expect_points(starts(), {{5, 5, 0}, {0, 0, 0}});
}

// The array's UCS steps keep the user's own UCS, also a turned one.
TEST_F(CopymMocoroTest, ArrayInATurnedUcsLeavesThatUcsAndNoNamedOne) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    run({"ucs", "z", "90"});
    Vec3 x = session().var_point("UCSXDIR");
    // Repeat after the array: the base point followed the last copy in UCS
    // terms, so the repeated copy goes on along the turned x axis.
    run({"copym", "L", "", "0,0", "A", "D", "", "2,1", "2", "1", "R", ""});
    EXPECT_EQ(named_ucs_count(), 0u);
    EXPECT_NEAR(session().var_point("UCSXDIR").x, x.x, 1e-12);
    EXPECT_NEAR(session().var_point("UCSXDIR").y, x.y, 1e-12);
    // Two UCS units along the turned x axis are two world units along y.
    expect_points(starts(), {{0, 0, 0}, {0, 2, 0}, {0, 4, 0}});
}

TEST_F(CopymMocoroTest, OrthomodeKeepsTheDragOnAnAxisThroughTheBasePoint) {
    struct Case {
        const char* cursor;
        Vec3 copy;
    };
    for (Case c : {Case{"3,5", {0, 5, 0}}, Case{"5,5", {5, 0, 0}}, Case{"-4,2", {-4, 0, 0}}}) {
        SCOPED_TRACE(c.cursor);
        open();
        add_line({0, 0, 0}, {1, 0, 0});
        run({"setvar", "orthomode", "1", "copym", "L", "", "0,0", c.cursor, ""});
        expect_points(starts(), {{0, 0, 0}, c.copy});
        run({"U"});
        expect_points(starts(), {{0, 0, 0}});
    }
}

TEST_F(CopymMocoroTest, MocoroMovesCopiesRotatesScalesUndoesAndTakesANewBase) {
    open();
    add_line({10, 10, 0}, {11, 10, 0});
    run({"mocoro", "L", "", "10,10",
         // Move by 5: the base point follows to 15,10.
         "M", "@5,0",
         // Two copies in one: the set becomes the copy at 25, the base 25,10.
         "C", "20,10", "25,10", "",
         // Rotate and scale the copy at 25 about the base point; undo the scale.
         "R", "90", "S", "2", "U",
         // A new base point, taken back by undo: the move starts at 25,10 again.
         "B", "0,0", "U", "M", "26,10", "X"});
    std::vector<Line> got = lines();
    ASSERT_EQ(got.size(), 3u);
    expect_points({got[0].from, got[0].to}, {{15, 10, 0}, {16, 10, 0}});
    expect_points({got[1].from, got[1].to}, {{20, 10, 0}, {21, 10, 0}});
    expect_points({got[2].from, got[2].to}, {{26, 10, 0}, {26, 11, 0}});
    EXPECT_EQ(session().var_int("CMDACTIVE", -1), 0);
    run({"U"});
    got = lines();
    ASSERT_EQ(got.size(), 1u);
    expect_points({got[0].from, got[0].to}, {{10, 10, 0}, {11, 10, 0}});
}

// Undo after a copy takes back that copy only, not the move before it.
TEST_F(CopymMocoroTest, MocoroUndoAfterACopyKeepsTheMoveBeforeIt) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    run({"mocoro", "L", "", "0,0", "M", "5,0", "C", "9,0", "", "U", "X"});
    std::vector<Line> got = lines();
    ASSERT_EQ(got.size(), 1u);
    expect_points({got[0].from}, {{5, 0, 0}});
}

// In a turned UCS the base point follows a move in UCS terms: the copy
// after the move lands one UCS unit along x from the moved objects.
TEST_F(CopymMocoroTest, MocoroBasePointFollowsInTheCurrentUcs) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    run({"ucs", "z", "90", "mocoro", "L", "", "0,0", "M", "2,0", "C", "@1,0", "", "X"});
    std::vector<Vec3> got = starts();
    expect_points(got, {{0, 2, 0}, {0, 3, 0}});
}

// The pick-first selection is taken without a prompt.
TEST_F(CopymMocoroTest, MocoroTakesThePickFirstSelection) {
    open();
    ObjectId line = add_line({0, 0, 0}, {1, 0, 0});
    uint32_t set = session().sets().create();
    session().sets().add(set, line);
    session().pickfirst = set;
    run({"mocoro", "0,0", "M", "3,0", "X"});
    expect_points(starts(), {{3, 0, 0}});
}

// The cross is 15 pixels a side at VIEWSIZE over the screen's height.
TEST_F(CopymMocoroTest, MocoroCrossScalesWithTheViewHeight) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    commands::VarValue size;
    size.kind = commands::VarValue::Kind::Real;
    size.real = 80;
    session().set_var_internal("VIEWSIZE", size);
    commands::VarValue screen;
    screen.kind = commands::VarValue::Kind::Point2;
    screen.point = {1000, 800, 0};
    session().set_var_internal("SCREENSIZE", screen);
    run({"mocoro", "L", "", "3,4", "X"});
    ASSERT_GE(session().temp_vectors.size(), 4u);
    const commands::TempVector& arm = session().temp_vectors[0];
    EXPECT_NEAR(arm.from.x, 4.5, 1e-9);
    EXPECT_NEAR(arm.to.x, 1.5, 1e-9);
    EXPECT_EQ(arm.color, 3);
}

} // namespace
} // namespace brisk::testing
