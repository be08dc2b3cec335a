/*
 * Answers plan-view questions about a shape made of points, segments, elliptic arcs and filled
 * regions: how far a point is from it, and whether it lies inside or touches a window. Each query
 * walks the four lists in turn and hands each element to a helper for its kind, combining the
 * answers by minimum or by first hit. Distances and window tests ignore z, while boxes and
 * transforms work in 3D. Arcs stay parametric throughout, as centre + u cos t + v sin t for t from
 * t0 to t1, so every arc test comes down to finding a parameter and asking arc_has.
 */
#include "shape.h"
#include "plan.h"

#include <algorithm>

namespace brisk::geometry {

namespace {


double sq(double v) {
    return v * v;
}

bool in_window(const Vec3& p, const Window& w) {
    return p.x >= w.xmin() && p.x <= w.xmax() && p.y >= w.ymin() && p.y <= w.ymax();
}

// Parameter t brought into [t0, t0 + 2pi).
double wrap_from(double t, double t0) {
    // fmod keeps the sign of its first argument, hence the correction: t = -pi/2 with t0 = 0
    // becomes 3pi/2.
    double d = std::fmod(t - t0, kTwoPi);
    if (d < 0) d += kTwoPi;
    return t0 + d;
}

bool arc_has(const EllipseArc& a, double t) {
    // Expects t1 >= t0. A full ellipse, with t1 = t0 + 2pi, accepts every angle.
    return wrap_from(t, a.t0) <= a.t1 + kEpsilon;
}

// Segments approximating an arc, for the rare case of an arc seen edge-on in XY.
std::vector<Vec3> arc_samples(const EllipseArc& a, int n) {
    std::vector<Vec3> pts;
    pts.reserve(size_t(n) + 1);
    for (int i = 0; i <= n; ++i)
        pts.push_back(a.at(a.t0 + (a.t1 - a.t0) * i / n));
    return pts;
}

// The arc's XY projection, when it is a true (non-degenerate) ellipse:
// then q - c = s * u + r * v solves uniquely.
bool projected_frame(const EllipseArc& a, double& det) {
    // det over the product of the lengths is the sine of the angle between the projected
    // half-diameters, so the test is independent of the arc's size. Callers divide by det only
    // after a true result.
    det = a.u.x * a.v.y - a.u.y * a.v.x;
    double scale = std::hypot(a.u.x, a.u.y) * std::hypot(a.v.x, a.v.y);
    return scale > 0 && std::abs(det) > kRelativeTolerance * scale;
}

} // namespace

void Box::add(const Vec3& p) {
    if (!is_finite(p)) return;
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Box::add(const Box& b) {
    // The corners of an empty box bound nothing, so they must not be merged as points.
    if (b.empty()) return;
    add(b.min);
    add(b.max);
}

bool Box::contains_2d(const Vec3& p, double tol) const {
    return !empty() && p.x >= min.x - tol && p.x <= max.x + tol && p.y >= min.y - tol &&
           p.y <= max.y + tol;
}

bool Box::overlaps_2d(const Box& b, double tol) const {
    return !empty() && !b.empty() && b.min.x <= max.x + tol && b.max.x >= min.x - tol &&
           b.min.y <= max.y + tol && b.max.y >= min.y - tol;
}

Vec3 EllipseArc::at(double t) const {
    return centre + u * std::cos(t) + v * std::sin(t);
}

Box EllipseArc::box() const {
    Box b;
    b.add(at(t0));
    b.add(at(t1));
    const double uc[3] = {u.x, u.y, u.z}, vc[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        // d/dt (cos t u_i + sin t v_i) = 0 at t = atan2(v_i, u_i) (+ pi).
        if (uc[i] == 0 && vc[i] == 0) continue;
        // Each axis has one maximum and one minimum, half a turn apart. They count only if the arc
        // reaches them; otherwise its ends set the bound. A quarter circle from 0 to pi/2 gains
        // nothing beyond its ends.
        double t = std::atan2(vc[i], uc[i]);
        for (double c : {t, t + kPi})
            if (arc_has(*this, c)) b.add(at(wrap_from(c, t0)));
    }
    return b;
}

void Shape::append(const Shape& o) {
    points.insert(points.end(), o.points.begin(), o.points.end());
    segments.insert(segments.end(), o.segments.begin(), o.segments.end());
    arcs.insert(arcs.end(), o.arcs.begin(), o.arcs.end());
    regions.insert(regions.end(), o.regions.begin(), o.regions.end());
}

void Shape::transform(const Matrix& m) {
    for (auto& p : points)
        p = m.apply(p);
    for (auto& s : segments)
        s = {m.apply(s.a), m.apply(s.b)};
    for (auto& a : arcs) {
        // The centre moves as a point, but u and v are directions and must not pick up the
        // translation. An affine map leaves the parameters as they were, so t0 and t1 stay.
        a.centre = m.apply(a.centre);
        a.u = m.apply_dir(a.u);
        a.v = m.apply_dir(a.v);
    }
    for (auto& r : regions)
        for (auto& p : r.polygon)
            p = m.apply(p);
}

Box Shape::box() const {
    Box b;
    for (auto& p : points)
        b.add(p);
    for (auto& s : segments) {
        b.add(s.a);
        b.add(s.b);
    }
    for (auto& a : arcs)
        b.add(a.box());
    for (auto& r : regions)
        for (auto& p : r.polygon)
            b.add(p);
    return b;
}

double distance_to_segment_2d(const Vec3& p, const Vec3& a, const Vec3& b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // A zero-length segment is measured as the point a. Clamping turns a foot beyond an end into
    // that end: p = (5, 3) against (0, 0)-(4, 0) gives t = 1.25, cut to 1, and distance hypot(1,
    // 3).
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double distance_to_arc_2d(const EllipseArc& a, const Vec3& p) {
    double wx = p.x - a.centre.x, wy = p.y - a.centre.y;
    double ru = std::hypot(a.u.x, a.u.y), rv = std::hypot(a.v.x, a.v.y);
    double ends = std::min(distance_2d(p, a.at(a.t0)), distance_2d(p, a.at(a.t1)));
    if (!(ru > 0) && !(rv > 0)) return std::hypot(wx, wy);
    // A circle in XY: exact.
    if (std::abs(ru - rv) <= kEpsilon * std::max(ru, rv) &&
        std::abs(a.u.x * a.v.x + a.u.y * a.v.y) <= kEpsilon * ru * rv) {
        // Projecting onto u and v yields the arc's own parameter even when v runs clockwise from
        // u. If the arc does not cover that direction, the nearest point is one of its ends.
        double t = std::atan2((wx * a.v.x + wy * a.v.y) / rv, (wx * a.u.x + wy * a.u.y) / ru);
        if (arc_has(a, t)) return std::abs(std::hypot(wx, wy) - ru);
        return ends;
    }
    // An ellipse: sample, then narrow in on the nearest sample.
    const int n = 128;
    double span = a.t1 - a.t0, best_t = a.t0, best = kInf;
    auto d2 = [&](double t) {
        Vec3 q = a.at(t);
        return sq(q.x - p.x) + sq(q.y - p.y);
    };
    for (int i = 0; i <= n; ++i) {
        double t = a.t0 + span * i / n, d = d2(t);
        if (d < best) best = d, best_t = t;
    }
    // The distance to an ellipse can have several local minima, so sampling picks the right valley
    // first. The bracket spans one step either side of the best sample, cut to the arc's range;
    // each round then drops a third of it.
    double lo = std::max(a.t0, best_t - span / n), hi = std::min(a.t1, best_t + span / n);
    for (int i = 0; i < 60; ++i) {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (d2(m1) < d2(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::min({std::sqrt(best), std::sqrt(d2((lo + hi) / 2)), ends});
}

bool point_in_polygon_2d(const std::vector<Vec3>& poly, const Vec3& p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        // Even-odd rule: each edge crossed by a ray towards +x flips the answer. Comparing with >
        // on both ends counts a vertex at the ray's height once, and skips horizontal edges, which
        // would divide by zero.
        const Vec3 &a = poly[i], &b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

bool segment_touches_window(const Vec3& a, const Vec3& b, const Window& w) {
    // Liang-Barsky clipping: does any part of the segment survive?
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - w.xmin(), w.xmax() - a.x, a.y - w.ymin(), w.ymax() - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so it is either wholly outside it or not limited
        // by it.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        // Negative p means entering and raises t0, positive means leaving and lowers t1. For (-1,
        // 1)-(3, 1) and a window from 0 to 2 both ways, t runs from 0.25 to 0.75, so a part
        // survives.
        double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    return true;
}

bool arc_touches_window(const EllipseArc& a, const Window& w) {
    // This also settles an arc lying wholly inside the window, which crosses no edge. Past this
    // point a touching arc must meet an edge.
    if (in_window(a.at(a.t0), w) || in_window(a.at(a.t1), w)) return true;
    double det;
    if (!projected_frame(a, det)) {
        auto pts = arc_samples(a, 256);
        for (size_t i = 1; i < pts.size(); ++i)
            if (segment_touches_window(pts[i - 1], pts[i], w)) return true;
        return false;
    }
    // In the ellipse's own frame the curve is the unit circle and the
    // window's edges stay straight: intersect each edge with the circle.
    auto to_frame = [&](double x, double y) {
        // Solves q = s u + r v by Cramer's rule. For a circle of radius 2 at the origin det is 4,
        // and (2, 0) maps to (1, 0).
        double qx = x - a.centre.x, qy = y - a.centre.y;
        return Vec3{(qx * a.v.y - qy * a.v.x) / det, (a.u.x * qy - a.u.y * qx) / det, 0};
    };
    const Vec3 c[4] = {to_frame(w.xmin(), w.ymin()), to_frame(w.xmax(), w.ymin()),
                       to_frame(w.xmax(), w.ymax()), to_frame(w.xmin(), w.ymax())};
    for (int i = 0; i < 4; ++i) {
        Vec3 p0 = c[i], d = c[(i + 1) % 4] - c[i];
        // Roots of |p0 + s d|^2 = 1, where s from 0 to 1 lies on the edge. A window edge of zero
        // length makes A zero and is passed over.
        double A = d.x * d.x + d.y * d.y, B = 2 * (p0.x * d.x + p0.y * d.y),
               C = p0.x * p0.x + p0.y * p0.y - 1;
        double disc = B * B - 4 * A * C;
        if (!(A > 0) || disc < 0) continue;
        double sd = std::sqrt(disc);
        for (double s : {(-B - sd) / (2 * A), (-B + sd) / (2 * A)}) {
            if (s < -kEpsilon || s > 1 + kEpsilon) continue;
            Vec3 q = p0 + d * s;
            // In this frame the point is (cos t, sin t), so its angle is directly the arc's
            // parameter.
            if (arc_has(a, std::atan2(q.y, q.x))) return true;
        }
    }
    return false;
}

double distance_to(const Shape& s, const Vec3& p) {
    double best = kInf;
    for (auto& q : s.points)
        best = std::min(best, distance_2d(p, q));
    for (auto& g : s.segments)
        best = std::min(best, distance_to_segment_2d(p, g.a, g.b));
    for (auto& a : s.arcs)
        best = std::min(best, distance_to_arc_2d(a, p));
    for (auto& r : s.regions) {
        if (r.polygon.empty()) continue;
        // Anywhere inside a filled region is at distance 0. Otherwise the outline counts, closed
        // from last point to first; a region of one or two points is measured as a point or a
        // segment.
        if (r.polygon.size() >= 3 && point_in_polygon_2d(r.polygon, p)) return 0;
        for (size_t i = 0; i < r.polygon.size(); ++i)
            best = std::min(best, distance_to_segment_2d(p, r.polygon[i],
                                                         r.polygon[(i + 1) % r.polygon.size()]));
    }
    // A shape with nothing in it is infinitely far away.
    return std::isnan(best) ? kInf : best;
}

bool inside_window(const Shape& s, const Window& w) {
    Box b = s.box();
    // Touching the window's edge still counts as inside, but an empty shape never does.
    return !b.empty() && b.min.x >= w.xmin() && b.max.x <= w.xmax() && b.min.y >= w.ymin() &&
           b.max.y <= w.ymax();
}

bool crosses_window(const Shape& s, const Window& w) {
    for (auto& q : s.points)
        if (in_window(q, w)) return true;
    for (auto& g : s.segments)
        if (segment_touches_window(g.a, g.b, w)) return true;
    for (auto& a : s.arcs)
        if (arc_touches_window(a, w)) return true;
    for (auto& r : s.regions) {
        const auto& poly = r.polygon;
        // Once no outline edge touches the window, it lies wholly inside or wholly outside the
        // polygon, so testing a single corner afterwards is enough.
        for (size_t i = 0; i < poly.size(); ++i)
            if (segment_touches_window(poly[i], poly[(i + 1) % poly.size()], w)) return true;
        // A window wholly inside a filled area still touches it.
        if (poly.size() >= 3 && point_in_polygon_2d(poly, {w.x1, w.y1, 0})) return true;
    }
    return false;
}

} // namespace brisk::geometry
