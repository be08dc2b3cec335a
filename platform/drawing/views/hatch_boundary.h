// The boundary paths of a HATCH read from its group list. Paths are read
// by their counts (91 paths, 93 edges per path), in OCS. Numbers that are
// not finite take their DXF defaults.
#pragma once

#include "drawing/group.h"
#include "geometry/curve.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace brisk::views {

using drawing::GroupList;
using drawing::Vec3;

// Arc and ellipse edges keep their angles as stored (a clockwise edge has
// them mirrored in x): the renderer walks them in their own direction.
// Angles in radians: a clockwise edge keeps them mirrored in x.
struct ArcEdge {
    Vec3 centre;
    double radius = 0; // never negative
    double start_angle = 0, end_angle = 0;
    bool ccw = true;
};

struct EllipseEdge {
    Vec3 centre;
    Vec3 major;                            // end of the major axis from the centre, z = 0
    double ratio = 1;                      // minor to major
    double start_angle = 0, end_angle = 0; // angles, not parameters
    bool ccw = true;
};

struct HatchEdge {
    int64_t type = 0; // group 72: 1 line, 2 arc, 3 ellipse, 4 spline
    std::variant<std::monostate, geometry::Line, ArcEdge, EllipseEdge, geometry::Spline> curve;
    size_t first = 0, last = 0; // its groups after the 72, [first, last)
};

struct HatchPath {
    int64_t flags = 0; // group 92
    bool is_polyline() const { return flags & 2; }
    // A polyline path: points as stored, closed from its group 73 (the
    // boundary closes anyway), elevation 0 and normal +Z.
    geometry::Polyline polyline;
    std::vector<HatchEdge> edges; // an edge path
};

struct HatchBoundary {
    std::vector<HatchPath> paths;
    size_t end = 0; // index of the first group after the boundary paths
};

HatchBoundary read_hatch_boundary(const GroupList& g);

// Whether the 97 at `i`, inside a spline edge, counts that edge's fit points
// rather than the path's source objects (both use code 97).
bool is_spline_fit_count(const GroupList& g, size_t i);

} // namespace brisk::views
