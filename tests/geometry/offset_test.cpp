// Offsets of every curve type, checked by distance: each vertex and sample
// of an offset lies at the distance from the source (measured by the plain
// distance oracle, not the pipeline's index), arcs stay arcs, and the gap
// types and the cleanup of self-intersections shape what a user sees.
#include "geometry/offset.h"

#include "geometry/coords.h"
#include "geometry/curve_ops.h"
#include "geometry/spline.h"
#include "geometry_random.h"
#include "test_util.h"

#include <cmath>

namespace brisk::geometry {
namespace {

Polyline polyline(std::vector<PolylineVertex> v, bool closed) {
    Polyline p;
    p.vertices = std::move(v);
    p.closed = closed;
    return p;
}

// Runs counter-clockwise from the lower left corner, so its left is the inside: a positive
// distance shrinks it and a negative one grows it. The side is twice the argument.
Polyline square(double half) {
    return polyline(
        {{{-half, -half, 0}}, {{half, -half, 0}}, {{half, half, 0}}, {{-half, half, 0}}}, true);
}

// A closed polygon of n vertices round a wavy circle, every other segment an arc.
Polyline wavy(int n, double radius, unsigned seed) {
    // A fixed seed makes the outline repeatable between runs. The radius varies by up to a tenth
    // either way, and a bulge of 0.3 is an arc of about 67 degrees, since the bulge is the tangent
    // of a quarter of the sweep.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<> jitter(0.9, 1.1), bulge(-0.3, 0.3);
    Polyline p;
    p.closed = true;
    for (int i = 0; i < n; ++i) {
        double a = kTwoPi * i / n;
        double r = radius * jitter(rng);
        p.vertices.push_back({{r * std::cos(a), r * std::sin(a), 0}, i % 2 ? bulge(rng) : 0});
    }
    return p;
}

// Measures the vertices only, not how far arcs swell beyond them. That is enough for its use here,
// which is to scale tolerances to the size of the drawing.
double extent(const Polyline& p) {
    Box b;
    for (const auto& v : p.vertices)
        b.add(v.point);
    return std::max(b.max.x - b.min.x, b.max.y - b.min.y);
}

// Points along every segment of the polyline, its vertices among them.
std::vector<Vec3> samples(const Polyline& p, int per_segment = 4) {
    // Whole parameter values fall on vertices, so a closed square at four steps per segment gives
    // 17 points, the last repeating the first. Points come back from world coordinates into the
    // polyline's own plane, where its vertices are stored and where distances are measured.
    std::vector<Vec3> out;
    double hi = domain(p).hi;
    for (int i = 0; i <= int(hi) * per_segment; ++i) {
        Vec3 w = point_at(p, double(i) / per_segment);
        out.push_back(world_to_ocs(p.normal, w));
    }
    return out;
}

// The bulge of a vertex shapes the segment that starts there. A closed polyline therefore has one
// segment per vertex, while the last vertex of an open one starts none and its bulge is not
// counted. An open polyline needs at least one vertex.
int arcs(const Polyline& p) {
    size_t n = p.closed ? p.vertices.size() : p.vertices.size() - 1;
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        count += std::abs(p.vertices[i].bulge) > 1e-12;
    return count;
}

// Equality can be asked of fillets alone: an arc round a corner keeps the distance all along,
// whereas an extended right-angled corner at distance 1 ends √2 away. Each source is offset by the
// listed distance and by its opposite, so both sides are covered.
TEST(PolylineOffset, EveryPointOfAFilletedOffsetLiesAtTheDistance) {
    struct Case {
        const char* name;
        Polyline source;
        double distance;
    };
    // The 60 vertices of a wavy outline stand only about 1 apart, so an offset of 4 makes many
    // local loops that have to be removed before the distances can hold.
    const Case cases[] = {
        {"square out", square(1), -0.5},
        {"square in", square(1), 0.5},
        {"wavy out", wavy(60, 10, 1), -0.7},
        {"wavy in", wavy(60, 10, 2), 0.7},
        {"wavy far in", wavy(60, 10, 3), 4},
        {"open zigzag",
         polyline({{{0, 0, 0}}, {{1, 1, 0}, 0.4}, {{2, 0, 0}}, {{3, 1, 0}, -0.5}, {{4, 0, 0}}},
                  false),
         0.3},
        {"open zigzag far", polyline({{{0, 0, 0}}, {{1, 1, 0}}, {{2, 0, 0}}, {{3, 1, 0}}}, false),
         -1.5},
    };
    for (const Case& c : cases)
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(std::string(c.name) + (sign > 0 ? " left" : " right"));
            double d = c.distance * sign;
            auto out = offset_polyline(c.source, d, GapType::Fillet);
            // Without this an empty result would skip the loops below and pass unchecked.
            ASSERT_FALSE(out.empty());
            double tol = 1e-9 * extent(c.source);
            for (const Polyline& o : out) {
                EXPECT_EQ(o.closed, c.source.closed);
                for (const Vec3& q : samples(o))
                    EXPECT_NEAR(distance_to_polyline(c.source, q), std::abs(d), tol);
            }
        }
}

TEST(PolylineOffset, TenThousandVerticesWithBulgesInAndOut) {
    // The benchmark's outline: every vertex of the result lies at the
    // distance, within 1e-9 of the drawing's extent.
    std::mt19937 rng(12345);
    const int n = 10000;
    // Spacing is about 0.63 and the jitter at most a fifth of it, so neighbouring vertices keep
    // their order round the outline while the radius swings by 20 in 37 waves.
    const double spacing = kTwoPi * 1000 / n;
    std::uniform_real_distribution<> jitter(-0.2 * spacing, 0.2 * spacing), bulge(-0.3, 0.3);
    Polyline p;
    p.closed = true;
    for (int i = 0; i < n; ++i) {
        double a = kTwoPi * i / n;
        double r = 1000 + 20 * std::sin(a * 37) + jitter(rng);
        p.vertices.push_back({{r * std::cos(a), r * std::sin(a), 0}, i % 2 ? bulge(rng) : 0});
    }
    double tol = 1e-9 * extent(p);
    for (double d : {3.0, -3.0}) {
        SCOPED_TRACE(d);
        auto out = offset_polyline(p, d, GapType::Fillet);
        ASSERT_EQ(out.size(), 1u);
        // About half of the 10000 segments are arcs in the source. Requiring more than 2500 in the
        // result shows that they were not broken up into straight pieces.
        EXPECT_GT(arcs(out[0]), n / 4);
        for (const auto& v : out[0].vertices) {
            // The outline is star-shaped: only source vertices within a few
            // steps of the same angle can be nearest.
            double angle = std::atan2(v.point.y, v.point.x);
            // The angle runs from -π to π, so k may be negative. The double modulo below wraps it:
            // j = -10 gives index 9990. Only 82 source vertices are measured for each result
            // vertex instead of all 10000, which keeps the plain distance search affordable.
            int k = int(std::lround(angle / kTwoPi * n));
            Polyline near;
            for (int j = k - 40; j <= k + 41; ++j)
                near.vertices.push_back(p.vertices[size_t(((j % n) + n) % n)]);
            // Stops at the first failure rather than reporting thousands of vertices.
            ASSERT_NEAR(distance_to_polyline(near, v.point), std::abs(d), tol);
        }
    }
}

// Only a lower bound is checked, because extended and chamfered corners lie further out than the
// distance. An empty result passes as well: an inward offset of up to 3 can swallow an outline
// whose radius may be as small as 2.
TEST(PolylineOffset, NoGapTypeComesCloserThanTheDistance) {
    testing::RandomCurves random(7);
    for (int k = 0; k < 40; ++k) {
        Polyline p = wavy(int(random.uniform(5, 40)), random.uniform(2, 20), unsigned(k));
        double d = random.uniform(-3, 3);
        for (GapType gap : {GapType::Extend, GapType::Fillet, GapType::Chamfer}) {
            SCOPED_TRACE("case " + std::to_string(k) + " gap " + std::to_string(int(gap)));
            double tol = 1e-9 * extent(p);
            for (const Polyline& o : offset_polyline(p, d, gap)) {
                for (const Vec3& q : samples(o))
                    EXPECT_GE(distance_to_polyline(p, q), std::abs(d) - tol);
            }
        }
    }
}

TEST(PolylineOffset, GapTypesCloseOutwardCorners) {
    // A counter-clockwise square of side 2, offset by 1 to its outside.
    struct Case {
        GapType gap;
        size_t vertices;
        int arcs;
    };
    // Extending leaves the four corners at (±2, ±2). A fillet or a chamfer replaces each corner by
    // two vertices, joined by an arc in the first case and by a straight segment in the second,
    // hence eight vertices for both but arcs only for the fillet.
    const Case cases[] = {
        {GapType::Extend, 4, 0},
        {GapType::Fillet, 8, 4},
        {GapType::Chamfer, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.gap));
        auto out = offset_polyline(square(1), -1, c.gap);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].vertices.size(), c.vertices);
        EXPECT_EQ(arcs(out[0]), c.arcs);
        // Every corner of the square is left at least the distance behind.
        for (const Vec3& q : samples(out[0]))
            EXPECT_GE(distance_to_polyline(square(1), q), 1 - 1e-12);
        if (c.gap == GapType::Chamfer) {
            // Each chamfer touches the unit circle round its corner.
            double nearest = 10;
            // At 64 steps per segment the middle of each chamfer is itself a sample. For the
            // corner (1,1) that is about (1.707, 1.707), where the cut touches the circle; its
            // ends are near (2, 1.414) and (1.414, 2), on the sides of the enlarged square as
            // checked below.
            for (const Vec3& q : samples(out[0], 64))
                nearest = std::min(nearest, distance_2d(q, {1, 1, 0}));
            EXPECT_NEAR(nearest, 1, 1e-9);
            for (const auto& v : out[0].vertices)
                EXPECT_NEAR(std::max(std::abs(v.point.x), std::abs(v.point.y)), 2, 1e-12);
        }
    }
    // Inward corners overlap whatever the gap type: a square of side 1.
    for (GapType gap : {GapType::Extend, GapType::Fillet, GapType::Chamfer}) {
        // Positive is inward here. Taking absolute values folds the four corners onto (0.5, 0.5),
        // so the check does not depend on which vertex the result starts with.
        auto in = offset_polyline(square(1), 0.5, gap);
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(in[0].vertices.size(), 4u);
        for (const auto& v : in[0].vertices)
            EXPECT_VEC_NEAR((Vec3{std::abs(v.point.x), std::abs(v.point.y), 0}),
                            (Vec3{0.5, 0.5, 0}), 1e-12);
    }
}

TEST(PolylineOffset, ArcsStayArcsAndWidthsStay) {
    // Each vertex holds a point, a bulge and the start and end widths. All widths are equal, so
    // vertices added by fillets must show 0.2 too, whichever neighbour they take it from.
    Polyline p = polyline({{{0, 0, 0}, 0.5, 0.2, 0.2},
                           {{4, 0, 0}, 0, 0.2, 0.2},
                           {{4, 3, 0}, -0.3, 0.2, 0.2},
                           {{0, 3, 0}, 0, 0.2, 0.2}},
                          false);
    for (double d : {0.25, -0.25}) {
        auto out = offset_polyline(p, d, GapType::Fillet);
        ASSERT_EQ(out.size(), 1u);
        const Polyline& o = out[0];
        EXPECT_GE(arcs(o), 2); // both arcs, and fillets at gaps
        for (const auto& v : o.vertices) {
            EXPECT_DOUBLE_EQ(v.start_width, 0.2);
            EXPECT_DOUBLE_EQ(v.end_width, 0.2);
        }
    }
    // An arc of a polyline keeps its centre and sweep.
    Polyline half = polyline({{{-1, 0, 0}, -1}, {{1, 0, 0}}}, false);
    // Clockwise: its left is the outside.
    auto out = offset_polyline(half, 0.5, GapType::Fillet);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].vertices.size(), 2u);
    // A bulge of -1 is a half circle, here running over (0, 1) with radius 1. Its outside offset
    // has radius 1.5, which moves the ends to x = ±1.5, and the unchanged sweep leaves the bulge
    // as it was.
    EXPECT_VEC_NEAR(out[0].vertices[0].point, (Vec3{-1.5, 0, 0}), 1e-12);
    EXPECT_VEC_NEAR(out[0].vertices[1].point, (Vec3{1.5, 0, 0}), 1e-12);
    EXPECT_DOUBLE_EQ(out[0].vertices[0].bulge, -1);
}

TEST(PolylineOffset, SelfIntersectionsAreCleaned) {
    // A dumbbell: two squares joined by a narrow neck. Inward by more than
    // half the neck's width the offset falls apart into two loops.
    Polyline bell = polyline({{{0, 0, 0}},
                              {{4, 0, 0}},
                              {{4, 1.8, 0}},
                              {{6, 1.8, 0}},
                              {{6, 0, 0}},
                              {{10, 0, 0}},
                              {{10, 4, 0}},
                              {{6, 4, 0}},
                              {{6, 2.2, 0}},
                              {{4, 2.2, 0}},
                              {{4, 4, 0}},
                              {{0, 4, 0}}},
                             true);
    // The neck lies between y = 1.8 and y = 2.2, so it closes once the distance passes 0.2. At 0.5
    // each square is left with a loop of its own, while at 0.1 the neck stays open and joins them
    // into one.
    auto apart = offset_polyline(bell, 0.5, GapType::Extend);
    EXPECT_EQ(apart.size(), 2u);
    auto whole = offset_polyline(bell, 0.1, GapType::Extend);
    EXPECT_EQ(whole.size(), 1u);
    for (const auto* set : {&apart, &whole})
        for (const Polyline& o : *set)
            for (const Vec3& q : samples(o))
                EXPECT_GE(distance_to_polyline(bell, q), (set == &apart ? 0.5 : 0.1) - 1e-9);
    // A tight zigzag offset far to one side: the local loops go.
    Polyline zig;
    // Teeth 0.3 high stand 0.2 apart, both far smaller than the distance of 1. The path runs
    // towards positive x, so the negative distance puts the offset below it, where neighbouring
    // pieces overlap heavily.
    for (int i = 0; i < 20; ++i)
        zig.vertices.push_back({{i * 0.2, (i % 2) * 0.3, 0}});
    auto out = offset_polyline(zig, -1, GapType::Fillet);
    ASSERT_EQ(out.size(), 1u);
    for (const Vec3& q : samples(out[0], 16))
        EXPECT_NEAR(distance_to_polyline(zig, q), 1, 1e-9);
    // Fewer vertices than the source's 20 shows that overlapped pieces were dropped, not merely
    // trimmed.
    EXPECT_LT(out[0].vertices.size(), 20u);
}

TEST(Offset, ImpossibleOffsetsMakeNothing) {
    // The side point is inside, so the radius shrinks: 2 - 2 leaves nothing and 2 - 3 is negative,
    // while 2 - 1.5 leaves a circle of radius 0.5.
    Arc circle{{0, 0, 0}, 2, 0, kTwoPi};
    EXPECT_TRUE(offset_toward(circle, 2, {0.5, 0, 0}).empty());
    EXPECT_TRUE(offset_toward(circle, 3, {0.5, 0, 0}).empty());
    EXPECT_EQ(offset_toward(circle, 1.5, {0.5, 0, 0}).size(), 1u);
    // The sides are 1 from the centre, so at exactly 1 the square collapses to a point, which
    // counts as no result.
    EXPECT_TRUE(offset_polyline(square(1), 1, GapType::Extend).empty());
    EXPECT_TRUE(offset_polyline(square(1), 1.5, GapType::Fillet).empty());
    // No point inside this ellipse is further than its short semi-axis, 1, from the curve, so 1.2
    // cannot be reached.
    EXPECT_TRUE(
        offset_toward(EllipseArc{{0, 0, 0}, {3, 0, 0}, {0, 1, 0}}, 1.2, {0.1, 0, 0}).empty());
    // A point on the curve itself, for every type.
    testing::RandomCurves random(3);
    for (size_t type = 0; type < testing::kCurveTypes; ++type)
        for (int k = 0; k < 5; ++k) {
            Curve c = random.of_type(type);
            Interval dom = domain(c);
            // A curve whose domain has no length offers no point in its interior to test.
            if (!(dom.hi > dom.lo)) continue;
            // Unbounded curves have no middle parameter, so a fixed one stands in.
            double t = std::isfinite(dom.hi - dom.lo) ? (dom.lo + dom.hi) / 2 : 1.0;
            Vec3 on = point_at(c, t);
            SCOPED_TRACE(testing::type_name(type));
            // A point on the curve chooses neither side, and for an offset through it the distance
            // would be zero. Both calls answer with an empty result.
            EXPECT_TRUE(offset_toward(c, 1, on).empty());
            EXPECT_TRUE(offset_through(c, on).empty());
        }
}

TEST(Offset, SimpleCurvesShiftToTheSideAndThroughThePoint) {
    struct Case {
        const char* name;
        Curve source;
        Vec3 side;
    };
    // The normals pointing down or tilted matter most: left and right, and a polyline's own
    // coordinates, depend on the normal, so a mix-up with world coordinates shows here.
    const Case cases[] = {
        {"line", Line{{0, 0, 1}, {4, 0, 1}}, {1, 2, 0}},
        {"ray", Ray{{0, 0, 0}, {0, 1, 0}}, {3, 1, 0}},
        {"xline", XLine{{1, 1, 0}, normalized({1, 1, 0})}, {0, 5, 0}},
        {"arc", Arc{{0, 0, 0}, 2, 0, kPi / 2}, {3, 3, 0}},
        {"clockwise arc", Arc{{0, 0, 0}, 2, 0, -kPi / 2}, {0.5, -0.5, 0}},
        {"upside-down circle", Arc{{1, 0, 0}, 2, 0, kTwoPi, {0, 0, -1}}, {0, 0, 0}},
        {"upside-down polyline",
         Polyline{{{{0, 0, 0}, 0.4}, {{3, 0, 0}}, {{3, 2, 0}}}, false, 1, {0, 0, -1}},
         {-1, 1, 0}},
        {"tilted closed polyline",
         Polyline{{{{0, 0, 0}}, {{3, 0, 0}, -0.5}, {{3, 2, 0}}, {{0, 2, 0}}},
                  true,
                  0,
                  normalized({0.2, 0.1, 1})},
         {1.5, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto by = offset_toward(c.source, 0.5, c.side);
        ASSERT_EQ(by.size(), 1u);
        EXPECT_EQ(by[0].index(), c.source.index()); // arcs stay arcs
        Interval dom = domain(by[0]);
        // A ray or an unbounded line has no middle, so parameter 1 is used.
        double t = std::isfinite(dom.hi) ? (dom.lo + dom.hi) / 2 : 1;
        Vec3 p = point_at(by[0], t);
        if (const auto* pl = std::get_if<Polyline>(&c.source))
            EXPECT_NEAR(distance_to_polyline(*pl, world_to_ocs(pl->normal, p)), 0.5, 1e-12);
        else
            EXPECT_NEAR(testing::plan_distance(c.source, p), 0.5, 1e-12);
        // The side point and the offset are on the same side.
        EXPECT_EQ(side_of(c.source, p).side, side_of(c.source, c.side).side);
        // Here the side point itself sets the distance: for the first line, (1,2,0) asks for a
        // shift of 2 rather than 0.5. The result must then pass through that point.
        auto through = offset_through(c.source, c.side);
        ASSERT_EQ(through.size(), 1u);
        EXPECT_NEAR(testing::plan_distance(through[0], c.side), 0, 1e-9);
    }
}

// Plan distance from p to the curve: the nearest of dense samples, refined
// by golden-section search.
double distance_to_curve(const Curve& c, const Vec3& p) {
    // The domain must be finite. Sampling first finds the right valley among several local minima;
    // the search then works within one step either side of the best sample, clamped to the domain
    // so that an end of the curve can be the answer.
    Interval dom = domain(c);
    const int n = 4000;
    double best = dom.lo, bd = 1e300;
    for (int i = 0; i <= n; ++i) {
        double t = dom.lo + (dom.hi - dom.lo) * i / n;
        double d = distance_2d(point_at(c, t), p);
        if (d < bd) {
            bd = d;
            best = t;
        }
    }
    double step = (dom.hi - dom.lo) / n, a = std::max(dom.lo, best - step),
           b = std::min(dom.hi, best + step);
    const double g = (std::sqrt(5.0) - 1) / 2;
    // Each pass keeps about 0.618 of the bracket, so 200 passes shrink it to the limit of double
    // precision.
    for (int i = 0; i < 200; ++i) {
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        // With a single minimum in the bracket, it cannot lie beyond the further of the two
        // probes, so that end is cut off.
        if (distance_2d(point_at(c, x1), p) < distance_2d(point_at(c, x2), p))
            b = x2;
        else
            a = x1;
    }
    return distance_2d(point_at(c, (a + b) / 2), p);
}

TEST(Offset, EllipsesAndSplinesGiveASplineWithinTolerance) {
    Spline wave;
    wave.degree = 3;
    wave.control = {{0, 0, 0}, {2, 3, 0}, {4, -1, 0}, {6, 2, 0}, {8, 0, 0}, {10, 1, 0}};
    // Six control points of degree 3 need 6 + 3 + 1 = 10 knots. The fourfold end knots make the
    // curve start and end on its outer control points.
    wave.knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    struct Case {
        const char* name;
        Curve source;
        Vec3 side;
        double distance;
    };
    // The inward ellipse has semi-axes 4 and 2, so its tightest radius of curvature is 2² / 4 = 1.
    // A distance of 0.4 stays below that and the offset forms no cusp.
    const Case cases[] = {
        {"ellipse out", EllipseArc{{1, 2, 0}, {4, 0, 0}, {0, 2, 0}}, {9, 2, 0}, 0.75},
        {"ellipse in", EllipseArc{{1, 2, 0}, {4, 0, 0}, {0, 2, 0}}, {1.5, 2, 0}, 0.4},
        {"tilted ellipse arc",
         EllipseArc{{0, 0, 0}, {3, 3, 0}, {-1, 1, 0}, 0.3, 2.5},
         {9, 9, 0},
         0.5},
        {"spline", wave, {5, 5, 0}, 0.3},
        {"spline other side", wave, {5, -5, 0}, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = offset_toward(c.source, c.distance, c.side);
        ASSERT_EQ(out.size(), 1u);
        const auto* s = std::get_if<Spline>(&out[0]);
        ASSERT_TRUE(s);
        auto dom = spline_domain(*s);
        ASSERT_TRUE(dom);
        for (int i = 0; i <= 200; ++i) {
            Vec3 p = spline_at(*s, dom->first + (dom->second - dom->first) * i / 200);
            EXPECT_NEAR(distance_to_curve(c.source, p), c.distance, kOffsetSplineTolerance);
        }
        // Distance alone is the same on both sides of the curve, so the side is checked
        // separately, at the middle of the spline.
        EXPECT_EQ(side_of(c.source, spline_at(*s, (dom->first + dom->second) / 2)).side,
                  side_of(c.source, c.side).side);
        if (is_closed(c.source)) EXPECT_VEC_NEAR(s->control.front(), s->control.back(), 1e-12);
    }
}

} // namespace
} // namespace brisk::geometry
