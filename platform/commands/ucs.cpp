#include "ucs.h"

#include "geometry/coords.h"

namespace brisk::commands {

using drawing::Vec3;

namespace {
geometry::Ucs ucs_of(const Session& s) {
    return geometry::Ucs{s.var_point("UCSORG"), s.var_point("UCSXDIR"), s.var_point("UCSYDIR")};
}
}  // namespace

UcsFrame current_ucs(const Session& s) {
    geometry::Ucs u = ucs_of(s);
    geometry::Axes a = u.axes();
    return UcsFrame{u.origin, a.x, a.y, a.z};
}

Vec3 ucs_dir_to_world(const Session& s, const Vec3& v) { return ucs_of(s).dir_to_world(v); }
Vec3 world_dir_to_ucs(const Session& s, const Vec3& v) { return ucs_of(s).dir_from_world(v); }
Vec3 ucs_to_world(const Session& s, const Vec3& p) { return ucs_of(s).to_world(p); }
Vec3 world_to_ucs(const Session& s, const Vec3& p) { return ucs_of(s).from_world(p); }

Vec3 frame_to_world(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) {
        // Directions and points alike: the OCS shares the world's origin.
        return geometry::ocs_to_world(extrusion, p);
    }
    return displacement ? ucs_dir_to_world(s, p) : ucs_to_world(s, p);
}

Vec3 world_to_frame(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) return geometry::world_to_ocs(extrusion, p);
    return displacement ? world_dir_to_ucs(s, p) : world_to_ucs(s, p);
}

}  // namespace brisk::commands
