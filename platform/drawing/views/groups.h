// Small edits of group lists shared by the writers.
#pragma once

#include "drawing/group.h"

namespace brisk::views {

// Sets the first group with `value`'s code, or appends it (normalizing the
// entity puts it in place). A point keeps the dimension it was stored with.
void set_group(drawing::GroupList& g, drawing::Group value);

// Sets a point group's value, keeping its stored dimension.
void set_point(drawing::Group& g, const drawing::Vec3& p);

} // namespace brisk::views
