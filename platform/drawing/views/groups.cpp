/*
 * Replaces or appends single groups while keeping a stored point's dimension.
 */
#include "groups.h"

namespace brisk::views {

using drawing::Group;

void set_group(drawing::GroupList& g, Group value) {
    if (Group* found = drawing::find(g, value.code)) {
        // The whole group is replaced, so the old dimension is carried over first.
        if (found->is_point() && value.is_point()) value.dims = found->dims;
        *found = std::move(value);
    } else {
        g.push_back(std::move(value));
    }
}

void set_point(Group& g, const drawing::Vec3& p) {
    uint8_t dims = g.dims;
    g.value = p;
    g.dims = dims;
}

} // namespace brisk::views
