/*
 * Builds orthonormal axes from an extrusion direction or a UCS and uses them to carry points,
 * directions and matrices to and from world coordinates. Going to world sums the axes scaled by
 * the coordinates; coming back takes dot products, which invert that only because the axes are
 * orthonormal. Points add or remove the UCS origin around the direction methods.
 */
#include "coords.h"

namespace brisk::geometry {

Axes arbitrary_axis(const Vec3& extrusion) {
    Vec3 n = normalized(extrusion);
    // The DXF reference's threshold: near the world Z axis, derive x from world Y.
    constexpr double kLimit = 1.0 / 64;
    // Crossing with an axis nearly parallel to n would be ill-conditioned, hence the switch. For n
    // = (0, 0, -1) this gives x = (-1, 0, 0) and y = (0, 1, 0), a mirrored x.
    Vec3 ax = (std::abs(n.x) < kLimit && std::abs(n.y) < kLimit) ? cross({0, 1, 0}, n)
                                                                 : cross({0, 0, 1}, n);
    ax = normalized(ax, {1, 0, 0});
    Vec3 ay = normalized(cross(n, ax), {0, 1, 0});
    return {ax, ay, n};
}

Vec3 ocs_to_world(const Vec3& extrusion, const Vec3& p) {
    if (is_default_extrusion(extrusion)) return p;
    Axes a = arbitrary_axis(extrusion);
    return a.x * p.x + a.y * p.y + a.z * p.z;
}

Vec3 world_to_ocs(const Vec3& extrusion, const Vec3& p) {
    if (is_default_extrusion(extrusion)) return p;
    Axes a = arbitrary_axis(extrusion);
    return {dot(p, a.x), dot(p, a.y), dot(p, a.z)};
}

Matrix ocs_matrix(const Vec3& extrusion) {
    if (is_default_extrusion(extrusion)) return {};
    Axes a = arbitrary_axis(extrusion);
    return Matrix::from_axes(a.x, a.y, a.z, {0, 0, 0});
}

Axes Ucs::axes() const {
    Vec3 x = normalized(xdir, {1, 0, 0});
    Vec3 z = cross(x, ydir);
    if (!(length(z) > kEpsilon)) {
        // y missing or parallel to x: take any perpendicular, preferring world Y.
        z = cross(x, {0, 1, 0});
        if (!(length(z) > kEpsilon)) z = cross(x, {0, 0, 1});
    }
    z = normalized(z);
    Vec3 y = cross(z, x);
    return {x, y, z};
}

Vec3 Ucs::to_world(const Vec3& p) const {
    return origin + dir_to_world(p);
}
Vec3 Ucs::from_world(const Vec3& p) const {
    return dir_from_world(p - origin);
}

Vec3 Ucs::dir_to_world(const Vec3& v) const {
    Axes a = axes();
    return a.x * v.x + a.y * v.y + a.z * v.z;
}

Vec3 Ucs::dir_from_world(const Vec3& v) const {
    Axes a = axes();
    return {dot(v, a.x), dot(v, a.y), dot(v, a.z)};
}

Matrix Ucs::to_world_matrix() const {
    Axes a = axes();
    return Matrix::from_axes(a.x, a.y, a.z, origin);
}

Matrix Ucs::from_world_matrix() const {
    Axes a = axes();
    Matrix r;
    // The axes go in as rows, the transpose being the inverse. With world axes and origin (5, 0,
    // 0) the first row is 1, 0, 0, -5.
    r.m[0] = {a.x.x, a.x.y, a.x.z, -dot(a.x, origin)};
    r.m[1] = {a.y.x, a.y.y, a.y.z, -dot(a.y, origin)};
    r.m[2] = {a.z.x, a.z.y, a.z.z, -dot(a.z, origin)};
    return r;
}

bool Ucs::is_world(double tol) const {
    Axes a = axes();
    return length(origin) <= tol && distance(a.x, {1, 0, 0}) <= tol &&
           distance(a.y, {0, 1, 0}) <= tol;
}

} // namespace brisk::geometry
