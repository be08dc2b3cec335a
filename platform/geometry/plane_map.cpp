/*
 * Reduces a 3D transform to its effect within one entity's plane, with the ellipse and degree
 * arithmetic that goes along. plane_map builds the record that rotate_2d and rigid read, so check
 * its valid flag first. The other two functions stand alone.
 */
#include "plane_map.h"

#include "coords.h"
#include "tolerance.h"

#include <algorithm>
#include <cmath>

namespace brisk::geometry {

bool PlaneMap::rigid() const {
    return conformal && std::abs(scale - 1) < kRelativeTolerance;
}

PlaneMap plane_map(const Matrix& m, const Vec3& normal) {
    PlaneMap p;
    Axes a = arbitrary_axis(normal);
    Vec3 lx = m.apply_dir(a.x), ly = m.apply_dir(a.y);
    // Taking the normal from the mapped axes keeps the in-plane part of t from mirroring, so the
    // conformal test below needs only the rotation pattern a00 = a11, a01 = -a10.
    Vec3 n = cross(lx, ly);
    double area = length(n);
    if (!(area > kTiny) || !std::isfinite(area)) return p;
    p.normal = n / area;
    auto back = ocs_matrix(p.normal).inverse();
    if (!back) return p;
    p.t = *back * m * ocs_matrix(normal);
    double a00 = p.t.m[0][0], a01 = p.t.m[0][1], a10 = p.t.m[1][0], a11 = p.t.m[1][1];
    p.scale = std::hypot(a00, a10);
    p.rotation = std::atan2(a10, a00);
    double tol = kRelativeTolerance * std::max(p.scale, kTiny);
    p.conformal = std::abs(a00 - a11) <= tol && std::abs(a01 + a10) <= tol;
    double zs = std::abs(p.t.m[2][2]);
    p.keeps_normal = std::abs(p.t.m[0][2]) <= kRelativeTolerance * zs &&
                     std::abs(p.t.m[1][2]) <= kRelativeTolerance * zs;
    p.normal_scale = p.t.m[2][2];
    p.valid = true;
    return p;
}

Vec3 rotate_2d(const PlaneMap& p, const Vec3& v) {
    Vec3 r = p.t.apply_dir({v.x, v.y, 0});
    return {r.x, r.y, v.z};
}

EllipseAxes principal_axes(const Vec3& u, const Vec3& v) {
    double uv = dot(u, v), uu = dot(u, u), vv = dot(v, v);
    EllipseAxes e{u, v, 0};
    if (std::abs(uv) <= kRelativeTolerance * std::max(uu, vv) && uu >= vv) return e;
    // With perpendicular u of length 1 and v of length 2, atan2(0, -3) is pi, so t0 is a quarter
    // turn, major is v and minor is -u.
    double t0 = 0.5 * std::atan2(2 * uv, uu - vv);
    Vec3 a = u * std::cos(t0) + v * std::sin(t0);
    Vec3 b = u * -std::sin(t0) + v * std::cos(t0);
    if (dot(a, a) < dot(b, b)) {
        t0 += kPi / 2;
        Vec3 na = b, nb = -a;
        a = na;
        b = nb;
    }
    return {a, b, t0};
}

double degrees_in_circle(double d) {
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360;
    // A tiny negative plus 360 can round to 360 itself, which becomes 0 here.
    if (std::abs(d) < kEpsilon || std::abs(d - 360) < kEpsilon) d = 0;
    return d;
}

} // namespace brisk::geometry
