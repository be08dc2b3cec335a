/*
 * Rewrites the groups of a DXF entity so that it draws as its image under a matrix.
 * transform_groups() looks the type up in kTransforms, runs that handler and then tests the main
 * record's points for finiteness. Most handlers build a PlaneMap from the matrix and the
 * extrusion: p.t maps points kept in the entity's own plane, m maps points kept in world
 * coordinates, p.scale goes to lengths, and p.rotation, in radians, is converted and added to
 * angles in degrees. Groups are edited in place and a refusal can come after some edits, so
 * callers must drop the groups when false is returned.
 */
#include "entity_transform.h"

#include "drawing/views/curves.h"
#include "drawing/views/extrusion.h"
#include "drawing/views/groups.h"
#include "drawing/views/hatch_boundary.h"
#include "drawing/views/lwpolyline.h"
#include "drawing/views/spline.h"
#include "geometry/coords.h"
#include "geometry/plane_map.h"
#include "geometry/spline.h"
#include "geometry/tolerance.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace brisk::transforms {

using drawing::Group;
using drawing::GroupList;
using geometry::Axes;
using geometry::Matrix;
using geometry::plane_map;
using geometry::PlaneMap;
using geometry::Vec3;
using views::set_group;
using views::set_point;

namespace {

// Thickness runs along the normal, so it needs a map that keeps the normal's direction, and then
// grows by normal_scale: 2 under a factor of 3 becomes 6. Absent or zero thickness passes under
// every map. It writes to the groups, so transform_circle() and transform_text() call it last
// among their tests.
bool thickness(GroupList& g, const PlaneMap& p, std::string_view type, std::string& error) {
    Group* t = drawing::find(g, 39);
    if (!t || t->real() == 0) return true;
    if (!p.keeps_normal) {
        error = type_with_article(type) + " with thickness cannot be slanted";
        return false;
    }
    *t = Group(39, t->real() * p.normal_scale);
    return true;
}

bool need_conformal(const PlaneMap& p, std::string_view type, std::string& error) {
    if (p.conformal) return true;
    error = type_with_article(type) + " cannot be scaled unevenly";
    return false;
}

// Entities whose points are in world coordinates and whose extrusion only
// gives the thickness direction (LINE, POINT).
bool world_with_thickness(GroupList& g, const Matrix& m, std::initializer_list<int> codes) {
    for (Group& gr : g)
        if (gr.is_point() && std::find(codes.begin(), codes.end(), gr.code) != codes.end())
            set_point(gr, m.apply(gr.point()));
    // The length of the mapped normal is the factor for the thickness, so a scale of 2 along it
    // doubles group 39. The extrusion is written back at unit length. The test below is phrased to
    // refuse NaN as well as 0.
    Vec3 n = m.apply_dir(views::extrusion_of(g));
    double len = geometry::length(n);
    if (!(len > 0)) return false;
    if (Group* t = drawing::find(g, 39); t && t->real() != 0) *t = Group(39, t->real() * len);
    views::write_extrusion(g, n / len);
    return true;
}

bool transform_point_entity(GroupList& g, const Matrix& m, std::string& error) {
    // Must be taken before world_with_thickness(), which replaces the extrusion this map is built
    // from.
    PlaneMap p = plane_map(m, views::extrusion_of(g));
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
    PlaneMap p = plane_map(m, views::extrusion_of(g));
    if (!p.valid || !need_conformal(p, type, error) || !thickness(g, p, type, error)) return false;
    if (Group* c = drawing::find(g, 10)) set_point(*c, p.t.apply(c->point()));
    if (Group* r = drawing::find(g, 40)) *r = Group(40, r->real() * p.scale);
    // Both ends turn by the same amount, so the sweep is kept: an arc from 350 to 20 turned by 30
    // degrees runs from 20 to 50. A missing angle counts as 0.
    if (arc)
        for (int code : {50, 51})
            set_group(g, Group(code, geometry::degrees_in_circle(drawing::real_or(g, code, 0) +
                                                                 p.rotation / geometry::kDegree)));
    views::write_extrusion(g, p.normal);
    return true;
}

// Maps the two half axes as vectors and works out the ellipse again from their images, which need
// not be square to each other. With normal z, major (2,0,0) and ratio 0.5 the minor is (0,1,0);
// scaling y by 4 gives (2,0,0) and (0,4,0), so the longer axis now lies along y and the ratio is 2
// / 4 = 0.5.
bool transform_ellipse(GroupList& g, const Matrix& m, std::string& error) {
    Vec3 n = views::extrusion_of(g);
    Vec3 u = drawing::point_or(g, 11, {1, 0, 0});
    double ratio = drawing::real_or(g, 40, 1);
    Vec3 v = geometry::cross(n, u) * ratio;
    Vec3 u2 = m.apply_dir(u), v2 = m.apply_dir(v);
    Vec3 n2 = geometry::cross(u2, v2);
    if (!(geometry::length(n2) > 0)) {
        error = "the ellipse would collapse";
        return false;
    }
    geometry::EllipseAxes e = geometry::principal_axes(u2, v2);
    double major = geometry::length(e.major);
    if (Group* c = drawing::find(g, 10)) set_point(*c, m.apply(c->point()));
    set_group(g, Group(11, e.major));
    // Rounding can push the quotient for a near-circle just past 1, and the minor axis must not
    // come out longer than the major.
    set_group(g, Group(40, std::min(1.0, geometry::length(e.minor) / major)));
    double p0 = drawing::real_or(g, 41, 0), p1 = drawing::real_or(g, 42, geometry::kTwoPi);
    // Parameters count from the major axis, so a partial ellipse has them moved by the shift
    // principal_axes() reports. A full one keeps its start and end, since normalising 0 and a full
    // turn would make them equal.
    if (std::abs(p1 - p0 - geometry::kTwoPi) > geometry::kEpsilon && e.shift != 0) {
        set_group(g, Group(41, geometry::normalize_angle(p0 - e.shift)));
        set_group(g, Group(42, geometry::normalize_angle(p1 - e.shift)));
    }
    views::write_extrusion(g, geometry::normalized(n2));
    return true;
}

bool transform_text(GroupList& g, const Matrix& m, std::string_view type, std::string& error) {
    if (drawing::find(g, 101)) {
        error = "a multi-line attribute cannot be transformed yet";
        return false;
    }
    PlaneMap p = plane_map(m, views::extrusion_of(g));
    if (!p.valid || !need_conformal(p, type, error) || !thickness(g, p, type, error)) return false;
    for (Group& gr : g)
        if ((gr.code == 10 || gr.code == 11) && gr.is_point()) set_point(gr, p.t.apply(gr.point()));
    if (Group* h = drawing::find(g, 40)) *h = Group(40, h->real() * p.scale);
    // Written even when the text had no group 50, as a missing angle means 0 and the turn must not
    // be lost.
    set_group(g, Group(50, geometry::degrees_in_circle(drawing::real_or(g, 50, 0) +
                                                       p.rotation / geometry::kDegree)));
    views::write_extrusion(g, p.normal);
    return true;
}

bool transform_mtext(GroupList& g, const Matrix& m, std::string& error) {
    Vec3 n = views::extrusion_of(g);
    PlaneMap p = plane_map(m, n);
    if (!p.valid || !need_conformal(p, "MTEXT", error)) return false;
    // The text direction comes from the vector in group 11 if there is one, else from the angle in
    // group 50, which is measured in the text's plane and turned into a world vector here. Either
    // way m then maps it as a world direction.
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
        *a = Group(50, geometry::normalize_angle(std::atan2(in_plane.y, in_plane.x)) /
                           geometry::kDegree);
    }
    views::write_extrusion(g, p.normal);
    return true;
}

bool transform_lwpolyline(GroupList& g, const Matrix& m, std::string& error) {
    views::LwPolyline pl = views::read_lwpolyline(g);
    geometry::Polyline& c = pl.curve;
    PlaneMap p = plane_map(m, c.normal);
    if (!p.valid || !thickness(g, p, "LWPOLYLINE", error)) return false;
    // Bulges describe circular arcs and a width is one value whatever the segment's direction, so
    // neither has an image under an uneven scale. Straight segments without width do.
    if (!p.conformal) {
        bool curved_or_wide = pl.constant_width != 0;
        for (const geometry::PolylineVertex& v : c.vertices)
            curved_or_wide =
                curved_or_wide || v.bulge != 0 || v.start_width != 0 || v.end_width != 0;
        if (curved_or_wide) {
            error = "a polyline with arcs or widths cannot be scaled unevenly";
            return false;
        }
    }
    // Holds for a polyline without vertices; otherwise the loop replaces it with the height of the
    // last mapped vertex, as the vertices share one elevation and are stored with z at 0.
    double new_elevation = p.t.apply({0, 0, c.elevation}).z;
    for (geometry::PolylineVertex& v : c.vertices) {
        Vec3 q = p.t.apply(v.point);
        new_elevation = q.z;
        v.point = {q.x, q.y, 0};
        v.start_width *= p.scale;
        v.end_width *= p.scale;
    }
    pl.constant_width *= p.scale;
    c.elevation = new_elevation;
    c.normal = p.normal;
    views::write_lwpolyline(g, pl);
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
    PlaneMap p = plane_map(m, views::extrusion_of(g));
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
    // The height of the whole polyline is the z of the header's group 10. Its image goes back
    // there with x and y at 0, and the loop below feeds the old height to each vertex instead of
    // the vertex's own z.
    double elevation = drawing::point_or(g, 10, {}).z;
    Vec3 level = p.t.apply({0, 0, elevation});
    set_group(g, Group(10, Vec3{0, 0, level.z}));
    for (int code : {40, 41})
        if (Group* w = drawing::find(g, code)) *w = Group(code, w->real() * p.scale);
    views::write_extrusion(g, p.normal);
    for (GroupList& v : e.subs) {
        if (drawing::type_of(v) != "VERTEX") continue;
        for (Group& gr : v) {
            if (gr.code == 10 && gr.is_point()) {
                Vec3 q = p.t.apply({gr.point().x, gr.point().y, elevation});
                set_point(gr, q);
            } else if (gr.code == 40 || gr.code == 41) {
                gr = Group(gr.code, gr.real() * p.scale);
            } else if (gr.code == 50 && p.conformal) {
                gr = Group(50,
                           geometry::degrees_in_circle(gr.real() + p.rotation / geometry::kDegree));
            }
        }
    }
    return true;
}

// A spline given by fit points alone is drawn through them, parameterised by
// chord length, which an uneven scale does not keep. It gets the control
// points of the curve drawn now, so that the curve itself is what maps.
void give_control_points(GroupList& g) {
    geometry::Spline sp = views::read_spline(g);
    if (geometry::spline_domain(sp) || sp.fit.size() < 2) return;
    const Group* t0 = drawing::find(g, 12);
    const Group* t1 = drawing::find(g, 13);
    Vec3 a = t0 && t0->is_point() ? t0->point() : Vec3{};
    Vec3 b = t1 && t1->is_point() ? t1->point() : Vec3{};
    geometry::Spline through =
        geometry::spline_through(sp.fit, t0 && t0->is_point() ? &a : nullptr,
                                 t1 && t1->is_point() ? &b : nullptr);
    if (!geometry::spline_domain(through)) return;
    through.fit = sp.fit;
    views::CurveEntity e{g, {}};
    std::string error;
    if (views::write_curve(e, through, error)) g = std::move(e.main);
}

bool transform_spline(GroupList& g, const Matrix& m) {
    // Has to run before the points are mapped, since it builds the curve from the fit points as
    // they are drawn now.
    if (!m.is_conformal()) give_control_points(g);
    Vec3 n = views::extrusion_of(g);
    // Mapping the control points maps the curve, so knots and weights stay. Groups 12 and 13 are
    // tangents: no translation applies to them and they are brought back to unit length, with the
    // old vector as the fallback.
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
    Vec3 n = views::extrusion_of(g);
    PlaneMap p = plane_map(m, n);
    if (!p.valid) {
        error = "the transform has no size";
        return false;
    }
    double sx = drawing::real_or(g, 41, 1), sy = drawing::real_or(g, 42, 1),
           sz = drawing::real_or(g, 43, 1), rot = drawing::real_or(g, 50, 0) * geometry::kDegree;
    bool array = drawing::int_or(g, 70, 1) > 1 || drawing::int_or(g, 71, 1) > 1;
    Vec3 at = p.t.apply(drawing::point_or(g, 10, {}));
    // An even scale keeps the block's axes square, so factors multiply and angles add: a block at
    // scale 1 turned 10 degrees, under a scale of 2 and a turn of 30, ends at scale 2 and 40
    // degrees. Array spacings grow with p.scale.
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
        // The block's axes in world space, with its own scale and rotation in them; m then gives
        // their images. Stretching x by 2 takes an unturned block to (2,0,0) and (0,1,0), still
        // square. Turned 45 degrees, its axes go to (1.41,0.71,0) and (-1.41,0.71,0), whose dot
        // product is -1.5, and the reference is refused.
        Vec3 bx = (a.x * std::cos(rot) + a.y * std::sin(rot)) * sx;
        Vec3 by = (a.x * -std::sin(rot) + a.y * std::cos(rot)) * sy;
        Vec3 bz = a.z * sz;
        Vec3 X = m.apply_dir(bx), Y = m.apply_dir(by), Z = m.apply_dir(bz);
        double lx = geometry::length(X), ly = geometry::length(Y), lz = geometry::length(Z);
        // Products of the lengths make the limit relative, so a tiny or huge block is judged by
        // the angles between its axes and not by its size.
        double tol = geometry::kRelativeTolerance * std::max({lx * ly, ly * lz, lx * lz});
        if (std::abs(geometry::dot(X, Y)) > tol || std::abs(geometry::dot(X, Z)) > tol ||
            std::abs(geometry::dot(Y, Z)) > tol) {
            error = "the block reference would be sheared";
            return false;
        }
        Axes a2 = geometry::arbitrary_axis(p.normal);
        rot = std::atan2(geometry::dot(X, a2.y), geometry::dot(X, a2.x));
        sx = lx;
        // Lengths are positive, so mirroring must go into a sign. The rotation follows the image
        // of X, which keeps sx positive, and sy turns negative when X, Y and the normal form a
        // left-handed set. With normal z, a block with sx -1 stretched by 2 along y has X (-1,0,0)
        // and Y (0,2,0): rotation 180, sx 1, sy -2.
        sy = geometry::dot(geometry::cross(X, Y), p.normal) < 0 ? -ly : ly;
        sz = geometry::dot(Z, p.normal);
    }
    if (Group* ins = drawing::find(g, 10)) set_point(*ins, at);
    // A factor missing from the record means 1, so it is added only when it differs from that; in
    // the same way a rotation of 0 is not added.
    for (auto [code, value] : {std::pair{41, sx}, {42, sy}, {43, sz}})
        if (drawing::find(g, code) || std::abs(value - 1) > geometry::kUnitScaleTolerance)
            set_group(g, Group(code, value));
    double deg = geometry::degrees_in_circle(rot / geometry::kDegree);
    if (drawing::find(g, 50) || deg != 0) set_group(g, Group(50, deg));
    views::write_extrusion(g, p.normal);
    return true;
}

// Within a spline edge, group 97 counts its fit points; after a path's
// last edge it counts the path's source objects.
// Hatch boundaries and pattern lines are in the hatch's OCS; edges are read
// in file order, each group's meaning following from the path and edge type.
bool transform_hatch(GroupList& g, const Matrix& m, std::string& error) {
    PlaneMap p = plane_map(m, views::extrusion_of(g));
    if (!p.valid || !need_conformal(p, "HATCH", error)) return false;
    double elevation = drawing::point_or(g, 10, {}).z;
    double theta = p.rotation / geometry::kDegree;
    auto map2 = [&](Group& gr) {
        Vec3 q = p.t.apply({gr.point().x, gr.point().y, elevation});
        set_point(gr, {q.x, q.y, gr.dims == 3 ? q.z : 0});
    };
    auto vec2 = [&](Group& gr) { set_point(gr, geometry::rotate_2d(p, gr.point())); };

    enum class Part { Head, Paths, Pattern, Seeds };
    Part part = Part::Head;
    bool polyline_path = false;
    int edge = 0;
    bool ccw = true;
    double base_x = 0;
    Group* base_x_group = nullptr;
    GroupList out;
    // base_x_group points into `out`, so the vector must not reallocate. This reserve is enough
    // because no step pushes more groups than it consumes: a 45/46 pair takes two and pushes two,
    // and dropped handles push none.
    out.reserve(g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        Group gr = g[i];
        int c = gr.code;
        if (c >= 1000 || c == 102) { // XDATA, application groups: as they are
            out.push_back(gr);
            continue;
        }
        // One code can mean different things in different parts, so each part is entered at its
        // marker: 91 for the paths, 75 for the style and pattern, 98 for the seeds. Before the
        // paths, group 10 is the elevation point.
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
                // Bit 2 marks a polyline path. There group 72 is no edge type, so `edge` stays 0
                // and the rules tied to an edge type do not apply.
                polyline_path = gr.integer() & 2;
                edge = 0;
            } else if (c == 72 && !polyline_path) {
                edge = int(gr.integer());
                // The arc's sense comes after its angles: look ahead for it.
                ccw = true;
                // Stops at the next edge, path or closing count, so that the sense of a later arc
                // is not taken for this one's.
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
                // A clockwise arc counts its angles the other way round, so the turn is
                // subtracted: 30 under a turn of 10 becomes 20, against 40 for a counter-clockwise
                // one.
                gr = Group(c, ccw ? gr.real() + theta : gr.real() - theta);
            } else if (c == 97 && !(edge == 4 && views::is_spline_fit_count(g, i))) {
                // The count is set to 0 and the handles after it are skipped together, as a reader
                // would otherwise look for handles that are gone.
                gr.value = int64_t(0); // source boundary objects: let go
                while (i + 1 < g.size() && g[i + 1].code == 330)
                    ++i;
            } else if (c == 330) {
                continue;
            }
            break;
        case Part::Pattern:
            if (c == 52 || c == 53) {
                gr = Group(c, geometry::degrees_in_circle(gr.real() + theta));
            } else if (c == 41 || c == 49) {
                gr = Group(c, gr.real() * p.scale);
            } else if (c == 43) {
                // A pattern line's base point comes as two separate groups, and x cannot be mapped
                // without y. x goes out as it is and is overwritten through base_x_group when 44
                // arrives; clearing the pointer then keeps another 44 from changing it again.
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
                    Vec3 o = geometry::rotate_2d(p, {gr.real(), g[i + 1].real(), 0});
                    out.push_back(Group(45, o.x));
                    out.push_back(Group(46, o.y));
                    ++i;
                    continue;
                }
            } else if (c == 47) {
                gr = Group(47, gr.real() * p.scale);
            } else if (c == 460) {
                // Group 460 is in radians, unlike 52 and 53, so the rotation goes in without
                // conversion.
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
    views::write_extrusion(g, p.normal);
    return true;
}

bool transform_dimension(EntityGroups& e, const Matrix& m, std::string& error) {
    GroupList& g = e.main;
    PlaneMap p = plane_map(m, views::extrusion_of(g));
    if (!p.valid || !p.rigid() || m.determinant() < 0) {
        error = "a dimension can only be moved or turned (its measurement would change)";
        return false;
    }
    // The definition points are in world coordinates, while groups 11 and 16 lie in the
    // dimension's plane and need p.t.
    for (Group& gr : g) {
        if (!gr.is_point()) continue;
        if (gr.code == 10 || gr.code == 13 || gr.code == 14 || gr.code == 15)
            set_point(gr, m.apply(gr.point()));
        else if (gr.code == 11 || gr.code == 16)
            set_point(gr, p.t.apply(gr.point()));
    }
    double theta = p.rotation / geometry::kDegree;
    // Group 50 is turned even from 0, where 0 is a real direction: a horizontal dimension turned
    // by 30 must read 30. For 51, 52 and 53 a zero is left alone.
    for (int code : {50, 51, 52})
        if (Group* a = drawing::find(g, code); a && (a->real() != 0 || code == 50))
            *a = Group(code, geometry::degrees_in_circle(a->real() + theta));
    if (Group* a = drawing::find(g, 53); a && a->real() != 0)
        *a = Group(53, geometry::degrees_in_circle(a->real() + theta));
    views::write_extrusion(g, p.normal);
    // The dimension's drawn block is not changed here; the matrix is gathered for it. The new one
    // multiplies from the left, so it takes effect after those of earlier calls.
    e.block_transform = e.block_transform ? m * *e.block_transform : m;
    return true;
}

// Group 10 is a point, while 11 and 12 are the image's edge vectors and get no translation. The
// collapse test needs the mapped vectors, so it comes after the edits.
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

// Corners can go anywhere within the plane, so an uneven scale is accepted and no conformal test
// is made; a thickness still needs the normal kept.
bool transform_planar(GroupList& g, const Matrix& m, std::string_view type, std::string& error) {
    PlaneMap p = plane_map(m, views::extrusion_of(g));
    if (!p.valid || !thickness(g, p, type, error)) return false;
    for (Group& gr : g)
        if (gr.is_point() && gr.code >= 10 && gr.code <= 13) set_point(gr, p.t.apply(gr.point()));
    views::write_extrusion(g, p.normal);
    return true;
}

using TransformFn = bool (*)(EntityGroups&, const Matrix&, std::string&);

struct TypeTransform {
    std::string_view type;
    TransformFn fn;
};

// One entry per type the host can transform; the points of the result are
// checked for finiteness afterwards, whatever the type.
constexpr TypeTransform kTransforms[] = {
    {"LINE",
     [](EntityGroups& e, const Matrix& m, std::string& error) {
         if (world_with_thickness(e.main, m, {10, 11})) return true;
         error = "the transform has no size";
         return false;
     }},
    {"POINT", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_point_entity(e.main, m, error); }},
    {"CIRCLE", [](EntityGroups& e, const Matrix& m,
                  std::string& error) { return transform_circle(e.main, m, false, error); }},
    {"ARC", [](EntityGroups& e, const Matrix& m,
               std::string& error) { return transform_circle(e.main, m, true, error); }},
    {"ELLIPSE", [](EntityGroups& e, const Matrix& m,
                   std::string& error) { return transform_ellipse(e.main, m, error); }},
    {"TEXT", [](EntityGroups& e, const Matrix& m,
                std::string& error) { return transform_text(e.main, m, "TEXT", error); }},
    {"ATTDEF", [](EntityGroups& e, const Matrix& m,
                  std::string& error) { return transform_text(e.main, m, "ATTDEF", error); }},
    {"ATTRIB", [](EntityGroups& e, const Matrix& m,
                  std::string& error) { return transform_text(e.main, m, "ATTRIB", error); }},
    {"MTEXT", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_mtext(e.main, m, error); }},
    {"LWPOLYLINE", [](EntityGroups& e, const Matrix& m,
                      std::string& error) { return transform_lwpolyline(e.main, m, error); }},
    {"POLYLINE", transform_polyline},
    {"SPLINE",
     [](EntityGroups& e, const Matrix& m, std::string&) { return transform_spline(e.main, m); }},
    {"INSERT",
     [](EntityGroups& e, const Matrix& m, std::string& error) {
         bool ok = transform_insert(e.main, m, error);
         // Attributes are moved by the same matrix as the reference. As text they need a conformal
         // map, so a reference with attributes can fail where the bare one would pass. Other
         // sub-records are left as they are.
         for (GroupList& sub : e.subs) {
             if (!ok) break;
             if (drawing::type_of(sub) == "ATTRIB") ok = transform_text(sub, m, "ATTRIB", error);
         }
         return ok;
     }},
    {"HATCH", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_hatch(e.main, m, error); }},
    {"DIMENSION", transform_dimension},
    {"IMAGE", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_image(e.main, m, error); }},
    {"SOLID", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_planar(e.main, m, "SOLID", error); }},
    {"TRACE", [](EntityGroups& e, const Matrix& m,
                 std::string& error) { return transform_planar(e.main, m, "TRACE", error); }},
    {"3DFACE",
     [](EntityGroups& e, const Matrix& m, std::string&) {
         for (Group& gr : e.main)
             if (gr.is_point() && gr.code >= 10 && gr.code <= 13)
                 set_point(gr, m.apply(gr.point()));
         return true;
     }},
};

} // namespace

std::string type_with_article(std::string_view type) {
    // Read as letters, M and L begin with a vowel sound too.
    bool vowel =
        !type.empty() && std::string_view("AEIOUaeiou").find(type[0]) != std::string_view::npos;
    bool spelled = type.rfind("MT", 0) == 0 || type.rfind("LW", 0) == 0;
    return (vowel || spelled ? "an " : "a ") + std::string(type);
}

// `error` should be empty on entry: a handler that fails without a message gets the general one
// only if the text is still empty.
bool transform_groups(EntityGroups& e, const Matrix& m, std::string& error) {
    std::string type = drawing::upper(drawing::type_of(e.main));
    auto it = std::find_if(std::begin(kTransforms), std::end(kTransforms),
                           [&](const TypeTransform& t) { return t.type == type; });
    if (it == std::end(kTransforms)) {
        error = "the host cannot transform " + type_with_article(type) + " yet";
        return false;
    }
    bool ok = it->fn(e, m, error);
    // A transform whose plane map fails (a scale near the largest number)
    // says nothing of its own.
    if (!ok && error.empty()) error = "the transform is too large or too small for it";
    // Overflow in a mapping shows up here as an infinite or NaN coordinate. The loop also runs
    // after a failure, and its message then replaces the handler's.
    for (const Group& gr : e.main)
        if (gr.is_point() && !geometry::is_finite(gr.point())) {
            error = "the result would not be finite";
            return false;
        }
    return ok;
}

} // namespace brisk::transforms
