// OFFSET: curves at a constant distance from a curve, on one side of it.
//
// Lines, rays and construction lines shift; arcs and circles stay arcs and
// circles of another radius; polylines go through the pipeline that keeps
// their arcs as arcs: raw offset segments, joined at the corners, split at
// their self-intersections, with the pieces closer than the distance to
// the source pruned. Elliptic arcs and splines give a spline that follows
// the true offset within kOffsetSplineTolerance.
//
// Planar curves (arcs, polylines, elliptic arcs) are offset in their own
// plane; lines, rays, construction lines and splines in plan view (world
// XY, heights kept). Side and through points are world points as picked in
// plan view: a planar curve takes them along world z onto its plane.
#pragma once

#include "curve.h"

#include <vector>

namespace brisk::geometry {

// How far a spline offset may stray from the true offset curve.
constexpr double kOffsetSplineTolerance = 1e-6;

// How the gaps an outward corner opens are closed (OFFSETGAPTYPE): the
// segments extended until they meet, an arc round the corner, or a chamfer
// at the distance from the corner.
enum class GapType { Extend = 0, Fillet = 1, Chamfer = 2 };

// Where a point lies beside a curve: its distance from the curve in the
// curve's plane, and +1 on the left of the curve's direction (about its
// normal), -1 on the right, 0 on the curve itself (within `tolerance`).
struct SideOf {
    double distance = 0;
    int side = 0;
};
SideOf side_of(const Curve& c, const Vec3& p, double tolerance = 1e-10);

// The offset of `c` by `distance` > 0 to the side of the point `side`: one
// curve, or several where a polyline's offset falls apart, or none when
// the offset cannot exist (a circle inward past its centre, a point on the
// curve itself, a polyline whose offset vanishes).
std::vector<Curve> offset_toward(const Curve& c, double distance, const Vec3& side,
                                 GapType gap = GapType::Extend);
// The offset that passes through `through`.
std::vector<Curve> offset_through(const Curve& c, const Vec3& through,
                                  GapType gap = GapType::Extend);
// By a signed distance: positive to the left of the curve's direction.
std::vector<Curve> offset_signed(const Curve& c, double distance, GapType gap = GapType::Extend);

// The polyline pipeline on its own, in the polyline's OCS.
std::vector<Polyline> offset_polyline(const Polyline& p, double distance, GapType gap);

// Distance in the polyline's plane from the OCS point `p` (z ignored) to
// the polyline: the oracle the pipeline prunes by.
double distance_to_polyline(const Polyline& p, const Vec3& ocs_point);

} // namespace brisk::geometry
