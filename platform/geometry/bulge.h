// Arc segments of polylines given by a bulge: the tangent of a quarter of
// the included angle, positive when the arc turns counter-clockwise from
// the start vertex to the end vertex.
#pragma once

#include "vec.h"

#include <optional>

namespace brisk::geometry {

struct BulgeArc {
    Vec3 centre; // z is the start vertex's
    double radius = 0;
    double start_angle = 0; // radians, of the start vertex as seen from the centre
    double end_angle = 0;   // of the end vertex
    bool ccw = true;        // direction from start vertex to end vertex
    // The counter-clockwise sweep from the smaller-parameter end: arcs are
    // drawn counter-clockwise from `ccw ? start_angle : end_angle`.
    double sweep() const;
};

// Null when the segment is straight (bulge about zero) or the two vertices
// coincide: such segments are lines (or nothing).
std::optional<BulgeArc> bulge_arc(const Vec3& from, const Vec3& to, double bulge);
// The bulge of the arc from `from` to `to` around `centre` turning ccw or not.
double bulge_from_arc(const Vec3& from, const Vec3& to, const Vec3& centre, bool ccw);
// The point halfway along the segment (arc or line).
Vec3 bulge_midpoint(const Vec3& from, const Vec3& to, double bulge);

} // namespace brisk::geometry
