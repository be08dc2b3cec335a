// Seeded random curves of every type, for the property tests of the curve
// operations and intersections.
#pragma once

#include "geometry/curve_ops.h"

#include <random>

namespace brisk::geometry::testing {

// The same seed and the same order of calls give the same curves. Adding, removing or moving a
// draw changes every curve after it, and so which cases the tests see.
class RandomCurves {
  public:
    explicit RandomCurves(unsigned seed) : rng_(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    Vec3 point(double r = 10) { return {uniform(-r, r), uniform(-r, r), uniform(-1, 1)}; }
    // The draw is cut to 0 to 3, and both 2 and 3 fall to the default, so half the normals point
    // straight up.
    Vec3 normal() {
        // Mostly plan-view planes, sometimes tilted or upside down.
        switch (int(uniform(0, 4))) {
        case 0:
            return {0, 0, -1};
        case 1:
            return normalized({uniform(-0.5, 0.5), uniform(-0.5, 0.5), 1});
        default:
            return {0, 0, 1};
        }
    }

    // The numbers follow the order of names in type_name. Anything above 5 gives a polyline.
    Curve of_type(size_t type) {
        switch (type) {
        case 0:
            return Line{point(), point()};
        case 1:
            return Ray{point(), normalized(point(), {1, 0, 0})};
        case 2:
            return XLine{point(), normalized(point(), {1, 0, 0})};
        case 3: {
            Arc a{point(5), uniform(1, 8), uniform(0, kTwoPi), uniform(0.3, kTwoPi), normal()};
            if (uniform(0, 1) < 0.3) a.sweep = -a.sweep;
            // Comes after the reversal and replaces it, so full circles run counter-clockwise.
            if (uniform(0, 1) < 0.2) a.sweep = kTwoPi;
            return a;
        }
        case 4: {
            double t0 = uniform(-3, 3);
            // The cross product makes v perpendicular to u and at most as long.
            Vec3 u = point(6), v = cross({0, 0, 1}, u) * uniform(0.2, 1);
            double t1 = uniform(0, 1) < 0.2 ? t0 + kTwoPi : t0 + uniform(0.3, kTwoPi);
            return EllipseArc{point(5), u, v, t0, t1};
        }
        case 5: {
            Spline s;
            s.degree = 3;
            // Cut to 4 to 8; a cubic needs at least four control points.
            int n = int(uniform(4, 9));
            for (int i = 0; i < n; ++i) {
                s.control.push_back(point());
                s.weights.push_back(uniform(0.5, 2));
            }
            s.knots.assign(4, 0);
            // Inner knots stay at least 0.4 apart, so they rise. With four at each end there are n
            // + 4 in all, as degree 3 requires.
            for (int i = 1; i + 3 < n; ++i)
                s.knots.push_back(i + uniform(-0.3, 0.3));
            s.knots.insert(s.knots.end(), 4, double(n - 3));
            return s;
        }
        default: {
            Polyline p;
            int n = int(uniform(2, 6));
            for (int i = 0; i < n; ++i) {
                Vec3 q = point();
                PolylineVertex v{{q.x, q.y, 0},
                                 uniform(0, 1) < 0.5 ? uniform(-1.5, 1.5) : 0,
                                 uniform(0, 1),
                                 uniform(0, 1)};
                p.vertices.push_back(v);
            }
            // Closing needs three vertices or more.
            p.closed = n > 2 && uniform(0, 1) < 0.4;
            p.elevation = uniform(-1, 1);
            p.normal = normal();
            return p;
        }
        }
    }

  private:
    std::mt19937 rng_;
};

// Must match the cases in of_type and the names below, since type_name does not check its index.
constexpr size_t kCurveTypes = 7;
inline const char* type_name(size_t t) {
    static const char* names[] = {"Line",       "Ray",    "XLine",   "Arc",
                                  "EllipseArc", "Spline", "Polyline"};
    return names[t];
}

// Distance in plan view from p to the curve, by its nearest parameter.
inline double plan_distance(const Curve& c, const Vec3& p) {
    // Height is ignored, so curves that cross only in plan view count as meeting.
    return distance_2d(point_at(c, closest_parameter(c, p)), p);
}

} // namespace brisk::geometry::testing
