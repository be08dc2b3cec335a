/*
 * Checks the operations that treat different kinds of curve alike through one parameter:
 * evaluating a point, finding the nearest parameter, cutting out a piece and extending an end.
 * Fixed cases have results that can be worked out by hand, while random curves from seeded
 * generators are compared with the curve they came from. The results of piece and extend are read
 * through their own domain, because their parameters may start afresh. Extending can fail, so a
 * result is asserted before it is used.
 */
#include "geometry/curve_ops.h"

#include "geometry/intersect.h"
#include "geometry/spline.h"
#include "geometry_random.h"
#include "test_util.h"

#include <string>

namespace {

using namespace brisk::geometry;
using brisk::geometry::testing::kCurveTypes;
using brisk::geometry::testing::plan_distance;
using brisk::geometry::testing::RandomCurves;
using brisk::geometry::testing::type_name;

TEST(CurveOps, ParametersOfEveryType) {
    Polyline pl;
    // Vertex 1 has bulge 1, so the second segment is a half circle from (2, 0) to (2, 2) about (2,
    // 1) with radius 1. The whole part of a parameter selects the segment: 1.5 is halfway round,
    // at (3, 1), and the domain ends at 2. The length is 2 + pi * 1.
    pl.vertices = {{{0, 0, 0}}, {{2, 0, 0}, 1}, {{2, 2, 0}}};
    struct Case {
        const char* name;
        Curve c;
        double t;
        Vec3 point;
    } cases[] = {
        {"line halfway", Line{{0, 0, 0}, {4, 2, 0}}, 0.5, {2, 1, 0}},
        {"ray by length", Ray{{1, 1, 0}, {0, 1, 0}}, 3, {1, 4, 0}},
        {"construction line backwards", XLine{{1, 1, 0}, {1, 0, 0}}, -2, {-1, 1, 0}},
        {"arc angle travelled", Arc{{0, 0, 0}, 2, kPi / 2, kPi, {0, 0, 1}}, kPi / 2, {-2, 0, 0}},
        {"clockwise arc", Arc{{0, 0, 0}, 2, kPi / 2, -kPi, {0, 0, 1}}, kPi / 2, {2, 0, 0}},
        {"upside-down arc in world", Arc{{1, 0, 0}, 1, 0, kPi, {0, 0, -1}}, 0, {-2, 0, 0}},
        {"ellipse own parameter",
         EllipseArc{{0, 0, 0}, {3, 0, 0}, {0, 1, 0}, 0, kPi},
         kPi / 2,
         {0, 1, 0}},
        {"polyline line segment", pl, 0.5, {1, 0, 0}},
        {"polyline arc segment by angle", pl, 1.5, {3, 1, 0}},
        {"polyline extension past the start", pl, -1, {-2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VEC_NEAR(point_at(c.c, c.t), c.point, 1e-12);
    }
    EXPECT_EQ(domain(pl).hi, 2);
    EXPECT_FALSE(is_closed(pl));
    EXPECT_TRUE(is_closed(Arc{}));
    EXPECT_NEAR(length(Arc{{}, 2, 0, kPi, {0, 0, 1}}), 2 * kPi, 1e-12);
    EXPECT_NEAR(length(EllipseArc{{}, {2, 0, 0}, {0, 2, 0}}), 4 * kPi, 1e-9);
    EXPECT_NEAR(length(pl), 2 + kPi, 1e-12);
}

TEST(CurveOps, ClosestParameterIsTheNearestPoint) {
    RandomCurves rnd(5);
    for (size_t type = 0; type < kCurveTypes; ++type)
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(std::string(type_name(type)) + " trial " + std::to_string(trial));
            Curve c = rnd.of_type(type);
            Vec3 pick = rnd.point(12);
            double best = distance_2d(point_at(c, closest_parameter(c, pick)), pick);
            Interval d = domain(c);
            // Rays and construction lines run on without end, so sampling is limited to 100 either
            // way.
            double lo = std::max(d.lo, -100.0), hi = std::min(d.hi, 100.0);
            // None of the 20001 samples may be nearer to the pick than the reported point by more
            // than 1e-6.
            for (int i = 0; i <= 20000; ++i)
                EXPECT_GE(distance_2d(point_at(c, lo + (hi - lo) * i / 20000), pick), best - 1e-6);
        }
}

TEST(CurveOps, PiecesTraceTheSamePoints) {
    RandomCurves rnd(11);
    for (size_t type = 0; type < kCurveTypes; ++type)
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(std::string(type_name(type)) + " trial " + std::to_string(trial));
            Curve c = rnd.of_type(type);
            Interval d = domain(c);
            double lo = std::max(d.lo, -20.0), hi = std::min(d.hi, 20.0);
            double t0 = rnd.uniform(lo, hi), t1 = rnd.uniform(lo, hi);
            // On a closed curve t1 below t0 asks for the piece across the seam, so it is left
            // alone; an open curve needs rising parameters.
            if (!is_closed(c) && t1 < t0) std::swap(t0, t1);
            Curve p = piece(c, t0, t1);
            // A piece keeps its kind or becomes a Line, since a ray cut at two parameters no
            // longer fits its own type.
            EXPECT_EQ(p.index() == c.index() || std::holds_alternative<Line>(p), true);
            Interval dp = domain(p);
            EXPECT_VEC_NEAR(point_at(p, dp.lo), point_at(c, t0), 1e-9);
            EXPECT_VEC_NEAR(point_at(p, dp.hi), point_at(c, t1), 1e-9);
            // Points between the ends are judged by their distance from the original alone,
            // because the same fraction of both domains need not be the same point.
            for (int i = 1; i < 10; ++i)
                EXPECT_LT(plan_distance(c, point_at(p, dp.lo + (dp.hi - dp.lo) * i / 10)), 1e-7);
        }
}

TEST(CurveOps, SplinePieceByKnotInsertionIsExact) {
    RandomCurves rnd(3);
    for (int trial = 0; trial < 20; ++trial) {
        auto s = std::get<Spline>(rnd.of_type(5));
        Interval d = domain(s);
        double u0 = rnd.uniform(d.lo, d.hi), u1 = rnd.uniform(d.lo, d.hi);
        if (u1 < u0) std::swap(u0, u1);
        auto p = std::get<Spline>(piece(s, u0, u1));
        for (int i = 0; i <= 50; ++i) {
            // Here the piece must keep the original parameters, so both splines are evaluated at
            // the same u.
            double u = u0 + (u1 - u0) * i / 50;
            EXPECT_VEC_NEAR(spline_at(p, u), spline_at(s, u), 1e-11);
        }
    }
}

TEST(CurveOps, ClosedCurvesPiecesWrapPastTheSeam) {
    Arc circle{{}, 2, 0, kTwoPi, {0, 0, 1}};
    // From 3 pi / 2 on to pi / 2 through the seam is pi / 2 - 3 pi / 2 + 2 pi = pi. A quarter turn
    // into the piece is angle 2 pi, the point (2, 0).
    auto arc = std::get<Arc>(piece(circle, 3 * kPi / 2, kPi / 2));
    EXPECT_NEAR(arc.sweep, kPi, 1e-12);
    EXPECT_VEC_NEAR(point_at(arc, kPi / 2), Vec3(2, 0, 0), 1e-12);

    Polyline square;
    square.closed = true;
    square.vertices = {{{0, 0, 0}, 0, 0, 1}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}, 0, 2, 4}};
    // Starts halfway down segment 3, from (0, 1) to (0, 0), crosses the seam and stops halfway
    // along segment 0, which leaves a cut point, the corner and another cut point. The width runs
    // from 2 to 4 on segment 3, so it is 3 at the cut, and from 0 to 1 on segment 0, so it is 0.5.
    auto open = std::get<Polyline>(piece(square, 3.5, 0.5));
    ASSERT_EQ(open.vertices.size(), 3u);
    EXPECT_FALSE(open.closed);
    EXPECT_VEC_NEAR(open.vertices[0].point, Vec3(0, 0.5, 0), 1e-12);
    EXPECT_VEC_NEAR(open.vertices[1].point, Vec3(0, 0, 0), 1e-12);
    EXPECT_VEC_NEAR(open.vertices[2].point, Vec3(0.5, 0, 0), 1e-12);
    // Widths interpolated where a segment is cut.
    EXPECT_NEAR(open.vertices[0].start_width, 3, 1e-12);
    EXPECT_NEAR(open.vertices[1].end_width, 0.5, 1e-12);

    Polyline bulged;
    bulged.vertices = {{{0, 0, 0}, 1}, {{2, 0, 0}}}; // a half circle
    auto quarter = std::get<Polyline>(piece(bulged, 0, 0.5));
    // Half of the half circle sweeps pi / 2, so the new bulge is tan(pi / 8), about 0.414, and not
    // half of the old one.
    EXPECT_NEAR(quarter.vertices[0].bulge, std::tan(kPi / 8), 1e-12);
}

TEST(CurveOps, ExtendKeepsTheEndTangent) {
    Polyline pl;
    pl.vertices = {{{0, 0, 0}, 0.5}, {{2, 0, 0}}, {{3, 1, 0}, 0}, {{4, 1, 0}, 0}};
    Polyline arc_end;
    arc_end.vertices = {{{0, 0, 0}}, {{2, 0, 0}, -0.4}, {{4, 0, 0}}};
    arc_end.normal = {0, 0, -1};
    struct Case {
        const char* name;
        Curve c;
        bool at_start;
        double t;
    } cases[] = {
        {"line end", Line{{0, 0, 0}, {1, 1, 0}}, false, 2.5},
        {"line start", Line{{0, 0, 0}, {1, 1, 0}}, true, -1},
        {"arc end round its circle", Arc{{1, 1, 0}, 2, 0.3, 1.0, {0, 0, 1}}, false, 2.5},
        {"arc start, parameter from the far side", Arc{{1, 1, 0}, 2, 0.3, -1.0, {0, 0, 1}}, true,
         5.5},
        {"tilted arc", Arc{{1, 1, 0}, 2, 0.3, 1.0, normalized({0.3, 0, 1})}, false, 2},
        {"elliptic arc start", EllipseArc{{}, {3, 1, 0}, {-0.5, 1.5, 0}, 0.5, 2}, true, -1},
        {"polyline arc start", pl, true, -0.5},
        {"polyline line end", pl, false, 4},
        {"polyline arc end, upside down", arc_end, false, 2.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = extend(c.c, c.at_start, c.t);
        ASSERT_TRUE(e.has_value());
        Interval d = domain(c.c), de = domain(*e);
        // point_at also takes parameters outside the domain, and so supplies the expected new end.
        // For the clockwise arc, 5.5 is the same point as 5.5 - 2 pi = -0.783, just before its
        // start.
        EXPECT_VEC_NEAR(point_at(*e, c.at_start ? de.lo : de.hi), point_at(c.c, c.t), 1e-9);
        // The old end is still on the curve, heading the same way.
        double old_end = c.at_start ? d.lo : d.hi;
        Vec3 p = point_at(c.c, old_end);
        // The old end is looked up by position, since extending the start can shift the
        // parameters.
        double te = closest_parameter(*e, p);
        EXPECT_VEC_NEAR(point_at(*e, te), p, 1e-7);
        EXPECT_VEC_NEAR(tangent_at(*e, te), tangent_at(c.c, old_end), 1e-6);
        // The far end does not move.
        EXPECT_VEC_NEAR(point_at(*e, c.at_start ? de.hi : de.lo),
                        point_at(c.c, c.at_start ? d.hi : d.lo), 1e-9);
    }
}

TEST(CurveOps, ExtendRefusesWhatHasNoSuchEnd) {
    Polyline closed;
    closed.closed = true;
    closed.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}};
    const std::pair<Curve, bool> cases[] = {
        {Ray{{}, {1, 0, 0}}, true},          {XLine{}, false}, {Arc{}, false}, {closed, true},
        {RandomCurves(1).of_type(5), false},
    };
    for (const auto& [c, at_start] : cases)
        EXPECT_FALSE(extend(c, at_start, -1).has_value()) << c.index();
}

TEST(CurveOps, ExtendToAnIntersectionOnTheExtension) {
    Arc circle{{}, 5, 0, kTwoPi, {0, 0, 1}};
    const Curve short_ones[] = {
        Line{{-10, 1, 0}, {-7, 1, 0}},
        Arc{{-12, 0, 0}, 8, 0.8, -0.5, {0, 0, 1}},
    };
    for (const Curve& c : short_ones) {
        auto hits = intersect(c, circle, true, false);
        ASSERT_FALSE(hits.empty());
        // The line meets the circle at x = -sqrt(24), about -4.899, which is parameter (-4.899 +
        // 10) / 3 = 1.70, past its end at 1. Whichever crossing is listed first, the new end must
        // lie 5 from the origin.
        auto e = extend(c, false, hits.front().t_a);
        ASSERT_TRUE(e.has_value());
        EXPECT_NEAR(length(point_at(*e, domain(*e).hi)), 5, 1e-9);
    }
}

} // namespace

namespace {

// Running a spline on keeps the old curve point for point and leaves its end
// smoothly, at either end, rational or not.
TEST(CurveOps, SplineRunOnKeepsTheCurveAndItsEndTangent) {
    using namespace brisk::geometry;
    Spline sp;
    sp.degree = 3;
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots. The outer knots appear four times,
    // so the curve begins and ends on its outer control points.
    sp.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
    sp.control = {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}};
    for (bool rational : {false, true}) {
        sp.weights = rational ? std::vector<double>{1, 0.9, 1.2, 1, 0.95} : std::vector<double>{};
        for (bool at_start : {false, true}) {
            SCOPED_TRACE(std::string(rational ? "rational " : "") + (at_start ? "start" : "end"));
            auto longer = extend_spline(sp, at_start, at_start ? -0.3 : 1.3);
            ASSERT_TRUE(longer);
            for (int i = 0; i <= 20; ++i) {
                // The longer spline must keep the old parameters, so both are read at the same u.
                double u = i / 20.0;
                Vec3 a = spline_at(sp, u), b = spline_at(*longer, u);
                EXPECT_NEAR(length(a - b), 0, 1e-12) << u;
            }
            double end = at_start ? 0 : 1;
            Vec3 d0, d1;
            spline_at(sp, end, &d0);
            spline_at(*longer, end, &d1);
            // Normalised first, so the direction at the old end is compared and not the speed.
            EXPECT_NEAR(length(normalized(d0) - normalized(d1)), 0, 1e-9);
            auto dom = spline_domain(*longer);
            ASSERT_TRUE(dom);
            EXPECT_DOUBLE_EQ(at_start ? dom->first : dom->second, at_start ? -0.3 : 1.3);
        }
    }
    EXPECT_FALSE(extend_spline(sp, false, 0.5)) << "a parameter inside the domain";
    // Run on far, strongly rational weights stop being positive: no spline.
    sp.weights = {1, 0.5, 2, 1, 0.8};
    EXPECT_FALSE(extend_spline(sp, true, -0.3));
}

} // namespace
