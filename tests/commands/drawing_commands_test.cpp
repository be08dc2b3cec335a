// PLINE, CIRCLE, UCS and PURGE from scripts.
#include "commands_fixture.h"

#include "drawing/undo.h"
#include "geometry/vec.h"

#include <cmath>

namespace brisk::testing {
namespace {

using drawing::Vec3;

// Drives commands with scripted answers through run and then reads the raw groups of what they
// made, mostly by way of session().last_entity(). The helper below turns a polyline's groups into
// points paired with bulges, which the polyline test compares with a tolerance. What a command
// sets, such as the current UCS, carries over to the next run in the same test, so the order of
// runs matters. Undo closes every test, either to clear the way for the next case or to compare
// the drawing with an earlier snapshot.
std::vector<std::pair<Vec3, double>> vertices(const drawing::GroupList& g) {
    std::vector<std::pair<Vec3, double>> v;
    for (const drawing::Group& gr : g) {
        if (gr.code == 10) v.push_back({gr.point(), 0});
        // A bulge follows its own vertex in the group list, so it goes to the last point pushed. A
        // vertex without a 42 keeps bulge 0.
        if (gr.code == 42 && !v.empty()) v.back().second = gr.real();
    }
    return v;
}

TEST_F(CommandsTest, PlineWithLinesTangentArcsAndClose) {
    open();
    struct Case {
        std::vector<std::string> script;
        std::vector<std::pair<Vec3, double>> expected;
        bool closed;
    };
    // A bulge is the tangent of a quarter of the arc's angle and sits on the vertex where the arc
    // starts. In the fourth case the arc leaves (4,0) heading along +x and reaches (4,4) as a half
    // circle, bulge 1. It arrives heading along -x, and the chord back to (0,0) turns 45 degrees
    // from that, so the closing arc spans 90 degrees and has bulge tan(pi/8).
    std::vector<Case> cases = {
        {{"pline", "0,0", "10,0", "10,5", ""},
         {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{10, 5, 0}, 0}},
         false},
        // The slot: a half circle leaves the straight edge tangentially.
        {{"_pline", "2,1", "-2,1", "_A", "-2,-1", "_LI", "2,-1", "_A", "2,1", ""},
         {{{2, 1, 0}, 0}, {{-2, 1, 0}, 1}, {{-2, -1, 0}, 0}, {{2, -1, 0}, 1}, {{2, 1, 0}, 0}},
         false},
        {{"pline", "0,0", "4,0", "4,4", "c"},
         {{{0, 0, 0}, 0}, {{4, 0, 0}, 0}, {{4, 4, 0}, 0}},
         true},
        {{"pline", "0,0", "4,0", "a", "4,4", "cl"},
         {{{0, 0, 0}, 0}, {{4, 0, 0}, 1}, {{4, 4, 0}, std::tan(geometry::kPi / 8)}},
         true},
        {{"pline", "0,0", "4,0", "9,9", "u", "4,4", ""},
         {{{0, 0, 0}, 0}, {{4, 0, 0}, 0}, {{4, 4, 0}, 0}},
         false},
    };
    for (const Case& c : cases) {
        run(c.script);
        drawing::ObjectId id = session().last_entity();
        ASSERT_TRUE(id);
        ASSERT_EQ(drawing::type_of(groups(id)), "LWPOLYLINE");
        auto v = vertices(groups(id));
        // This has to stop the test, since the loop below indexes both lists with one counter.
        ASSERT_EQ(v.size(), c.expected.size()) << c.script[2];
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(v[i].first.x, c.expected[i].first.x, 1e-9) << c.script[2] << " " << i;
            EXPECT_NEAR(v[i].first.y, c.expected[i].first.y, 1e-9) << c.script[2] << " " << i;
            EXPECT_NEAR(v[i].second, c.expected[i].second, 1e-9) << c.script[2] << " " << i;
        }
        EXPECT_EQ(drawing::int_or(groups(id), 70, 0) & 1, c.closed ? 1 : 0) << c.script[2];
        // One undo must take back the whole polyline, however many points it was given.
        run({"u"});
        EXPECT_FALSE(drawing().is_live(id));
    }
}

TEST_F(CommandsTest, CircleByRadiusDiameterPointAndTwoPoints) {
    open();
    struct Case {
        std::vector<std::string> script;
        Vec3 centre;
        double radius;
    };
    // The third case gives the radius as a point: from (5,5) to (2,5) is 3. With 2p the centre is
    // the midpoint of (0,0) and (4,0).
    for (const Case& c : std::vector<Case>{{{"circle", "1,2", "3"}, {1, 2, 0}, 3},
                                           {{"circle", "1,2", "d", "3"}, {1, 2, 0}, 1.5},
                                           {{"_circle", "5,5", "2,5"}, {5, 5, 0}, 3},
                                           {{"circle", "2p", "0,0", "4,0"}, {2, 0, 0}, 2}}) {
        run(c.script);
        drawing::ObjectId id = session().last_entity();
        ASSERT_TRUE(id);
        ASSERT_EQ(drawing::type_of(groups(id)), "CIRCLE");
        Vec3 p = drawing::point_or(groups(id), 10, {});
        EXPECT_NEAR(p.x, c.centre.x, 1e-9);
        EXPECT_NEAR(p.y, c.centre.y, 1e-9);
        EXPECT_NEAR(drawing::real_or(groups(id), 40, 0), c.radius, 1e-9);
        run({"u"});
    }
}

TEST_F(CommandsTest, UcsSaveRestoreDeleteAndPointsTypedInIt) {
    open();
    std::string before = snapshot();
    run({"ucs", "10,5"}); // a new origin
    run({"line", "0,0", "1,0", ""});
    Vec3 start = drawing::point_or(groups(session().last_entity()), 10, {});
    EXPECT_EQ(start, (Vec3{10, 5, 0}));
    run({"ucs", "z", "90"});
    run({"line", "0,0", "1,0", ""});
    // The turn is about the UCS origin (10,5), so the typed 1,0 lies one unit along world y, at
    // (10,6).
    Vec3 end = drawing::point_or(groups(session().last_entity()), 11, {});
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 6, 1e-9);
    run({"_ucs", "_s", "turned"});
    EXPECT_EQ(session().var_text("UCSNAME"), "turned");
    EXPECT_TRUE(drawing().find_record("UCS", "turned"));
    run({"ucs", "w"});
    EXPECT_EQ(session().var_point("UCSORG"), (Vec3{0, 0, 0}));
    run({"_.ucs", "_r", "turned"});
    EXPECT_EQ(session().var_point("UCSORG"), (Vec3{10, 5, 0}));
    EXPECT_NEAR(session().var_point("UCSXDIR").y, 1, 1e-12);
    // After the 90 degree turn the UCS y axis points along world -x, which is why UCSXDIR.x
    // becomes -1 below.
    run({"ucs", "3", "0,0", "0,1", ""}); // origin kept, x along the UCS y
    EXPECT_NEAR(session().var_point("UCSXDIR").x, -1, 1e-12);
    run({"ucs", "_d", "turned"});
    EXPECT_FALSE(drawing().find_record("UCS", "turned"));
    run({"ucs", "r", "turned"});
    EXPECT_NE(out.printed.find("Cannot find UCS"), std::string::npos);
    // Ten runs lie between the snapshot and here, the last of which just printed a message.
    run({"u", "u", "u", "u", "u", "u", "u", "u", "u", "u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

TEST_F(CommandsTest, PurgeRemovesUnusedBlocksNestedOnesAfterTheirUsers) {
    open_all_types();
    // INNER is used only inside PART; PART by the reference in model space.
    auto ref = first("INSERT");
    std::string before = snapshot();
    // A negative index from find_block means the block is gone, so both blocks must survive this
    // while the reference stands.
    run({"_purge", "_B", "PART,INNER", "_Y"});
    EXPECT_GE(drawing().find_block("PART"), 0);
    EXPECT_GE(drawing().find_block("INNER"), 0);
    EXPECT_NE(out.printed.find("No unreferenced blocks"), std::string::npos) << out.printed;
    run({"erase", handle(ref), ""});
    run({"_purge", "_B", "PART", "_N"});
    EXPECT_GE(drawing().find_block("PART"), 0);
    // The names match whatever their case. INNER becomes unused once PART is deleted, so PART has
    // to go first.
    run({"_purge", "_B", "part,inner", "_Y", "_Y"});
    EXPECT_LT(drawing().find_block("PART"), 0);
    EXPECT_LT(drawing().find_block("INNER"), 0);
    // The dimension still draws through the block named in its group 2, so that block has to
    // remain.
    EXPECT_GE(drawing().find_block(drawing::text_or(groups(first("DIMENSION")), 2, "")), 0);
    EXPECT_NE(out.printed.find("2 blocks deleted"), std::string::npos) << out.printed;
    run({"u", "u", "u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

} // namespace
} // namespace brisk::testing
