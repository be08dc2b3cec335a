/*
 * Finds the points where two curves meet in plan view. Each curve is cut into lines, conics and
 * whole splines, and each pair of pieces whose boxes overlap is solved in the pieces' own local
 * parameters. Lines and proper ellipses have direct solutions; splines and ellipses seen edge-on
 * go through subdivision and Newton. The solvers mostly ignore where a piece ends, so Piece::map
 * must then drop what lies off the accepted part and convert the rest to curve parameters. Last,
 * repeated contacts are merged and the result is sorted along the first curve.
 */
#include "intersect.h"
#include "plan.h"

#include "bulge.h"
#include "coords.h"
#include "spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace brisk::geometry {

namespace {

// One elementary part of a curve in world XY: a line P(s) = p + s d, a conic
// P(s) = c + cos(s) u + sin(s) v, or a whole spline; its curve parameter is
// offset + scale * s (a line, a spline) or offset + scale * (angle travelled).
struct Piece {
    enum Kind { kLine, kConic, kSpline } kind = kLine;
    Vec3 p, d;    // line
    Vec3 c, u, v; // conic
    // Not owned: it points into the caller's curve, which must outlive the piece.
    const Spline* spline = nullptr;
    double lo = 0, hi = 1;          // accepted s of a line or spline
    double start = 0, sigma = 1;    // conic: angle at the curve's start, direction
    double span = kTwoPi;           // conic: angle travelled within the curve
    bool whole = false;             // conic: the rest of the ellipse is extension
    bool back = false, fwd = false; // conic: extension before the start / after the end
    double offset = 0, scale = 1;

    // All results have their z dropped, and the derivative is taken by the local s, not by the
    // curve parameter.
    Vec3 at(double s, Vec3* deriv = nullptr) const {
        switch (kind) {
        case kLine:
            if (deriv) *deriv = d;
            return p + d * s;
        case kConic:
            if (deriv) *deriv = v * std::cos(s) - u * std::sin(s);
            return c + u * std::cos(s) + v * std::sin(s);
        case kSpline: {
            Vec3 dv;
            Vec3 q = spline_at(*spline, s, &dv);
            if (deriv) *deriv = flat(dv);
            return flat(q);
        }
        }
        return {};
    }
    // The length that turns a distance tolerance into an angle for a conic.
    double size() const { return kind == kConic ? std::max(len2(u), len2(v)) : len2(d); }
    // A relative test on the sine between u and v. It also holds when either is zero, where the
    // ellipse has collapsed to a segment and its frame cannot be inverted.
    bool degenerate_conic() const { return std::abs(cross2(u, v)) <= 1e-9 * len2(u) * len2(v); }
    Box box() const {
        Box b;
        if (kind == kSpline) {
            for (const Vec3& q : spline->control)
                b.add(flat(q));
        } else if (kind == kConic) {
            // x varies as u.x cos(s) + v.x sin(s), whose peak is the hypotenuse of the two: 3 and
            // 4 reach 5. The box covers the full ellipse whatever the span, so extensions are
            // inside it too.
            double hx = std::hypot(u.x, v.x), hy = std::hypot(u.y, v.y);
            b.add(Vec3{c.x - hx, c.y - hy, 0});
            b.add(Vec3{c.x + hx, c.y + hy, 0});
        } else {
            if (std::isfinite(lo)) b.add(at(lo));
            if (std::isfinite(hi)) b.add(at(hi));
            // A line open at even one end gets an unbounded box, because its direction is not
            // looked at here.
            if (!std::isfinite(lo) || !std::isfinite(hi))
                b.min = {-kInf, -kInf, 0}, b.max = {kInf, kInf, 0};
        }
        return b;
    }

    // The curve parameter of local s, if s lies on the accepted part.
    std::optional<double> map(double s, double tol) const {
        if (kind != kConic) {
            double ptol = kind == kLine ? tol / len2(d) : 1e-12 * (hi - lo);
            // Written as a negated acceptance so that a NaN is rejected as well.
            if (!(s >= lo - ptol && s <= hi + ptol)) return std::nullopt;
            return offset + scale * std::clamp(s, lo, hi);
        }
        double angtol = tol / size();
        // The angle travelled from the start in the curve's own direction: with the start at 90
        // degrees and sigma -1, s = 60 degrees gives 30.
        double phi = normalize_angle(sigma * (s - start));
        // A point a hair before the start would otherwise read as almost a full turn. Made
        // slightly negative, it is clamped to the start below.
        if (phi > kTwoPi - angtol) phi -= kTwoPi;
        if (phi <= span + angtol) return offset + scale * std::clamp(phi, 0.0, span);
        if (whole) return offset + scale * phi;
        if (back && fwd) {
            // With both ends extendable, the point goes to the end it is nearer to. For a span of
            // 90 degrees, a point at 300 is 60 before the start and 210 past the end, so it
            // becomes -60.
            bool before = kTwoPi - phi < phi - span;
            return offset + scale * (before ? phi - kTwoPi : phi);
        }
        if (back) return offset + scale * (phi - kTwoPi);
        if (fwd) return offset + scale * phi;
        return std::nullopt;
    }
};

Piece line_piece(const Vec3& p, const Vec3& q, double lo, double hi, double offset) {
    Piece pc;
    pc.kind = Piece::kLine;
    // The flattened direction is not normalized, so s still equals the curve's own parameter on a
    // line that climbs in z.
    pc.p = flat(p), pc.d = flat(q - p);
    pc.lo = lo, pc.hi = hi, pc.offset = offset;
    return pc;
}

// A tilted circle becomes an ellipse in plan, or a segment when edge-on. The caller still has to
// set start, sigma, span and the extension flags.
Piece conic_piece(const Vec3& normal, const Vec3& centre_ocs, double r) {
    Axes ax = arbitrary_axis(normal);
    Piece pc;
    pc.kind = Piece::kConic;
    pc.c = flat(ocs_to_world(normal, centre_ocs));
    pc.u = flat(ax.x * r), pc.v = flat(ax.y * r);
    return pc;
}

std::vector<Piece> pieces_of(const Curve& curve, bool ext) {
    std::vector<Piece> out;
    if (const auto* l = std::get_if<Line>(&curve)) {
        out.push_back(line_piece(l->start, l->end, ext ? -kInf : 0, ext ? kInf : 1, 0));
    } else if (const auto* r = std::get_if<Ray>(&curve)) {
        // Extension is ignored for a ray: nothing lies behind its origin.
        out.push_back(line_piece(r->origin, r->origin + r->direction, 0, kInf, 0));
    } else if (const auto* x = std::get_if<XLine>(&curve)) {
        out.push_back(line_piece(x->origin, x->origin + x->direction, -kInf, kInf, 0));
    } else if (const auto* a = std::get_if<Arc>(&curve)) {
        // The negated comparison also turns away a NaN radius.
        if (!(a->radius > 0) || !std::isfinite(a->radius)) return out;
        Piece pc = conic_piece(a->normal, a->centre, a->radius);
        pc.start = a->start_angle, pc.sigma = a->sweep < 0 ? -1 : 1;
        pc.span = std::min(std::abs(a->sweep), kTwoPi), pc.whole = ext;
        out.push_back(pc);
    } else if (const auto* e = std::get_if<EllipseArc>(&curve)) {
        Piece pc;
        pc.kind = Piece::kConic;
        pc.c = flat(e->centre), pc.u = flat(e->u), pc.v = flat(e->v);
        pc.start = e->t0, pc.span = std::min(e->t1 - e->t0, kTwoPi), pc.whole = ext;
        // An elliptic arc is parametrized by its own t, so the angle travelled is counted on from
        // t0. A circular arc keeps offset 0.
        pc.offset = e->t0;
        out.push_back(pc);
    } else if (const auto* s = std::get_if<Spline>(&curve)) {
        // A spline whose domain cannot be found yields no pieces, and extension has no effect on
        // splines.
        if (auto d = spline_domain(*s)) {
            Piece pc;
            pc.kind = Piece::kSpline;
            pc.spline = s;
            pc.lo = d->first, pc.hi = d->second;
            out.push_back(pc);
        }
    } else if (const auto* pl = std::get_if<Polyline>(&curve)) {
        size_t nv = pl->vertices.size(), n = nv < 2 ? 0 : (pl->closed ? nv : nv - 1);
        for (size_t i = 0; i < n; ++i) {
            const Vec3 &p0 = pl->vertices[i].point, &p1 = pl->vertices[(i + 1) % nv].point;
            Vec3 from{p0.x, p0.y, pl->elevation}, to{p1.x, p1.y, pl->elevation};
            // Only the outer ends of an open polyline grow. With a single segment, both flags fall
            // on the same piece.
            bool back = ext && !pl->closed && i == 0, fwd = ext && !pl->closed && i + 1 == n;
            double bulge = pl->vertices[i].bulge;
            if (auto arc = bulge_arc(from, to, bulge)) {
                Piece pc = conic_piece(pl->normal, arc->centre, arc->radius);
                pc.start = arc->start_angle, pc.sigma = bulge < 0 ? -1 : 1;
                // The bulge is the tangent of a quarter of the arc's angle, so a bulge of 1 gives
                // a half circle. Scaling by 1 / span makes the segment cover i to i + 1: on
                // segment 2, a quarter turn into that half circle is t = 2.5.
                pc.span = 4 * std::atan(std::abs(bulge));
                pc.back = back, pc.fwd = fwd;
                pc.offset = double(i), pc.scale = 1 / pc.span;
                out.push_back(pc);
            } else {
                out.push_back(line_piece(ocs_to_world(pl->normal, from),
                                         ocs_to_world(pl->normal, to), back ? -kInf : 0,
                                         fwd ? kInf : 1, double(i)));
            }
        }
    }
    // Parts that vanish in plan view meet nothing.
    std::erase_if(out, [](const Piece& p) {
        // A vertical line has no length in plan and would cause divisions by zero in the solvers.
        // The negated comparison removes NaN lengths too.
        if (p.kind == Piece::kLine) return !(len2(p.d) > 0) || !is_finite(p.p) || !is_finite(p.d);
        if (p.kind == Piece::kConic)
            return !(p.size() > 0) || !is_finite(p.c) || !is_finite(p.u) || !is_finite(p.v);
        return false;
    });
    return out;
}

// Raw solutions in the pieces' local parameters.
struct Raw {
    // Not yet checked against the ends of either piece; conic angles may be off by whole turns,
    // which map() normalizes.
    double sa, sb;
};

void line_line(const Piece& a, const Piece& b, std::vector<Raw>& out) {
    // Relative to both lengths this is the sine of the angle between the lines, so the parallel
    // test does not depend on drawing scale.
    double cr = cross2(a.d, b.d);
    // Parallel or collinear: an overlap gives no points.
    if (std::abs(cr) <= 1e-12 * len2(a.d) * len2(b.d)) return;
    Vec3 w = b.p - a.p;
    // Crossing a.p + sa a.d = b.p + sb b.d with one direction eliminates its unknown. For a from
    // (0,0) along (4,0) and b from (1,-1) along (0,2), this gives sa = 2/8 and sb = 4/8, the point
    // (1,0).
    out.push_back({cross2(w, b.d) / cr, cross2(w, a.d) / cr});
}

// Coordinates in the conic's frame, where it is the unit circle.
Vec3 to_frame(const Piece& con, const Vec3& w, bool point) {
    Vec3 q = point ? w - con.c : w;
    // Cramer's rule. The determinant is not zero because solve() sends degenerate conics to
    // numeric().
    double det = cross2(con.u, con.v);
    return {cross2(q, con.v) / det, cross2(con.u, q) / det, 0};
}

void line_conic(const Piece& l, const Piece& con, double tol, std::vector<Raw>& out) {
    Vec3 q0 = to_frame(con, l.p, true), q1 = to_frame(con, l.d, false);
    double A = dot2(q1, q1), B = dot2(q0, q1);
    // In the frame the line meets a unit circle: sm is its closest approach to the centre and m
    // the squared distance there. With q0 = (-2,0) and q1 = (4,0), sm is 0.5, m is 0 and the half
    // chord h is 0.25, so the hits are at s = 0.25 and 0.75.
    double sm = -B / A;
    Vec3 qm = q0 + q1 * sm;
    double m = dot2(qm, qm);
    auto angle = [&](double s) {
        Vec3 q = q0 + q1 * s;
        return std::atan2(q.y, q.x);
    };
    if (m > 1) {
        // Outside: a touch if the nearest approach is within tolerance.
        double th = angle(sm);
        // Measured in plan, not in the frame, where distances are stretched by the ellipse's axes.
        if (distance_2d(l.at(sm), con.at(th)) <= tol) out.push_back({sm, th});
        return;
    }
    double h = std::sqrt((1 - m) / A);
    // Two crossings this close count as one touch at their middle.
    if (h * len2(l.d) <= tol) {
        out.push_back({sm, angle(sm)});
        return;
    }
    out.push_back({sm - h, angle(sm - h)});
    out.push_back({sm + h, angle(sm + h)});
}

// Real roots in [lo, hi] of the polynomial sum c[i] x^i, isolated between
// the roots of its derivative. `touches` gets the derivative's roots that
// have no root on either side: candidate double roots.
std::vector<double> real_roots(std::vector<double> c, double lo, double hi,
                               std::vector<double>* touches) {
    // The last coefficient must be nonzero, as the degree is read from the size and the linear
    // case divides by it.
    while (!c.empty() && c.back() == 0)
        c.pop_back();
    std::vector<double> roots;
    if (c.size() < 2) return roots;
    auto eval = [&](double x) {
        double r = 0;
        for (size_t i = c.size(); i-- > 0;)
            r = r * x + c[i];
        return r;
    };
    if (c.size() == 2) {
        double x = -c[0] / c[1];
        if (x >= lo && x <= hi) roots.push_back(x);
        return roots;
    }
    std::vector<double> dc;
    for (size_t i = 1; i < c.size(); ++i)
        dc.push_back(c[i] * double(i));
    // Between neighbouring roots of the derivative the polynomial only rises or only falls, so
    // each interval holds at most one root. The recursion loses one degree each time and ends at
    // the linear case.
    std::vector<double> crit = real_roots(dc, lo, hi, nullptr);
    std::vector<double> pts{lo};
    pts.insert(pts.end(), crit.begin(), crit.end());
    pts.push_back(hi);
    std::vector<bool> has_root(pts.size(), false); // interval [pts[i], pts[i+1]]
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        double a = pts[i], b = pts[i + 1], fa = eval(a), fb = eval(b);
        // A root on a shared boundary is reported by the interval that starts there. The one
        // ending there skips it, and hi is checked after the loop.
        if (fa == 0) {
            if (roots.empty() || roots.back() != a) roots.push_back(a);
            has_root[i] = true;
            continue;
        }
        if ((fa < 0) == (fb < 0) || fb == 0) continue;
        for (int it = 0; it < 200 && b - a > 0; ++it) {
            double m = (a + b) / 2;
            // The midpoint has rounded onto an end: no double is left between them.
            if (m <= a || m >= b) break;
            double fm = eval(m);
            if ((fm < 0) == (fa < 0))
                a = m, fa = fm;
            else
                b = m;
        }
        roots.push_back((a + b) / 2);
        has_root[i] = true;
    }
    if (eval(hi) == 0 && (roots.empty() || roots.back() != hi)) roots.push_back(hi);
    if (touches)
        for (size_t k = 1; k + 1 < pts.size(); ++k)
            if (!has_root[k - 1] && !has_root[k]) touches->push_back(pts[k]);
    return roots;
}

void conic_conic(const Piece& a, const Piece& b, double tol, std::vector<Raw>& out) {
    // b in a's frame: f(s) = |a0 + cos s a1 + sin s a2|^2 - 1, a trigonometric
    // polynomial of degree 2.
    Vec3 a0 = to_frame(a, b.c, true), a1 = to_frame(a, b.u, false), a2 = to_frame(a, b.v, false);
    // The squares and products of cos s and sin s are rewritten in 2s. For unit circles one radius
    // apart, with b centred at (1,0), f is 1 + 2 cos s, zero at s = 120 and 240 degrees.
    double k[5] = {dot2(a0, a0) + (dot2(a1, a1) + dot2(a2, a2)) / 2 - 1, 2 * dot2(a0, a1),
                   2 * dot2(a0, a2), (dot2(a1, a1) - dot2(a2, a2)) / 2, dot2(a1, a2)};
    double scale = 1 + dot2(a0, a0) + dot2(a1, a1) + dot2(a2, a2);
    double kmax = 0;
    for (double x : k)
        kmax = std::max(kmax, std::abs(x));
    if (kmax <= 1e-13 * scale) return; // the same ellipse
    auto f = [&](double s) {
        return k[0] + k[1] * std::cos(s) + k[2] * std::sin(s) + k[3] * std::cos(2 * s) +
               k[4] * std::sin(2 * s);
    };
    auto df = [&](double s) {
        return -k[1] * std::sin(s) + k[2] * std::cos(s) - 2 * k[3] * std::sin(2 * s) +
               2 * k[4] * std::cos(2 * s);
    };
    // Put the half-angle substitution's pole where f is largest, so the
    // quartic's leading coefficient is too and its roots stay bounded.
    double phi = 0, best = -1;
    // z = tan((s - phi) / 2) is infinite at s = phi + pi, so that is where f is sampled. A nonzero
    // f of degree 2 has at most four zeros in a turn, so some of the 16 samples are nonzero and
    // q[4] can be divided by.
    for (int i = 0; i < 16; ++i) {
        double s = kTwoPi * i / 16;
        if (std::abs(f(s + kPi)) > best) best = std::abs(f(s + kPi)), phi = s;
    }
    // The coefficients of f rewritten in s - phi.
    double cp = std::cos(phi), sp = std::sin(phi), c2 = std::cos(2 * phi), s2 = std::sin(2 * phi);
    double K0 = k[0], K1 = k[1] * cp + k[2] * sp, K2 = -k[1] * sp + k[2] * cp;
    double K3 = k[3] * c2 + k[4] * s2, K4 = -k[3] * s2 + k[4] * c2;
    // With cos = (1 - z^2) / (1 + z^2) and sin = 2z / (1 + z^2), multiplied through by (1 +
    // z^2)^2. For f = 1 + 2 cos s, phi is pi and the quartic 3z^4 + 2z^2 - 1, whose roots of about
    // -0.577 and 0.577 give s = 120 and 240 degrees.
    std::vector<double> q{K0 + K1 + K3, 2 * K2 + 4 * K4, 2 * K0 - 6 * K3, 2 * K2 - 4 * K4,
                          K0 - K1 + K3};
    // Cauchy's bound: every real root lies within 1 plus the largest coefficient ratio, so the
    // search interval misses none.
    double bound = 1;
    for (int i = 0; i < 4; ++i)
        bound = std::max(bound, 1 + std::abs(q[size_t(i)] / q[4]));
    std::vector<double> touches;
    std::vector<double> zs = real_roots(q, -bound, bound, &touches);
    auto emit = [&](double z, bool touch) {
        double s = phi + 2 * std::atan(z);
        // Newton on f itself removes the error of the substitution. Touches are left out because
        // the slope vanishes there, and a large step is refused since it could jump to another
        // root.
        for (int it = 0; it < 3 && !touch; ++it) {
            double d = df(s);
            if (!(std::abs(d) > 1e-300)) break;
            double step = f(s) / d;
            if (!(std::abs(step) < 1e-3)) break;
            s -= step;
        }
        Vec3 qa = a0 + a1 * std::cos(s) + a2 * std::sin(s);
        double sa = std::atan2(qa.y, qa.x);
        if (touch && distance_2d(a.at(sa), b.at(s)) > tol) return;
        out.push_back({sa, s});
    };
    for (double z : zs)
        emit(z, false);
    for (double z : touches)
        emit(z, true);
}

// --- Numeric: subdivision, then Newton -------------------------------------

struct Sample {
    double s;
    Vec3 p;
    double dev; // how far the curve may stray from the chord to the next sample
};

// The local parameter range searched on p: lines clipped to `around`.
std::optional<std::pair<double, double>> search_range(const Piece& p, const Box& around) {
    if (p.kind == Piece::kSpline) return std::pair{p.lo, p.hi};
    if (p.kind == Piece::kConic) {
        // An extendable conic is searched over the whole turn, and map() sorts out the ends
        // afterwards. Angles run upwards here even for a clockwise arc, which therefore ends at
        // its start angle.
        double r = (p.whole || p.back || p.fwd) ? kTwoPi : p.span;
        return p.sigma > 0 ? std::pair{p.start, p.start + r} : std::pair{p.start - r, p.start};
    }
    double lo = p.lo, hi = p.hi;
    const double o[2] = {p.p.x, p.p.y}, d[2] = {p.d.x, p.d.y};
    const double mn[2] = {around.min.x, around.min.y}, mx[2] = {around.max.x, around.max.y};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (o[k] < mn[k] || o[k] > mx[k]) return std::nullopt;
            continue;
        }
        // The line is clipped to one axis of the box at a time. From (0,0) along (2,1), a box with
        // x from 4 to 6 and y from 0 to 10 leaves s from 2 to 3.
        double t0 = (mn[k] - o[k]) / d[k], t1 = (mx[k] - o[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0), hi = std::min(hi, t1);
    }
    if (!(lo <= hi)) return std::nullopt;
    return std::pair{lo, hi};
}

std::vector<Sample> flatten(const Piece& p, double lo, double hi, double flatness) {
    std::vector<double> seeds;
    if (p.kind == Piece::kLine) {
        seeds = {lo, hi};
    } else if (p.kind == Piece::kConic) {
        // Starting from several seeds keeps an S-shaped stretch, whose midpoint may lie on its
        // chord, from passing as straight.
        for (int i = 0; i <= 32; ++i)
            seeds.push_back(lo + (hi - lo) * i / 32);
    } else {
        const auto& kn = p.spline->knots;
        // Repeated knots enclose no curve, so empty spans are skipped.
        for (size_t i = size_t(p.spline->degree); i < p.spline->control.size(); ++i)
            if (kn[i] < kn[i + 1])
                for (int j = 0; j < 4; ++j)
                    seeds.push_back(kn[i] + (kn[i + 1] - kn[i]) * j / 4);
        seeds.push_back(hi);
    }
    std::vector<Sample> out;
    auto refine = [&](auto&& self, double s0, const Vec3& p0, double s1, const Vec3& p1,
                      int depth) -> void {
        double sm = (s0 + s1) / 2;
        Vec3 pm = p.at(sm);
        double dev = distance_to_segment_2d(pm, p0, p1);
        if (dev > flatness && depth < 14) {
            // The left half goes first, which keeps the samples in rising s. Each sample's chord
            // ends at the next one, so only left ends are stored and the last point is added after
            // the loop.
            self(self, s0, p0, sm, pm, depth + 1);
            self(self, sm, pm, s1, p1, depth + 1);
            return;
        }
        out.push_back({s0, p0, 2 * dev});
    };
    for (size_t i = 0; i + 1 < seeds.size(); ++i)
        refine(refine, seeds[i], p.at(seeds[i]), seeds[i + 1], p.at(seeds[i + 1]), 0);
    out.push_back({seeds.back(), p.at(seeds.back()), 0});
    return out;
}

// Closest points of two XY segments: (fraction on the first, on the second, distance).
std::tuple<double, double, double> segment_closest(const Vec3& a0, const Vec3& a1, const Vec3& b0,
                                                   const Vec3& b1) {
    Vec3 da = a1 - a0, db = b1 - b0, w = b0 - a0;
    double cr = cross2(da, db);
    if (std::abs(cr) > 0) {
        double fa = cross2(w, db) / cr, fb = cross2(w, da) / cr;
        // Segments that cross are at distance zero. Otherwise the closest pair includes an end of
        // one of them, so the four end projections below are enough.
        if (fa >= 0 && fa <= 1 && fb >= 0 && fb <= 1) return {fa, fb, 0};
    }
    std::tuple<double, double, double> best{0, 0, kInf};
    auto consider = [&](double fa, double fb) {
        double d = distance_2d(lerp(a0, a1, fa), lerp(b0, b1, fb));
        if (d < std::get<2>(best)) best = {fa, fb, d};
    };
    auto proj = [](const Vec3& p, const Vec3& o, const Vec3& d) {
        double dd = dot2(d, d);
        // A segment of no length projects to its start.
        return dd > 0 ? std::clamp(dot2(p - o, d) / dd, 0.0, 1.0) : 0.0;
    };
    consider(0, proj(a0, b0, db));
    consider(1, proj(a1, b0, db));
    consider(proj(b0, a0, da), 0);
    consider(proj(b1, a0, da), 1);
    return best;
}

// The local parameter on p in [lo, hi] nearest to x, near s.
double nearest_local(const Piece& p, const Vec3& x, double s, double lo, double hi) {
    for (int it = 0; it < 30; ++it) {
        Vec3 d;
        Vec3 q = p.at(s, &d);
        double dd = dot2(d, d);
        if (!(dd > 0)) break;
        // The offset to x, projected on the tangent, gives the step in s. The search is local, so
        // a poor starting s can settle on another branch of the curve.
        double step = dot2(x - q, d) / dd;
        double ns = std::clamp(s + step, lo, hi);
        if (ns == s) break;
        s = ns;
    }
    return s;
}

void numeric(const Piece& a, const Piece& b, double tol, std::vector<Raw>& out) {
    Box ba = a.box(), bb = b.box();
    auto grow = [&](Box bx) {
        double g = tol + 1e-6 * std::max(bx.max.x - bx.min.x, bx.max.y - bx.min.y);
        bx.min = bx.min - Vec3{g, g, 0}, bx.max = bx.max + Vec3{g, g, 0};
        return bx;
    };
    // Each range is clipped to the other piece's box, slightly grown so that a contact on the
    // box's edge is not cut off.
    auto ra = search_range(a, grow(bb)), rb = search_range(b, grow(ba));
    if (!ra || !rb) return;
    // An infinite line has no useful size, so the other piece's box sets the scale.
    Box both = grow(ba.empty() || std::isinf(ba.min.x) ? bb : ba);
    double size = std::max({both.max.x - both.min.x, both.max.y - both.min.y, tol});
    // The chords only have to supply starting points for Newton, so they may be coarse: about 0.01
    // for an extent of 100.
    double flatness = std::max(tol, 1e-4 * size);
    auto sa = flatten(a, ra->first, ra->second, flatness);
    auto sb = flatten(b, rb->first, rb->second, flatness);
    // Caps the Newton starts, as curves running side by side can make a great many chord pairs
    // qualify.
    int budget = 20000;
    for (size_t i = 0; i + 1 < sa.size() && budget > 0; ++i)
        for (size_t j = 0; j + 1 < sb.size() && budget > 0; ++j) {
            // Chords may miss each other although the curves meet, by as much as both curves can
            // stray from them.
            double margin = sa[i].dev + sb[j].dev + tol;
            auto [fa, fb, dist] = segment_closest(sa[i].p, sa[i + 1].p, sb[j].p, sb[j + 1].p);
            if (dist > margin) continue;
            --budget;
            double ua = sa[i].s + (sa[i + 1].s - sa[i].s) * fa;
            double ub = sb[j].s + (sb[j + 1].s - sb[j].s) * fb;
            // Damped Newton on A(ua) - B(ub) = 0.
            double err = kInf;
            for (int it = 0; it < 60; ++it) {
                Vec3 da, db;
                Vec3 f = a.at(ua, &da) - b.at(ub, &db);
                err = len2(f);
                if (err <= tol * 1e-3) break;
                // J = [da, -db]; (J^T J + lambda I) step = -J^T f
                double j11 = dot2(da, da), j22 = dot2(db, db), j12 = -dot2(da, db);
                double g1 = dot2(da, f), g2 = -dot2(db, f);
                // A little damping keeps the system solvable when the two tangents are parallel.
                double lambda = 1e-12 * (j11 + j22);
                double det = (j11 + lambda) * (j22 + lambda) - j12 * j12;
                if (!(std::abs(det) > 0)) break;
                double d1 = -((j22 + lambda) * g1 - j12 * g2) / det;
                double d2 = -((j11 + lambda) * g2 - j12 * g1) / det;
                // Steps stay inside the searched ranges. A pair that can no longer move ends the
                // iteration at the check below.
                double na = std::clamp(ua + d1, ra->first, ra->second);
                double nb = std::clamp(ub + d2, rb->first, rb->second);
                if (na == ua && nb == ub) break;
                ua = na, ub = nb;
            }
            // Looser than the target inside the loop, so a tangency, where Newton converges
            // slowly, still counts once it is within tolerance.
            if (!(err <= tol)) continue;
            // Where the two run together, the overlap gives no points.
            Vec3 ta, tb;
            a.at(ua, &ta), b.at(ub, &tb);
            if (std::abs(cross2(ta, tb)) <= 1e-6 * len2(ta) * len2(tb)) {
                // Parallel tangents mean a touch or a shared stretch. A short step is taken along
                // a each way: if b stays within ten tolerances on both sides, the curves overlap;
                // a touch drifts apart.
                double step = 1e-3 * size / std::max(len2(ta), kTiny);
                bool overlap = true;
                for (double sg : {-1.0, 1.0}) {
                    double ua2 = std::clamp(ua + sg * step, ra->first, ra->second);
                    Vec3 x = a.at(ua2);
                    double ub2 = nearest_local(b, x, ub, rb->first, rb->second);
                    if (distance_2d(x, b.at(ub2)) > 10 * tol) overlap = false;
                }
                if (overlap) continue;
            }
            // Neighbouring chord pairs can reach the same contact; intersect() merges the repeats.
            out.push_back({ua, ub});
        }
}

void solve(const Piece& a, const Piece& b, double tol, std::vector<Raw>& out) {
    // Closed here means solvable by formula, not that the curve is closed.
    bool closed_a = a.kind == Piece::kLine || (a.kind == Piece::kConic && !a.degenerate_conic());
    bool closed_b = b.kind == Piece::kLine || (b.kind == Piece::kConic && !b.degenerate_conic());
    if (!closed_a || !closed_b) return numeric(a, b, tol, out);
    if (a.kind == Piece::kLine && b.kind == Piece::kLine) return line_line(a, b, out);
    if (a.kind == Piece::kLine) return line_conic(a, b, tol, out);
    if (b.kind == Piece::kLine) {
        std::vector<Raw> r;
        line_conic(b, a, tol, r);
        for (const Raw& x : r)
            out.push_back({x.sb, x.sa});
        return;
    }
    conic_conic(a, b, tol, out);
}

} // namespace

double intersection_tolerance(const Box& extent) {
    if (extent.empty()) return kDrawingPrecision;
    // The largest coordinate counts as well as the diagonal, because doubles grow coarser far from
    // the origin.
    double largest = 0;
    for (const Vec3& c : {extent.min, extent.max})
        largest = std::max({largest, std::abs(c.x), std::abs(c.y), std::abs(c.z)});
    return drawing_epsilon(length(extent.max - extent.min), largest);
}

std::vector<Intersection> intersect(const Curve& a, const Curve& b, bool extend_a, bool extend_b,
                                    double tolerance) {
    // Zero, negative, infinite and NaN tolerances all fall back to the default.
    double tol = tolerance > 0 && std::isfinite(tolerance) ? tolerance : 1e-10;
    auto pa = pieces_of(a, extend_a), pb = pieces_of(b, extend_b);
    std::vector<Intersection> found;
    bool closed_poly_a = false, closed_poly_b = false;
    double na = 0, nb = 0;
    if (const auto* p = std::get_if<Polyline>(&a)) closed_poly_a = p->closed, na = domain(a).hi;
    if (const auto* p = std::get_if<Polyline>(&b)) closed_poly_b = p->closed, nb = domain(b).hi;
    for (const Piece& x : pa)
        for (const Piece& y : pb) {
            Box bx = x.box(), by = y.box();
            // Boxes include extensions, so this cheap test loses no contact.
            if (!bx.overlaps_2d(by, tol)) continue;
            std::vector<Raw> raw;
            solve(x, y, tol, raw);
            for (const Raw& r : raw) {
                auto ta = x.map(r.sa, tol), tb = y.map(r.sb, tol);
                if (!ta || !tb) continue;
                // One seam parameter for closed polylines.
                if (closed_poly_a && *ta >= na) *ta = 0;
                if (closed_poly_b && *tb >= nb) *tb = 0;
                // The point is taken from a and so has a's height; b may pass above or below it.
                found.push_back({*ta, *tb, point_at(a, *ta)});
            }
        }
    // One point per contact: the same point again (a vertex shared by two
    // segments) or contacts the tolerance cannot tell apart (a tangency
    // solved as two close roots): the curves stay together in between.
    std::vector<Intersection> out;
    for (const Intersection& r : found) {
        bool same = false;
        for (const Intersection& k : out) {
            // The wide radius only selects candidates. They merge when the curves also stay
            // together at three parameters in between, so a polyline passing twice through one
            // point of b keeps both contacts.
            if (distance_2d(r.point, k.point) > 1e4 * tol) continue;
            same = true;
            for (double f : {0.25, 0.5, 0.75}) {
                Vec3 p = point_at(a, k.t_a + (r.t_a - k.t_a) * f);
                Vec3 q = point_at(b, k.t_b + (r.t_b - k.t_b) * f);
                if (distance_2d(p, q) > 10 * tol) same = false;
            }
            if (same) break;
        }
        if (!same) out.push_back(r);
    }
    // Contacts with equal t_a come in no particular order.
    std::sort(out.begin(), out.end(),
              [](const Intersection& x, const Intersection& y) { return x.t_a < y.t_a; });
    return out;
}

} // namespace brisk::geometry
