/*
 * Copies entities picked inside block references into the drawing as entities of their own, placed
 * and coloured as the references show them. A pick loop asks the host for an entity and the
 * references around it; their placements are multiplied into one block-to-world transform, and
 * their properties are kept by level, innermost first. A fresh data list of the entity is then
 * mapped in place by the routine for its type, has BYBLOCK values and layer 0 resolved against
 * those levels, and is handed to the host to make. Old-style polylines take a separate path, since
 * header, vertices and end marker are made in sequence. A routine that cannot express the result
 * returns false with a reason, which is printed, and picking goes on. Data lists are released by
 * the code that fetched them.
 */
#include "blocks/nested_entities.h"

#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "host/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace brisk::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Relative, not absolute: plane_map multiplies it by the in-plane scale, so at scale 1000 a
// difference of 1e-6 still passes.
constexpr double kTolerance = 1e-9;

struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec operator-(Vec a) {
    return {-a.x, -a.y, -a.z};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}
// A zero, infinite or NaN length gives the fallback, so the result has unit length as long as the
// fallback has.
Vec normalized(Vec a, Vec fallback) {
    double l = length(a);
    return l > 0 && std::isfinite(l) ? a * (1 / l) : fallback;
}
bool finite(Vec a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Maps a point: the fourth column adds the translation.
Vec apply(const Placement& p, Vec v) {
    const auto& m = p.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}
// Maps a direction: the translation is left out, so lengths and angles do not depend on where the
// block sits.
Vec apply_dir(const Placement& p, Vec v) {
    const auto& m = p.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
// The result applies b first, then a. The bottom row 0 0 0 1 is implied, which is why a's own
// translation enters in column 3 alone. With a moving by 5 in x and b scaling by 2, x = 1 goes to
// 2 * 1 + 5 = 7.
Placement compose(const Placement& a, const Placement& b) {
    Placement r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = j == 3 ? a.m[i][3] : 0;
            for (int k = 0; k < 3; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}
// Taken over the 3x3 part; negative when the placement mirrors space, which plane_map uses to
// choose the side of the normal.
double determinant(const Placement& p) {
    const auto& m = p.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
// Sets the last column alone, so it relies on a default Placement being the identity.
Placement translation(Vec v) {
    Placement p;
    p.m[0][3] = v.x, p.m[1][3] = v.y, p.m[2][3] = v.z;
    return p;
}

struct Axes {
    Vec x, y, z;
};

// The DXF arbitrary axis algorithm: the OCS of an extrusion direction.
Axes arbitrary_axis(Vec extrusion) {
    Vec n = normalized(extrusion, {0, 0, 1});
    constexpr double kLimit = 1.0 / 64;
    // Near the world Z axis, the cross product with Z would be close to zero, so Y is used there.
    // Normal (0,0,1) gives x axis (1,0,0), and (0,0,-1) gives (-1,0,0). Entity coordinates depend
    // on this exact choice, so the limit must match the host's.
    Vec ax = (std::abs(n.x) < kLimit && std::abs(n.y) < kLimit) ? cross({0, 1, 0}, n)
                                                                : cross({0, 0, 1}, n);
    ax = normalized(ax, {1, 0, 0});
    return {ax, normalized(cross(n, ax), {0, 1, 0}), n};
}
// OCS coordinates to world.
Placement ocs_placement(Vec extrusion) {
    Axes a = arbitrary_axis(extrusion);
    Placement p;
    // The axes become columns, so OCS (1,0,0) lands on the x axis in world. An OCS shares the
    // world origin and needs no translation.
    Vec cols[3] = {a.x, a.y, a.z};
    for (int j = 0; j < 3; ++j) {
        p.m[0][j] = cols[j].x;
        p.m[1][j] = cols[j].y;
        p.m[2][j] = cols[j].z;
    }
    return p;
}
// World coordinates to OCS: the transpose, the axes being orthonormal.
Placement world_to_ocs(Vec extrusion) {
    Placement o = ocs_placement(extrusion), t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = o.m[j][i];
    return t;
}

// Brings an angle into 0 up to but not including a full turn: -90 degrees becomes 270. fmod keeps
// the sign of its input, hence the added turn. Values within 1e-12 of a full turn become 0, so
// rounding cannot turn a zero angle into nearly 360 degrees.
double angle_in_circle(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi - 1e-12) a = 0;
    return a;
}

// ---- Data lists -----------------------------------------------------------

const ResultBuffer* find(const ResultBuffer* list, int code) {
    // Gives the first match. Codes that repeat, such as the vertices of a light polyline, need a
    // loop of their own.
    for (const ResultBuffer* n = list; n; n = n->next)
        if (n->type == code) return n;
    return nullptr;
}
// A value that is present but infinite or NaN counts as missing.
double real_or(const ResultBuffer* list, int code, double fallback) {
    const ResultBuffer* n = find(list, code);
    return n && std::isfinite(n->value.real) ? n->value.real : fallback;
}
int short_or(const ResultBuffer* list, int code, int fallback) {
    const ResultBuffer* n = find(list, code);
    return n ? n->value.int16 : fallback;
}
Vec point_of(const ResultBuffer* n) {
    return {n->value.point[0], n->value.point[1], n->value.point[2]};
}
Vec point_or(const ResultBuffer* list, int code, Vec fallback) {
    const ResultBuffer* n = find(list, code);
    if (!n) return fallback;
    Vec p = point_of(n);
    return finite(p) ? p : fallback;
}
std::string text_or(const ResultBuffer* list, int code, const char* fallback) {
    const ResultBuffer* n = find(list, code);
    return n && n->value.text ? n->value.text : fallback;
}
// The result is a unit vector: a missing, zero or non-finite group 210 means world Z.
Vec extrusion_of(const ResultBuffer* list) {
    return normalized(point_or(list, 210, {0, 0, 1}), {0, 0, 1});
}

// The node with `code`, appended at the end when the list has none.
ResultBuffer* node_for(ResultBuffer* list, int code) {
    // The list needs at least a head, because a new node can be reached through the list alone.
    // When the host gives no node the result is null, and the setters below then leave the list as
    // it is.
    ResultBuffer* last = list;
    for (ResultBuffer* n = list; n; n = n->next) {
        if (n->type == code) return n;
        last = n;
    }
    ResultBuffer* made = sds_newrb(code);
    if (!made) return nullptr;
    made->next = nullptr;
    if (last) last->next = made;
    return made;
}
void set_real(ResultBuffer* list, int code, double value) {
    if (ResultBuffer* n = node_for(list, code)) n->value.real = value;
}
void set_short(ResultBuffer* list, int code, int value) {
    if (ResultBuffer* n = node_for(list, code)) n->value.int16 = int16_t(value);
}
void set_point(ResultBuffer* node, Vec p) {
    node->value.point[0] = p.x;
    node->value.point[1] = p.y;
    node->value.point[2] = p.z;
}
void set_point(ResultBuffer* list, int code, Vec p) {
    if (ResultBuffer* n = node_for(list, code)) set_point(n, p);
}
void set_text(ResultBuffer* list, int code, const std::string& text) {
    if (ResultBuffer* n = node_for(list, code)) set_node_text(n, text);
}
// Scales the value of `code` when the list has one.
void scale_real(ResultBuffer* list, int code, double factor) {
    // Repeated codes are all scaled. A missing one is not added, so the host's default stays in
    // force.
    for (ResultBuffer* n = list; n; n = n->next)
        if (n->type == code) n->value.real *= factor;
}
// Removes every node with `code`; the head (group -1 or 0) is never one.
void remove_code(ResultBuffer* list, int code) {
    for (ResultBuffer* n = list; n && n->next;) {
        ResultBuffer* next = n->next;
        if (next->type == code) {
            // Unlink the node fully before releasing it: sds_relrb frees a whole chain and would
            // take the rest of the list along. n stays put, so neighbouring matches are removed
            // too.
            n->next = next->next;
            next->next = nullptr;
            sds_relrb(next);
        } else {
            n = next;
        }
    }
}
// A fresh data list of `entity` without its name, to make a copy from.
ResultBuffer* copy_source(const EntityName entity) {
    ResultBuffer* list = sds_entget(entity);
    // Leading name nodes are dropped here because remove_code does not look at the head. What
    // remains starts at the entity type; the caller releases it.
    while (list && list->type == -1) {
        ResultBuffer* rest = list->next;
        list->next = nullptr;
        sds_relrb(list);
        list = rest;
    }
    if (list) remove_code(list, -1);
    return list;
}

void print_line(const std::string& text) {
    std::string line = text + "\n";
    // The text is passed as an argument, so a percent sign in a type or reason is printed as it
    // is.
    sds_printf("%s", line.c_str());
}

// ---- Transforms -----------------------------------------------------------

// How a transform acts on an entity's plane. The new normal keeps the side
// the entity faces, so a mirror within the plane reflects angles and
// negates bulges instead of turning the entity over.
struct PlaneMap {
    // Stays false when the plane collapses to a line or point or is not finite; the other fields
    // then say nothing about the transform.
    bool valid = false;
    Vec normal;
    Placement t; // old OCS to new OCS
    // The in-plane 2x2 part of t, row by row.
    double a00 = 1, a01 = 0, a10 = 0, a11 = 1;
    bool mirrored = false;
    // True when the map is an even scale with a turn and perhaps a mirror, so that circles stay
    // circles and angles keep their size.
    bool conformal = false;
    double scale = 1;        // in-plane scale when conformal
    // Scales of 2 and 8 give 4. For a conformal map it equals scale, and it is used for polyline
    // widths.
    double area_scale = 1;   // square root of the in-plane area factor
    double phi = 0;          // the image angle of the OCS x axis
    // Positive, since the new normal is chosen on the side to which the old one is carried.
    double normal_scale = 1; // thickness factor

    // Exact for a conformal map. Mirrored left to right, phi is 180 degrees, and an angle of 30
    // becomes 180 - 30 = 150.
    double angle(double a) const { return mirrored ? phi - a : phi + a; }
    Vec in_plane(double x, double y) const { return {a00 * x + a01 * y, a10 * x + a11 * y, 0}; }
};

PlaneMap plane_map(const Placement& m, Vec normal) {
    PlaneMap p;
    Axes a = arbitrary_axis(normal);
    // The normal comes from the mapped axes, not from mapping the old normal: under uneven scale
    // or skew the mapped normal need not be square to the mapped plane. The length of the product
    // is the area factor.
    Vec n = cross(apply_dir(m, a.x), apply_dir(m, a.y));
    double area = length(n);
    // Written as a negated test so that NaN is refused as well.
    if (!(area > 1e-300) || !std::isfinite(area)) return p;
    n = n * (1 / area);
    // A mirroring placement turns the cross product to the other side. With x scaled by -1 and
    // normal Z the product is (0,0,-1), and the flip gives back (0,0,1).
    if (determinant(m) < 0) n = -n;
    p.normal = n;
    // Read from right to left: old OCS to world, the placement itself, world to new OCS. Points of
    // one elevation come out at one elevation, because the plane maps to a parallel of the new
    // one.
    p.t = compose(compose(world_to_ocs(n), m), ocs_placement(normal));
    p.a00 = p.t.m[0][0], p.a01 = p.t.m[0][1], p.a10 = p.t.m[1][0], p.a11 = p.t.m[1][1];
    double det = p.a00 * p.a11 - p.a01 * p.a10;
    p.mirrored = det < 0;
    p.scale = std::hypot(p.a00, p.a10);
    p.area_scale = std::sqrt(std::abs(det));
    p.phi = std::atan2(p.a10, p.a00);
    // A turn with even scale has the rows (c, -s) and (s, c); a mirrored one has (c, s) and (s,
    // -c). Scales of 2 and 3 fail, as 2 - 3 is far from 0.
    double tol = kTolerance * std::max(p.scale, 1e-300);
    p.conformal = p.mirrored ? std::abs(p.a00 + p.a11) <= tol && std::abs(p.a01 - p.a10) <= tol
                             : std::abs(p.a00 - p.a11) <= tol && std::abs(p.a01 + p.a10) <= tol;
    p.normal_scale = p.t.m[2][2];
    p.valid = true;
    return p;
}

// The default world Z is left out when the list has no group 210. An existing node is overwritten
// in any case, so no stale direction remains.
void write_extrusion(ResultBuffer* list, Vec n) {
    if (find(list, 210) || std::abs(n.x) > 1e-12 || std::abs(n.y) > 1e-12 || n.z < 0)
        set_point(list, 210, n);
}

void scale_thickness(ResultBuffer* list, double factor) {
    scale_real(list, 39, factor);
}

// Maps every point node with one of `codes` through `m`.
void map_points(ResultBuffer* list, const Placement& m, std::initializer_list<int> codes) {
    for (ResultBuffer* n = list; n; n = n->next)
        if (std::find(codes.begin(), codes.end(), n->type) != codes.end())
            set_point(n, apply(m, point_of(n)));
}

// Entities whose points are world points and whose extrusion only gives
// the thickness direction.
bool map_world(ResultBuffer* list, const Placement& m, std::initializer_list<int> codes) {
    // The points change before the extrusion is checked, so after a false result the list is half
    // mapped and must be released, not made into an entity.
    map_points(list, m, codes);
    Vec n = apply_dir(m, extrusion_of(list));
    double l = length(n);
    if (!(l > 0) || !std::isfinite(l)) return false;
    // The extrusion was a unit vector, so l is the stretch along it: thickness 3 under a z scale
    // of 2 becomes 6.
    scale_thickness(list, l);
    write_extrusion(list, n * (1 / l));
    return true;
}

// An elliptic arc given by conjugate half-diameters (point(t) = centre +
// u cos t + v sin t, t from t0 to t1) written as an ELLIPSE facing `normal`.
void write_ellipse(ResultBuffer* list, Vec centre, Vec u, Vec v, double t0, double t1, bool full,
                   Vec normal) {
    // An ELLIPSE runs counterclockwise about its normal. Negating v and the parameter together
    // gives the same points in the other sense, so the range 0 to 90 degrees becomes -90 to 0.
    if (dot(cross(u, v), normal) < 0) {
        v = -v;
        double s0 = -t1, s1 = -t0;
        t0 = s0, t1 = s1;
    }
    double uv = dot(u, v), uu = dot(u, u), vv = dot(v, v);
    // Half-diameters that were skewed are not at right angles, but an ellipse needs perpendicular
    // axes. This is the parameter where they are, and where the first is the longest. For u =
    // (1,0) and v = (0,3) the shift is 90 degrees and a becomes (0,3).
    double shift = 0.5 * std::atan2(2 * uv, uu - vv);
    Vec a = u * std::cos(shift) + v * std::sin(shift);
    Vec b = u * -std::sin(shift) + v * std::cos(shift);
    // The shift already puts the longer axis in a, so this catches rounding on a near circle. A
    // further quarter turn makes b the major axis and -a the minor one, which keeps the sense of
    // rotation.
    if (dot(a, a) < dot(b, b)) {
        shift += kPi / 2;
        Vec major = b, minor = -a;
        a = major, b = minor;
    }
    // Group 40 of an ELLIPSE is minor over major and may not exceed 1, which rounding could
    // otherwise cause.
    double ratio = std::min(1.0, length(b) / std::max(length(a), 1e-300));
    if (ResultBuffer* head = const_cast<ResultBuffer*>(find(list, 0)))
        set_node_text(head, "ELLIPSE");
    // A circle or arc uses group 40 for its radius and 50 and 51 for its angles. These go before
    // the new values are written, so callers must have read what they need by now.
    for (int code : {39, 40, 41, 42, 50, 51})
        remove_code(list, code);
    set_point(list, 10, centre);
    set_point(list, 11, a);
    set_real(list, 40, ratio);
    // A point at t along u and v lies at t - shift along a and b. With a shift of 90 degrees, an
    // arc from 0 to 90 runs from 270 to 0.
    set_real(list, 41, full ? 0 : angle_in_circle(t0 - shift));
    set_real(list, 42, full ? kTwoPi : angle_in_circle(t1 - shift));
    remove_code(list, 210);
    set_point(list, 210, normal);
}

// Under an even scale the entity keeps its type; under an uneven one it becomes an ELLIPSE.
bool transform_circle(ResultBuffer* list, const Placement& m, bool arc, std::string& why) {
    Vec n = extrusion_of(list);
    PlaneMap p = plane_map(m, n);
    if (!p.valid) {
        why = "the block reference has no size";
        return false;
    }
    Vec centre = point_or(list, 10, {});
    double r = std::abs(real_or(list, 40, 0));
    double a0 = arc ? real_or(list, 50, 0) : 0, a1 = arc ? real_or(list, 51, 0) : kTwoPi;
    if (!p.conformal) {
        Axes ax = arbitrary_axis(n);
        Placement ocs = ocs_placement(n);
        // An end at or before the start means the arc passes through 0: 300 to 30 degrees becomes
        // 300 to 390, the rising range that write_ellipse expects.
        if (arc && a1 <= a0) a1 += kTwoPi;
        // A circle's centre is in OCS, an ellipse's in world, so it goes through ocs before m. The
        // two radii along the plane's axes are directions and map without translation.
        write_ellipse(list, apply(m, apply(ocs, centre)), apply_dir(m, ax.x * r),
                      apply_dir(m, ax.y * r), a0, a1, !arc, p.normal);
        return true;
    }
    set_point(list, 10, apply(p.t, centre));
    set_real(list, 40, r * p.scale);
    if (arc) {
        // Arcs run counterclockwise and a mirror reverses them, so the image of the end becomes
        // the start. Mirrored left to right, 0 to 90 degrees becomes 90 to 180.
        double s = p.mirrored ? p.angle(a1) : p.angle(a0);
        double e = p.mirrored ? p.angle(a0) : p.angle(a1);
        set_real(list, 50, angle_in_circle(s));
        set_real(list, 51, angle_in_circle(e));
    }
    scale_thickness(list, p.normal_scale);
    write_extrusion(list, p.normal);
    return true;
}

bool transform_ellipse(ResultBuffer* list, const Placement& m, std::string& why) {
    Vec n = extrusion_of(list);
    PlaneMap p = plane_map(m, n);
    Vec u = point_or(list, 11, {1, 0, 0});
    // The list stores the major axis and a ratio; the minor axis follows from the normal, the
    // major axis and that ratio.
    Vec v = cross(n, u) * real_or(list, 40, 1);
    Vec u2 = apply_dir(m, u), v2 = apply_dir(m, v);
    if (!p.valid || !(length(cross(u2, v2)) > 0)) {
        why = "the ellipse would collapse";
        return false;
    }
    double t0 = real_or(list, 41, 0), t1 = real_or(list, 42, kTwoPi);
    // A whole ellipse is told from an arc by its span, and is written back as 0 to a full turn
    // whatever its old start was.
    bool full = std::abs(std::abs(t1 - t0) - kTwoPi) < 1e-12;
    if (!full && t1 <= t0) t1 += kTwoPi;
    write_ellipse(list, apply(m, point_or(list, 10, {})), u2, v2, t0, t1, full, p.normal);
    return true;
}

bool transform_text(ResultBuffer* list, const Placement& m, std::string& why) {
    PlaneMap p = plane_map(m, extrusion_of(list));
    if (!p.valid) {
        why = "the block reference has no size";
        return false;
    }
    double r = real_or(list, 50, 0), oblique = real_or(list, 51, 0);
    // The image of a unit step along the baseline; its length is the stretch of the text's width.
    Vec x = p.in_plane(std::cos(r), std::sin(r));
    double lean = std::tan(oblique);
    // The direction of the letters' stems, one unit high and shifted along the baseline by the
    // tangent of the oblique angle.
    Vec up = p.in_plane(-std::sin(r) + lean * std::cos(r), std::cos(r) + lean * std::sin(r));
    double lx = length(x);
    double turn = x.x * up.y - x.y * up.x;
    // The new height is measured square to the new baseline, with slant left to the oblique angle.
    // If lx is 0 this divides by zero, and the negated tests below refuse the result, NaN
    // included.
    double height = std::abs(turn) / lx;
    if (!(lx > 0) || !(height > 0)) {
        why = "the text would collapse";
        return false;
    }
    map_points(list, p.t, {10, 11});
    scale_real(list, 40, height);
    // The width factor is relative to the height, which has been scaled already. With scales 2 in
    // x and 3 in y and no rotation, the height grows by 3 and the factor by 2/3.
    set_real(list, 41, real_or(list, 41, 1) * lx / height);
    set_real(list, 50, angle_in_circle(std::atan2(x.y, x.x)));
    // What the stem's image gains along the baseline, per unit of height, is the tangent of the
    // new oblique angle.
    double new_oblique = std::atan(dot(up, x * (1 / lx)) / height);
    if (find(list, 51) || std::abs(new_oblique) > 1e-12) set_real(list, 51, new_oblique);
    // Mirrored, the letters hang from their baseline: upside down.
    if (turn < 0) set_short(list, 71, short_or(list, 71, 0) ^ 4);
    scale_thickness(list, p.normal_scale);
    write_extrusion(list, p.normal);
    return true;
}

bool transform_mtext(ResultBuffer* list, const Placement& m, std::string& why) {
    Vec n = extrusion_of(list);
    PlaneMap p = plane_map(m, n);
    Vec dir;
    // A direction vector in group 11 takes precedence over the rotation in group 50, which is an
    // angle in the OCS. Either way dir ends up as a world direction.
    if (const ResultBuffer* d = find(list, 11)) {
        dir = normalized(point_of(d), {1, 0, 0});
    } else {
        double a = real_or(list, 50, 0);
        dir = apply_dir(ocs_placement(n), {std::cos(a), std::sin(a), 0});
    }
    Vec x = apply_dir(m, dir), y = apply_dir(m, cross(n, dir));
    // Height counts square to the new baseline. A slant from a skewed placement is dropped, as no
    // oblique angle is written here.
    double lx = length(x), height = length(cross(x, y)) / std::max(lx, 1e-300);
    if (!p.valid || !(lx > 0) || !(height > 0)) {
        why = "the text would collapse";
        return false;
    }
    // Unlike TEXT, MTEXT has its insertion point in world coordinates, so m is used and not p.t.
    map_points(list, m, {10});
    Vec new_dir = x * (1 / lx);
    // Written even when the source had just a rotation, so the copy's direction does not hang on
    // group 50.
    set_point(list, 11, new_dir);
    scale_real(list, 40, height);
    // The frame's width runs along the baseline and its height across it, so groups 41 and 46 take
    // different factors.
    scale_real(list, 41, lx);
    scale_real(list, 46, height);
    if (find(list, 50)) {
        // Keeps an existing rotation in step with the new direction, measured in the OCS of the
        // new normal.
        Vec in_plane = apply_dir(world_to_ocs(p.normal), new_dir);
        set_real(list, 50, angle_in_circle(std::atan2(in_plane.y, in_plane.x)));
    }
    write_extrusion(list, p.normal);
    return true;
}

// Serves light polylines, old headers and vertices alike: group 42 is a bulge, the others are
// widths. A zero value is a straight or thin segment and does not count.
bool has_arcs_or_widths(const ResultBuffer* list) {
    for (const ResultBuffer* n = list; n; n = n->next)
        if ((n->type == 40 || n->type == 41 || n->type == 42 || n->type == 43) &&
            n->value.real != 0)
            return true;
    return false;
}

bool transform_lwpolyline(ResultBuffer* list, const Placement& m, std::string& why) {
    PlaneMap p = plane_map(m, extrusion_of(list));
    if (!p.valid) {
        why = "the block reference has no size";
        return false;
    }
    // A bulge can describe circular arcs alone, and one width cannot hold a stretch that differs
    // by direction. Straight polylines without width pass under any scale.
    if (!p.conformal && has_arcs_or_widths(list)) {
        why = "a polyline with arcs or widths cannot be scaled unevenly";
        return false;
    }
    double elevation = real_or(list, 38, 0);
    // Worked out from the OCS origin first, so a list without vertices gets a value too. The
    // vertices below arrive at the same height, since the plane stays parallel to itself.
    double new_elevation = apply(p.t, {0, 0, elevation}).z;
    for (ResultBuffer* n = list; n; n = n->next) {
        if (n->type == 10) {
            Vec q = apply(p.t, {n->value.point[0], n->value.point[1], elevation});
            new_elevation = q.z;
            set_point(n, {q.x, q.y, 0});
        } else if (n->type == 42 && p.mirrored) {
            // The sign of a bulge is the sense in which its arc turns, which a mirror reverses.
            n->value.real = -n->value.real;
        } else if (n->type == 40 || n->type == 41 || n->type == 43) {
            n->value.real *= p.area_scale;
        }
    }
    if (find(list, 38) || std::abs(new_elevation) > 1e-12) set_real(list, 38, new_elevation);
    scale_thickness(list, p.normal_scale);
    write_extrusion(list, p.normal);
    return true;
}

bool transform_planar(ResultBuffer* list, const Placement& m, std::string& why) {
    PlaneMap p = plane_map(m, extrusion_of(list));
    if (!p.valid) {
        why = "the block reference has no size";
        return false;
    }
    // The corners of these types are OCS points, so they go through p.t.
    map_points(list, p.t, {10, 11, 12, 13});
    scale_thickness(list, p.normal_scale);
    write_extrusion(list, p.normal);
    return true;
}

// Control and fit points map as world points. Knots and weights stay as they are, because an
// affine map of the control points maps the curve itself. Tangents map as directions and keep
// their old value if they collapse.
bool transform_spline(ResultBuffer* list, const Placement& m) {
    Vec n = extrusion_of(list);
    for (ResultBuffer* node = list; node; node = node->next) {
        if (node->type == 10 || node->type == 11)
            set_point(node, apply(m, point_of(node)));
        else if (node->type == 12 || node->type == 13)
            set_point(node, normalized(apply_dir(m, point_of(node)), point_of(node)));
    }
    if (find(list, 210)) {
        PlaneMap p = plane_map(m, n);
        if (p.valid) set_point(list, 210, p.normal);
    }
    return true;
}

// An infinite line or ray: a point and a direction.
bool transform_construction_line(ResultBuffer* list, const Placement& m, std::string& why) {
    map_points(list, m, {10});
    for (ResultBuffer* n = list; n; n = n->next)
        if (n->type == 11) {
            Vec d = apply_dir(m, point_of(n));
            if (!(length(d) > 0)) {
                why = "its direction would collapse";
                return false;
            }
            // The stored direction is a unit vector, so the stretch of the block is taken out
            // again.
            set_point(n, normalized(d, {1, 0, 0}));
        }
    return true;
}

// Maps a simple entity (no sub-entities) in place.
bool transform_entity(ResultBuffer* list, const Placement& m, std::string& why) {
    // Chooses the mapping by the entity's type. After false the list may be partly changed:
    // release it and do not make an entity from it.
    std::string type = type_of(list);
    if (type == "LINE") {
        if (map_world(list, m, {10, 11})) return true;
        why = "the block reference has no size";
        return false;
    }
    if (type == "POINT") {
        // Taken before map_world, which overwrites the extrusion this map starts from.
        PlaneMap p = plane_map(m, extrusion_of(list));
        if (!map_world(list, m, {10})) {
            why = "the block reference has no size";
            return false;
        }
        if (p.valid && find(list, 50))
            set_real(list, 50, angle_in_circle(p.angle(real_or(list, 50, 0))));
        return true;
    }
    if (type == "CIRCLE" || type == "ARC") return transform_circle(list, m, type == "ARC", why);
    if (type == "ELLIPSE") return transform_ellipse(list, m, why);
    if (type == "TEXT" || type == "ATTDEF") return transform_text(list, m, why);
    if (type == "MTEXT") return transform_mtext(list, m, why);
    if (type == "LWPOLYLINE") return transform_lwpolyline(list, m, why);
    if (type == "SPLINE") return transform_spline(list, m);
    if (type == "RAY" || type == "XLINE") return transform_construction_line(list, m, why);
    if (type == "SOLID" || type == "TRACE") return transform_planar(list, m, why);
    if (type == "3DFACE") {
        map_points(list, m, {10, 11, 12, 13});
        return true;
    }
    why = "this type cannot be copied out of a block reference";
    return false;
}

// ---- Properties -----------------------------------------------------------

bool same_text(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

std::string current_layer() {
    ResultBuffer value{};
    if (sds_getvar("clayer", &value) != HOST_OK || value.type != VT_STRING) return "0";
    // The host hands over the string, so it is copied first and then freed.
    std::string layer = value.value.text ? value.value.text : "0";
    if (value.value.text) sds_free(value.value.text);
    return layer;
}

// BYBLOCK colour, linetype and lineweight, and layer 0, show as the
// references around the entity give them, innermost first.
void resolve_properties(ResultBuffer* list, const NestedChain& chain) {
    // Colour 0 is BYBLOCK; a missing group means 256, BYLAYER. The search stops at the first level
    // that is not BYBLOCK: for an entity with 0, in a reference with 0, in a reference with 1, the
    // copy gets 1. If all levels say BYBLOCK, it stays BYBLOCK.
    if (short_or(list, 62, 256) == 0) {
        int color = 0;
        int32_t true_color = -1;
        for (const NestedLevel& level : chain.levels) {
            color = level.color;
            true_color = level.true_color;
            if (color != 0) break;
        }
        set_short(list, 62, color);
        // A true colour and its name belong to the old colour. The new true colour comes from the
        // same level as the colour number, with -1 for none.
        remove_code(list, 420);
        remove_code(list, 430);
        if (true_color >= 0)
            if (ResultBuffer* n = node_for(list, 420)) n->value.int32 = true_color;
    }
    if (same_text(text_or(list, 6, "BYLAYER"), "BYBLOCK")) {
        std::string linetype = "BYBLOCK";
        for (const NestedLevel& level : chain.levels) {
            linetype = level.linetype;
            if (!same_text(linetype, "BYBLOCK")) break;
        }
        set_text(list, 6, linetype);
    }
    // Here -2 is BYBLOCK and -1, the value for a missing group, is BYLAYER.
    if (short_or(list, 370, -1) == -2) {
        int weight = -2;
        for (const NestedLevel& level : chain.levels) {
            weight = level.lineweight;
            if (weight != -2) break;
        }
        set_short(list, 370, weight);
    }
    // One external level is enough, however deep, since the names inside such a reference belong
    // to the other drawing.
    bool external = std::any_of(chain.levels.begin(), chain.levels.end(),
                                [](const NestedLevel& l) { return l.external; });
    if (external) {
        // A new entity cannot sit on a layer of an external reference.
        set_text(list, 8, current_layer());
    } else if (text_or(list, 8, "0") == "0") {
        // The nearest reference that is not on layer 0 gives the layer. If all of them are on 0,
        // the copy goes there too.
        std::string layer = "0";
        for (const NestedLevel& level : chain.levels) {
            layer = level.layer;
            if (layer != "0") break;
        }
        set_text(list, 8, layer);
    }
}

// ---- Copies ---------------------------------------------------------------

bool make_copy(ResultBuffer* list, SelectionSet set, bool add) {
    EntityName made = {0, 0};
    int status = sds_entmakex(list, made);
    if (status != HOST_OK) return false;
    // A name left empty by the host is not added. The set is both source and result, so it grows
    // in place.
    if (add && (made[0] || made[1])) sds_ssadd(made, set, set);
    return true;
}

// Ends a polyline sequence left open by a refused vertex: another entity
// breaks it off, and the host discards it.
void break_off_sequence() {
    ResultBuffer* head = sds_newrb(0);
    if (!head) return;
    head->next = nullptr;
    head->value.text = host_copy("LINE");
    EntityName ignored = {0, 0};
    sds_entmakex(head, ignored);
    sds_relrb(head);
}

// Releases its lists on any way out of copy_polyline, early refusals included. Other pointers to
// them are borrowed and must not be released.
struct ListOwner {
    std::vector<ResultBuffer*> lists;
    ~ListOwner() {
        for (ResultBuffer* l : lists)
            if (l) sds_relrb(l);
    }
};

// The whole sequence is read and mapped before the first entity is made, so a failure up to that
// point leaves the drawing untouched.
bool copy_polyline(const EntityName entity, const NestedChain& chain, SelectionSet set,
                   std::string& why) {
    ListOwner owned;
    ResultBuffer* header = copy_source(entity);
    if (!header) {
        why = "it cannot be read";
        return false;
    }
    owned.lists.push_back(header);
    std::vector<ResultBuffer*> vertices;
    ResultBuffer* seqend = nullptr;
    EntityName current = {entity[0], entity[1]};
    // The bound ends the walk even if the host's sequence does not.
    for (int guard = 0; guard < 10000000; ++guard) {
        EntityName next = {0, 0};
        if (sds_entnext(current, next) != HOST_OK) break;
        current[0] = next[0], current[1] = next[1];
        ResultBuffer* sub = copy_source(current);
        if (!sub) break;
        owned.lists.push_back(sub);
        if (std::strcmp(type_of(sub), "VERTEX") == 0) {
            vertices.push_back(sub);
            continue;
        }
        if (std::strcmp(type_of(sub), "SEQEND") == 0) seqend = sub;
        break;
    }
    // Without the end marker the walk stopped early, and a copy would lack vertices.
    if (!seqend) {
        why = "its vertices cannot be read";
        return false;
    }
    const Placement& m = chain.to_world;
    int flags = short_or(header, 70, 0);
    if (flags & (8 | 16 | 64)) {
        // 3D polylines and meshes: vertices are world points.
        for (ResultBuffer* v : vertices)
            map_points(v, m, {10});
    } else {
        PlaneMap p = plane_map(m, extrusion_of(header));
        if (!p.valid) {
            why = "the block reference has no size";
            return false;
        }
        // Default widths may sit in the header and bulges in the vertices, so both are searched
        // before an uneven scale is accepted.
        bool curved = has_arcs_or_widths(header);
        for (ResultBuffer* v : vertices)
            curved = curved || has_arcs_or_widths(v);
        if (!p.conformal && curved) {
            why = "a polyline with arcs or widths cannot be scaled unevenly";
            return false;
        }
        double elevation = point_or(header, 10, {}).z;
        // The header's point carries just the elevation, in z, so its x and y are written as 0.
        set_point(header, 10, {0, 0, apply(p.t, {0, 0, elevation}).z});
        scale_real(header, 40, p.area_scale);
        scale_real(header, 41, p.area_scale);
        scale_thickness(header, p.normal_scale);
        write_extrusion(header, p.normal);
        for (ResultBuffer* v : vertices) {
            for (ResultBuffer* n = v; n; n = n->next) {
                if (n->type == 10) {
                    // The header's elevation stands in for the vertex's own z, which keeps the
                    // vertices in one plane.
                    set_point(n, apply(p.t, {n->value.point[0], n->value.point[1], elevation}));
                } else if (n->type == 40 || n->type == 41) {
                    n->value.real *= p.area_scale;
                } else if (n->type == 42 && p.mirrored) {
                    n->value.real = -n->value.real;
                } else if (n->type == 50 && p.conformal) {
                    // A curve-fit tangent, kept in degrees.
                    n->value.real = angle_in_circle(p.angle(n->value.real * kPi / 180)) * 180 / kPi;
                }
            }
        }
    }
    resolve_properties(header, chain);
    for (ResultBuffer* v : vertices)
        resolve_properties(v, chain);
    resolve_properties(seqend, chain);
    // This group names the source polyline's header, which the new end marker must not refer to.
    remove_code(seqend, -2);
    // From here to the SEQEND the order is fixed, and no other entity may be made in between, or
    // the host drops the sequence.
    if (sds_entmakex(header, current) != HOST_OK) {
        why = "the host refused it";
        return false;
    }
    for (ResultBuffer* v : vertices) {
        EntityName ignored = {0, 0};
        if (sds_entmakex(v, ignored) != HOST_OK) {
            break_off_sequence();
            why = "the host refused one of its vertices";
            return false;
        }
    }
    // The whole polyline is made at its SEQEND, which names the header:
    // the set holds the header alone, so a move moves each vertex once.
    if (!make_copy(seqend, set, true)) {
        why = "the host refused it";
        return false;
    }
    return true;
}

bool read_level(const ResultBuffer* reference, NestedLevel& level) {
    ResultBuffer* data = sds_entget(reference->value.name);
    if (!data) return false;
    std::string block = text_or(data, 2, "");
    ResultBuffer* definition = sds_tblsearch("BLOCK", block.c_str(), 0);
    if (!definition) {
        sds_relrb(data);
        return false;
    }
    Vec base = point_or(definition, 10, {});
    // Bit 4 of the block's flags marks an external reference.
    level.external = (short_or(definition, 70, 0) & 4) != 0;
    sds_relrb(definition);

    Vec at = point_or(data, 10, {});
    double sx = real_or(data, 41, 1), sy = real_or(data, 42, 1), sz = real_or(data, 43, 1);
    double rotation = real_or(data, 50, 0);
    Placement turn, scale;
    turn.m[0][0] = std::cos(rotation), turn.m[0][1] = -std::sin(rotation);
    turn.m[1][0] = std::sin(rotation), turn.m[1][1] = std::cos(rotation);
    scale.m[0][0] = sx, scale.m[1][1] = sy, scale.m[2][2] = sz;
    // Read from right to left: take off the base point, scale, turn, move to the insertion point,
    // then go from OCS to the space around the reference. With base (1,0,0), scale 2, a turn of 90
    // degrees and insertion at (10,0,0), the point (3,0,0) goes to (2,0,0), (4,0,0), (0,4,0) and
    // (10,4,0).
    level.placement = compose(
        compose(compose(compose(ocs_placement(extrusion_of(data)), translation(at)), turn), scale),
        translation(-base));
    // More than one row or column makes the reference an array, and the placement above fits its
    // first cell alone.
    level.cells = short_or(data, 70, 1) > 1 || short_or(data, 71, 1) > 1;
    level.color = short_or(data, 62, 256);
    const ResultBuffer* true_color = find(data, 420);
    level.true_color = true_color ? true_color->value.int32 : -1;
    level.layer = text_or(data, 8, "0");
    level.linetype = text_or(data, 6, "BYLAYER");
    level.lineweight = short_or(data, 370, -1);
    sds_relrb(data);
    return true;
}

int system_short(const char* name, int fallback) {
    ResultBuffer value{};
    if (sds_getvar(name, &value) != HOST_OK) return fallback;
    if (value.type == VT_SHORT) return value.value.int16;
    if (value.type == VT_LONG) return value.value.int32;
    return fallback;
}

constexpr int kErrnoMissed = 7;

} // namespace

// The list must run from the innermost reference outward. After false the chain may be partly
// filled and is not to be used.
bool read_reference_chain(const ResultBuffer* references, const Matrix4 picked,
                          NestedChain& chain) {
    chain = NestedChain{};
    int count = 0;
    for (const ResultBuffer* r = references; r; r = r->next)
        ++count;
    if (count == 0) return false;
    if (count > kMaxNestingLevels) {
        print_line("The object lies in block references nested deeper than 255 levels: it is "
                   "not copied.");
        return false;
    }
    bool cells = false;
    for (const ResultBuffer* r = references; r; r = r->next) {
        NestedLevel level;
        if (!read_level(r, level)) {
            print_line("A block reference that holds the object cannot be read: it is not copied.");
            return false;
        }
        cells = cells || level.cells;
        // The outer placement goes on the left, so that it acts after those inside it. The levels
        // keep the same order, which resolve_properties relies on.
        chain.to_world = compose(level.placement, chain.to_world);
        chain.levels.push_back(std::move(level));
    }
    // In an array of cells the data lists do not tell which cell was picked, but the host's matrix
    // does, so it replaces the whole product. Callers without a matrix may pass null.
    if (cells && picked)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                chain.to_world.m[i][j] = picked[i][j];
    return true;
}

// The mapped point is held in q before anything is written, so point and result may be the same
// array.
void nested_to_world(const Point3 point, const NestedChain& chain, Point3 result) {
    Vec q = apply(chain.to_world, {point[0], point[1], point[2]});
    result[0] = q.x, result[1] = q.y, result[2] = q.z;
}

// data serves for the type name alone. The copy starts from a newly fetched list, because the
// transforms change it in place.
bool copy_nested_entity(const ResultBuffer* data, const EntityName entity, bool polyline,
                        const NestedChain& chain, SelectionSet set) {
    std::string type = type_of(data);
    std::string why;
    bool made = false;
    if (polyline) {
        made = copy_polyline(entity, chain, set, why);
    } else if (ResultBuffer* copy = copy_source(entity)) {
        if (transform_entity(copy, chain.to_world, why)) {
            resolve_properties(copy, chain);
            made = make_copy(copy, set, true);
            if (!made) why = "the host refused it";
        }
        sds_relrb(copy);
    } else {
        why = "it cannot be read";
    }
    if (!made) print_line("The " + type + " is not copied: " + why + ".");
    return made;
}

// Returns 0 after a cancel and 1 when picking ends otherwise. An entity that cannot be copied is
// reported and does not end the loop. The host may hand over a reference list whatever the status,
// so it is released on each path.
int collect_nested_edges(unsigned prompt_id, SelectionSet set) {
    const ResourceText prompt = load_text(prompt_id);
    for (;;) {
        EntityName picked = {0, 0};
        Point3 at = {0, 0, 0};
        Matrix4 xform;
        ResultBuffer* references = nullptr;
        int status = sds_nentselp(prompt.text, picked, at, 0, xform, &references);
        if (status == HOST_CANCEL) {
            if (references) sds_relrb(references);
            return 0;
        }
        if (status != HOST_OK) {
            if (references) sds_relrb(references);
            // A pick on empty space asks again; Enter ends the picking.
            if (status == HOST_ERROR && system_short("errno", 0) == kErrnoMissed) continue;
            return 1;
        }
        ResultBuffer* data = sds_entget(picked);
        bool attribute = data && std::strcmp(type_of(data), "ATTRIB") == 0;
        bool polyline = data && std::strcmp(type_of(data), "POLYLINE") == 0;
        // An attribute belongs to the reference, not to the block's contents, and an entity
        // without references around it is not nested; both are passed over.
        if (data && !attribute && references) {
            NestedChain chain;
            if (read_reference_chain(references, xform, chain))
                copy_nested_entity(data, picked, polyline, chain, set);
        }
        if (data) sds_relrb(data);
        if (references) sds_relrb(references);
        // Shows the copies made so far as selected while the user goes on picking.
        if (!attribute) sds_sssetfirst(set, set);
    }
}

// If the variable cannot be read the answer is false, so a loop that waits on a command ends
// instead of running on.
bool host_command_waits() {
    return system_short("cmdactive", 0) == 33;
}

void recover_command_line() {
    if (host_command_waits()) return;
    // A LINE given a start point and then Enter draws nothing, yet runs as a complete command.
    sds_command(VT_STRING, "_line", VT_STRING, "0,0", VT_STRING, "", VT_NONE);
}

// A set that cannot be measured counts as empty, so callers leave it alone.
int32_t copies_in(const SelectionSet set) {
    int32_t length = 0;
    if (sds_sslength(set, &length) != HOST_OK) return 0;
    return length;
}

void erase_set(const SelectionSet set) {
    if (copies_in(set) <= 0) return;
    // Makes the set the current selection, so that the erase can take its objects from there.
    sds_sssetfirst(set, set);
    sds_command(VT_STRING, "_erase", VT_NONE);
    // Members already gone leave the erase asking for objects: Enter ends it.
    if (host_command_waits()) sds_command(VT_STRING, "", VT_NONE);
}

// Option _m sets a mark and _back undoes everything after it, so the mark must be sent before the
// first change to the drawing.
void send_undo(const char* option) {
    sds_command(VT_STRING, "_undo", VT_STRING, option, VT_NONE);
}

// The copies here are temporary: phase works on them, and they are erased afterwards whether or
// not it ran. phase is called just when picking ended without a cancel and gave at least one copy.
int run_on_nested_edges(unsigned prompt_id, void (*phase)(SelectionSet edges)) {
    CommandFrame frame;
    frame.open();
    send_undo("_m");
    SelectionSet edges = {0, 0};
    sds_ssadd(nullptr, nullptr, edges);
    // Object snap is saved before picking and put back last, after phase, the erase and any undo,
    // so none of these can leave it changed. If it could not be read, it is not written.
    ResultBuffer osmode{};
    bool has_osmode = sds_getvar("osmode", &osmode) == HOST_OK;
    int proceed = collect_nested_edges(prompt_id, edges);
    if (proceed && copies_in(edges) > 0) phase(edges);
    erase_set(edges);
    sds_ssfree(edges);
    if (!proceed) send_undo("_back");
    if (has_osmode) sds_setvar("osmode", &osmode);
    return frame.close();
}

} // namespace brisk::tools
