// The extrusion direction (group 210) that every planar entity carries.
#pragma once

#include "drawing/group.h"

namespace brisk::views {

// Group 210 as a unit vector; world Z when missing, zero or not finite.
drawing::Vec3 extrusion_of(const drawing::GroupList& g);
// A stored extrusion made a unit vector by the same rule.
drawing::Vec3 unit_extrusion(const drawing::Vec3& stored);

// Sets group 210 to `n`; a default normal is written only over one already there.
void write_extrusion(drawing::GroupList& g, const drawing::Vec3& n);

} // namespace brisk::views
