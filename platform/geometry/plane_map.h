// How a world transform acts on planar things: an entity's OCS plane, an
// ellipse given by conjugate half-diameters, angles kept in degrees.
#pragma once

#include "matrix.h"

namespace brisk::geometry {

// How `m` acts on a planar entity whose OCS is given by `normal`: the new
// normal keeps the entity's own turning sense (a mirror flips it), and `t`
// maps old OCS coordinates to new ones.
struct PlaneMap {
    bool valid = false;
    Vec3 normal;
    Matrix t;
    double scale = 1;    // in-plane scale when conformal
    double rotation = 0; // in-plane rotation (radians) when conformal
    bool conformal = false;
    bool keeps_normal = false; // the old normal maps onto the new one
    double normal_scale = 1;   // thickness factor when it does
    bool rigid() const;
};

PlaneMap plane_map(const Matrix& m, const Vec3& normal);

// An in-plane vector (x, y) mapped by `p`; z is kept.
Vec3 rotate_2d(const PlaneMap& p, const Vec3& v);

// An ellipse given by conjugate half-diameters u, v (v a quarter turn on
// from u): its principal axes, and the parameter shift between the two.
struct EllipseAxes {
    Vec3 major, minor;
    double shift = 0;
};

EllipseAxes principal_axes(const Vec3& u, const Vec3& v);

// `d` degrees brought into [0, 360), a full turn counting as 0.
double degrees_in_circle(double d);

} // namespace brisk::geometry
