#include "transform.h"

#include "drawing/selection.h"
#include "editing.h"
#include "geometry/coords.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using geometry::Axes;
using geometry::Matrix;
using geometry::Vec3;

namespace {

constexpr double kTol = 1e-9;

bool is_sub_type(std::string_view t) {
    return t == "ATTRIB" || t == "VERTEX" || t == "SEQEND";
}

Vec3 extrusion_of(const GroupList& g) {
    Vec3 n = drawing::point_or(g, 210, {0, 0, 1});
    return geometry::is_finite(n) ? geometry::normalized(n) : Vec3{0, 0, 1};
}

double degrees_in_circle(double d) {
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360;
    if (std::abs(d) < 1e-12 || std::abs(d - 360) < 1e-12) d = 0;
    return d;
}

// Sets the first group `code`, or appends it (normalize puts it in place).
void set_group(GroupList& g, Group value) {
    if (Group* found = drawing::find(g, value.code)) {
        if (found->is_point() && value.is_point()) value.dims = found->dims;
        *found = std::move(value);
    } else {
        g.push_back(std::move(value));
    }
}

void set_point(Group& g, const Vec3& p) {
    uint8_t dims = g.dims;
    g.value = p;
    g.dims = dims;
}

// How `m` acts on a planar entity whose OCS is given by `normal`: the new
// normal keeps the entity's own turning sense (a mirror flips it), and `t`
// maps old OCS coordinates to new ones.
struct PlaneMap {
    bool valid = false;
    Vec3 normal;
    Matrix t;
    double scale = 1;    // in-plane scale when conformal
    double rotation = 0; // in-plane rotation (radians) when conformal
    bool conformal = false;
    bool keeps_normal = false; // the old normal maps onto the new one
    double normal_scale = 1;   // thickness factor when it does
    bool rigid() const { return conformal && std::abs(scale - 1) < kTol; }
};

PlaneMap plane_map(const Matrix& m, const Vec3& normal) {
    PlaneMap p;
    Axes a = geometry::arbitrary_axis(normal);
    Vec3 lx = m.apply_dir(a.x), ly = m.apply_dir(a.y);
    Vec3 n = geometry::cross(lx, ly);
    double area = geometry::length(n);
    if (!(area > 1e-300) || !std::isfinite(area)) return p;
    p.normal = n / area;
    auto back = geometry::ocs_matrix(p.normal).inverse();
    if (!back) return p;
    p.t = *back * m * geometry::ocs_matrix(normal);
    double a00 = p.t.m[0][0], a01 = p.t.m[0][1], a10 = p.t.m[1][0], a11 = p.t.m[1][1];
    p.scale = std::hypot(a00, a10);
    p.rotation = std::atan2(a10, a00);
    double tol = kTol * std::max(p.scale, 1e-300);
    p.conformal = std::abs(a00 - a11) <= tol && std::abs(a01 + a10) <= tol;
    double zs = std::abs(p.t.m[2][2]);
    p.keeps_normal = std::abs(p.t.m[0][2]) <= kTol * zs && std::abs(p.t.m[1][2]) <= kTol * zs;
    p.normal_scale = p.t.m[2][2];
    p.valid = true;
    return p;
}

Vec3 rotate_2d(const PlaneMap& p, const Vec3& v) { // an in-plane vector
    Vec3 r = p.t.apply_dir({v.x, v.y, 0});
    return {r.x, r.y, v.z};
}

void set_normal(GroupList& g, const Vec3& n) {
    if (drawing::find(g, 210) || !geometry::is_default_extrusion(n)) set_group(g, Group(210, n));
}

bool thickness(GroupList& g, const PlaneMap& p, std::string_view type, std::string& error) {
    Group* t = drawing::find(g, 39);
    if (!t || t->real() == 0) return true;
    if (!p.keeps_normal) {
        error = "a " + std::string(type) + " with thickness cannot be slanted";
        return false;
    }
    *t = Group(39, t->real() * p.normal_scale);
    return true;
}

bool need_conformal(const PlaneMap& p, std::string_view type, std::string& error) {
    if (p.conformal) return true;
    error = "a " + std::string(type) + " cannot be scaled unevenly";
    return false;
}

// Entities whose points are in world coordinates and whose extrusion only
// gives the thickness direction (LINE, POINT).
bool world_with_thickness(GroupList& g, const Matrix& m, std::initializer_list<int> codes) {
    for (Group& gr : g)
        if (gr.is_point() && std::find(codes.begin(), codes.end(), gr.code) != codes.end())
            set_point(gr, m.apply(gr.point()));
    Vec3 n = m.apply_dir(extrusion_of(g));
    double len = geometry::length(n);
    if (!(len > 0)) return false;
    if (Group* t = drawing::find(g, 39); t && t->real() != 0) *t = Group(39, t->real() * len);
    set_normal(g, n / len);
    return true;
}

bool transform_point_entity(GroupList& g, const Matrix& m, std::string& error) {
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!world_with_thickness(g, m, {10})) {
        error = "the transform has no size";
        return false;
    }
    if (p.valid && p.conformal)
        if (Group* a = drawing::find(g, 50); a && a->real() != 0)
            *a = Group(50, a->real() + p.rotation / geometry::kDegree);
    return true;
}

bool transform_circle(GroupList& g, const Matrix& m, bool arc, std::string& error) {
    std::string_view type = arc ? "ARC" : "CIRCLE";
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !need_conformal(p, type, error) || !thickness(g, p, type, error)) return false;
    if (Group* c = drawing::find(g, 10)) set_point(*c, p.t.apply(c->point()));
    if (Group* r = drawing::find(g, 40)) *r = Group(40, r->real() * p.scale);
    if (arc)
        for (int code : {50, 51})
            set_group(g, Group(code, degrees_in_circle(drawing::real_or(g, code, 0) +
                                                       p.rotation / geometry::kDegree)));
    set_normal(g, p.normal);
    return true;
}

// An ellipse given by conjugate half-diameters u, v (v a quarter turn on
// from u): its principal axes, and the parameter shift between the two.
struct EllipseAxes {
    Vec3 major, minor;
    double shift = 0;
};

EllipseAxes principal_axes(const Vec3& u, const Vec3& v) {
    double uv = geometry::dot(u, v), uu = geometry::dot(u, u), vv = geometry::dot(v, v);
    EllipseAxes e{u, v, 0};
    if (std::abs(uv) <= kTol * std::max(uu, vv) && uu >= vv) return e;
    double t0 = 0.5 * std::atan2(2 * uv, uu - vv);
    Vec3 a = u * std::cos(t0) + v * std::sin(t0);
    Vec3 b = u * -std::sin(t0) + v * std::cos(t0);
    if (geometry::dot(a, a) < geometry::dot(b, b)) {
        t0 += geometry::kPi / 2;
        Vec3 na = b, nb = -a;
        a = na;
        b = nb;
    }
    return {a, b, t0};
}

bool transform_ellipse(GroupList& g, const Matrix& m, std::string& error) {
    Vec3 n = extrusion_of(g);
    Vec3 u = drawing::point_or(g, 11, {1, 0, 0});
    double ratio = drawing::real_or(g, 40, 1);
    Vec3 v = geometry::cross(n, u) * ratio;
    Vec3 u2 = m.apply_dir(u), v2 = m.apply_dir(v);
    Vec3 n2 = geometry::cross(u2, v2);
    if (!(geometry::length(n2) > 0)) {
        error = "the ellipse would collapse";
        return false;
    }
    EllipseAxes e = principal_axes(u2, v2);
    double major = geometry::length(e.major);
    if (Group* c = drawing::find(g, 10)) set_point(*c, m.apply(c->point()));
    set_group(g, Group(11, e.major));
    set_group(g, Group(40, std::min(1.0, geometry::length(e.minor) / major)));
    double p0 = drawing::real_or(g, 41, 0), p1 = drawing::real_or(g, 42, geometry::kTwoPi);
    if (std::abs(p1 - p0 - geometry::kTwoPi) > 1e-12 && e.shift != 0) {
        set_group(g, Group(41, geometry::normalize_angle(p0 - e.shift)));
        set_group(g, Group(42, geometry::normalize_angle(p1 - e.shift)));
    }
    set_normal(g, geometry::normalized(n2));
    return true;
}

bool transform_text(GroupList& g, const Matrix& m, std::string_view type, std::string& error) {
    if (drawing::find(g, 101)) {
        error = "a multi-line attribute cannot be transformed yet";
        return false;
    }
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !need_conformal(p, type, error) || !thickness(g, p, type, error)) return false;
    for (Group& gr : g)
        if ((gr.code == 10 || gr.code == 11) && gr.is_point()) set_point(gr, p.t.apply(gr.point()));
    if (Group* h = drawing::find(g, 40)) *h = Group(40, h->real() * p.scale);
    set_group(g, Group(50, degrees_in_circle(drawing::real_or(g, 50, 0) + p.rotation / geometry::kDegree)));
    set_normal(g, p.normal);
    return true;
}

bool transform_mtext(GroupList& g, const Matrix& m, std::string& error) {
    Vec3 n = extrusion_of(g);
    PlaneMap p = plane_map(m, n);
    if (!p.valid || !need_conformal(p, "MTEXT", error)) return false;
    Vec3 dir;
    if (const Group* d = drawing::find(g, 11); d && d->is_point()) {
        dir = d->point();
    } else {
        double a = drawing::real_or(g, 50, 0) * geometry::kDegree;
        dir = geometry::ocs_to_world(n, {std::cos(a), std::sin(a), 0});
    }
    Vec3 dir2 = geometry::normalized(m.apply_dir(dir), {1, 0, 0});
    if (Group* at = drawing::find(g, 10)) set_point(*at, m.apply(at->point()));
    for (int code : {40, 41, 46})
        if (Group* v = drawing::find(g, code)) *v = Group(code, v->real() * p.scale);
    set_group(g, Group(11, dir2));
    // The rotation is kept in degrees, measured in the text's own plane.
    if (Group* a = drawing::find(g, 50)) {
        Vec3 in_plane = geometry::world_to_ocs(p.normal, dir2);
        *a = Group(50, geometry::normalize_angle(std::atan2(in_plane.y, in_plane.x)) / geometry::kDegree);
    }
    set_normal(g, p.normal);
    return true;
}

bool transform_lwpolyline(GroupList& g, const Matrix& m, std::string& error) {
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !thickness(g, p, "LWPOLYLINE", error)) return false;
    if (!p.conformal)
        for (const Group& gr : g)
            if ((gr.code == 42 || gr.code == 40 || gr.code == 41 || gr.code == 43) &&
                gr.real() != 0) {
                error = "a polyline with arcs or widths cannot be scaled unevenly";
                return false;
            }
    double elevation = drawing::real_or(g, 38, 0);
    double new_elevation = elevation;
    for (Group& gr : g) {
        if (gr.code == 10 && gr.is_point()) {
            Vec3 q = p.t.apply({gr.point().x, gr.point().y, elevation});
            new_elevation = q.z;
            set_point(gr, {q.x, q.y, 0});
        } else if (gr.code == 40 || gr.code == 41 || gr.code == 43) {
            gr = Group(gr.code, gr.real() * p.scale);
        }
    }
    if (drawing::find(g, 10) == nullptr) new_elevation = p.t.apply({0, 0, elevation}).z;
    if (drawing::find(g, 38) || std::abs(new_elevation) > 0) set_group(g, Group(38, new_elevation));
    set_normal(g, p.normal);
    return true;
}

bool transform_polyline(EntityGroups& e, const Matrix& m, std::string& error) {
    GroupList& g = e.main;
    int flags = int(drawing::int_or(g, 70, 0));
    if (flags & (8 | 16 | 64)) { // 3D polyline and meshes: vertices in world coordinates
        for (GroupList& v : e.subs)
            if (drawing::type_of(v) == "VERTEX")
                if (Group* at = drawing::find(v, 10)) set_point(*at, m.apply(at->point()));
        return true;
    }
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !thickness(g, p, "POLYLINE", error)) return false;
    auto has_width_or_arc = [](const GroupList& l) {
        for (const Group& gr : l)
            if ((gr.code == 40 || gr.code == 41 || gr.code == 42) && gr.real() != 0) return true;
        return false;
    };
    if (!p.conformal) {
        bool bad = has_width_or_arc(g);
        for (const GroupList& v : e.subs)
            bad = bad || has_width_or_arc(v);
        if (bad) {
            error = "a polyline with arcs or widths cannot be scaled unevenly";
            return false;
        }
    }
    double elevation = drawing::point_or(g, 10, {}).z;
    Vec3 level = p.t.apply({0, 0, elevation});
    set_group(g, Group(10, Vec3{0, 0, level.z}));
    for (int code : {40, 41})
        if (Group* w = drawing::find(g, code)) *w = Group(code, w->real() * p.scale);
    set_normal(g, p.normal);
    for (GroupList& v : e.subs) {
        if (drawing::type_of(v) != "VERTEX") continue;
        for (Group& gr : v) {
            if (gr.code == 10 && gr.is_point()) {
                Vec3 q = p.t.apply({gr.point().x, gr.point().y, elevation});
                set_point(gr, q);
            } else if (gr.code == 40 || gr.code == 41) {
                gr = Group(gr.code, gr.real() * p.scale);
            } else if (gr.code == 50 && p.conformal) {
                gr = Group(50, degrees_in_circle(gr.real() + p.rotation / geometry::kDegree));
            }
        }
    }
    return true;
}

bool transform_spline(GroupList& g, const Matrix& m) {
    Vec3 n = extrusion_of(g);
    for (Group& gr : g) {
        if (!gr.is_point()) continue;
        if (gr.code == 10 || gr.code == 11)
            set_point(gr, m.apply(gr.point()));
        else if (gr.code == 12 || gr.code == 13)
            set_point(gr, geometry::normalized(m.apply_dir(gr.point()), gr.point()));
    }
    if (drawing::find(g, 210)) {
        PlaneMap p = plane_map(m, n);
        if (p.valid) set_group(g, Group(210, p.normal));
    }
    return true;
}

bool transform_insert(GroupList& g, const Matrix& m, std::string& error) {
    Vec3 n = extrusion_of(g);
    PlaneMap p = plane_map(m, n);
    if (!p.valid) {
        error = "the transform has no size";
        return false;
    }
    double sx = drawing::real_or(g, 41, 1), sy = drawing::real_or(g, 42, 1),
           sz = drawing::real_or(g, 43, 1), rot = drawing::real_or(g, 50, 0) * geometry::kDegree;
    bool array = drawing::int_or(g, 70, 1) > 1 || drawing::int_or(g, 71, 1) > 1;
    Vec3 at = p.t.apply(drawing::point_or(g, 10, {}));
    if (p.conformal && p.keeps_normal) {
        sx *= p.scale;
        sy *= p.scale;
        sz *= p.normal_scale;
        rot += p.rotation;
        for (int code : {44, 45})
            if (Group* sp = drawing::find(g, code)) *sp = Group(code, sp->real() * p.scale);
    } else {
        if (array) {
            error = "an arrayed block reference cannot be scaled unevenly";
            return false;
        }
        // The images of the block's axes must stay square to each other.
        Axes a = geometry::arbitrary_axis(n);
        Vec3 bx = (a.x * std::cos(rot) + a.y * std::sin(rot)) * sx;
        Vec3 by = (a.x * -std::sin(rot) + a.y * std::cos(rot)) * sy;
        Vec3 bz = a.z * sz;
        Vec3 X = m.apply_dir(bx), Y = m.apply_dir(by), Z = m.apply_dir(bz);
        double lx = geometry::length(X), ly = geometry::length(Y), lz = geometry::length(Z);
        double tol = kTol * std::max({lx * ly, ly * lz, lx * lz});
        if (std::abs(geometry::dot(X, Y)) > tol || std::abs(geometry::dot(X, Z)) > tol ||
            std::abs(geometry::dot(Y, Z)) > tol) {
            error = "the block reference would be sheared";
            return false;
        }
        Axes a2 = geometry::arbitrary_axis(p.normal);
        rot = std::atan2(geometry::dot(X, a2.y), geometry::dot(X, a2.x));
        sx = lx;
        sy = geometry::dot(geometry::cross(X, Y), p.normal) < 0 ? -ly : ly;
        sz = geometry::dot(Z, p.normal);
    }
    if (Group* ins = drawing::find(g, 10)) set_point(*ins, at);
    for (auto [code, value] : {std::pair{41, sx}, {42, sy}, {43, sz}})
        if (drawing::find(g, code) || std::abs(value - 1) > 1e-15) set_group(g, Group(code, value));
    double deg = degrees_in_circle(rot / geometry::kDegree);
    if (drawing::find(g, 50) || deg != 0) set_group(g, Group(50, deg));
    set_normal(g, p.normal);
    return true;
}

// Within a spline edge, group 97 counts its fit points; after a path's
// last edge it counts the path's source objects.
bool is_fit_count(const GroupList& g, size_t i) {
    if (i + 1 < g.size() && g[i + 1].code == 11) return true;
    if (i + 1 < g.size() && g[i + 1].code == 330) return false;
    for (size_t j = i + 1; j < g.size(); ++j) {
        int c = g[j].code;
        if (c == 97) return true;
        if (c == 72 || c == 92 || c == 75) return false;
    }
    return false;
}

// Hatch boundaries and pattern lines are in the hatch's OCS; edges are read
// in file order, each group's meaning following from the path and edge type.
bool transform_hatch(GroupList& g, const Matrix& m, std::string& error) {
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !need_conformal(p, "HATCH", error)) return false;
    double elevation = drawing::point_or(g, 10, {}).z;
    double theta = p.rotation / geometry::kDegree;
    auto map2 = [&](Group& gr) {
        Vec3 q = p.t.apply({gr.point().x, gr.point().y, elevation});
        set_point(gr, {q.x, q.y, gr.dims == 3 ? q.z : 0});
    };
    auto vec2 = [&](Group& gr) { set_point(gr, rotate_2d(p, gr.point())); };

    enum class Part { Head, Paths, Pattern, Seeds };
    Part part = Part::Head;
    bool polyline_path = false;
    int edge = 0;
    bool ccw = true;
    double base_x = 0;
    Group* base_x_group = nullptr;
    GroupList out;
    out.reserve(g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        Group gr = g[i];
        int c = gr.code;
        if (c >= 1000 || c == 102) { // XDATA, application groups: as they are
            out.push_back(gr);
            continue;
        }
        if (part == Part::Head && c == 91)
            part = Part::Paths;
        else if ((part == Part::Paths || part == Part::Head) && c == 75)
            part = Part::Pattern;
        else if (c == 98)
            part = Part::Seeds;
        switch (part) {
        case Part::Head:
            if (c == 10 && gr.is_point()) {
                Vec3 q = p.t.apply({0, 0, elevation});
                set_point(gr, {0, 0, q.z});
            } else if (c == 71) {
                gr = Group(71, 0); // the copy no longer follows its boundary objects
            }
            break;
        case Part::Paths:
            if (c == 92) {
                polyline_path = gr.integer() & 2;
                edge = 0;
            } else if (c == 72 && !polyline_path) {
                edge = int(gr.integer());
                // The arc's sense comes after its angles: look ahead for it.
                ccw = true;
                for (size_t j = i + 1;
                     j < g.size() && g[j].code != 72 && g[j].code != 92 && g[j].code != 97; ++j)
                    if (g[j].code == 73) ccw = g[j].integer() != 0;
            } else if (c == 10 && gr.is_point()) {
                map2(gr);
            } else if (c == 11 && gr.is_point()) {
                if (edge == 3)
                    vec2(gr); // ellipse: major axis end, from the centre
                else
                    map2(gr);
            } else if ((c == 12 || c == 13) && gr.is_point() && edge == 4) {
                vec2(gr);
            } else if (c == 40 && edge == 2) {
                gr = Group(40, gr.real() * p.scale);
            } else if ((c == 50 || c == 51) && edge == 2) {
                gr = Group(c, ccw ? gr.real() + theta : gr.real() - theta);
            } else if (c == 97 && !(edge == 4 && is_fit_count(g, i))) {
                gr = Group(97, 0); // source boundary objects: let go
                while (i + 1 < g.size() && g[i + 1].code == 330)
                    ++i;
            } else if (c == 330) {
                continue;
            }
            break;
        case Part::Pattern:
            if (c == 52 || c == 53) {
                gr = Group(c, degrees_in_circle(gr.real() + theta));
            } else if (c == 41 || c == 49) {
                gr = Group(c, gr.real() * p.scale);
            } else if (c == 43) {
                base_x = gr.real();
                out.push_back(gr);
                base_x_group = &out.back();
                continue;
            } else if (c == 44 && base_x_group) {
                Vec3 q = p.t.apply({base_x, gr.real(), elevation});
                *base_x_group = Group(43, q.x);
                gr = Group(44, q.y);
                base_x_group = nullptr;
            } else if (c == 45) {
                // Offsets come as 45/46 pairs: rotate them together.
                if (i + 1 < g.size() && g[i + 1].code == 46) {
                    Vec3 o = rotate_2d(p, {gr.real(), g[i + 1].real(), 0});
                    out.push_back(Group(45, o.x));
                    out.push_back(Group(46, o.y));
                    ++i;
                    continue;
                }
            } else if (c == 47) {
                gr = Group(47, gr.real() * p.scale);
            } else if (c == 460) {
                gr = Group(460, gr.real() + p.rotation);
            }
            break;
        case Part::Seeds:
            if (c == 10 && gr.is_point())
                map2(gr);
            else if (c == 460)
                gr = Group(460, gr.real() + p.rotation);
            break;
        }
        out.push_back(gr);
    }
    g = std::move(out);
    set_normal(g, p.normal);
    return true;
}

bool transform_dimension(EntityGroups& e, const Matrix& m, std::string& error) {
    GroupList& g = e.main;
    PlaneMap p = plane_map(m, extrusion_of(g));
    if (!p.valid || !p.rigid() || m.determinant() < 0) {
        error = "a dimension can only be moved or turned (its measurement would change)";
        return false;
    }
    for (Group& gr : g) {
        if (!gr.is_point()) continue;
        if (gr.code == 10 || gr.code == 13 || gr.code == 14 || gr.code == 15)
            set_point(gr, m.apply(gr.point()));
        else if (gr.code == 11 || gr.code == 16)
            set_point(gr, p.t.apply(gr.point()));
    }
    double theta = p.rotation / geometry::kDegree;
    for (int code : {50, 51, 52})
        if (Group* a = drawing::find(g, code); a && (a->real() != 0 || code == 50))
            *a = Group(code, degrees_in_circle(a->real() + theta));
    if (Group* a = drawing::find(g, 53); a && a->real() != 0)
        *a = Group(53, degrees_in_circle(a->real() + theta));
    set_normal(g, p.normal);
    e.block_transform = e.block_transform ? m * *e.block_transform : m;
    return true;
}

bool transform_image(GroupList& g, const Matrix& m, std::string& error) {
    for (Group& gr : g) {
        if (!gr.is_point()) continue;
        if (gr.code == 10)
            set_point(gr, m.apply(gr.point()));
        else if (gr.code == 11 || gr.code == 12)
            set_point(gr, m.apply_dir(gr.point()));
    }
    Vec3 u = drawing::point_or(g, 11, {1, 0, 0}), v = drawing::point_or(g, 12, {0, 1, 0});
    if (!(geometry::length(geometry::cross(u, v)) > 0)) {
        error = "the image would collapse";
        return false;
    }
    return true;
}

// Removes the 102 {...} groups (extension dictionaries, reactors): a copy
// must not claim the original's objects.
void drop_application_groups(GroupList& g) {
    GroupList out;
    for (size_t i = 0; i < g.size(); ++i) {
        const Group& gr = g[i];
        if (gr.code == 102 && gr.is_text() && !gr.text().empty() && gr.text()[0] == '{') {
            while (i < g.size() && !(g[i].code == 102 && g[i].is_text() && g[i].text() == "}"))
                ++i;
            continue;
        }
        out.push_back(gr);
    }
    g = std::move(out);
}

} // namespace

std::vector<ObjectId> sub_entity_ids(const drawing::Drawing& d, ObjectId id) {
    std::vector<ObjectId> subs;
    const drawing::Record* r = d.get(id);
    if (!r) return subs;
    std::string_view type = drawing::type_of(r->groups);
    bool complex = type == "POLYLINE" || (type == "INSERT" && drawing::int_or(r->groups, 66, 0));
    if (!complex) return subs;
    for (ObjectId sub = r->next; sub; sub = d.get(sub)->next) {
        const drawing::Record* sr = d.get(sub);
        if (sr->life == drawing::Life::Unborn) continue;
        std::string_view st = drawing::type_of(sr->groups);
        if (!is_sub_type(st)) break;
        if (sr->life == drawing::Life::Live) subs.push_back(sub);
        if (st == "SEQEND") break;
    }
    return subs;
}

EntityGroups read_entity(const drawing::Drawing& d, ObjectId id) {
    EntityGroups e;
    if (const drawing::Record* r = d.get(id)) e.main = r->groups;
    for (ObjectId sub : sub_entity_ids(d, id))
        e.subs.push_back(d.get(sub)->groups);
    return e;
}

bool transform_groups(EntityGroups& e, const Matrix& m, std::string& error) {
    GroupList& g = e.main;
    std::string type = drawing::upper(drawing::type_of(g));
    bool ok = false;
    if (type == "LINE") {
        ok = world_with_thickness(g, m, {10, 11});
        if (!ok) error = "the transform has no size";
    } else if (type == "POINT") {
        ok = transform_point_entity(g, m, error);
    } else if (type == "CIRCLE" || type == "ARC") {
        ok = transform_circle(g, m, type == "ARC", error);
    } else if (type == "ELLIPSE") {
        ok = transform_ellipse(g, m, error);
    } else if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB") {
        ok = transform_text(g, m, type, error);
    } else if (type == "MTEXT") {
        ok = transform_mtext(g, m, error);
    } else if (type == "LWPOLYLINE") {
        ok = transform_lwpolyline(g, m, error);
    } else if (type == "POLYLINE") {
        ok = transform_polyline(e, m, error);
    } else if (type == "SPLINE") {
        ok = transform_spline(g, m);
    } else if (type == "INSERT") {
        ok = transform_insert(g, m, error);
        for (GroupList& sub : e.subs) {
            if (!ok) break;
            if (drawing::type_of(sub) == "ATTRIB") ok = transform_text(sub, m, "ATTRIB", error);
        }
    } else if (type == "HATCH") {
        ok = transform_hatch(g, m, error);
    } else if (type == "DIMENSION") {
        ok = transform_dimension(e, m, error);
    } else if (type == "IMAGE") {
        ok = transform_image(g, m, error);
    } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
        if (type == "3DFACE") {
            for (Group& gr : g)
                if (gr.is_point() && gr.code >= 10 && gr.code <= 13)
                    set_point(gr, m.apply(gr.point()));
            ok = true;
        } else {
            PlaneMap p = plane_map(m, extrusion_of(g));
            ok = p.valid && thickness(g, p, type, error);
            if (ok) {
                for (Group& gr : g)
                    if (gr.is_point() && gr.code >= 10 && gr.code <= 13)
                        set_point(gr, p.t.apply(gr.point()));
                set_normal(g, p.normal);
            }
        }
    } else {
        error = "the host cannot transform a " + type + " yet";
        return false;
    }
    for (const Group& gr : g)
        if (gr.is_point() && !geometry::is_finite(gr.point())) {
            error = "the result would not be finite";
            return false;
        }
    return ok;
}

namespace {

// A copy of the dimension's picture block mapped through `m`, under a new
// anonymous name.
bool remake_dimension_block(Session& s, GroupList& dim, const Matrix& m, std::string& error) {
    drawing::Drawing& d = s.drawing();
    std::string old_name = drawing::text_or(dim, 2, "");
    int index = old_name.empty() ? -1 : d.find_block(old_name);
    if (index < 0) return true; // no picture: its points alone
    const drawing::BlockDef& def = d.blocks()[size_t(index)];
    std::vector<GroupList> entities;
    for (ObjectId id = d.next_live(def.begin); id && id != def.end;) {
        EntityGroups e = read_entity(d, id);
        std::vector<ObjectId> subs = sub_entity_ids(d, id);
        if (!transform_groups(e, m, error)) return false;
        drop_application_groups(e.main);
        entities.push_back(std::move(e.main));
        for (GroupList& sub : e.subs)
            entities.push_back(std::move(sub));
        id = d.next_live(subs.empty() ? id : subs.back());
    }
    std::string name;
    for (int n = 1;; ++n) {
        name = "*D" + std::to_string(n);
        if (d.find_block(name) < 0) break;
    }
    GroupList header;
    header.emplace_back(0, "BLOCK");
    header.emplace_back(8, "0");
    header.emplace_back(2, name);
    header.emplace_back(70, 1);
    header.emplace_back(10, Vec3{});
    GroupList end;
    end.emplace_back(0, "ENDBLK");
    end.emplace_back(8, "0");
    if (!make_block(s, header, entities, end, error)) return false;
    set_group(dim, Group(2, name));
    return true;
}

} // namespace

bool transform_entity(Session& s, ObjectId id, const Matrix& m, std::string& error) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) {
        error = "the entity was deleted";
        return false;
    }
    EntityGroups e = read_entity(d, id);
    std::vector<ObjectId> subs = sub_entity_ids(d, id);
    if (!transform_groups(e, m, error)) return false;
    GroupList main = e.main;
    if (!check_entity(s, main, error)) return false;
    std::vector<GroupList> checked;
    for (GroupList sub : e.subs) {
        if (!check_entity(s, sub, error)) return false;
        checked.push_back(std::move(sub));
    }
    if (e.block_transform) {
        // The old picture stays for undo; the moved one is a block of its own.
        e.block_transform = {};
        if (!remake_dimension_block(s, main, m, error)) return false;
        if (!check_entity(s, main, error)) return false;
    }
    d.modify(id, std::move(main));
    for (size_t i = 0; i < subs.size() && i < checked.size(); ++i)
        d.modify(subs[i], std::move(checked[i]));
    return true;
}

ObjectId append_entity(Session& s, EntityGroups e, std::string& error) {
    drawing::Drawing& d = s.drawing();
    std::string type = drawing::upper(drawing::type_of(e.main));
    drop_application_groups(e.main);
    if (type == "IMAGE") // the reactor belongs to the original
        std::erase_if(e.main, [](const Group& g) { return g.code == 360; });
    GroupList main = e.main;
    if (!check_entity(s, main, error)) return drawing::kNoObject;
    std::vector<GroupList> subs;
    for (GroupList sub : e.subs) {
        drop_application_groups(sub);
        std::erase_if(sub, [](const Group& g) { return g.code == 5 || g.code == 330; });
        if (!check_entity(s, sub, error)) return drawing::kNoObject;
        subs.push_back(std::move(sub));
    }
    if (e.block_transform && !remake_dimension_block(s, main, *e.block_transform, error))
        return drawing::kNoObject;
    ObjectId id = make_entity(s, std::move(main), error);
    if (!id) return drawing::kNoObject;
    uint64_t owner = d.handle_of(id);
    ObjectId after = id;
    for (GroupList& sub : subs) {
        if (d.version != drawing::DxfVersion::R12 && owner) {
            sub.insert(sub.begin() + 1, Group(330, int64_t(owner)));
            if (!check_entity(s, sub, error)) return drawing::kNoObject;
        }
        after = d.insert_after(d.get(id)->container, after, std::move(sub));
    }
    return id;
}

ObjectId copy_entity(Session& s, ObjectId id, const Matrix& m, std::string& error) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) {
        error = "the entity was deleted";
        return drawing::kNoObject;
    }
    EntityGroups e = read_entity(d, id);
    if (!m.is_identity() || drawing::type_of(e.main) == "HATCH")
        if (!transform_groups(e, m, error)) return drawing::kNoObject;
    return append_entity(s, std::move(e), error);
}

size_t transform_selection(CommandContext& ctx, uint32_t set, const Matrix& m) {
    Session& s = ctx.session;
    size_t changed = 0;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        ObjectId id = s.sets().member(set, i);
        std::string error;
        if (transform_entity(s, id, m, error))
            ++changed;
        else
            ctx.message("Cannot change " + describe_entity(s.drawing(), id) + ": " + error + ".\n");
    }
    return changed;
}

std::vector<ObjectId> copy_selection(CommandContext& ctx, uint32_t set, const Matrix& m) {
    Session& s = ctx.session;
    std::vector<ObjectId> made;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        ObjectId id = s.sets().member(set, i);
        std::string error;
        if (ObjectId copy = copy_entity(s, id, m, error))
            made.push_back(copy);
        else
            ctx.message("Cannot copy " + describe_entity(s.drawing(), id) + ": " + error + ".\n");
    }
    return made;
}

std::string describe_entity(const drawing::Drawing& d, ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r) return "entity";
    return std::string(drawing::type_of(r->groups)) + " #" + drawing::handle_text(d.handle_of(id));
}

} // namespace brisk::commands
