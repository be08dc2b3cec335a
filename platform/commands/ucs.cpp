#include "ucs.h"

#include <cmath>

namespace brisk::commands {

using drawing::Vec3;

namespace {
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit(const Vec3& v, const Vec3& fallback) {
    double len = std::sqrt(dot(v, v));
    if (len < 1e-12) return fallback;
    return {v.x / len, v.y / len, v.z / len};
}
}  // namespace

UcsFrame current_ucs(const Session& s) {
    UcsFrame f;
    f.origin = s.var_point("UCSORG");
    f.x = unit(s.var_point("UCSXDIR"), {1, 0, 0});
    f.y = unit(s.var_point("UCSYDIR"), {0, 1, 0});
    f.z = unit(cross(f.x, f.y), {0, 0, 1});
    f.y = cross(f.z, f.x);
    return f;
}

Vec3 ucs_dir_to_world(const Session& s, const Vec3& v) {
    UcsFrame f = current_ucs(s);
    return {f.x.x * v.x + f.y.x * v.y + f.z.x * v.z, f.x.y * v.x + f.y.y * v.y + f.z.y * v.z,
            f.x.z * v.x + f.y.z * v.y + f.z.z * v.z};
}

Vec3 world_dir_to_ucs(const Session& s, const Vec3& v) {
    UcsFrame f = current_ucs(s);
    return {dot(v, f.x), dot(v, f.y), dot(v, f.z)};
}

Vec3 ucs_to_world(const Session& s, const Vec3& p) {
    UcsFrame f = current_ucs(s);
    Vec3 d = ucs_dir_to_world(s, p);
    return {f.origin.x + d.x, f.origin.y + d.y, f.origin.z + d.z};
}

Vec3 world_to_ucs(const Session& s, const Vec3& p) {
    UcsFrame f = current_ucs(s);
    return world_dir_to_ucs(s, {p.x - f.origin.x, p.y - f.origin.y, p.z - f.origin.z});
}

namespace {
// The arbitrary-axis algorithm of the DXF reference.
void ocs_axes(const Vec3& extrusion, Vec3& ax, Vec3& ay, Vec3& az) {
    az = unit(extrusion, {0, 0, 1});
    const double limit = 1.0 / 64;
    if (std::fabs(az.x) < limit && std::fabs(az.y) < limit)
        ax = unit(cross({0, 1, 0}, az), {1, 0, 0});
    else
        ax = unit(cross({0, 0, 1}, az), {1, 0, 0});
    ay = unit(cross(az, ax), {0, 1, 0});
}
}  // namespace

Vec3 frame_to_world(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) {
        Vec3 ax, ay, az;
        ocs_axes(extrusion, ax, ay, az);
        return {ax.x * p.x + ay.x * p.y + az.x * p.z, ax.y * p.x + ay.y * p.y + az.y * p.z,
                ax.z * p.x + ay.z * p.y + az.z * p.z};
    }
    return displacement ? ucs_dir_to_world(s, p) : ucs_to_world(s, p);
}

Vec3 world_to_frame(const Session& s, const Vec3& p, int frame, const Vec3& extrusion,
                    bool displacement) {
    if (frame == 0) return p;
    if (frame == -1) {
        Vec3 ax, ay, az;
        ocs_axes(extrusion, ax, ay, az);
        return {dot(p, ax), dot(p, ay), dot(p, az)};
    }
    return displacement ? world_dir_to_ucs(s, p) : world_to_ucs(s, p);
}

}  // namespace brisk::commands
