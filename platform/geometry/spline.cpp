#include "spline.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brisk::geometry {

std::vector<Vec3> spline_points(const Spline& sp) {
    std::vector<double> weights = sp.weights;
    size_t nc = sp.control.size();
    bool valid = sp.degree >= 1 && sp.degree <= 32 && nc > size_t(sp.degree) &&
                 sp.knots.size() == nc + size_t(sp.degree) + 1 &&
                 std::is_sorted(sp.knots.begin(), sp.knots.end()) &&
                 sp.knots[size_t(sp.degree)] < sp.knots[nc];
    for (double k : sp.knots)
        valid = valid && std::isfinite(k);
    if (!valid) return !sp.fit.empty() ? sp.fit : sp.control;
    if (weights.size() != nc) weights.assign(nc, 1.0);
    for (double w : weights)
        if (!(w > 0) || !std::isfinite(w)) weights.assign(nc, 1.0);

    auto eval = [&](double u) {
        size_t p = size_t(sp.degree);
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
        for (size_t r = 1; r <= p; ++r)
            for (size_t j = p; j >= r; --j) {
                double den = sp.knots[j + 1 + k - r] - sp.knots[j + k - p];
                double a = den > 0 ? (u - sp.knots[j + k - p]) / den : 0;
                for (int c = 0; c < 4; ++c)
                    d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
            }
        double w = d[p][3];
        return Vec3{d[p][0] / w, d[p][1] / w, d[p][2] / w};
    };
    double u0 = sp.knots[size_t(sp.degree)], u1 = sp.knots[nc];
    size_t samples = std::clamp<size_t>(nc * 16, 32, 4096);
    std::vector<Vec3> pts;
    pts.reserve(samples + 1);
    for (size_t i = 0; i <= samples; ++i)
        pts.push_back(eval(u0 + (u1 - u0) * double(i) / double(samples)));
    return pts;
}

Shape spline_shape(const Spline& sp) {
    Shape s;
    auto pts = spline_points(sp);
    if (pts.size() == 1 && is_finite(pts[0])) s.points.push_back(pts[0]);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Vec3 &a = pts[i], &b = pts[i + 1];
        if (!is_finite(a) || !is_finite(b)) continue;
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

void set_homogeneous(Spline& sp, const std::vector<Homogeneous>& h, bool rational) {
    sp.control.clear();
    sp.weights.clear();
    for (const auto& q : h) {
        sp.control.push_back({q[0] / q[3], q[1] / q[3], q[2] / q[3]});
        if (rational) sp.weights.push_back(q[3]);
    }
}

size_t multiplicity(const std::vector<double>& knots, double u) {
    return size_t(std::count(knots.begin(), knots.end(), u));
}

} // namespace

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
    if (derivative) *derivative = (Vec3{dh[0], dh[1], dh[2]} - point * dh[3]) / w;
    return point;
}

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
        for (size_t i = 0; i <= h.size(); ++i) {
            if (i + p <= k) {
                q.push_back(h[i]);
            } else if (i > k) {
                q.push_back(h[i - 1]);
            } else {
                double den = out.knots[i + p] - out.knots[i];
                double a = den > 0 ? (u - out.knots[i]) / den : 0;
                Homogeneous v;
                for (int c = 0; c < 4; ++c)
                    v[c] = a * h[i][c] + (1 - a) * h[i - 1][c];
                q.push_back(v);
            }
        }
        h = std::move(q);
        out.knots.insert(out.knots.begin() + long(k + 1), u);
    }
    set_homogeneous(out, h, rational);
    out.fit.clear();
    return out;
}

Spline spline_piece(const Spline& sp, double u0, double u1) {
    auto dom = spline_domain(sp);
    if (!dom) return sp;
    u0 = std::clamp(u0, dom->first, dom->second);
    u1 = std::clamp(u1, dom->first, dom->second);
    if (!(u0 < u1)) return sp;
    size_t p = size_t(sp.degree);
    Spline s = insert_knot(insert_knot(sp, u0, sp.degree), u1, sp.degree);
    // With multiplicity p at u, the curve passes through control point
    // (last index of u's run) - p.
    size_t r0 = size_t(std::upper_bound(s.knots.begin(), s.knots.end(), u0) - s.knots.begin()) - 1;
    size_t s1 = size_t(std::lower_bound(s.knots.begin(), s.knots.end(), u1) - s.knots.begin());
    Spline out;
    out.degree = sp.degree;
    out.knots.assign(p + 1, u0);
    for (size_t i = r0 + 1; i < s1; ++i)
        out.knots.push_back(s.knots[i]);
    out.knots.insert(out.knots.end(), p + 1, u1);
    bool rational = !s.weights.empty();
    for (size_t i = r0 - p; i < s1; ++i) {
        out.control.push_back(s.control[i]);
        if (rational) out.weights.push_back(s.weights[i]);
    }
    return out;
}

} // namespace brisk::geometry
