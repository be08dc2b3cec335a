// EXOFFSET run from scripts by the real module on the real host: distance
// and through mode, the options (layer, gap type), multiple mode, undo at
// both prompts, misses, and one U for a whole call.
#include "commands_fixture.h"

#include "commands/curve_edit.h"
#include "commands/transform.h"
#include "geometry/offset.h"

#include <cmath>

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;

class ExoffsetTest : public CommandsTest {
  protected:
    void SetUp() override {
        open();
        // Results go to the source's layer unless a test says otherwise.
        run({"EXOFFSET", "1", "O", "L", "Source", "", ""});
    }

    ObjectId add(GroupList g) {
        std::string error;
        ObjectId id = commands::make_entity(session(), std::move(g), error);
        EXPECT_TRUE(id) << error;
        return id;
    }

    ObjectId line_at(double y) {
        return add({Group(0, "LINE"), Group(8, "SOURCE"), Group(10, Vec3{0, y, 0}),
                    Group(11, Vec3{10, y, 0})});
    }

    std::vector<double> line_heights() {
        std::vector<double> ys;
        for (ObjectId id : live("LINE"))
            ys.push_back(std::get<geometry::Line>(*commands::entity_curve(drawing(), id)).start.y);
        std::sort(ys.begin(), ys.end());
        return ys;
    }
};

TEST_F(ExoffsetTest, ByDistanceThenThroughAPoint) {
    line_at(0);
    run({"EXOFFSET", "5", "5,0", "5,3", "", "EXOFFSET", "T", "5,0", "5,-2", ""});
    EXPECT_EQ(line_heights(), (std::vector<double>{-2, 0, 5}));
    // Through mode is remembered; Enter keeps it.
    run({"EXOFFSET", "", "5,0", "5,-7", ""});
    EXPECT_EQ(line_heights(), (std::vector<double>{-7, -2, 0, 5}));
    EXPECT_NE(out.printed.find("<Through>:"), std::string::npos);
}

TEST_F(ExoffsetTest, MultipleUndoAndContinuingFromTheSource) {
    line_at(0);
    // Each offset from the one before; Undo takes back the last and the
    // next offset is made from its source again.
    run({"EXOFFSET", "2", "5,0", "M", "5,1", "5,3", "5,5", "U", "5,9", "", ""});
    EXPECT_EQ(line_heights(), (std::vector<double>{0, 2, 4, 6}));
    // Undo at the object prompt takes back the last offset of the call.
    run({"EXOFFSET", "2", "5,0", "5,-1", "U", ""});
    EXPECT_EQ(line_heights(), (std::vector<double>{0, 2, 4, 6}));
}

TEST_F(ExoffsetTest, MissesAskAgainAndNothingOnTheCurve) {
    line_at(0);
    size_t before = live().size();
    // A miss, then the line, then a side point on the line itself.
    run({"EXOFFSET", "3", "50,50", "5,0", "5,0", ""});
    EXPECT_EQ(live().size(), before);
    EXPECT_EQ(line_heights(), (std::vector<double>{0}));
}

TEST_F(ExoffsetTest, LayerChoiceReachesEveryResult) {
    // A dumbbell whose inward offset falls apart into two loops.
    add({Group(0, "LWPOLYLINE"), Group(8, "SOURCE"), Group(90, int64_t(12)), Group(70, int64_t(1)),
         Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{4, 0, 0}, 2), Group(10, Vec3{4, 1.8, 0}, 2),
         Group(10, Vec3{6, 1.8, 0}, 2), Group(10, Vec3{6, 0, 0}, 2), Group(10, Vec3{10, 0, 0}, 2),
         Group(10, Vec3{10, 4, 0}, 2), Group(10, Vec3{6, 4, 0}, 2), Group(10, Vec3{6, 2.2, 0}, 2),
         Group(10, Vec3{4, 2.2, 0}, 2), Group(10, Vec3{4, 4, 0}, 2), Group(10, Vec3{0, 4, 0}, 2)});
    run({"EXOFFSET", "0.5", "O", "L", "C", "", "0,2", "2,2", ""});
    auto loops = live("LWPOLYLINE");
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(drawing::text_or(groups(loops[0]), 8, ""), "SOURCE");
    EXPECT_EQ(drawing::text_or(groups(loops[1]), 8, ""), "0");
    EXPECT_EQ(drawing::text_or(groups(loops[2]), 8, ""), "0");
    run({"EXOFFSET", "0.2", "O", "L", "S", "", "0,2", "2,2", ""});
    EXPECT_EQ(drawing::text_or(groups(session().last_entity()), 8, ""), "SOURCE");
}

TEST_F(ExoffsetTest, GapTypeOptionShapesOutwardCorners) {
    ObjectId square =
        add({Group(0, "LWPOLYLINE"), Group(8, "SOURCE"), Group(90, int64_t(4)),
             Group(70, int64_t(1)), Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{2, 0, 0}, 2),
             Group(10, Vec3{2, 2, 0}, 2), Group(10, Vec3{0, 2, 0}, 2)});
    const char* kinds[] = {"Extend", "Fillet", "Chamfer"};
    const size_t vertices[] = {4, 8, 8};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kinds[k]);
        run({"EXOFFSET", "1", "O", "G", kinds[k], "", handle(square), "5,5", ""});
        EXPECT_EQ(session().var_int("OFFSETGAPTYPE"), k);
        auto p = std::get<geometry::Polyline>(
            *commands::entity_curve(drawing(), session().last_entity()));
        EXPECT_EQ(p.vertices.size(), vertices[k]);
    }
}

TEST_F(ExoffsetTest, OneUUndoesACall) {
    line_at(0);
    std::string before = snapshot();
    run({"EXOFFSET", "1", "5,0", "5,1", "5,0", "5,-1", "", "U"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

} // namespace
} // namespace brisk::testing
