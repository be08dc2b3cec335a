/*
 * Converts points and directions between world coordinates and the current UCS, an entity's own
 * system or the frames numbered for sds_trans. The conversions that involve the UCS go through
 * ucs_of, which keeps the last UCS it built in thread-local storage and rebuilds it when the
 * drawing or its header generation differs. Points take the UCS origin into account, directions
 * only its axes.
 */
#include "ucs.h"

#include "geometry/coords.h"

namespace brisk::commands {

using drawing::Vec3;

namespace {
// The UCS lives in the header; it is read again only when the header changed,
// since host commands convert every point they take.
geometry::Ucs ucs_of(const Session& s) {
    thread_local bool known = false;
    thread_local uint32_t drawing = 0;
    thread_local uint64_t generation = 0;
    thread_local geometry::Ucs ucs;
    const drawing::Drawing& d = s.drawing();
    // The serial is compared as well as the generation, since two drawings may have the same
    // header generation but different UCSs.
    if (!known || drawing != d.serial() || generation != d.header_generation()) {
        known = true;
        ucs = geometry::Ucs{s.var_point("UCSORG"), s.var_point("UCSXDIR"), s.var_point("UCSYDIR")};
        drawing = d.serial();
        generation = d.header_generation();
    }
    return ucs;
}
}  // namespace

UcsFrame current_ucs(const Session& s) {
    geometry::Ucs u = ucs_of(s);
    geometry::Axes a = u.axes();
    return UcsFrame{u.origin, a.x, a.y, a.z};
}

// With the origin at (10,0,0) and world-parallel axes, direction (1,0,0) stays (1,0,0) while point
// (1,0,0) becomes (11,0,0).
Vec3 ucs_dir_to_world(const Session& s, const Vec3& v) { return ucs_of(s).dir_to_world(v); }
Vec3 world_dir_to_ucs(const Session& s, const Vec3& v) { return ucs_of(s).dir_from_world(v); }
Vec3 ucs_to_world(const Session& s, const Vec3& p) { return ucs_of(s).to_world(p); }
Vec3 world_to_ucs(const Session& s, const Vec3& p) { return ucs_of(s).from_world(p); }

Vec3 apply_ucs_matrix(const Session& s, const double m[4][4], const Vec3& world) {
    Vec3 u = world_to_ucs(s, world);
    Vec3 t{m[0][0] * u.x + m[0][1] * u.y + m[0][2] * u.z + m[0][3],
           m[1][0] * u.x + m[1][1] * u.y + m[1][2] * u.z + m[1][3],
           m[2][0] * u.x + m[2][1] * u.y + m[2][2] * u.z + m[2][3]};
    // The result goes back through the same UCS. With UCS X along world Y and a matrix that adds 5
    // in X, world (0,2,0) is (2,0,0) in the UCS, becomes (7,0,0) and ends at world (0,7,0).
    return ucs_to_world(s, t);
}

Vec3 frame_to_world(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) {
        // Directions and points alike: the OCS shares the world's origin.
        return geometry::ocs_to_world(extrusion, p);
    }
    // Frames 1, 2 and 3 all end here, as does any other number.
    return displacement ? ucs_dir_to_world(s, p) : ucs_to_world(s, p);
}

Vec3 world_to_frame(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) return geometry::world_to_ocs(extrusion, p);
    return displacement ? world_dir_to_ucs(s, p) : world_to_ucs(s, p);
}

}  // namespace brisk::commands
