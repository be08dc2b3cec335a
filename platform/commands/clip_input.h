// What XCLIP and IMAGECLIP share: the boundary a user gives point by point,
// and the outline of a polyline picked as a boundary.
#pragma once

#include "prompts.h"

#include <vector>

namespace brisk::commands {

// A rectangle by two corners, along the UCS axes: four world points, or
// none when Enter was pressed.
Task<std::vector<drawing::Vec3>> ask_clip_rectangle(CommandContext& ctx);

// A polygon, Enter closing it: its world points, or none when fewer than
// three were given.
Task<std::vector<drawing::Vec3>> ask_clip_polygon(CommandContext& ctx);

// Whether `id` is a polyline a clip boundary can be taken from (LWPOLYLINE
// or a 2D POLYLINE).
bool is_boundary_polyline(const drawing::Drawing& d, drawing::ObjectId id);

// The polyline's outline in world, closed whether the polyline is or not;
// arcs become chords.
std::vector<drawing::Vec3> polyline_outline(const drawing::Drawing& d, drawing::ObjectId id);

} // namespace brisk::commands
