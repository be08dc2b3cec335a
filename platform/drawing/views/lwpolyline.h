// LWPOLYLINE group lists read as one polyline and written back. Every
// reader applies the same rules: non-finite numbers take their DXF
// defaults and the normal is of unit length.
#pragma once

#include "drawing/group.h"
#include "geometry/curve.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisk::views {

using drawing::GroupList;
using drawing::Vec3;

struct LwPolyline {
    // Vertices in OCS at the elevation, widths defaulting to the constant
    // width (group 43); closed from flag 1 of group 70.
    geometry::Polyline curve;
    std::vector<int64_t> ids;    // group 91 of each vertex, 0 when absent
    std::vector<size_t> indices; // position of each vertex's group 10
    int64_t flags = 0;           // group 70
    double constant_width = 0;   // group 43
};

LwPolyline read_lwpolyline(const GroupList& g);

// Writes the vertices (in the order they were read), widths, bulges,
// elevation, normal and closed flag of `p` into `g`, keeping every other
// group where it is. Elevation and normal are added only when they differ
// from their defaults.
void write_lwpolyline(GroupList& g, const LwPolyline& p);

} // namespace brisk::views
