/*
 * Checks shapes made of segments, arcs, filled regions and points: their bounding boxes, their
 * distance from a point and how they relate to a selection window. Elliptical arcs are given by a
 * centre, two axis vectors and a parameter range, so circles, tilted circles and transformed ones
 * share one form. Distances and window tests work in plan and ignore z, whereas boxes keep it.
 * Tables of named cases hold the expected values.
 */
#include "geometry/shape.h"
#include "test_util.h"

using namespace brisk::geometry;

namespace {

// Two perpendicular axes of equal length make the arc a circle, and the parameters are then plain
// angles in radians. Left out, they give the full turn.
EllipseArc circle(Vec3 c, double r, double t0 = 0, double t1 = kTwoPi) {
    return {c, {r, 0, 0}, {0, r, 0}, t0, t1};
}

TEST(EllipseArc, ExactBoxes) {
    struct Case {
        const char* name;
        EllipseArc arc;
        Vec3 min, max;
    };
    // An extreme counts only if its angle lies in the range: from 45 to 135 degrees the top at 90
    // gives y = 1, while the ends give √0.5. The range from 270 to 450 degrees must find x = 1 at
    // 360. For the rotated ellipse the half width is √(1² + 0.5²) = √1.25.
    const Case cases[] = {
        {"circle", circle({1, 1, 0}, 2), {-1, -1, 0}, {3, 3, 0}},
        {"first quadrant", circle({0, 0, 0}, 1, 0, kPi / 2), {0, 0, 0}, {1, 1, 0}},
        {"through 90",
         circle({0, 0, 0}, 1, kPi / 4, 3 * kPi / 4),
         {-std::sqrt(0.5), std::sqrt(0.5), 0},
         {std::sqrt(0.5), 1, 0}},
        {"across zero", circle({0, 0, 0}, 1, 3 * kPi / 2, 5 * kPi / 2), {0, -1, 0}, {1, 1, 0}},
        {"ellipse", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, 0, kTwoPi}, {-2, -1, 0}, {2, 1, 0}},
        {"rotated ellipse",
         {{0, 0, 0}, {1, 1, 0}, {-0.5, 0.5, 0}, 0, kTwoPi},
         {-std::sqrt(1.25), -std::sqrt(1.25), 0},
         {std::sqrt(1.25), std::sqrt(1.25), 0}},
        {"tilted circle", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, kTwoPi}, {-1, 0, -1}, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Box b = c.arc.box();
        EXPECT_VEC_NEAR(b.min, c.min, 1e-12);
        EXPECT_VEC_NEAR(b.max, c.max, 1e-12);
    }
}

TEST(Distance, Primitives) {
    struct Case {
        const char* name;
        Shape shape;
        Vec3 p;
        double d;
    };
    // One shape of each kind, and one left without content, whose distance is infinite.
    Shape seg, arc, quarter, ell, region, point, empty;
    seg.segments.push_back({{0, 0, 0}, {10, 0, 5}});
    arc.arcs.push_back(circle({0, 0, 0}, 5));
    quarter.arcs.push_back(circle({0, 0, 0}, 5, 0, kPi / 2));
    ell.arcs.push_back({{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, 0, kTwoPi});
    region.regions.push_back({{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}});
    point.points.push_back({3, 4, 9});
    // Past the segment's end the offsets 3 and 4 give 5. For the quarter arc the nearest point of
    // the full circle is missing, so the end (0,5) wins with √(25 + 36). A region is filled, so a
    // point inside it is at distance 0, unlike one inside a circle.
    const Case cases[] = {
        {"segment side", seg, {5, 3, 0}, 3},
        {"segment end", seg, {13, 4, 0}, 5},
        {"segment ignores z", seg, {10, 0, 0}, 0},
        {"circle outside", arc, {8, 0, 0}, 3},
        {"circle inside", arc, {1, 0, 0}, 4},
        {"circle centre", arc, {0, 0, 0}, 5},
        {"quarter: nearest is the end (0,5)", quarter, {-5, -1, 0}, std::sqrt(61)},
        {"ellipse vertex", ell, {6, 0, 0}, 2},
        {"ellipse co-vertex", ell, {0, 3, 0}, 1},
        {"region inside", region, {1, 1, 0}, 0},
        {"region outside", region, {6, 2, 0}, 2},
        {"point", point, {0, 0, 0}, 5},
        {"empty", empty, {0, 0, 0}, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Infinity minus infinity is not a number, so this case is compared for equality instead
        // of by a tolerance.
        if (std::isinf(c.d))
            EXPECT_EQ(distance_to(c.shape, c.p), c.d);
        else
            EXPECT_NEAR(distance_to(c.shape, c.p), c.d, 1e-7);
    }
}

TEST(Distance, ZeroRadiusArcIsItsCentre) {
    EXPECT_NEAR(distance_to_arc_2d(circle({1, 1, 0}, 0), {4, 5, 0}), 5, 1e-12);
}

TEST(Window, InsideAndCrossing) {
    struct Case {
        const char* name;
        Shape shape;
        Window w;
        bool inside, crosses;
    };
    Shape seg, circ, arc, region, pt, edge_on;
    seg.segments.push_back({{0, 0, 0}, {10, 0, 0}});
    circ.arcs.push_back(circle({0, 0, 0}, 5));
    arc.arcs.push_back(circle({0, 0, 0}, 5, 0, kPi / 2));
    region.regions.push_back({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}});
    pt.points.push_back({1, 1, 0});
    edge_on.arcs.push_back({{0, 0, 0}, {5, 0, 0}, {0, 0, 5}, 0, kTwoPi}); // seen as a line
    // Borders count as inside, and the corners of a window may come in either order. A circle is
    // only its outline, so a window within it crosses nothing, while one within a filled region
    // does. The corner (4,4) lies in the circle's box but about 5.66 from its centre, so comparing
    // boxes would not be enough.
    const Case cases[] = {
        {"segment all in", seg, {-1, -1, 11, 1}, true, true},
        {"segment corners reversed", seg, {11, 1, -1, -1}, true, true},
        {"segment partly", seg, {5, -1, 20, 1}, false, true},
        {"segment passes through", seg, {4, -1, 6, 1}, false, true},
        {"segment away", seg, {4, 1, 6, 2}, false, false},
        {"segment on edge", seg, {0, 0, 10, 5}, true, true},
        {"circle in", circ, {-5, -5, 5, 5}, true, true},
        {"window inside circle", circ, {-1, -1, 1, 1}, false, false},
        {"window cuts circle", circ, {4, -1, 6, 1}, false, true},
        {"window in the circle's box corner", circ, {4, 4, 6, 6}, false, false},
        {"arc: window over missing part", arc, {-6, -1, -4, 1}, false, false},
        {"arc: window over the arc", arc, {-1, 4, 1, 6}, false, true},
        {"arc: whole", arc, {-0.1, -0.1, 5, 5}, true, true},
        {"region: window inside", region, {2, 2, 3, 3}, false, true},
        {"region: outside", region, {20, 20, 30, 30}, false, false},
        {"point in", pt, {0, 0, 2, 2}, true, true},
        {"point out", pt, {2, 2, 3, 3}, false, false},
        {"edge-on circle", edge_on, {4, -1, 6, 1}, false, true},
        {"edge-on circle missed", edge_on, {6, -1, 7, 1}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inside_window(c.shape, c.w), c.inside);
        EXPECT_EQ(crosses_window(c.shape, c.w), c.crosses);
    }
    // An empty shape is not inside even a huge window.
    EXPECT_FALSE(inside_window(Shape{}, {-1e9, -1e9, 1e9, 1e9}));
}

TEST(Shape, TransformKeepsArcsExact) {
    // The circle spans x from 0 to 2; doubled, it spans 0 to 4, so (5,0) is 1 from its right end.
    Shape s;
    s.arcs.push_back(circle({1, 0, 0}, 1));
    s.transform(Matrix::scale(2, 1, 1)); // now an ellipse 4 wide
    Box b = s.box();
    EXPECT_VEC_NEAR(b.min, (Vec3{0, -1, 0}), 1e-12);
    EXPECT_VEC_NEAR(b.max, (Vec3{4, 1, 0}), 1e-12);
    EXPECT_NEAR(distance_to(s, {5, 0, 0}), 1, 1e-7);
}

TEST(Box, IgnoresNonFinite) {
    Box b;
    EXPECT_TRUE(b.empty());
    // A point with a NaN coordinate is skipped whole and leaves the box empty.
    b.add(Vec3{std::nan(""), 0, 0});
    EXPECT_TRUE(b.empty());
    b.add(Vec3{1, 2, 3});
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(b.contains_2d({1, 2, 99}));
    // The margin widens the box and its edge is included: x = 1.5 is exactly 0.5 from the box's
    // only point.
    EXPECT_TRUE(b.contains_2d({1.5, 2, 0}, 0.5));
    EXPECT_FALSE(b.contains_2d({1.5, 2, 0}, 0.4));
}

} // namespace
