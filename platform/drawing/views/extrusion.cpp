/*
 * Reads and writes an entity's extrusion direction, with +Z as the fallback.
 */
#include "extrusion.h"

#include "groups.h"

#include "geometry/vec.h"

namespace brisk::views {

using drawing::Group;
using drawing::Vec3;

Vec3 extrusion_of(const drawing::GroupList& g) {
    return unit_extrusion(drawing::point_or(g, 210, {0, 0, 1}));
}

Vec3 unit_extrusion(const Vec3& n) {
    return geometry::is_finite(n) ? geometry::normalized(n) : Vec3{0, 0, 1};
}

void write_extrusion(drawing::GroupList& g, const Vec3& n) {
    // A 210 already present is overwritten even by the default normal; otherwise the old direction
    // would remain.
    if (drawing::find(g, 210) || !geometry::is_default_extrusion(n)) set_group(g, Group(210, n));
}

} // namespace brisk::views
