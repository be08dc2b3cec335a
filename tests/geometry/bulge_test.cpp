/*
 * Checks the conversion of a segment given by two end points and a bulge into an arc, and back.
 * The bulge is the tangent of a quarter of the sweep, positive for counter-clockwise travel, so 1
 * is a half circle. Each arc is taken back to its end points and to its bulge, and segments
 * without a usable arc must yield none.
 */
#include "geometry/bulge.h"
#include "test_util.h"

using namespace brisk::geometry;

namespace {

TEST(Bulge, Arcs) {
    struct Case {
        const char* name;
        Vec3 from, to;
        double bulge;
        Vec3 centre;
        double radius, sweep;
        bool ccw;
    };
    // The sweep is pi / 2, and a quarter of it is pi / 8.
    const double t = std::tan(kPi / 8); // a quarter circle
    const Case cases[] = {
        {"half ccw", {0, 0, 0}, {2, 0, 0}, 1, {1, 0, 0}, 1, kPi, true},
        {"half cw", {0, 0, 0}, {2, 0, 0}, -1, {1, 0, 0}, 1, kPi, false},
        {"quarter ccw", {1, 0, 0}, {0, 1, 0}, t, {0, 0, 0}, 1, kPi / 2, true},
        {"quarter cw", {0, 1, 0}, {1, 0, 0}, -t, {0, 0, 0}, 1, kPi / 2, false},
        {"three quarters ccw",
         {0, -1, 0},
         {-1, 0, 0},
         std::tan(3 * kPi / 8),
         {0, 0, 0},
         1,
         3 * kPi / 2,
         true},
        {"keeps z", {0, 0, 7}, {2, 0, 7}, 1, {1, 0, 7}, 1, kPi, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto arc = bulge_arc(c.from, c.to, c.bulge);
        ASSERT_TRUE(arc);
        EXPECT_VEC_NEAR(arc->centre, c.centre, 1e-12);
        EXPECT_NEAR(arc->radius, c.radius, 1e-12);
        // The sweep is positive both ways round; only ccw tells the directions apart.
        EXPECT_NEAR(arc->sweep(), c.sweep, 1e-12);
        EXPECT_EQ(arc->ccw, c.ccw);
        EXPECT_NEAR(distance_2d(polar(arc->centre, arc->start_angle, arc->radius), c.from), 0,
                    1e-12);
        EXPECT_NEAR(distance_2d(polar(arc->centre, arc->end_angle, arc->radius), c.to), 0, 1e-12);
        EXPECT_NEAR(bulge_from_arc(c.from, c.to, arc->centre, arc->ccw), c.bulge, 1e-12);
    }
}

TEST(Bulge, StraightOrDegenerate) {
    EXPECT_FALSE(bulge_arc({0, 0, 0}, {1, 0, 0}, 0));
    EXPECT_FALSE(bulge_arc({1, 1, 0}, {1, 1, 0}, 1)); // coincident vertices
    EXPECT_FALSE(bulge_arc({0, 0, 0}, {1, 0, 0}, std::nan("")));
    // The radius would be about 1 / (4 * 1e-300) = 2.5e299, so this counts as straight.
    EXPECT_FALSE(bulge_arc({0, 0, 0}, {1, 0, 0}, 1e-300));
}

TEST(Bulge, Midpoint) {
    // Counter-clockwise travel to the right passes below the chord, by bulge times half the chord:
    // 1 * 1 = 1.
    EXPECT_VEC_NEAR(bulge_midpoint({0, 0, 0}, {2, 0, 0}, 1), (Vec3{1, -1, 0}), 1e-12);
    EXPECT_VEC_NEAR(bulge_midpoint({0, 0, 0}, {2, 0, 0}, -1), (Vec3{1, 1, 0}), 1e-12);
    EXPECT_VEC_NEAR(bulge_midpoint({0, 0, 0}, {2, 0, 0}, 0), (Vec3{1, 0, 0}), 1e-12);
}

} // namespace
