/*
 * Checks intersect in three ways: hand-made pairs with known counts, random pairs whose results
 * must lie on both curves, and a comparison with crossings found by dense sampling. The hand-made
 * table is built around a shift, so the same counts are tested at the origin and at large
 * coordinates. Points are compared in plan view throughout, and each result is checked through its
 * parameters t_a and t_b as well as its point. The random tests use fixed seeds, so a failing
 * trial can be repeated from its trace.
 */
#include "geometry/intersect.h"

#include "geometry/coords.h"

#include "geometry_random.h"
#include "test_util.h"

#include <string>

namespace {

using namespace brisk::geometry;
using brisk::geometry::testing::kCurveTypes;
using brisk::geometry::testing::plan_distance;
using brisk::geometry::testing::RandomCurves;
using brisk::geometry::testing::type_name;

Arc circle(Vec3 c, double r) {
    return Arc{c, r, 0, kTwoPi, {0, 0, 1}};
}

// Cubic through alternating control points: it crosses the X axis once
// between each pair, seven times in all.
Spline zigzag(Vec3 shift = {}) {
    // Eight control points of degree 3 need 8 + 3 + 1 = 12 knots. Repeating the end knots four
    // times makes the curve start and end on its outer control points, so the first and last
    // crossings are not lost.
    Spline s;
    s.degree = 3;
    for (int i = 0; i < 8; ++i)
        s.control.push_back(Vec3{double(i), i % 2 ? -1.0 : 1.0, 0} + shift);
    s.knots = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
    return s;
}

// Only the first curve can be extended; the second keeps its own ends.
struct CountCase {
    const char* name;
    Curve a, b;
    size_t count;
    bool extend_a = false;
};

// Everything is shifted by o, which must not change a count. A touch counts once, while curves
// that run along each other give no points.
std::vector<CountCase> count_cases(Vec3 o) {
    // Two lines joined by a half circle: bulge 1 from (0,-2) to (0,2) swings out to (2,0). The
    // diagonal y = x meets the lower line at (-2,-2) and the arc at (1.41,1.41), but would reach
    // the upper line's height only at x = 2, past its end, so it counts two.
    Polyline pl;
    pl.vertices = {{o + Vec3{-10, -2, 0}},
                   {o + Vec3{0, -2, 0}, 1},
                   {o + Vec3{0, 2, 0}},
                   {o + Vec3{-10, 2, 0}}};
    Polyline tilted = pl;
    return {
        {"line through circle", Line{o + Vec3{-10, 0, 0}, o + Vec3{10, 0, 0}}, circle(o, 5), 2},
        {"line tangent to circle", Line{o + Vec3{-10, 5, 0}, o + Vec3{10, 5, 0}}, circle(o, 5), 1},
        {"line short of circle", Line{o + Vec3{-10, 0, 0}, o + Vec3{-6, 0, 0}}, circle(o, 5), 0},
        {"line short of circle, extended", Line{o + Vec3{-10, 0, 0}, o + Vec3{-6, 0, 0}},
         circle(o, 5), 2, true},
        {"crossing lines", Line{o + Vec3{0, 0, 0}, o + Vec3{2, 2, 0}},
         Line{o + Vec3{0, 2, 0}, o + Vec3{2, 0, 0}}, 1},
        {"parallel lines", Line{o, o + Vec3{1, 0, 0}}, Line{o + Vec3{0, 1, 0}, o + Vec3{1, 1, 0}},
         0},
        {"collinear overlap", Line{o, o + Vec3{2, 0, 0}},
         Line{o + Vec3{1, 0, 0}, o + Vec3{3, 0, 0}}, 0},
        {"ray backwards is no extension", Ray{o + Vec3{6, 0, 0}, {1, 0, 0}}, circle(o, 5), 0, true},
        {"circles crossing", circle(o, 5), circle(o + Vec3{6, 0, 0}, 4), 2},
        {"circles touching", circle(o, 5), circle(o + Vec3{8, 0, 0}, 3), 1},
        {"same circle", circle(o, 5), circle(o, 5), 0},
        {"arc misses, its circle does not", Arc{o, 5, 0, kPi / 2, {0, 0, 1}},
         Line{o + Vec3{-10, -1, 0}, o + Vec3{10, -1, 0}}, 0},
        {"arc extended to its circle", Arc{o, 5, 0, kPi / 2, {0, 0, 1}},
         Line{o + Vec3{-10, -1, 0}, o + Vec3{10, -1, 0}}, 2, true},
        {"ellipses crossing four times", EllipseArc{o, {5, 0, 0}, {0, 2, 0}},
         EllipseArc{o, {2, 0, 0}, {0, 5, 0}}, 4},
        {"ellipses touching", EllipseArc{o, {5, 0, 0}, {0, 2, 0}},
         EllipseArc{o + Vec3{0, 4, 0}, {3, 0, 0}, {0, 2, 0}}, 1},
        {"ellipse and circle inside touching twice", EllipseArc{o, {5, 0, 0}, {0, 2, 0}},
         circle(o, 2), 2},
        {"tilted circle meets as an ellipse",
         Arc{world_to_ocs({1, 0, 1}, o), 5, 0, kTwoPi, normalized({1, 0, 1})},
         Line{o + Vec3{-10, 0, 0}, o + Vec3{10, 0, 0}}, 2},
        {"spline crossing a line", zigzag(o), Line{o + Vec3{-1, 0, 0}, o + Vec3{8, 0, 0}}, 7},
        {"spline along a line", Spline{1, {0, 0, 1, 1}, {}, {o, o + Vec3{4, 0, 0}}, {}},
         Line{o + Vec3{-1, 0, 0}, o + Vec3{8, 0, 0}}, 0},
        {"polyline with an arc segment and a line", pl,
         Line{o + Vec3{-5, -5, 0}, o + Vec3{5, 5, 0}}, 2},
        {"polyline vertex on a line counts once", pl, Line{o + Vec3{-5, -2, 0}, o + Vec3{-5, 5, 0}},
         2},
    };
}

// Evaluates both curves at their own parameters, so a right point with a wrong parameter fails
// too. An empty result passes, which is why callers check the count separately.
void expect_on_both(const Curve& a, const Curve& b, const std::vector<Intersection>& found,
                    double tol) {
    for (const Intersection& x : found) {
        EXPECT_LE(distance_2d(point_at(a, x.t_a), x.point), tol);
        EXPECT_LE(distance_2d(point_at(b, x.t_b), x.point), tol);
    }
}

TEST(Intersect, KnownCountsOfConstructedCases) {
    for (const auto& c : count_cases({})) {
        SCOPED_TRACE(c.name);
        // The two flags extend the first and the second curve. In the swapped call below, extend_a
        // therefore moves to the second place.
        auto found = intersect(c.a, c.b, c.extend_a, false, 1e-10);
        EXPECT_EQ(found.size(), c.count);
        expect_on_both(c.a, c.b, found, 1e-9);
        // The same points either way round.
        EXPECT_EQ(intersect(c.b, c.a, false, c.extend_a, 1e-10).size(), c.count);
    }
}

TEST(Intersect, HugeCoordinatesKeepTheRelativeTolerance) {
    Vec3 o{1e6, -2e6, 0};
    Box extent;
    extent.add(o - Vec3{20, 20, 0});
    extent.add(o + Vec3{20, 20, 0});
    // Near 2e6 neighbouring doubles are about 2e-10 apart, so the fixed 1e-10 used at the origin
    // would be finer than the coordinates themselves. The tolerance has to grow with the extent.
    double tol = intersection_tolerance(extent);
    EXPECT_LE(tol, 1e-3);
    for (const auto& c : count_cases(o)) {
        SCOPED_TRACE(c.name);
        auto found = intersect(c.a, c.b, c.extend_a, false, tol);
        EXPECT_EQ(found.size(), c.count);
        expect_on_both(c.a, c.b, found, tol);
    }
}

TEST(Intersect, PointsOnTheExtensionCarryParametersBeyondTheEnds) {
    // The parameter runs from 0 to 1 over a length of 4. The circle is met at x = -5 and x = 5,
    // which are 5 and 15 from the start, giving 1.25 and 3.75. The checks by index also need the
    // results in order along the line.
    Line l{{-10, 0, 0}, {-6, 0, 0}};
    auto found = intersect(l, circle({}, 5), true, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].t_a, 1.25, 1e-12);
    EXPECT_NEAR(found[1].t_a, 3.75, 1e-12);
    Arc quarter{{}, 5, 0, kPi / 2, {0, 0, 1}};
    // The line meets the full circle at (-4,-3) and (4,-3), about 3.79 and 5.64 radians. Both must
    // be given as lying past the arc's end, so the second may not come back as -0.64.
    auto on_arc = intersect(quarter, Line{{-10, -3, 0}, {10, -3, 0}}, true, false);
    ASSERT_EQ(on_arc.size(), 2u);
    for (const auto& x : on_arc)
        EXPECT_GT(x.t_a, kPi / 2);
    // An open polyline's last line segment runs on past its end.
    Polyline pl;
    pl.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}};
    auto past = intersect(pl, Line{{5, -1, 0}, {5, 1, 0}}, true, false);
    ASSERT_EQ(past.size(), 1u);
    // Each vertex adds 1 to the parameter. The last segment covers x = 1 to 2 with parameters 1 to
    // 2, so x = 5 gives 5.
    EXPECT_NEAR(past[0].t_a, 5, 1e-12);
}

TEST(Intersect, RandomPairsOfEveryTypeLieOnBothCurves) {
    RandomCurves rnd(20240611);
    const double tol = 1e-9;
    for (size_t ta = 0; ta < kCurveTypes; ++ta)
        for (size_t tb = 0; tb < kCurveTypes; ++tb)
            for (int trial = 0; trial < 12; ++trial) {
                Curve a = rnd.of_type(ta), b = rnd.of_type(tb);
                // Trials 1, 4, 7 and 10 extend the first curve and 2, 6 and 10 the second, so
                // trial 10 extends both and trial 0 neither.
                bool ea = trial % 3 == 1, eb = trial % 4 == 2;
                SCOPED_TRACE(std::string(type_name(ta)) + " x " + type_name(tb) + " trial " +
                             std::to_string(trial));
                auto found = intersect(a, b, ea, eb, tol);
                expect_on_both(a, b, found, 10 * tol);
                Interval da = domain(a), db = domain(b);
                for (const auto& x : found) {
                    // Without extension a parameter must stay inside the curve's domain, give or
                    // take rounding. Rays and endless lines are left out here; a ray's start is
                    // checked below.
                    if (!ea && !std::holds_alternative<Ray>(a) &&
                        !std::holds_alternative<XLine>(a)) {
                        EXPECT_GE(x.t_a, da.lo - 1e-9);
                        EXPECT_LE(x.t_a, da.hi + 1e-9);
                    }
                    if (!eb && !std::holds_alternative<Ray>(b) &&
                        !std::holds_alternative<XLine>(b)) {
                        EXPECT_GE(x.t_b, db.lo - 1e-9);
                        EXPECT_LE(x.t_b, db.hi + 1e-9);
                    }
                    // Holds whether or not ea is set, because extending a ray must not let it run
                    // backwards.
                    if (std::holds_alternative<Ray>(a)) {
                        EXPECT_GE(x.t_a, -1e-9);
                    }
                }
            }
}

// The plain oracle: both curves sampled densely, crossings of the samples.
std::vector<Vec3> sampled_crossings(const Curve& a, const Curve& b) {
    auto samples = [](const Curve& c) {
        Interval d = domain(c);
        // Rays and endless lines have no finite end, so the sampled range is cut to 100 either
        // way.
        double lo = std::max(d.lo, -100.0), hi = std::min(d.hi, 100.0);
        // One chord describes a straight curve exactly; the others get 10000.
        int n = std::holds_alternative<Line>(c) || std::holds_alternative<Ray>(c) ||
                        std::holds_alternative<XLine>(c)
                    ? 1
                    : 10000;
        std::vector<Vec3> pts;
        for (int i = 0; i <= n; ++i)
            pts.push_back(point_at(c, lo + (hi - lo) * i / n));
        return pts;
    };
    auto pa = samples(a), pb = samples(b);
    std::vector<Vec3> out;
    auto cr = [](Vec3 p, Vec3 q) { return p.x * q.y - p.y * q.x; };
    // Chunks of samples with their boxes, so most pairs are skipped.
    const size_t chunk = 64;
    auto box_of = [&](const std::vector<Vec3>& pts, size_t from) {
        Box bx;
        // Includes the first sample of the next chunk, because the chord that joins two chunks
        // belongs to this one. Without it, crossings on that chord could be skipped.
        for (size_t k = from; k <= std::min(from + chunk, pts.size() - 1); ++k)
            bx.add(pts[k]);
        return bx;
    };
    for (size_t ci = 0; ci + 1 < pa.size(); ci += chunk)
        for (size_t cj = 0; cj + 1 < pb.size(); cj += chunk) {
            if (!box_of(pa, ci).overlaps_2d(box_of(pb, cj))) continue;
            for (size_t i = ci; i < std::min(ci + chunk, pa.size() - 1); ++i)
                for (size_t j = cj; j < std::min(cj + chunk, pb.size() - 1); ++j) {
                    // Solves pa[i] + da * s = pb[j] + db * t with cross products; both s and t
                    // must fall within their chords.
                    Vec3 da = pa[i + 1] - pa[i], db = pb[j + 1] - pb[j], w = pb[j] - pa[i];
                    double den = cr(da, db);
                    // Parallel chords have no single crossing, and dividing by zero would spoil s
                    // and t.
                    if (den == 0) continue;
                    double s = cr(w, db) / den, t = cr(w, da) / den;
                    // The upper bound is left out so that a crossing exactly at a shared sample is
                    // counted once, by the chord that starts there. A crossing at the very last
                    // sample of a curve is missed, one reason why results near an end are not
                    // compared.
                    if (s >= 0 && s < 1 && t >= 0 && t < 1) out.push_back(pa[i] + da * s);
                }
        }
    return out;
}

TEST(Intersect, AgreesWithDenseSamplingOracle) {
    RandomCurves rnd(77);
    // Arcs, ellipses, splines and polylines against each other and lines.
    const size_t types[] = {0, 3, 4, 5, 6};
    int compared = 0;
    for (size_t ta : types)
        for (size_t tb : types)
            for (int trial = 0; trial < 6; ++trial) {
                Curve a = rnd.of_type(ta), b = rnd.of_type(tb);
                SCOPED_TRACE(std::string(type_name(ta)) + " x " + type_name(tb) + " trial " +
                             std::to_string(trial));
                auto found = intersect(a, b, false, false, 1e-9);
                auto oracle = sampled_crossings(a, b);
                // Near-tangent or end-point contacts are where sampling itself
                // is unsure; compare the clean cases.
                bool clean = true;
                for (const auto& x : found) {
                    Vec3 ta_ = tangent_at(a, x.t_a), tb_ = tangent_at(b, x.t_b);
                    // Sine of the angle between the tangents in plan view. The tiny lower limit
                    // keeps a zero tangent from dividing by zero.
                    double sine =
                        std::abs(ta_.x * tb_.y - ta_.y * tb_.x) /
                        std::max(1e-300, std::hypot(ta_.x, ta_.y) * std::hypot(tb_.x, tb_.y));
                    Interval da = domain(a), db = domain(b);
                    auto near_end = [](double t, Interval d) {
                        return std::abs(t - d.lo) < 1e-3 * (d.hi - d.lo) ||
                               std::abs(t - d.hi) < 1e-3 * (d.hi - d.lo);
                    };
                    // Drops the whole trial when the curves meet at less than about 3 degrees or
                    // within a thousandth of an end. When intersect finds nothing, the trial stays
                    // in, so the samples must find nothing either.
                    if (sine < 0.05 || near_end(x.t_a, da) || near_end(x.t_b, db)) clean = false;
                }
                if (!clean) continue;
                ++compared;
                EXPECT_EQ(found.size(), oracle.size());
                // Equal counts alone could hide a wrong point, so each sampled crossing also needs
                // a result near it. The limit is 1e-4 because chords only approximate the curves.
                for (const Vec3& p : oracle) {
                    double best = 1e300;
                    for (const auto& x : found)
                        best = std::min(best, distance_2d(x.point, p));
                    EXPECT_LT(best, 1e-4);
                }
            }
    // There are 25 type pairs with 6 trials each, 150 in all. This keeps the filter from dropping
    // so many that the test proves little.
    EXPECT_GT(compared, 60);
}

TEST(Intersect, ToleranceFollowsTheDrawingExtent) {
    Box unit;
    unit.add(Vec3{0, 0, 0});
    unit.add(Vec3{1, 1, 0});
    // Near the origin the diagonal, sqrt(2), sets the scale.
    EXPECT_NEAR(intersection_tolerance(unit), std::sqrt(2.0) * 1e-10, 1e-20);
    Box far;
    far.add(Vec3{1e6, 1e6, 0});
    far.add(Vec3{1e6 + 1, 1e6 + 1, 0});
    // This box is just as small, but its coordinates are large, so the greatest coordinate sets
    // the scale instead of the diagonal.
    EXPECT_NEAR(intersection_tolerance(far), 1e-10 * (1e6 + 1), 1e-15);
    // An empty box has no size to scale by and gives the plain 1e-10, not zero.
    EXPECT_EQ(intersection_tolerance(Box{}), 1e-10);
}

} // namespace
