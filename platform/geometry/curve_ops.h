// Parameters of the typed curves, and the operations TRIM, EXTEND and
// OFFSET build on: evaluation, the nearest point, pieces and extension.
//
// Every curve has one parameter t:
//   Line        t in [0, 1]: start + t * (end - start)
//   Ray         t >= 0: origin + t * direction (t is a length)
//   XLine       t in R: origin + t * direction
//   Arc         the angle travelled from the start along the sweep, in
//               [0, |sweep|]; a full circle's [0, 2pi)
//   EllipseArc  its own t in [t0, t1]
//   Spline      its knot parameter, in [knots[degree], knots[control count]]
//   Polyline    in [0, segment count]: the integer part is the segment's first
//               vertex; the fraction runs linearly along a straight segment
//               and by the angle along an arc segment. A closed polyline's
//               last segment runs from the last vertex back to the first.
//
// Points and tangents are in world coordinates (planar curves are taken from
// their OCS). Outside the domain, point_at follows the curve's extension:
// a line beyond its ends, an arc round its circle, an elliptic arc round its
// ellipse, an open polyline's first and last segments; a spline stays at its
// ends.
#pragma once

#include "curve.h"

#include <optional>

namespace brisk::geometry {

struct Interval {
    double lo = 0, hi = 0;
};

// Empty (lo == hi == 0) for a spline whose knots do not fit its control points.
Interval domain(const Curve& c);
// A full circle or ellipse, a closed polyline, a spline ending where it starts.
bool is_closed(const Curve& c);

Vec3 point_at(const Curve& c, double t);
// Unit tangent in the direction of increasing t; zero where there is none.
Vec3 tangent_at(const Curve& c, double t);

// The parameter of the point of the curve (within its domain) nearest to
// `p` in plan view (world XY), as where the user picked it.
double closest_parameter(const Curve& c, const Vec3& p);

// Length in space; infinite for rays and construction lines.
double length(const Curve& c);

// The part of the curve from t0 to t1, of the same type, in the curve's own
// direction. On a closed curve t1 < t0 runs on past the seam (a full circle's
// piece is an arc, a full ellipse's an elliptic arc, a closed polyline's an
// open one); on an open curve the two are put in order. Rays and
// construction lines give a Line, or a Ray when t1 is infinite. Polyline
// pieces keep widths interpolated along the cut segments and bulges of the
// arc parts; spline pieces come by exact knot insertion.
Curve piece(const Curve& c, double t0, double t1);

// The curve with its start (or end) moved along its extension to the point
// at parameter t, e.g. a parameter intersect() found with extension on. An
// arc (elliptic arc) accepts any angle of its circle (ellipse); an open
// polyline's first (last) segment grows as a line or along its arc. Null
// for what has no such end: the origin side of a ray, construction lines,
// closed curves, splines, and an extension that would close or undo the curve.
std::optional<Curve> extend(const Curve& c, bool at_start, double t);

} // namespace brisk::geometry
