/*
 * Answers questions about a curve of any type (range, closure, point, tangent, nearest parameter,
 * length) and cuts or lengthens it. Each public function visits the variant and works in that
 * type's own parameter, so a value from closest_parameter can go straight into point_at, piece or
 * extend. Arcs and polylines are evaluated in their plane's OCS and then turned to world, while
 * cutting and extending edit the OCS data directly and keep the normal. Polylines share the
 * segment helpers, which treat a parameter as a segment index plus a fraction.
 */
#include "curve_ops.h"
#include "plan.h"

#include "bulge.h"
#include "coords.h"
#include "spline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace brisk::geometry {

namespace {

// Merges a set of lambdas into one visitor, with overload resolution choosing by the curve's type.
// Adding a type to Curve stops every visit here from compiling until it has a branch for it.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// A zero sweep counts as counter-clockwise, so the result can be used as a factor without wiping
// out an angle.
double sign_of(double sweep) {
    return sweep < 0 ? -1.0 : 1.0;
}

// --- Polyline segments, in the OCS --------------------------------------

size_t segment_count(const Polyline& pl) {
    // A closed polyline has one more segment, from the last vertex back to the first: four
    // vertices give four segments closed and three open. Fewer than two give none even when
    // closed, and callers must handle that zero before using segment_of, whose n - 1 would wrap
    // around.
    size_t n = pl.vertices.size();
    return n < 2 ? 0 : (pl.closed ? n : n - 1);
}

// The index wraps so that the closing segment finds its end at vertex 0. Height comes from the
// polyline's elevation, not from the vertex's own z. There must be at least one vertex.
Vec3 vertex_ocs(const Polyline& pl, size_t i) {
    const Vec3& p = pl.vertices[i % pl.vertices.size()].point;
    return {p.x, p.y, pl.elevation};
}

// Point (and derivative by s) of segment i at its own s (0 at the first vertex).
Vec3 segment_point_ocs(const Polyline& pl, size_t i, double s, Vec3* derivative = nullptr) {
    Vec3 from = vertex_ocs(pl, i), to = vertex_ocs(pl, i + 1);
    double bulge = pl.vertices[i].bulge;
    if (auto arc = bulge_arc(from, to, bulge)) {
        // Being signed, the angle makes the same formula run clockwise for a negative bulge. A
        // bulge of 1 gives theta = pi, so s = 0.5 lies a quarter turn past the start, and the
        // derivative by s has length radius * theta, the segment's arc length.
        double theta = 4 * std::atan(bulge); // signed included angle
        double a = arc->start_angle + theta * s;
        if (derivative) *derivative = Vec3{-std::sin(a), std::cos(a), 0} * (arc->radius * theta);
        return {arc->centre.x + arc->radius * std::cos(a),
                arc->centre.y + arc->radius * std::sin(a), pl.elevation};
    }
    if (derivative) *derivative = to - from;
    return lerp(from, to, s);
}

// Segment index and its own parameter for t: the first segment before 0,
// the last beyond the end; `at_end` picks the earlier segment at a vertex.
std::pair<size_t, double> segment_of(const Polyline& pl, double t, bool at_end = false) {
    size_t n = segment_count(pl);
    double f = at_end ? std::ceil(t) - 1 : std::floor(t);
    // Only the index is limited, not the fraction: with four segments, t = 4.5 gives segment 3 at
    // s = 1.5 and t = -0.5 gives segment 0 at s = -0.5. Points beyond an open polyline's ends
    // therefore continue its end segments.
    size_t i = f < 0 ? 0 : std::min(size_t(f), n - 1);
    return {i, t - double(i)};
}

double wrap_polyline(const Polyline& pl, double t) {
    double n = double(segment_count(pl));
    // The value n itself is left alone, so the end of the loop remains distinct from its start. Of
    // four segments, 9.25 becomes 1.25; fmod keeps the sign, so -0.5 needs n added to become 3.5.
    if (!pl.closed || n == 0 || (t >= 0 && t <= n)) return t;
    t = std::fmod(t, n);
    return t < 0 ? t + n : t;
}

// --- Arcs -------------------------------------------------------------

Vec3 arc_point_ocs(const Arc& a, double t) {
    // The parameter is the angle travelled from the start, growing in the arc's own direction
    // whichever way it turns. That lets the range be 0 to |sweep| for clockwise arcs too.
    double ang = a.start_angle + sign_of(a.sweep) * t;
    return {a.centre.x + a.radius * std::cos(ang), a.centre.y + a.radius * std::sin(ang),
            a.centre.z};
}

bool arc_full(const Arc& a) {
    return std::abs(a.sweep) >= kTwoPi - kEpsilon;
}

// --- Searches -------------------------------------------------------------

using PointFn = std::function<Vec3(double)>;

// The parameter in [lo, hi] nearest to p in XY: n samples, then a
// golden-section search around each sample nearer than its neighbours (the
// distance along a curve can dip more than once between samples' reach).
std::pair<double, double> nearest_by_search(const PointFn& f, double lo, double hi, int n,
                                            const Vec3& p) {
    // Both bounds must be finite and n positive, since the samples are spread evenly between them.
    // Unbounded curves go through nearest_on_line instead.
    std::vector<double> d(size_t(n) + 1);
    for (int i = 0; i <= n; ++i)
        d[size_t(i)] = distance_2d(f(lo + (hi - lo) * double(i) / n), p);
    double best_t = lo, best_d = kInf;
    const double step = (hi - lo) / n;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i <= n; ++i) {
        double di = d[size_t(i)];
        // An end sample is compared with its one neighbour, so a nearest point at the end of the
        // range is found too. Equal neighbours both count, which costs an extra search but misses
        // no dip on a flat stretch.
        bool dip = (i == 0 || di <= d[size_t(i - 1)]) && (i == n || di <= d[size_t(i + 1)]);
        if (!dip) continue;
        double t0 = lo + (hi - lo) * double(i) / n;
        // The sample itself is a candidate, because the search below closes in on an end of the
        // range without evaluating it exactly.
        if (di < best_d) best_d = di, best_t = t0;
        double a = std::max(lo, t0 - step), b = std::min(hi, t0 + step);
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        double d1 = distance_2d(f(x1), p), d2 = distance_2d(f(x2), p);
        // Each round drops the part beyond the farther inner point. The golden ratio makes the
        // surviving inner point fall where the next round needs one, so a round costs one
        // evaluation. Eighty rounds shrink the bracket by about 2e-17, down to the limit of a
        // double; the width test stops earlier if the ends meet.
        for (int it = 0; it < 80 && b - a > 0; ++it) {
            if (d1 < d2) {
                b = x2, x2 = x1, d2 = d1;
                x1 = b - g * (b - a), d1 = distance_2d(f(x1), p);
            } else {
                a = x1, x1 = x2, d1 = d2;
                x2 = a + g * (b - a), d2 = distance_2d(f(x2), p);
            }
        }
        double t = (a + b) / 2, dt = distance_2d(f(t), p);
        if (dt < best_d) best_d = dt, best_t = t;
    }
    return {best_t, best_d};
}

double nearest_on_line(const Vec3& origin, const Vec3& dir, const Vec3& p, double lo, double hi) {
    double dd = dir.x * dir.x + dir.y * dir.y;
    // A direction with no extent in XY has every point equally near in plan, so the parameter
    // nearest 0 is taken and the division by zero avoided.
    if (!(dd > 0)) return std::clamp(0.0, lo, hi);
    // Dividing by the squared length gives the parameter in multiples of dir: a fraction for a
    // line, a distance for a unit direction. From (0, 0) along (4, 0), the point (3, 5) gives 12 /
    // 16 = 0.75.
    double t = ((p.x - origin.x) * dir.x + (p.y - origin.y) * dir.y) / dd;
    return std::clamp(t, lo, hi);
}

// Gauss-Legendre (5 points) of |f'| over [lo, hi] in n pieces.
double arc_length(const std::function<Vec3(double)>& speed, double lo, double hi, int n) {
    // The nodes are for the interval -1 to 1 and the weights add up to 2, so both are scaled by h
    // / 2 for each piece. The callback returns the derivative vector; its length is taken here.
    static const double x[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                0.9061798459386640};
    static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                0.2369268850561891, 0.2369268850561891};
    double sum = 0, h = (hi - lo) / n;
    for (int i = 0; i < n; ++i) {
        double m = lo + h * (i + 0.5);
        for (int k = 0; k < 5; ++k)
            sum += w[k] * length(speed(m + x[k] * h / 2)) * h / 2;
    }
    return sum;
}

// Two clamped splines joined end to start, the second's knots shifted on.
Spline join_splines(const Spline& a, const Spline& b) {
    // Both splines must have the same degree, and b must start where a ends. Dropping a's last
    // knot and b's first degree + 1 leaves the joint knot repeated degree times. Two cubics on 0 0
    // 0 0 1 1 1 1 become 0 0 0 0 1 1 1 2 2 2 2: eleven knots for the seven control points left
    // once the shared one is stored once.
    size_t p = size_t(a.degree);
    Spline out;
    out.degree = a.degree;
    double shift = a.knots.back() - b.knots.front();
    out.knots.assign(a.knots.begin(), a.knots.end() - 1);
    for (size_t i = p + 1; i < b.knots.size(); ++i)
        out.knots.push_back(b.knots[i] + shift);
    out.control = a.control;
    out.control.insert(out.control.end(), b.control.begin() + 1, b.control.end());
    if (!a.weights.empty() || !b.weights.empty()) {
        out.weights = a.weights.empty() ? std::vector<double>(a.control.size(), 1.0) : a.weights;
        std::vector<double> wb =
            b.weights.empty() ? std::vector<double>(b.control.size(), 1.0) : b.weights;
        // Scaling all of b's weights leaves its curve alone: match at the joint.
        double k = out.weights.back() / wb.front();
        for (size_t i = 1; i < wb.size(); ++i)
            out.weights.push_back(wb[i] * k);
    }
    return out;
}

Polyline polyline_piece(const Polyline& pl, double t0, double t1) {
    size_t n = segment_count(pl);
    Polyline out;
    out.elevation = pl.elevation;
    out.normal = pl.normal;
    // Without segments there is nothing to cut, so the vertices are copied as they are.
    if (n == 0) {
        out.vertices = pl.vertices;
        return out;
    }
    double total = double(n);
    // On a closed polyline the order of the parameters matters: the piece runs forward from t0 to
    // t1, over the start vertex if need be. With four segments, 3.5 to 0.5 becomes 3.5 to 4.5,
    // which takes the second half of segment 3 and the first half of segment 0. Equal parameters
    // give the whole loop. On an open one they are merely sorted.
    if (pl.closed) {
        t0 = wrap_polyline(pl, t0);
        t1 = wrap_polyline(pl, t1);
        if (t0 >= total) t0 = 0;
        if (t1 <= t0) t1 += total;
    } else {
        if (t1 < t0) std::swap(t0, t1);
        t0 = std::clamp(t0, 0.0, total);
        t1 = std::clamp(t1, 0.0, total);
    }
    // Walk the unrolled segments j (index j mod n) from t0 to t1.
    size_t j0 = size_t(std::min(std::floor(t0), pl.closed ? 2 * total - 1 : total - 1));
    // Rounding up and stepping back keeps an end that falls on a vertex from adding an empty
    // segment: 0.5 to 2 stops in segment 1. The lower bound keeps at least one segment when t0 and
    // t1 meet.
    size_t j1 = size_t(std::max(std::ceil(t1) - 1, double(j0)));
    for (size_t j = j0; j <= j1; ++j) {
        size_t i = j % n;
        double s0 = j == j0 ? t0 - double(j) : 0, s1 = j == j1 ? t1 - double(j) : 1;
        const PolylineVertex& v = pl.vertices[i];
        PolylineVertex nv;
        Vec3 p = segment_point_ocs(pl, i, s0);
        nv.point = {p.x, p.y, v.point.z};
        // The included angle shrinks in proportion to the part kept, while the bulge does not.
        // Half of a semicircle (bulge 1) gets tan(45° / 2) = 0.414, which lies on the same circle.
        nv.bulge = std::tan(std::atan(v.bulge) * (s1 - s0));
        // Widths run linearly along the segment, so the cut ends get interpolated values: from 0
        // to 2, a cut at 0.25 starts at 0.5.
        nv.start_width = v.start_width + (v.end_width - v.start_width) * s0;
        nv.end_width = v.start_width + (v.end_width - v.start_width) * s1;
        out.vertices.push_back(nv);
        // Each pass adds only its segment's first vertex, so the last pass must add the end point
        // too. The result is open even when cut from a closed polyline.
        if (j == j1) {
            Vec3 q = segment_point_ocs(pl, i, s1);
            PolylineVertex last;
            last.point = {q.x, q.y, pl.vertices[(i + 1) % pl.vertices.size()].point.z};
            out.vertices.push_back(last);
        }
    }
    return out;
}

} // namespace

// The parameter's unit depends on the type: a fraction for lines, distance for rays and
// construction lines, radians travelled for arcs, the ellipse's own angle, the knot value for
// splines, and the segment index plus fraction for polylines. A spline without a valid domain gets
// a default Interval.
Interval domain(const Curve& c) {
    return std::visit(Overloaded{
                          [](const Line&) {
                              return Interval{0, 1};
                          },
                          [](const Ray&) {
                              return Interval{0, kInf};
                          },
                          [](const XLine&) {
                              return Interval{-kInf, kInf};
                          },
                          [](const Arc& a) {
                              return Interval{0, std::abs(a.sweep)};
                          },
                          [](const EllipseArc& e) {
                              return Interval{e.t0, e.t1};
                          },
                          [](const Spline& s) {
                              auto d = spline_domain(s);
                              return d ? Interval{d->first, d->second} : Interval{};
                          },
                          [](const Polyline& p) {
                              return Interval{0, double(segment_count(p))};
                          },
                      },
                      c);
}

bool is_closed(const Curve& c) {
    return std::visit(Overloaded{
                          [](const Line&) { return false; },
                          [](const Ray&) { return false; },
                          [](const XLine&) { return false; },
                          [](const Arc& a) { return arc_full(a); },
                          [](const EllipseArc& e) { return e.full(); },
                          [](const Spline& s) {
                              auto d = spline_domain(s);
                              if (!d) return false;
                              Vec3 a = spline_at(s, d->first), b = spline_at(s, d->second);
                              // A spline counts as closed when its ends meet, whatever its knots
                              // look like. The tolerance grows with the control points' farthest
                              // distance from the start, as rounding does, and the floor of 1
                              // keeps it from vanishing for tiny curves.
                              double scale = 1;
                              for (const Vec3& q : s.control)
                                  scale = std::max(scale, length(q - a));
                              return distance(a, b) <= 1e-10 * scale;
                          },
                          [](const Polyline& p) { return p.closed && segment_count(p) > 0; },
                      },
                      c);
}

Vec3 point_at(const Curve& c, double t) {
    return std::visit(Overloaded{
                          [&](const Line& l) { return lerp(l.start, l.end, t); },
                          [&](const Ray& r) { return r.origin + r.direction * t; },
                          [&](const XLine& x) { return x.origin + x.direction * t; },
                          [&](const Arc& a) { return ocs_to_world(a.normal, arc_point_ocs(a, t)); },
                          [&](const EllipseArc& e) { return e.at(t); },
                          [&](const Spline& s) { return spline_at(s, t); },
                          [&](const Polyline& p) {
                              // With no segment to evaluate, a lone vertex still gives its own
                              // position for any t. This must come before segment_of, which needs
                              // at least one segment.
                              if (segment_count(p) == 0)
                                  return p.vertices.empty()
                                             ? Vec3{}
                                             : ocs_to_world(p.normal, vertex_ocs(p, 0));
                              auto [i, s] = segment_of(p, wrap_polyline(p, t));
                              return ocs_to_world(p.normal, segment_point_ocs(p, i, s));
                          },
                      },
                      c);
}

Vec3 tangent_at(const Curve& c, double t) {
    Vec3 d =
        std::visit(Overloaded{
                       [&](const Line& l) { return l.end - l.start; },
                       [&](const Ray& r) { return r.direction; },
                       [&](const XLine& x) { return x.direction; },
                       [&](const Arc& a) {
                           double ang = a.start_angle + sign_of(a.sweep) * t;
                           // For a clockwise arc the angle falls as t rises, so the derivative
                           // needs the sign again to point along the direction of travel.
                           return ocs_to_world(a.normal, Vec3{-std::sin(ang), std::cos(ang), 0} *
                                                             sign_of(a.sweep));
                       },
                       [&](const EllipseArc& e) { return e.v * std::cos(t) - e.u * std::sin(t); },
                       [&](const Spline& s) {
                           Vec3 d;
                           spline_at(s, t, &d);
                           return d;
                       },
                       [&](const Polyline& p) {
                           if (segment_count(p) == 0) return Vec3{};
                           // At an inner vertex this picks the segment that starts there, so a
                           // corner reports its outgoing direction. At the end of the range the
                           // last segment is used.
                           auto [i, s] = segment_of(p, wrap_polyline(p, t));
                           Vec3 d;
                           segment_point_ocs(p, i, s, &d);
                           return ocs_to_world(p.normal, d);
                       },
                   },
                   c);
    // A derivative without direction, as between coincident points, comes back as the zero vector,
    // which callers can test for.
    return normalized(d, {0, 0, 0});
}

double closest_parameter(const Curve& c, const Vec3& p) {
    return std::visit(
        Overloaded{
            [&](const Line& l) { return nearest_on_line(l.start, l.end - l.start, p, 0, 1); },
            [&](const Ray& r) { return nearest_on_line(r.origin, r.direction, p, 0, kInf); },
            [&](const XLine& x) { return nearest_on_line(x.origin, x.direction, p, -kInf, kInf); },
            [&](const Arc& a) {
                Curve cc = a;
                return nearest_by_search([&](double t) { return point_at(cc, t); }, 0,
                                         std::abs(a.sweep), 64, p)
                    .first;
            },
            [&](const EllipseArc& e) {
                return nearest_by_search([&](double t) { return e.at(t); }, e.t0, e.t1, 64, p)
                    .first;
            },
            [&](const Spline& s) {
                auto d = spline_domain(s);
                if (!d) return 0.0;
                // Sixteen samples per control point let the search see each bend, within limits: 3
                // points still get 64 samples, 10 get 160, and no spline gets more than 4096.
                int n = int(std::clamp<size_t>(s.control.size() * 16, 64, 4096));
                return nearest_by_search([&](double u) { return spline_at(s, u); }, d->first,
                                         d->second, n, p)
                    .first;
            },
            [&](const Polyline& pl) {
                // Each segment is searched on its own so that corners fall on the ends of a range,
                // where the distance need not be smooth. Segment 2 at s = 0.25 returns 2.25. The
                // strict comparison keeps the earlier segment on a tie, and a polyline without
                // segments returns 0.
                double best_t = 0, best_d = kInf;
                for (size_t i = 0; i < segment_count(pl); ++i) {
                    auto [s, d] = nearest_by_search(
                        [&](double s) {
                            return ocs_to_world(pl.normal, segment_point_ocs(pl, i, s));
                        },
                        0, 1, 16, p);
                    if (d < best_d) best_d = d, best_t = double(i) + s;
                }
                return best_t;
            },
        },
        c);
}

double length(const Curve& c) {
    return std::visit(
        Overloaded{
            [](const Line& l) { return distance(l.start, l.end); },
            [](const Ray&) { return kInf; },
            [](const XLine&) { return kInf; },
            [](const Arc& a) { return a.radius * std::abs(a.sweep); },
            [](const EllipseArc& e) {
                // This is the derivative of a point given by u * cos(t) + v * sin(t) about the
                // centre. An ellipse's arc length has no elementary formula, so it is integrated.
                return arc_length([&](double t) { return e.v * std::cos(t) - e.u * std::sin(t); },
                                  e.t0, e.t1, 64);
            },
            [](const Spline& s) {
                auto d = spline_domain(s);
                if (!d) return 0.0;
                double sum = 0;
                // Integrating knot span by knot span keeps the quadrature on one smooth polynomial
                // or rational piece at a time; a span across a knot would lose accuracy. Repeated
                // knots enclose nothing and are skipped.
                for (size_t i = size_t(s.degree); i < s.control.size(); ++i)
                    if (s.knots[i] < s.knots[i + 1])
                        sum += arc_length(
                            [&](double u) {
                                Vec3 dv;
                                spline_at(s, u, &dv);
                                return dv;
                            },
                            s.knots[i], s.knots[i + 1], 16);
                return sum;
            },
            [](const Polyline& pl) {
                double sum = 0;
                for (size_t i = 0; i < segment_count(pl); ++i) {
                    Vec3 from = vertex_ocs(pl, i), to = vertex_ocs(pl, i + 1);
                    auto arc = bulge_arc(from, to, pl.vertices[i].bulge);
                    // Radius times included angle; the absolute bulge keeps clockwise segments
                    // from subtracting. Chord 2 with bulge 1 has radius 1 and length pi.
                    sum += arc ? arc->radius * 4 * std::atan(std::abs(pl.vertices[i].bulge))
                               : distance(from, to);
                }
                return sum;
            },
        },
        c);
}

Curve piece(const Curve& c, double t0, double t1) {
    return std::visit(Overloaded{
                          [&](const Line&) -> Curve {
                              if (t1 < t0) std::swap(t0, t1);
                              return Line{point_at(c, t0), point_at(c, t1)};
                          },
                          [&](const Ray& r) -> Curve {
                              if (t1 < t0) std::swap(t0, t1);
                              t0 = std::max(t0, 0.0);
                              // An infinite end must stay a ray, since no end point could be
                              // computed for it.
                              if (std::isinf(t1)) return Ray{point_at(c, t0), r.direction};
                              return Line{point_at(c, t0), point_at(c, t1)};
                          },
                          [&](const XLine& x) -> Curve {
                              if (t1 < t0) std::swap(t0, t1);
                              if (std::isinf(t0) && std::isinf(t1)) return x;
                              // A ray has only one finite end, so the half reaching back to minus
                              // infinity starts at t1 and points the other way.
                              if (std::isinf(t0)) return Ray{point_at(c, t1), -x.direction};
                              if (std::isinf(t1)) return Ray{point_at(c, t0), x.direction};
                              return Line{point_at(c, t0), point_at(c, t1)};
                          },
                          [&](const Arc& a) -> Curve {
                              double span = std::abs(a.sweep);
                              // On a full circle the order of t0 and t1 chooses which side is
                              // kept: 3pi/2 to pi/2 becomes 3pi/2 to 5pi/2, the half turn across
                              // the start point. Equal values keep the whole circle. A partial arc
                              // has only one piece between two parameters, so they are sorted and
                              // limited to it.
                              if (arc_full(a)) {
                                  t0 = normalize_angle(t0), t1 = normalize_angle(t1);
                                  if (t1 <= t0) t1 += kTwoPi;
                              } else {
                                  if (t1 < t0) std::swap(t0, t1);
                                  t0 = std::clamp(t0, 0.0, span), t1 = std::clamp(t1, 0.0, span);
                              }
                              Arc out = a;
                              out.start_angle =
                                  normalize_angle(a.start_angle + sign_of(a.sweep) * t0);
                              out.sweep = sign_of(a.sweep) * (t1 - t0);
                              return out;
                          },
                          [&](const EllipseArc& e) -> Curve {
                              if (e.full()) {
                                  auto wrap = [&](double t) {
                                      // Wrapping is relative to t0, so a full ellipse whose range
                                      // does not begin at 0 still gets parameters within its own
                                      // turn.
                                      t = e.t0 + normalize_angle(t - e.t0);
                                      return t;
                                  };
                                  t0 = wrap(t0), t1 = wrap(t1);
                                  if (t1 <= t0) t1 += kTwoPi;
                              } else {
                                  if (t1 < t0) std::swap(t0, t1);
                                  t0 = std::clamp(t0, e.t0, e.t1), t1 = std::clamp(t1, e.t0, e.t1);
                              }
                              EllipseArc out = e;
                              out.t0 = t0, out.t1 = t1;
                              return out;
                          },
                          [&](const Spline& s) -> Curve {
                              auto d = spline_domain(s);
                              if (!d) return s;
                              // On a closed spline, reversed parameters ask for the piece across
                              // the seam: from t0 to the end, then from the beginning to t1. These
                              // are joined into one spline, which relies on both pieces being
                              // clamped.
                              if (t1 < t0 && is_closed(c))
                                  return join_splines(spline_piece(s, t0, d->second),
                                                      spline_piece(s, d->first, t1));
                              if (t1 < t0) std::swap(t0, t1);
                              return spline_piece(s, t0, t1);
                          },
                          [&](const Polyline& pl) -> Curve { return polyline_piece(pl, t0, t1); },
                      },
                      c);
}

// Moves one end to parameter t, which may lie outside the curve's range, and leaves the other end
// in place. The result is empty where no end can be moved (rays, construction lines, splines,
// closed curves) or nothing valid would remain.
std::optional<Curve> extend(const Curve& c, bool at_start, double t) {
    if (!std::isfinite(t)) return std::nullopt;
    return std::visit(
        Overloaded{
            [&](const Line& l) -> std::optional<Curve> {
                Line out = l;
                (at_start ? out.start : out.end) = point_at(c, t);
                if (out.start == out.end) return std::nullopt;
                return out;
            },
            [&](const Ray&) -> std::optional<Curve> { return std::nullopt; },
            [&](const XLine&) -> std::optional<Curve> { return std::nullopt; },
            [&](const Arc& a) -> std::optional<Curve> {
                if (arc_full(a)) return std::nullopt;
                double span = std::abs(a.sweep), sg = sign_of(a.sweep);
                Arc out = a;
                if (at_start) {
                    // A parameter past the end is taken as reaching the start backwards round the
                    // circle. For a quarter arc, t = 3pi/2 becomes -pi/2, so the start moves back
                    // a quarter turn and the sweep grows to pi. The other branch does the reverse
                    // for a t before the start.
                    double tt = t > span ? t - kTwoPi : t;
                    out.start_angle = normalize_angle(a.start_angle + sg * tt);
                    out.sweep = sg * (span - tt);
                } else {
                    out.sweep = sg * (t < 0 ? t + kTwoPi : t);
                }
                double ns = std::abs(out.sweep);
                if (!(ns > kEpsilon) || ns > kTwoPi + kEpsilon) return std::nullopt;
                return out;
            },
            [&](const EllipseArc& e) -> std::optional<Curve> {
                if (e.full()) return std::nullopt;
                EllipseArc out = e;
                // The same turn of the circle applies, measured against the end that stays: on 0
                // to pi, moving the start to 3pi/2 gives -pi/2 to pi.
                if (at_start)
                    out.t0 = t > e.t1 ? t - kTwoPi : t;
                else
                    out.t1 = t < e.t0 ? t + kTwoPi : t;
                double ns = out.t1 - out.t0;
                if (!(ns > kEpsilon) || ns > kTwoPi + kEpsilon) return std::nullopt;
                return out;
            },
            [&](const Spline&) -> std::optional<Curve> { return std::nullopt; },
            [&](const Polyline& pl) -> std::optional<Curve> {
                size_t n = segment_count(pl);
                if (pl.closed || n == 0) return std::nullopt;
                Polyline out = pl;
                size_t i = at_start ? 0 : n - 1;
                double s = t - double(i);
                double bulge = pl.vertices[i].bulge;
                bool arc = bulge_arc(vertex_ocs(pl, i), vertex_ocs(pl, i + 1), bulge).has_value();
                if (arc) {
                    // A parameter given from the other side of the circle.
                    double turns = kTwoPi / (4 * std::atan(std::abs(bulge)));
                    if (at_start && s > 1) s -= turns;
                    if (!at_start && s < 0) s += turns;
                }
                double kept = at_start ? 1 - s : s; // the new segment, in old ones
                if (!(kept > kEpsilon)) return std::nullopt;
                // A full turn would bring both vertices together, and a bulge between coincident
                // vertices describes no arc.
                if (arc && 4 * std::atan(std::abs(bulge)) * kept >= kTwoPi - kEpsilon)
                    return std::nullopt;
                Vec3 p = segment_point_ocs(pl, i, s);
                PolylineVertex& v = out.vertices[at_start ? 0 : i + 1];
                v.point = {p.x, p.y, v.point.z};
                // The bulge sits on the segment's first vertex whichever end moved. A semicircle
                // lengthened 1.5 times gets tan(67.5°) = 2.414, keeping its centre and radius.
                if (arc) out.vertices[i].bulge = std::tan(std::atan(bulge) * kept);
                return out;
            },
        },
        c);
}

} // namespace brisk::geometry
