// Typed curves, as the bridge readers hand them out and the geometry
// operations take them. Planar curves carry their plane's normal; their
// points are in that plane's OCS.
#pragma once

#include "shape.h"

#include <variant>
#include <vector>

namespace brisk::geometry {

struct Line {
    Vec3 start, end;
};

// Half-infinite and infinite construction lines; `direction` is of unit length.
struct Ray {
    Vec3 origin, direction{1, 0, 0};
};
struct XLine {
    Vec3 origin, direction{1, 0, 0};
};

// Counter-clockwise about the normal when the sweep is positive.
struct Arc {
    Vec3 centre;
    double radius = 0;
    double start_angle = 0; // radians
    double sweep = kTwoPi;  // signed, radians
    Vec3 normal{0, 0, 1};
};

struct Spline {
    int degree = 3;
    std::vector<double> knots, weights;
    std::vector<Vec3> control, fit;
};

struct PolylineVertex {
    Vec3 point;
    double bulge = 0; // tan(included angle / 4), positive counter-clockwise
    double start_width = 0, end_width = 0;
};

struct Polyline {
    std::vector<PolylineVertex> vertices;
    bool closed = false;
    double elevation = 0; // z of every vertex in the OCS
    Vec3 normal{0, 0, 1}; // unit length
};

using Curve = std::variant<Line, Ray, XLine, Arc, EllipseArc, Spline, Polyline>;

} // namespace brisk::geometry
