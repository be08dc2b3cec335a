/*
 * Evaluates, cuts, extends and interpolates B-splines. Evaluation and knot work run on homogeneous
 * points (coordinates times weight, plus the weight), so rational and plain curves share the same
 * arithmetic and are divided back at the end. The editing functions first ask spline_domain
 * whether degree, knots and control points fit together, and both extend_spline and spline_piece
 * rely on insert_knot to expose the control points they need. The two interpolators turn fit
 * points into cubic control points and knots, and spline_points falls back on the open one when a
 * spline's own data does not fit. Nothing is shared between calls: inputs are read only and
 * results are returned as new values.
 */
#include "spline.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brisk::geometry {

std::vector<Vec3> spline_points(const Spline& sp) {
    std::vector<double> weights = sp.weights;
    size_t nc = sp.control.size();
    // The order of the tests matters: degree and knot count must pass before knots[degree] and
    // knots[nc] are read. For example, degree 3 with 5 control points needs 9 knots.
    bool valid = sp.degree >= 1 && sp.degree <= 32 && nc > size_t(sp.degree) &&
                 sp.knots.size() == nc + size_t(sp.degree) + 1 &&
                 std::is_sorted(sp.knots.begin(), sp.knots.end()) &&
                 sp.knots[size_t(sp.degree)] < sp.knots[nc];
    // A NaN knot can pass is_sorted, because every comparison with it is false, so finiteness is
    // tested separately.
    for (double k : sp.knots)
        valid = valid && std::isfinite(k);
    if (!valid) {
        if (sp.fit.size() >= 2) {
            // The recursion ends after one level: spline_through returns either no control points
            // or n + 3 of them with n + 7 sorted knots, which pass the test above.
            Spline through = spline_through(sp.fit);
            if (!through.control.empty()) return spline_points(through);
        }
        return !sp.fit.empty() ? sp.fit : sp.control;
    }
    // A missing or wrong-sized weight list makes the curve non-rational, with weight 1 for each
    // control point.
    if (weights.size() != nc) weights.assign(nc, 1.0);
    for (double w : weights)
        if (!(w > 0) || !std::isfinite(w)) weights.assign(nc, 1.0);

    auto eval = [&](double u) {
        size_t p = size_t(sp.degree);
        // Finds the span k with knots[k] <= u < knots[k + 1], stepping over empty spans. The
        // search stops at nc - 1, so the end parameter is evaluated in the last span instead of
        // running past the control points.
        size_t k = p;
        while (k + 1 < nc && u >= sp.knots[k + 1])
            ++k;
        // Homogeneous coordinates: (w x, w y, w z, w).
        std::vector<std::array<double, 4>> d(p + 1);
        for (size_t j = 0; j <= p; ++j) {
            const Vec3& c = sp.control[k - p + j];
            double w = weights[k - p + j];
            d[j] = {c.x * w, c.y * w, c.z * w, w};
        }
        // Each round blends neighbours in place. j runs downwards because d[j] needs d[j - 1] from
        // the previous round, which an upward loop would already have overwritten.
        for (size_t r = 1; r <= p; ++r)
            for (size_t j = p; j >= r; --j) {
                double den = sp.knots[j + 1 + k - r] - sp.knots[j + k - p];
                // Repeated knots can make the interval empty; a = 0 then takes the left neighbour
                // instead of dividing by zero.
                double a = den > 0 ? (u - sp.knots[j + k - p]) / den : 0;
                for (int c = 0; c < 4; ++c)
                    d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
            }
        double w = d[p][3];
        return Vec3{d[p][0] / w, d[p][1] / w, d[p][2] / w};
    };
    double u0 = sp.knots[size_t(sp.degree)], u1 = sp.knots[nc];
    // Sixteen steps per control point, within limits: 4 control points give 64 steps and 65
    // points, 2 give the minimum of 32 steps, and 256 or more give 4096.
    size_t samples = std::clamp<size_t>(nc * 16, 32, 4096);
    std::vector<Vec3> pts;
    pts.reserve(samples + 1);
    for (size_t i = 0; i <= samples; ++i)
        pts.push_back(eval(u0 + (u1 - u0) * double(i) / double(samples)));
    return pts;
}

// Joins neighbouring samples. A non-finite sample drops the segments on both sides of it and
// leaves a gap, rather than joining its neighbours across it.
Shape spline_shape(const Spline& sp) {
    Shape s;
    auto pts = spline_points(sp);
    if (pts.size() == 1 && is_finite(pts[0])) s.points.push_back(pts[0]);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Vec3 &a = pts[i], &b = pts[i + 1];
        if (!is_finite(a) || !is_finite(b)) continue;
        // Equal neighbours become a point, so a spline collapsed onto one place still yields a
        // shape that is not empty and no segment has zero length.
        if (a == b)
            s.points.push_back(a);
        else
            s.segments.push_back({a, b});
    }
    return s;
}

} // namespace brisk::geometry

namespace brisk::geometry {

namespace {

using Homogeneous = std::array<double, 4>; // (w x, w y, w z, w)

// Weights count only as a complete set: one that is zero, negative or not finite makes the callers
// treat the whole curve as non-rational.
bool usable_weights(const Spline& sp) {
    if (sp.weights.size() != sp.control.size()) return false;
    for (double w : sp.weights)
        if (!(w > 0) || !std::isfinite(w)) return false;
    return true;
}

std::vector<Homogeneous> homogeneous(const Spline& sp) {
    bool rational = usable_weights(sp);
    std::vector<Homogeneous> h;
    h.reserve(sp.control.size());
    for (size_t i = 0; i < sp.control.size(); ++i) {
        const Vec3& c = sp.control[i];
        double w = rational ? sp.weights[i] : 1.0;
        h.push_back({c.x * w, c.y * w, c.z * w, w});
    }
    return h;
}

// Divides the weight back out, so q[3] must not be zero. Knots are left alone, and the caller must
// keep their count at control points + degree + 1. When not rational, the weights end up empty,
// which spline_piece relies on.
void set_homogeneous(Spline& sp, const std::vector<Homogeneous>& h, bool rational) {
    sp.control.clear();
    sp.weights.clear();
    for (const auto& q : h) {
        sp.control.push_back({q[0] / q[3], q[1] / q[3], q[2] / q[3]});
        if (rational) sp.weights.push_back(q[3]);
    }
}

// Compares exactly, without tolerance: a parameter that differs from a knot by rounding counts as
// a new knot.
size_t multiplicity(const std::vector<double>& knots, double u) {
    return size_t(std::count(knots.begin(), knots.end(), u));
}

} // namespace

// Stricter than the test in spline_points, since control points must be finite too. The domain
// must also have positive length, which callers rely on when they divide by it.
std::optional<std::pair<double, double>> spline_domain(const Spline& sp) {
    size_t nc = sp.control.size();
    if (sp.degree < 1 || sp.degree > 32 || nc <= size_t(sp.degree) ||
        sp.knots.size() != nc + size_t(sp.degree) + 1 ||
        !std::is_sorted(sp.knots.begin(), sp.knots.end()))
        return std::nullopt;
    for (double k : sp.knots)
        if (!std::isfinite(k)) return std::nullopt;
    for (const Vec3& c : sp.control)
        if (!is_finite(c)) return std::nullopt;
    double u0 = sp.knots[size_t(sp.degree)], u1 = sp.knots[nc];
    if (!(u0 < u1)) return std::nullopt;
    return std::pair{u0, u1};
}

// Without a domain the result is the first control point, or the origin when there is none, with a
// zero derivative.
Vec3 spline_at(const Spline& sp, double u, Vec3* derivative) {
    auto dom = spline_domain(sp);
    if (!dom) {
        if (derivative) *derivative = {};
        return sp.control.empty() ? Vec3{} : sp.control.front();
    }
    u = std::clamp(u, dom->first, dom->second);
    size_t p = size_t(sp.degree), nc = sp.control.size();
    size_t k = p;
    while (k + 1 < nc && u >= sp.knots[k + 1])
        ++k;
    bool rational = usable_weights(sp);
    std::vector<Homogeneous> d(p + 1);
    for (size_t j = 0; j <= p; ++j) {
        const Vec3& c = sp.control[k - p + j];
        double w = rational ? sp.weights[k - p + j] : 1.0;
        d[j] = {c.x * w, c.y * w, c.z * w, w};
    }
    // After p - 1 rounds the last two points span the derivative.
    Homogeneous dh{0, 0, 0, 0};
    for (size_t r = 1; r <= p; ++r) {
        // Must be read before the final round overwrites d[p]. With degree 1, knots 0, 0, 2, 2 and
        // x running from 0 to 4, this gives 1 * (4 - 0) / 2 = 2 per unit of u.
        if (r == p) {
            double span = sp.knots[k + 1] - sp.knots[k];
            for (int c = 0; c < 4; ++c)
                dh[c] = span > 0 ? double(p) * (d[p][c] - d[p - 1][c]) / span : 0;
        }
        for (size_t j = p; j >= r; --j) {
            double den = sp.knots[j + 1 + k - r] - sp.knots[j + k - p];
            double a = den > 0 ? (u - sp.knots[j + k - p]) / den : 0;
            for (int c = 0; c < 4; ++c)
                d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
        }
    }
    double w = d[p][3];
    Vec3 point{d[p][0] / w, d[p][1] / w, d[p][2] / w};
    // Quotient rule: for C = A / w, C' = (A' - C w') / w. With equal weights w' is zero and only
    // the first term remains.
    if (derivative) *derivative = (Vec3{dh[0], dh[1], dh[2]} - point * dh[3]) / w;
    return point;
}

// Each pass adds one knot and one control point, so their counts stay in step. A spline without a
// domain comes back unchanged, while any other loses its fit points and unusable weights even when
// no knot is added.
Spline insert_knot(const Spline& sp, double u, int times) {
    if (!spline_domain(sp)) return sp;
    size_t p = size_t(sp.degree);
    bool rational = usable_weights(sp);
    Spline out = sp;
    auto h = homogeneous(sp);
    for (size_t have = multiplicity(out.knots, u); have < p && times > int(have); ++have) {
        // Span k with knots[k] <= u < knots[k + 1].
        size_t k =
            size_t(std::upper_bound(out.knots.begin(), out.knots.end(), u) - out.knots.begin());
        if (k == 0 || k >= out.knots.size()) break;
        --k;
        std::vector<Homogeneous> q;
        q.reserve(h.size() + 1);
        // Points up to k - p stay, points after k shift by one, and those between are blends.
        // Degree 1, knots 0, 0, 2, 2, u = 1: k = 1, so the first point stays, the new one is the
        // midpoint (a = 0.5) and the last one shifts.
        for (size_t i = 0; i <= h.size(); ++i) {
            // Written as i + p <= k because k - p could wrap around in unsigned arithmetic.
            if (i + p <= k) {
                q.push_back(h[i]);
            } else if (i > k) {
                q.push_back(h[i - 1]);
            } else {
                double den = out.knots[i + p] - out.knots[i];
                // Where knots[i] already equals u, a is 0 and the row just copies h[i - 1], so
                // repeated insertion needs no case of its own.
                double a = den > 0 ? (u - out.knots[i]) / den : 0;
                Homogeneous v;
                for (int c = 0; c < 4; ++c)
                    v[c] = a * h[i][c] + (1 - a) * h[i - 1][c];
                q.push_back(v);
            }
        }
        h = std::move(q);
        // Placing u right after span k keeps the knots sorted for the next pass's search.
        out.knots.insert(out.knots.begin() + long(k + 1), u);
    }
    set_homogeneous(out, h, rational);
    out.fit.clear();
    return out;
}

namespace {

// The same curve run the other way: u becomes `sum` - u.
Spline reversed(const Spline& sp, double sum) {
    // With `sum` as domain start + end, the domain maps onto itself: knots 0, 0, 1, 3, 3 with sum
    // 3 become 0, 0, 2, 3, 3. Weights must be reversed along with their control points.
    Spline r = sp;
    for (size_t i = 0; i < sp.knots.size(); ++i)
        r.knots[i] = sum - sp.knots[sp.knots.size() - 1 - i];
    std::reverse(r.control.begin(), r.control.end());
    std::reverse(r.weights.begin(), r.weights.end());
    std::reverse(r.fit.begin(), r.fit.end());
    return r;
}

} // namespace

std::optional<Spline> extend_spline(const Spline& sp, bool at_start, double to) {
    auto dom = spline_domain(sp);
    if (!dom) return std::nullopt;
    if (at_start) {
        if (!(to < dom->first)) return std::nullopt;
        // The start is extended as the end of the reversed curve. For domain [0, 3] and `to` = -1,
        // sum is 3, the reversed curve runs on to 4, and turning it back puts the start at 3 - 4 =
        // -1.
        const double sum = dom->first + dom->second;
        auto r = extend_spline(reversed(sp, sum), false, sum - to);
        if (!r) return std::nullopt;
        return reversed(*r, sum);
    }
    const double b = dom->second;
    if (!(to > b)) return std::nullopt;
    const size_t p = size_t(sp.degree);
    // Only a clamped end continues as a plain polynomial span.
    if (sp.knots.size() < p + 1) return std::nullopt;
    for (size_t i = sp.knots.size() - p - 1; i < sp.knots.size(); ++i)
        if (sp.knots[i] != b) return std::nullopt;
    // Becomes the largest knot below b, the start of the last span that is not empty. It stays
    // below b, so the division by b - a further down has a nonzero divisor.
    double a = dom->first;
    for (double k : sp.knots)
        if (k < b) a = std::max(a, k);
    // The last span as a Bezier segment, then de Casteljau past its end
    // gives the control points of the same polynomial over [a, to].
    Spline out = insert_knot(sp, a, int(p));
    auto h = homogeneous(out);
    if (h.size() < p + 1) return std::nullopt;
    const size_t first = h.size() - p - 1;
    std::vector<Homogeneous> q(h.begin() + long(first), h.end());
    // Always above 1, since `to` lies past b: with a = 1, b = 2 and `to` = 4 it is 3, so the
    // blends below extrapolate instead of interpolating.
    const double t = (to - a) / (b - a);
    std::vector<Homogeneous> left(p + 1);
    left[0] = q[0];
    for (size_t level = 1; level <= p; ++level) {
        for (size_t i = 0; i + level <= p; ++i)
            for (int c = 0; c < 4; ++c)
                q[i][c] = (1 - t) * q[i][c] + t * q[i + 1][c];
        // The first point of each level is a control point of the part from a to `to`. Degree 1
        // with values 0 and 1 and t = 3 gives 0 and then -2 * 0 + 3 * 1 = 3.
        left[level] = q[0];
    }
    // Extrapolation can push a weight to zero or below: degree 1 with weights 1 and 0.5 at t = 3
    // gives -2 + 1.5 = -0.5, and the extension is refused.
    for (size_t i = 0; i <= p; ++i) {
        // Weights run on too; one that is no longer positive has no curve.
        if (!(left[i][3] > 0)) return std::nullopt;
        h[first + i] = left[i];
    }
    // Only the end knots move from b to `to`; the ones before keep their values, so old parameters
    // still give the same points.
    for (size_t i = out.knots.size() - p - 1; i < out.knots.size(); ++i)
        out.knots[i] = to;
    set_homogeneous(out, h, usable_weights(sp));
    out.fit.clear();
    return out;
}

Spline spline_piece(const Spline& sp, double u0, double u1) {
    auto dom = spline_domain(sp);
    if (!dom) return sp;
    u0 = std::clamp(u0, dom->first, dom->second);
    u1 = std::clamp(u1, dom->first, dom->second);
    // An interval that is empty or reversed after clamping, or NaN, returns the whole spline, not
    // an empty one.
    if (!(u0 < u1)) return sp;
    size_t p = size_t(sp.degree);
    Spline s = insert_knot(insert_knot(sp, u0, sp.degree), u1, sp.degree);
    // With multiplicity p at u, the curve passes through control point
    // (last index of u's run) - p.
    size_t r0 = size_t(std::upper_bound(s.knots.begin(), s.knots.end(), u0) - s.knots.begin()) - 1;
    // The piece owns the control points from r0 - p up to s1 - 1. A cubic with knots 0 and 1 four
    // times each, cut to [0.25, 0.75], gets r0 = 6 and s1 = 7, hence control points 3 to 6 and
    // eight knots.
    size_t s1 = size_t(std::lower_bound(s.knots.begin(), s.knots.end(), u1) - s.knots.begin());
    Spline out;
    out.degree = sp.degree;
    out.knots.assign(p + 1, u0);
    for (size_t i = r0 + 1; i < s1; ++i)
        out.knots.push_back(s.knots[i]);
    out.knots.insert(out.knots.end(), p + 1, u1);
    // insert_knot leaves weights only when they are usable, so a non-empty list is enough to tell.
    bool rational = !s.weights.empty();
    for (size_t i = r0 - p; i < s1; ++i) {
        out.control.push_back(s.control[i]);
        if (rational) out.weights.push_back(s.weights[i]);
    }
    return out;
}

} // namespace brisk::geometry

namespace brisk::geometry {

namespace {

// The p + 1 basis functions not zero at u in knot span s (Cox-de Boor).
std::vector<double> basis(const std::vector<double>& U, size_t s, double u, size_t p) {
    // N[r] belongs to control point s - p + r, and u must lie in span s. With p = 1, U = 0, 0, 2,
    // 2, s = 1 and u = 0.5, the result is 0.75 and 0.25.
    std::vector<double> N(p + 1, 0.0), left(p + 1), right(p + 1);
    N[0] = 1;
    for (size_t j = 1; j <= p; ++j) {
        left[j] = u - U[s + 1 - j];
        right[j] = U[s + j] - u;
        double saved = 0;
        for (size_t r = 0; r < j; ++r) {
            double den = right[r + 1] + left[j - r];
            double t = den != 0 ? N[r] / den : 0;
            N[r] = saved + right[r + 1] * t;
            // Each function of the previous degree feeds two of the next; `saved` carries the
            // share that belongs to the following entry.
            saved = left[j - r] * t;
        }
        N[j] = saved;
    }
    return N;
}

// Unit vector of `t` scaled to `length`, or nothing when `t` has no direction.
std::optional<Vec3> scaled_direction(const Vec3* t, double length) {
    // A null, non-finite or zero tangent counts as not given, so the caller falls back to its own
    // estimate.
    if (!t || !is_finite(*t)) return std::nullopt;
    double l = std::sqrt(t->x * t->x + t->y * t->y + t->z * t->z);
    if (!(l > 0)) return std::nullopt;
    return *t * (length / l);
}

} // namespace

Spline spline_through(const std::vector<Vec3>& fit, const Vec3* start_tangent,
                      const Vec3* end_tangent) {
    // Only neighbouring repeats are dropped, as they would give zero chords to divide by; a curve
    // may still return to an earlier point.
    std::vector<Vec3> q;
    for (const Vec3& p : fit)
        if (is_finite(p) && (q.empty() || !(p == q.back()))) q.push_back(p);
    Spline out;
    out.degree = 3;
    if (q.size() < 2) return out;
    size_t n = q.size() - 1;
    // Parameters: the running chord length, so the curve moves at about unit speed.
    std::vector<double> u(n + 1, 0.0);
    // Points (0,0,0), (3,4,0), (3,10,0) get the parameters 0, 5 and 11.
    for (size_t k = 1; k <= n; ++k) {
        Vec3 d = q[k] - q[k - 1];
        u[k] = u[k - 1] + std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    if (!(u[n] > 0) || !std::isfinite(u[n])) return out;
    // End derivatives: the given directions at unit speed, else the parabola's.
    auto end_derivative = [&](bool at_start) {
        const Vec3* given = at_start ? start_tangent : end_tangent;
        if (auto d = scaled_direction(given, 1.0)) return *d;
        // Two points have no parabola, so the chord's direction is used; without given tangents
        // the result is a straight line.
        if (n == 1) return (q[1] - q[0]) / (u[1] - u[0]);
        size_t a = at_start ? 0 : n - 2;
        double h1 = u[a + 1] - u[a], h2 = u[a + 2] - u[a + 1];
        Vec3 d1 = (q[a + 1] - q[a]) / h1, d2 = (q[a + 2] - q[a + 1]) / h2;
        // Slope of the parabola at its first point; the next line gives it at the last. For values
        // 0, 1, 4 at unit spacing, d1 = 1 and d2 = 3 give 0 at the start and 4 at the end, as for
        // x squared.
        if (at_start) return (d1 * (2 * h1 + h2) - d2 * h1) / (h1 + h2);
        return (d2 * (2 * h2 + h1) - d1 * h2) / (h1 + h2);
    };
    Vec3 d0 = end_derivative(true), dn = end_derivative(false);
    // Knots: each end four times, every inner parameter once; n + 3 control
    // points, the second and the last but one set by the end derivatives.
    out.knots.assign(4, u[0]);
    for (size_t k = 1; k < n; ++k)
        out.knots.push_back(u[k]);
    out.knots.insert(out.knots.end(), 4, u[n]);
    std::vector<Vec3> P(n + 3);
    P[0] = q[0];
    // A clamped cubic leaves its end with derivative 3 (P[1] - P[0]) / (first span), solved here
    // for P[1]; the next line mirrors it for the other end.
    P[1] = q[0] + d0 * ((u[1] - u[0]) / 3);
    P[n + 1] = q[n] - dn * ((u[n] - u[n - 1]) / 3);
    P[n + 2] = q[n];
    // At inner parameter u[k] only P[k], P[k+1], P[k+2] count: a tridiagonal
    // system for P[2] .. P[n], solved by elimination without pivoting (the
    // collocation matrix of B-splines is totally positive).
    if (n >= 2) {
        size_t m = n - 1; // unknowns P[2] .. P[n]
        std::vector<double> lower(m), diag(m), upper(m);
        std::vector<Vec3> rhs(m);
        for (size_t k = 1; k <= m; ++k) {
            // Inner parameter u[k] is knot k + 3, because the first four knots are all u[0]. The
            // fourth basis value is zero there, so three coefficients are enough.
            std::vector<double> N = basis(out.knots, k + 3, u[k], 3);
            size_t i = k - 1;
            lower[i] = N[0], diag[i] = N[1], upper[i] = N[2];
            rhs[i] = q[k];
            // P[1] and P[n + 1] are already known, so their terms move to the right-hand side.
            // With a single unknown, both this line and the next apply to the same row.
            if (k == 1) rhs[i] = rhs[i] - P[1] * N[0], lower[i] = 0;
            if (k == m) rhs[i] = rhs[i] - P[n + 1] * N[2], upper[i] = 0;
        }
        for (size_t i = 1; i < m; ++i) {
            double f = lower[i] / diag[i - 1];
            diag[i] -= f * upper[i - 1];
            rhs[i] = rhs[i] - rhs[i - 1] * f;
        }
        P[m + 1] = rhs[m - 1] / diag[m - 1];
        // Back substitution from the second last row to the first; row i solves P[i + 2]. With one
        // unknown the loop does not run.
        for (size_t i = m - 1; i-- > 0;)
            P[i + 2] = (rhs[i] - P[i + 3] * upper[i]) / diag[i];
    }
    // Coordinates that overflow give a spline without control points, the same failure sign as too
    // few points.
    for (const Vec3& p : P)
        if (!is_finite(p)) return Spline{};
    out.control = std::move(P);
    out.fit = fit;
    return out;
}

Spline spline_through_closed(const std::vector<Vec3>& fit) {
    std::vector<Vec3> q;
    for (const Vec3& p : fit)
        if (is_finite(p) && (q.empty() || !(p == q.back()))) q.push_back(p);
    // A repeated closing point would make the chord back to the start zero long.
    while (q.size() > 1 && q.back() == q.front())
        q.pop_back();
    Spline out;
    out.degree = 3;
    if (q.size() < 2) return out;
    const size_t n = q.size(); // pieces: q[i] to q[(i + 1) % n]
    std::vector<double> h(n);
    for (size_t i = 0; i < n; ++i) {
        Vec3 d = q[(i + 1) % n] - q[i];
        h[i] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (!(h[i] > 0) || !std::isfinite(h[i])) return out;
    }
    // Second derivatives M[i] at the points, the same on both sides of each
    // (C2): the cyclic tridiagonal system
    //   h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (s[i] - s[i-1])
    // with s[i] the slope of chord i, solved by Sherman-Morrison around the
    // Thomas algorithm; the system is diagonally dominant.
    auto slope = [&](size_t i) { return (q[(i + 1) % n] - q[i]) / h[i]; };
    // Two points keep M at zero, which gives a straight line out and back.
    std::vector<Vec3> M(n, Vec3{0, 0, 0});
    if (n >= 3) {
        std::vector<double> a(n), b(n), c(n); // a: below, c: above the diagonal
        std::vector<Vec3> r(n);
        // Indices wrap around, so row 0 uses the closing chord. With all chords equal to 1, each
        // row reads 1, 4, 1.
        for (size_t i = 0; i < n; ++i) {
            size_t prev = (i + n - 1) % n;
            a[i] = h[prev];
            b[i] = 2 * (h[prev] + h[i]);
            c[i] = h[i];
            r[i] = (slope(i) - slope(prev)) * 6.0;
        }
        // A = T + w v^T with w = (g, 0.., c[n-1]), v = (1, 0.., a[0] / g).
        const double g = -b[0];
        std::vector<double> bb = b;
        bb[0] -= g;
        bb[n - 1] -= c[n - 1] * a[0] / g;
        // Takes copies because elimination overwrites both, and it runs twice on the same
        // diagonal. The corner entries a[0] and c[n - 1] are not used here; the correction below
        // accounts for them.
        auto solve = [&](std::vector<Vec3> rhs, std::vector<double> diag) {
            for (size_t i = 1; i < n; ++i) {
                double f = a[i] / diag[i - 1];
                diag[i] -= f * c[i - 1];
                rhs[i] = rhs[i] - rhs[i - 1] * f;
            }
            std::vector<Vec3> x(n);
            x[n - 1] = rhs[n - 1] / diag[n - 1];
            for (size_t i = n - 1; i-- > 0;)
                x[i] = (rhs[i] - x[i + 1] * c[i]) / diag[i];
            return x;
        };
        std::vector<Vec3> y = solve(r, bb);
        std::vector<Vec3> wv(n, Vec3{0, 0, 0});
        // The correction vector is scalar, so it travels in x alone to reuse the same solver.
        wv[0] = {g, 0, 0};
        wv[n - 1] = {c[n - 1], 0, 0};
        std::vector<Vec3> z = solve(wv, bb);
        double vz = z[0].x + a[0] / g * z[n - 1].x;
        Vec3 vy = y[0] + y[n - 1] * (a[0] / g);
        // Sherman-Morrison: M = y - z (v.y) / (1 + v.z), where vy and vz are those two dot
        // products.
        Vec3 k = vy / (1 + vz);
        for (size_t i = 0; i < n; ++i)
            M[i] = y[i] - k * z[i].x;
    }
    // Each piece as a Bezier span: knots of multiplicity three inside, so
    // the B-spline traces the pieces exactly; they meet C2 by construction.
    double u = 0;
    out.knots.assign(4, 0.0);
    out.control.push_back(q[0]);
    for (size_t i = 0; i < n; ++i) {
        const Vec3 &p0 = q[i], &p1 = q[(i + 1) % n];
        const Vec3 &m0 = M[i], &m1 = M[(i + 1) % n];
        // End slopes of the cubic whose second derivatives are m0 and m1; a third of the chord
        // along each gives the inner Bezier points.
        Vec3 d0 = slope(i) - (m0 * 2.0 + m1) * (h[i] / 6);
        Vec3 d1 = slope(i) + (m0 + m1 * 2.0) * (h[i] / 6);
        out.control.push_back(p0 + d0 * (h[i] / 3));
        out.control.push_back(p1 - d1 * (h[i] / 3));
        out.control.push_back(p1);
        u += h[i];
        // The last knot comes four times to clamp the end. n pieces give 3n + 1 control points and
        // 3n + 5 knots, so 4 points make 13 and 17. The last control point is q[0] itself, which
        // closes the curve exactly.
        out.knots.insert(out.knots.end(), i + 1 < n ? 3 : 4, u);
    }
    for (const Vec3& p : out.control)
        if (!is_finite(p)) return Spline{};
    out.fit = fit;
    return out;
}

} // namespace brisk::geometry
