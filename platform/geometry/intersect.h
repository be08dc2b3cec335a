// Intersections of the typed curves in plan view (world XY), as TRIM and
// EXTEND see them: planar curves are taken to world coordinates and
// projected, so a circle in a tilted plane meets others as an ellipse.
#pragma once

#include "curve_ops.h"

#include <vector>

namespace brisk::geometry {

struct Intersection {
    double t_a = 0, t_b = 0; // each curve's own parameter (see curve_ops.h)
    Vec3 point;              // point_at(a, t_a): in world, at a's height
};

// Precision wanted of intersections in a drawing of the given extent:
// 1e-10 of its size or of its largest coordinate, whichever is larger (the
// coordinates limit what doubles can tell apart).
double intersection_tolerance(const Box& extent);

// Every point where a meets b. With extend_a (extend_b) the point may lie on
// a's extension: a line's or a construction line's whole line, a ray forward
// only, an arc's whole circle (t in [0, 2pi)), an elliptic arc's whole
// ellipse (t in [t0, t0 + 2pi)), an open polyline's first segment before
// its start (t < 0) and last after its end (t > segment count); a spline is
// never extended. Results are sorted by t_a.
//
// Line, circle and ellipse parts are solved in closed form (an ellipse pair
// through a quartic whose real roots are isolated between the roots of its
// derivatives); splines by subdivision and Newton refinement to `tolerance`.
// A tangency gives one point, and so do contacts too close together to be
// told apart at `tolerance`. Where the curves overlap (collinear lines, the
// same circle, a spline along another curve) the overlap gives no points.
std::vector<Intersection> intersect(const Curve& a, const Curve& b, bool extend_a = false,
                                    bool extend_b = false, double tolerance = 1e-10);

} // namespace brisk::geometry
