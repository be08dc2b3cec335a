/*
 * Turns the DXF groups of a curve entity into a typed geometry curve and writes such a curve back
 * over an entity. Reading picks a branch by the entity's type name and puts defaults in place of
 * missing or non-finite numbers. Writing first settles the type the result must have, strips the
 * entity to what outlives a change of type if that differs, and then hands it to the writer for
 * the curve's kind. Groups the writers do not touch stay as they were, and no state is kept
 * between calls.
 */
#include "curves.h"

#include "extrusion.h"
#include "groups.h"
#include "lwpolyline.h"
#include "polyline.h"
#include "spline.h"

#include "drawing/schema.h"
#include "geometry/plane_map.h"
#include "geometry/vec.h"

#include <algorithm>
#include <cmath>

namespace brisk::views {

using drawing::Group;
using drawing::GroupList;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using geometry::finite_or;
using geometry::kDegree;
using geometry::kTwoPi;

namespace {

// One bad coordinate discards the whole point: (NaN, 2, 0) gives the fallback, not a mix of the
// two.
Vec3 finite_point(const GroupList& g, int code, Vec3 fallback = {}) {
    Vec3 p = point_or(g, code, fallback);
    return geometry::is_finite(p) ? p : fallback;
}

// A missing group 11 means the x axis. A direction of almost no length gives nothing, which keeps
// the division away from zero; read_curve then returns no curve.
std::optional<Vec3> unit_direction(const GroupList& g) {
    Vec3 d = finite_point(g, 11, {1, 0, 0});
    double n = geometry::length(d);
    if (n <= geometry::kEpsilon) return std::nullopt;
    return d / n;
}

// The angle `a` (radians) as degrees in [0, 360).
double stored_degrees(double a) {
    return geometry::degrees_in_circle(a / kDegree);
}

// The sign does not matter, and the tolerance lets a sweep that rounding left just short of a turn
// count as full.
bool full_turn(double sweep) {
    return std::abs(sweep) >= kTwoPi - geometry::kEpsilon;
}

// The old type matters only for a Polyline; the other kinds follow from the curve alone, so a
// circle trimmed to half a turn comes out as "ARC". std::visit needs an overload for each kind of
// curve, so a kind added to Curve must be added here too.
const char* type_for(const geometry::Curve& c, bool was_old_polyline) {
    struct Name {
        bool old_polyline;
        const char* operator()(const geometry::Line&) const { return "LINE"; }
        const char* operator()(const geometry::Ray&) const { return "RAY"; }
        const char* operator()(const geometry::XLine&) const { return "XLINE"; }
        const char* operator()(const geometry::Arc& a) const {
            return full_turn(a.sweep) ? "CIRCLE" : "ARC";
        }
        const char* operator()(const geometry::EllipseArc&) const { return "ELLIPSE"; }
        const char* operator()(const geometry::Spline&) const { return "SPLINE"; }
        const char* operator()(const geometry::Polyline&) const {
            return old_polyline ? "POLYLINE" : "LWPOLYLINE";
        }
    };
    return std::visit(Name{was_old_polyline}, c);
}

// What survives a change of type: identity, ownership, extension data and
// the properties every entity carries.
GroupList kept_for_new_type(const GroupList& g, std::string_view type) {
    GroupList out;
    out.emplace_back(0, std::string(type));
    bool in_group = false; // a 102 {...} block of reactors or dictionaries
    // Thickness (39) is kept only for types that have it. POLYLINE is not listed because type_for
    // gives it only to an entity that was one already, and then write_curve does not come here.
    bool thick = type == "LINE" || type == "CIRCLE" || type == "ARC" || type == "LWPOLYLINE";
    for (size_t i = 1; i < g.size(); ++i) {
        const Group& gr = g[i];
        // A 102 other than "}" opens a block, and what lies inside is copied whatever its code, so
        // a 360 in it survives although the same code outside might not.
        if (gr.code == 102) {
            in_group = gr.is_text() && gr.text() != "}";
            out.push_back(gr);
            continue;
        }
        if (in_group || gr.code == 5 || gr.code == 330 || gr.code >= 1000 ||
            drawing::is_common_property(gr.code) || (thick && gr.code == 39))
            out.push_back(gr);
    }
    return out;
}

void erase_codes(GroupList& g, std::initializer_list<int> codes, size_t from = 1) {
    GroupList out;
    out.reserve(g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        bool drop = i >= from && std::find(codes.begin(), codes.end(), g[i].code) != codes.end();
        if (!drop) out.push_back(std::move(g[i]));
    }
    g = std::move(out);
}

void write_line(GroupList& g, const geometry::Line& l) {
    set_group(g, Group(10, l.start));
    set_group(g, Group(11, l.end));
}

void write_construction(GroupList& g, const Vec3& origin, const Vec3& direction) {
    set_group(g, Group(10, origin));
    set_group(g, Group(11, geometry::normalized(direction)));
}

// A clockwise arc is stored from its other end: a start of 90 degrees with a sweep of -60 gives 50
// = 30 and 51 = 90. A full turn gets no angles at all.
void write_arc(GroupList& g, const geometry::Arc& a) {
    // Stored arcs always turn counter-clockwise about their normal.
    double start = a.sweep < 0 ? a.start_angle + a.sweep : a.start_angle;
    set_group(g, Group(10, a.centre));
    set_group(g, Group(40, std::abs(a.radius)));
    write_extrusion(g, geometry::normalized(a.normal));
    if (full_turn(a.sweep)) return;
    set_group(g, Group(50, stored_degrees(start)));
    set_group(g, Group(51, stored_degrees(start + std::abs(a.sweep))));
}

bool write_ellipse(GroupList& g, const geometry::EllipseArc& e, std::string& error) {
    geometry::EllipseAxes axes = geometry::principal_axes(e.u, e.v);
    double major = geometry::length(axes.major);
    Vec3 normal = geometry::cross(axes.major, axes.minor);
    // Tested before the first group is written. The cross product catches axes that are parallel
    // or a minor axis that has collapsed, neither of which leaves a normal.
    if (major <= geometry::kEpsilon || geometry::length(normal) <= geometry::kEpsilon) {
        error = "an ellipse needs two axes of non-zero length";
        return false;
    }
    // The parameters were measured from e.u; the shift makes them count from the major axis, which
    // is the one stored. A full ellipse starts at 0 wherever it began.
    double t0 = e.t0 - axes.shift, t1 = e.t1 - axes.shift;
    if (e.full()) t0 = 0, t1 = kTwoPi;
    set_group(g, Group(10, e.centre));
    set_group(g, Group(11, axes.major));
    // Taken from the two axes in this order so that read_curve, which rebuilds the minor axis as
    // normal x major, gets it back on the same side.
    set_group(g, Group(210, geometry::normalized(normal)));
    // Rounding can put the ratio of two equal axes just above 1, and the minor axis may not be the
    // longer one.
    set_group(g, Group(40, std::min(1.0, geometry::length(axes.minor) / major)));
    set_group(g, Group(41, t0));
    set_group(g, Group(42, t1));
    return true;
}

void write_spline(GroupList& g, const geometry::Spline& s) {
    // Remembers where the old knots, weights and points began so that the new ones go in the same
    // place. The groups erased all lie at or after it, so the index stays valid.
    size_t at = g.size();
    for (size_t i = 1; i < g.size(); ++i)
        if (g[i].code == 40 || g[i].code == 41 || g[i].code == 10 || g[i].code == 11) {
            at = i;
            break;
        }
    erase_codes(g, {40, 41, 10, 11});
    at = std::min(at, g.size());
    bool rational = false;
    for (double w : s.weights)
        if (std::abs(w - 1) > geometry::kEpsilon) rational = true;
    GroupList part;
    for (double k : s.knots)
        part.emplace_back(40, k);
    if (rational)
        for (double w : s.weights)
            part.emplace_back(41, w);
    for (const Vec3& p : s.control)
        part.emplace_back(10, p);
    for (const Vec3& p : s.fit)
        part.emplace_back(11, p);
    g.insert(g.begin() + std::ptrdiff_t(at), part.begin(), part.end());
    int64_t flags = int_or(g, 70, 0) & ~int64_t(4);
    bool ends_meet = !s.control.empty() && s.control.front() == s.control.back();
    // The closed and periodic bits are only ever cleared here, when the end control points differ,
    // as after a trim. If they meet, the bits stay as they were.
    if (!ends_meet) flags &= ~int64_t(1 | 2);
    if (rational) flags |= 4;
    set_group(g, Group(70, flags));
    set_group(g, Group(71, int64_t(s.degree)));
    set_group(g, Group(72, int64_t(s.knots.size())));
    set_group(g, Group(73, int64_t(s.control.size())));
    set_group(g, Group(74, int64_t(s.fit.size())));
}

// The comparison is exact. When the result is false, `width` holds just the first vertex's start
// width and must not be used as the width of the whole.
bool uniform_width(const geometry::Polyline& p, double& width) {
    width = p.vertices.empty() ? 0 : p.vertices.front().start_width;
    for (const geometry::PolylineVertex& v : p.vertices)
        if (v.start_width != width || v.end_width != width) return false;
    return true;
}

void write_lwpolyline_curve(GroupList& g, const geometry::Polyline& p) {
    // Vertex groups follow the first group 10; everything before it is the header.
    size_t first = g.size();
    for (size_t i = 1; i < g.size(); ++i)
        if (g[i].code == 10) {
            first = i;
            break;
        }
    // The old list is cut at the first vertex: groups before it stay in front, and those after it,
    // less the per-vertex codes, are put back behind the new vertices.
    GroupList header(g.begin(), g.begin() + std::ptrdiff_t(first));
    GroupList tail;
    for (size_t i = first; i < g.size(); ++i) {
        int c = g[i].code;
        if (c != 10 && c != 40 && c != 41 && c != 42 && c != 91) tail.push_back(g[i]);
    }
    // Widths of 0.5 throughout become a single 43 = 0.5. If one vertex differs, 43 goes and each
    // vertex gets its own 40 and 41. A constant width of 0 writes neither.
    double width = 0;
    bool constant = uniform_width(p, width);
    erase_codes(header, {43});
    if (constant && width != 0) header.emplace_back(43, width);
    set_group(header, Group(90, int64_t(p.vertices.size())));
    int64_t flags = (int_or(header, 70, 0) & ~int64_t(1)) | (p.closed ? 1 : 0);
    set_group(header, Group(70, flags));
    if (drawing::find(header, 38) || p.elevation != 0) set_group(header, Group(38, p.elevation));
    write_extrusion(header, p.normal);
    for (const geometry::PolylineVertex& v : p.vertices) {
        header.push_back(Group(10, Vec3{v.point.x, v.point.y, 0}, 2));
        if (!constant) {
            header.emplace_back(40, v.start_width);
            header.emplace_back(41, v.end_width);
        }
        if (v.bulge != 0) header.emplace_back(42, v.bulge);
    }
    header.insert(header.end(), tail.begin(), tail.end());
    g = std::move(header);
}

bool write_old_polyline(CurveEntity& e, const geometry::Polyline& p) {
    GroupList& h = e.main;
    bool is_3d = int_or(h, 70, 0) & 8;
    int64_t flags = (int_or(h, 70, 0) & ~int64_t(1)) | (p.closed ? 1 : 0);
    set_group(h, Group(70, flags));
    set_group(h, Group(66, int64_t(1)));
    if (!is_3d) {
        set_group(h, Group(10, Vec3{0, 0, p.elevation}));
        write_extrusion(h, p.normal);
    }
    // New vertices are made from the first old one, keeping its properties.
    GroupList model{Group(0, "VERTEX")};
    GroupList seqend{Group(0, "SEQEND")};
    bool have_model = false, have_seqend = false;
    // The first VERTEX serves as the model and the last SEQEND is kept; bare ones stand in if the
    // entity has none.
    for (const GroupList& sub : e.subs) {
        std::string_view type = drawing::type_of(sub);
        if (!have_model && drawing::iequals(type, "VERTEX")) {
            model = sub;
            have_model = true;
        } else if (drawing::iequals(type, "SEQEND")) {
            seqend = sub;
            have_seqend = true;
        }
    }
    (void)have_seqend;
    // The handle goes along with the geometry, as the model is copied for each vertex and the
    // copies must not share one.
    erase_codes(model, {5, 10, 40, 41, 42, 50, 70, 71, 72, 73, 74, 91});
    std::vector<GroupList> subs;
    subs.reserve(p.vertices.size() + 1);
    for (const geometry::PolylineVertex& v : p.vertices) {
        GroupList vx = model;
        // A 2D vertex takes its z from the polyline's elevation. A 3D one keeps its own z and
        // carries no widths or bulge.
        vx.push_back(Group(10, is_3d ? v.point : Vec3{v.point.x, v.point.y, p.elevation}));
        if (!is_3d) {
            if (v.start_width != 0) vx.emplace_back(40, v.start_width);
            if (v.end_width != 0) vx.emplace_back(41, v.end_width);
            if (v.bulge != 0) vx.emplace_back(42, v.bulge);
        }
        vx.emplace_back(70, int64_t(is_3d ? 32 : 0));
        subs.push_back(std::move(vx));
    }
    subs.push_back(std::move(seqend));
    if (!is_3d) {
        // The header's default widths no longer describe the vertices.
        erase_codes(h, {40, 41});
    }
    e.subs = std::move(subs);
    return true;
}

} // namespace

std::optional<geometry::Curve> read_curve(const GroupList& g,
                                          const std::vector<const GroupList*>& subs) {
    std::string type = drawing::upper(drawing::type_of(g));
    Vec3 normal = extrusion_of(g);
    if (type == "LINE") return geometry::Line{finite_point(g, 10), finite_point(g, 11)};
    if (type == "RAY" || type == "XLINE") {
        auto d = unit_direction(g);
        if (!d) return std::nullopt;
        if (type == "RAY") return geometry::Ray{finite_point(g, 10), *d};
        return geometry::XLine{finite_point(g, 10), *d};
    }
    if (type == "CIRCLE" || type == "ARC") {
        geometry::Arc a;
        a.centre = finite_point(g, 10);
        a.radius = std::abs(finite_or(real_or(g, 40, 0), 0));
        a.normal = normal;
        if (type == "ARC") {
            double t0 = finite_or(real_or(g, 50, 0), 0) * kDegree;
            double t1 = finite_or(real_or(g, 51, 360), 0) * kDegree;
            double sweep = std::fmod(t1 - t0, kTwoPi);
            // Brings the sweep into the range above 0 up to a full turn. Angles 350 and 10 differ
            // by -340 and give 20; equal angles give a whole turn, not an empty arc.
            if (sweep <= 0) sweep += kTwoPi;
            a.start_angle = geometry::normalize_angle(t0);
            a.sweep = sweep;
        }
        return a;
    }
    if (type == "ELLIPSE") {
        geometry::EllipseArc a;
        a.centre = finite_point(g, 10);
        a.u = finite_point(g, 11, {1, 0, 0});
        // The file holds only the major axis and a ratio. The minor axis is the major one turned a
        // quarter about the normal and scaled by that ratio.
        a.v = geometry::cross(normal, a.u) * finite_or(real_or(g, 40, 1), 1);
        double t0 = finite_or(real_or(g, 41, 0), 0), t1 = finite_or(real_or(g, 42, kTwoPi), kTwoPi);
        // A range of a whole turn leaves t0 and t1 at their defaults. Otherwise t1 is kept above
        // t0, so equal parameters also come out as one full turn.
        if (std::abs(t1 - t0) < kTwoPi - geometry::kEpsilon) {
            a.t0 = geometry::normalize_angle(t0);
            a.t1 = geometry::normalize_angle(t1);
            if (a.t1 <= a.t0) a.t1 += kTwoPi;
        }
        return a;
    }
    if (type == "SPLINE") return read_spline(g);
    if (type == "LWPOLYLINE") return read_lwpolyline(g).curve;
    if (type == "POLYLINE") {
        if (int_or(g, 70, 0) & (16 | 64)) return std::nullopt;
        PolylineEntity p = read_polyline(g, subs);
        // The vertices of a 3D polyline are in world coordinates, so a normal or elevation in its
        // header must not move them.
        if (p.is_3d) {
            p.curve.normal = {0, 0, 1};
            p.curve.elevation = 0;
        }
        return p.curve;
    }
    return std::nullopt;
}

bool write_curve(CurveEntity& e, const geometry::Curve& c, std::string& error) {
    std::string old = drawing::upper(drawing::type_of(e.main));
    std::string type = type_for(c, old == "POLYLINE");
    // Refused before the entity is touched, so a polyline that is too short leaves `e` as it was.
    if (const auto* p = std::get_if<geometry::Polyline>(&c); p && p->vertices.size() < 2) {
        error = "a polyline needs two vertices or more";
        return false;
    }
    // The sub-entities go only when the type changes; for a POLYLINE that stays one,
    // write_old_polyline still needs them as models.
    if (type != old) {
        e.main = kept_for_new_type(e.main, type);
        e.subs.clear();
    }
    GroupList& g = e.main;
    bool ok = true;
    std::visit(
        [&](const auto& curve) {
            using T = std::decay_t<decltype(curve)>;
            if constexpr (std::is_same_v<T, geometry::Line>) {
                write_line(g, curve);
            } else if constexpr (std::is_same_v<T, geometry::Ray> ||
                                 std::is_same_v<T, geometry::XLine>) {
                write_construction(g, curve.origin, curve.direction);
            } else if constexpr (std::is_same_v<T, geometry::Arc>) {
                // write_arc returns before the angles for a full turn, so any left from before
                // have to be removed here.
                if (type == "CIRCLE") erase_codes(g, {50, 51});
                write_arc(g, curve);
            } else if constexpr (std::is_same_v<T, geometry::EllipseArc>) {
                ok = write_ellipse(g, curve, error);
            } else if constexpr (std::is_same_v<T, geometry::Spline>) {
                write_spline(g, curve);
            } else if (type == "POLYLINE") {
                // Only a Polyline gets this far, and `type` says which of the two forms to write.
                // The old form takes the whole entity because its vertices are separate records.
                ok = write_old_polyline(e, curve);
            } else {
                write_lwpolyline_curve(g, curve);
            }
        },
        c);
    return ok;
}

} // namespace brisk::views
