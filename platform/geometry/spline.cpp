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
