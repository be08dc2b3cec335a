// The current user coordinate system: every point a user types is in it.
#pragma once

#include "session.h"

namespace brisk::commands {

struct UcsFrame {
    drawing::Vec3 origin{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

UcsFrame current_ucs(const Session& s);
drawing::Vec3 ucs_to_world(const Session& s, const drawing::Vec3& p);
drawing::Vec3 world_to_ucs(const Session& s, const drawing::Vec3& p);
// Directions (displacements) rather than points.
drawing::Vec3 ucs_dir_to_world(const Session& s, const drawing::Vec3& v);
drawing::Vec3 world_dir_to_ucs(const Session& s, const drawing::Vec3& v);
// Where the matrix `m`, given in UCS terms as a drag callback gives it,
// puts the world point `world`.
drawing::Vec3 apply_ucs_matrix(const Session& s, const double m[4][4], const drawing::Vec3& world);

// The frames sds_trans knows: 0 world, 1 current UCS, 2 display (the
// current UCS here: views are always plan), 3 paper space (as display), -1
// an entity's own system given by its extrusion direction.
drawing::Vec3 frame_to_world(const Session& s, const drawing::Vec3& p, int frame,
                             const drawing::Vec3& extrusion, bool displacement);
drawing::Vec3 world_to_frame(const Session& s, const drawing::Vec3& p, int frame,
                             const drawing::Vec3& extrusion, bool displacement);

}  // namespace brisk::commands
