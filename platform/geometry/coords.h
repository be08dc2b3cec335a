// Coordinate systems: the world (WCS), a user coordinate system (UCS) and
// the object coordinate system an entity's extrusion direction (group 210)
// defines by the DXF reference's arbitrary-axis algorithm.
#pragma once

#include "matrix.h"

namespace brisk::geometry {

// Axes of the OCS of `extrusion` (need not be unit length; a zero vector
// counts as +Z).
struct Axes {
    Vec3 x, y, z;
};
Axes arbitrary_axis(const Vec3& extrusion);

Vec3 ocs_to_world(const Vec3& extrusion, const Vec3& p);
Vec3 world_to_ocs(const Vec3& extrusion, const Vec3& p);
Matrix ocs_matrix(const Vec3& extrusion); // OCS -> WCS

// A user coordinate system: origin and x/y directions in world
// coordinates. The directions need not be unit length nor exactly
// perpendicular; they are made orthonormal (y is adjusted to x).
struct Ucs {
    Vec3 origin{0, 0, 0};
    Vec3 xdir{1, 0, 0};
    Vec3 ydir{0, 1, 0};

    static Ucs world() { return {}; }
    // Orthonormal axes (x, y, z); degenerate directions fall back to the world's.
    Axes axes() const;
    Vec3 to_world(const Vec3& p) const;
    Vec3 from_world(const Vec3& p) const;
    Vec3 dir_to_world(const Vec3& v) const;
    Vec3 dir_from_world(const Vec3& v) const;
    Matrix to_world_matrix() const;
    Matrix from_world_matrix() const;
    bool is_world(double tol = kEpsilon) const;
};

} // namespace brisk::geometry
