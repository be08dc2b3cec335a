// Curve entities read as one typed curve and written back: what TRIM, EXTEND
// and OFFSET work on. LINE, RAY, XLINE, ELLIPSE and SPLINE are in world
// coordinates; ARC, CIRCLE and the polylines in their OCS, with their normal.
// Readers follow the rules of the other views: non-finite numbers take their
// DXF defaults and normals are of unit length.
#pragma once

#include "drawing/group.h"
#include "geometry/curve.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::views {

// The curve of LINE, RAY, XLINE, ARC, CIRCLE, ELLIPSE, SPLINE, LWPOLYLINE or a
// 2D or 3D POLYLINE (with its VERTEX records in `subs`); nothing for other
// types and for polyface and polygon meshes.
std::optional<geometry::Curve> read_curve(const drawing::GroupList& main,
                                          const std::vector<const drawing::GroupList*>& subs = {});

// An entity as stored with its sub-entities (VERTEX records and SEQEND).
struct CurveEntity {
    drawing::GroupList main;
    std::vector<drawing::GroupList> subs;
};

// Writes `c` over the geometry of `e`, keeping its handle, owner, properties
// and every group that is not geometry. The type follows the curve where it
// must: a partial arc of a CIRCLE makes an ARC, a full one an ARC a CIRCLE,
// a Line from a RAY or XLINE a LINE; a Polyline stays the kind of polyline it
// was (a LWPOLYLINE unless `e` is a POLYLINE). Groups of the old type that
// the new one lacks are dropped. False, with `error`, when `c` cannot be
// written (a polyline of fewer than two vertices, a degenerate ellipse).
bool write_curve(CurveEntity& e, const geometry::Curve& c, std::string& error);

} // namespace brisk::views
