// A 2D or 3D POLYLINE read from its header and VERTEX records, by the same
// rules as the LWPOLYLINE reader: non-finite numbers take their defaults and
// the normal is of unit length. Meshes (flags 16 and 64) are not read here.
#pragma once

#include "drawing/group.h"
#include "geometry/curve.h"

#include <cstdint>
#include <vector>

namespace brisk::views {

using drawing::GroupList;
using drawing::Vec3;

struct PolylineEntity {
    // Vertices on the curve (spline frame control points, flag 16, left
    // out): OCS with z the elevation, or world for a 3D polyline, which has
    // no widths or arcs. Widths default to the header's.
    geometry::Polyline curve;
    int64_t flags = 0;      // group 70
    bool is_3d = false;     // flag 8
    double start_width = 0; // header group 40
    double end_width = 0;   // header group 41
};

PolylineEntity read_polyline(const GroupList& header, const std::vector<const GroupList*>& subs);

} // namespace brisk::views
