/*
 * Turns the group lists of drawing entities into world-space shapes of points, segments, arcs and
 * filled regions, and answers box, distance and window queries on them. entity_shape picks a
 * builder by entity type, and the add_ helpers drop what isn't finite and reduce degenerate pieces
 * to points. INSERT and DIMENSION call entity_shape again for the contents of their block, with a
 * depth that falls by one each time. The queries use the resulting shape, except that a spline's
 * box comes from its points, and rays and construction lines, which have no shape, are worked out
 * from origin and direction.
 */
#include "entity_shape.h"

#include "extrusion.h"
#include "hatch_boundary.h"
#include "lwpolyline.h"
#include "polyline.h"
#include "spline.h"
#include "sub_entities.h"

#include "geometry/bulge.h"
#include "geometry/coords.h"
#include "geometry/curve.h"
#include "geometry/spline.h"

#include <algorithm>

namespace brisk::views {

using namespace geometry;

using drawing::Group;
using drawing::GroupList;
using drawing::iequals;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using drawing::type_of;

namespace {

// Circle or arc in an entity's OCS: centre and radius there, angles in radians.
EllipseArc ocs_arc(const Vec3& extrusion, const Vec3& centre, double r, double t0, double t1) {
    Axes a = arbitrary_axis(extrusion);
    EllipseArc arc;
    arc.centre = ocs_to_world(extrusion, centre);
    arc.u = a.x * r;
    arc.v = a.y * r;
    // Both ends are reduced to one turn, then the end is lifted above the start, so the arc runs
    // counterclockwise with t0 < t1. 350 to 10 degrees becomes 350 to 370, a sweep of 20; equal
    // angles become a full turn.
    t0 = normalize_angle(t0);
    t1 = normalize_angle(t1);
    if (t1 <= t0) t1 += kTwoPi;
    arc.t0 = t0;
    arc.t1 = t1;
    return arc;
}

void add_point(Shape& s, const Vec3& p) {
    if (is_finite(p)) s.points.push_back(p);
}

void add_segment(Shape& s, const Vec3& a, const Vec3& b) {
    if (!is_finite(a) || !is_finite(b)) return;
    // A zero-length segment is kept as a point, so a LINE whose ends coincide still leaves
    // something in the shape.
    if (a == b)
        s.points.push_back(a);
    else
        s.segments.push_back({a, b});
}

void add_arc(Shape& s, const EllipseArc& a) {
    if (!is_finite(a.centre) || !is_finite(a.u) || !is_finite(a.v) || !std::isfinite(a.t0) ||
        !std::isfinite(a.t1))
        return;
    // Both half-axes have to vanish before the arc becomes a point: a circle of radius 0 turns
    // into its centre, while an ellipse with one flat axis stays an arc.
    if (length(a.u) <= kEpsilon && length(a.v) <= kEpsilon)
        s.points.push_back(a.centre);
    else
        s.arcs.push_back(a);
}

// One polyline segment in OCS (from -> to with a bulge), added in world.
void add_bulge_segment(Shape& s, const Vec3& ext, const Vec3& from, const Vec3& to, double bulge) {
    auto arc = bulge_arc(from, to, bulge);
    if (!arc) {
        add_segment(s, ocs_to_world(ext, from), ocs_to_world(ext, to));
        return;
    }
    // ocs_arc runs from its first angle upwards, so a clockwise arc is handed over from its end
    // angle; the points covered are the same.
    double start = arc->ccw ? arc->start_angle : arc->end_angle;
    add_arc(s, ocs_arc(ext, arc->centre, arc->radius, start, start + arc->sweep()));
}

void add_polyline(Shape& s, const Vec3& ext, const std::vector<PolylineVertex>& v, bool closed) {
    if (v.empty()) return;
    if (v.size() == 1) {
        add_point(s, ocs_to_world(ext, v[0].point));
        return;
    }
    // The bulge stored with a vertex shapes the segment that leaves it, so the last vertex's bulge
    // counts only for the closing segment.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        add_bulge_segment(s, ext, v[i].point, v[i + 1].point, v[i].bulge);
    if (closed) add_bulge_segment(s, ext, v.back().point, v.front().point, v.back().bulge);
}

Shape lwpolyline_shape(const GroupList& g) {
    Shape s;
    Polyline p = views::read_lwpolyline(g).curve;
    add_polyline(s, p.normal, p.vertices, p.closed);
    return s;
}

Shape polyline_shape(const EntityView& e) {
    const GroupList& g = *e.groups;
    Shape s;
    int flags = int(int_or(g, 70, 0));
    std::vector<const GroupList*> verts;
    for (auto* sub : e.subs)
        if (sub && iequals(type_of(*sub), "VERTEX")) verts.push_back(sub);

    if (flags & 64) { // polyface mesh: location vertices, then face records
        std::vector<Vec3> locs;
        for (auto* v : verts) {
            int vf = int(int_or(*v, 70, 0));
            // Stored even when not finite: face records refer to locations by position, and
            // dropping one would shift the later indices. add_segment rejects the bad point
            // afterwards.
            if (vf & 64) locs.push_back(point_or(*v, 10, {}));
        }
        bool any_face = false;
        for (auto* v : verts) {
            int vf = int(int_or(*v, 70, 0));
            if (!(vf & 128) || (vf & 64)) continue;
            std::vector<Vec3> face;
            for (int code : {71, 72, 73, 74}) {
                // Indices count from 1, and a negative one marks a hidden edge, which is drawn
                // here too. Zero or an index past the list is skipped, so 1, 2, -3, 0 gives the
                // triangle of locs[0], locs[1] and locs[2].
                int64_t idx = std::abs(int_or(*v, code, 0));
                if (idx >= 1 && size_t(idx) <= locs.size()) face.push_back(locs[size_t(idx - 1)]);
            }
            for (size_t i = 0; i < face.size(); ++i) {
                add_segment(s, face[i], face[(i + 1) % face.size()]);
                any_face = true;
            }
        }
        if (!any_face)
            for (auto& p : locs)
                add_point(s, p);
        return s;
    }
    if (flags & 16) { // polygon mesh: M rows of N vertices in world coordinates
        int64_t m = int_or(g, 71, 0), n = int_or(g, 72, 0);
        std::vector<Vec3> p;
        for (auto* v : verts)
            p.push_back(point_or(*v, 10, {}));
        // When the counts don't fit the vertices found, the grid can't be indexed, so the vertices
        // are joined in file order as an open line.
        if (m <= 0 || n <= 0 || size_t(m * n) > p.size()) {
            for (size_t i = 0; i + 1 < p.size(); ++i)
                add_segment(s, p[i], p[i + 1]);
            if (p.size() == 1) add_point(s, p[0]);
            return s;
        }
        // Vertices lie row by row: with n = 4, at(2, 1) reads element 9.
        auto at = [&](int64_t i, int64_t j) { return p[size_t(i * n + j)]; };
        for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j) {
                // Each vertex links to the next one in its row and to its neighbour in the next
                // row. Flag 32 closes the rows and flag 1 the columns, where the modulo wraps to
                // index 0. An open mesh of 2 by 3 gives 4 + 3 = 7 segments.
                if (j + 1 < n || (flags & 32)) add_segment(s, at(i, j), at(i, (j + 1) % n));
                if (i + 1 < m || (flags & 1)) add_segment(s, at(i, j), at((i + 1) % m, j));
            }
        return s;
    }
    views::PolylineEntity pl = views::read_polyline(g, verts);
    const Polyline& c = pl.curve;
    // Points of a 3D polyline are already in world coordinates. With a +Z normal the OCS is the
    // world system, so the conversion leaves them as they are.
    add_polyline(s, pl.is_3d ? Vec3{0, 0, 1} : c.normal, c.vertices, c.closed);
    return s;
}

Shape text_shape(const GroupList& g) {
    Shape s;
    auto frame = approximate_text_frame(g);
    // Without a frame the shape stays empty: entity_shape then falls back to the insertion point,
    // while insert_shape adds nothing for such an attribute.
    if (frame) {
        Region r;
        r.polygon.assign(frame->begin(), frame->end());
        s.regions.push_back(std::move(r));
    }
    return s;
}

Shape hatch_shape(const GroupList& g) {
    Shape s;
    Vec3 ext = extrusion_of(g);
    double elevation = point_or(g, 10, {}).z;
    bool solid = int_or(g, 70, 0) & 1;
    // Boundary points are two-dimensional, so each takes the hatch's elevation as its z before the
    // path goes to world space.
    auto pt = [&](const Vec3& p) { return Vec3{p.x, p.y, elevation}; };
    for (const views::HatchPath& path : views::read_hatch_boundary(g).paths) {
        Shape ps; // this path in OCS
        std::vector<Vec3> outline;
        if (path.is_polyline()) {
            std::vector<PolylineVertex> v = path.polyline.vertices;
            for (PolylineVertex& pv : v)
                pv.point = pt(pv.point);
            // The +Z extrusion keeps the result in OCS. Passing ext here would convert the path
            // twice, since ps is transformed as a whole below.
            add_polyline(ps, {0, 0, 1}, v, true); // a boundary is always closed, flag or not
            for (auto& vx : v)
                outline.push_back(vx.point);
        } else {
            for (const views::HatchEdge& edge : path.edges) {
                if (auto* line = std::get_if<Line>(&edge.curve)) {
                    Vec3 a = pt(line->start), b = pt(line->end);
                    add_segment(ps, a, b);
                    outline.push_back(a);
                } else if (std::holds_alternative<views::ArcEdge>(edge.curve) ||
                           std::holds_alternative<views::EllipseEdge>(edge.curve)) {
                    EllipseArc arc;
                    double a0, a1;
                    bool ccw;
                    if (auto* c = std::get_if<views::ArcEdge>(&edge.curve)) {
                        arc.centre = pt(c->centre);
                        arc.u = {c->radius, 0, 0};
                        arc.v = {0, c->radius, 0};
                        a0 = c->start_angle;
                        a1 = c->end_angle;
                        ccw = c->ccw;
                    } else {
                        auto& e = std::get<views::EllipseEdge>(edge.curve);
                        arc.centre = pt(e.centre);
                        arc.u = e.major;
                        arc.v = Vec3{-e.major.y, e.major.x, 0} * e.ratio;
                        a0 = e.start_angle;
                        a1 = e.end_angle;
                        ccw = e.ccw;
                        // Angles, not parameters: map them onto the unit circle.
                        if (e.ratio > 0) {
                            // With ratio 0.5, an angle of 45 degrees becomes atan2(1.414, 0.707),
                            // a parameter of about 63.4 degrees. A ratio of 0 would divide by
                            // zero, hence the test.
                            a0 = std::atan2(std::sin(a0) / e.ratio, std::cos(a0));
                            a1 = std::atan2(std::sin(a1) / e.ratio, std::cos(a1));
                        }
                    }
                    if (!ccw) { // clockwise edges store their angles mirrored in x
                        // Negating and swapping gives the same arc counterclockwise: stored 30 to
                        // 90 becomes -90 to -30, which normalizes to 270 to 330.
                        double t = a0;
                        a0 = -a1;
                        a1 = -t;
                    }
                    a0 = normalize_angle(a0);
                    a1 = normalize_angle(a1);
                    if (a1 <= a0) a1 += kTwoPi;
                    arc.t0 = a0;
                    arc.t1 = a1;
                    add_arc(ps, arc);
                    // Nine points, both ends included, approximate the arc in the region's
                    // polygon; on a half circle they are 22.5 degrees apart.
                    for (int k = 0; k <= 8; ++k)
                        outline.push_back(arc.at(a0 + (a1 - a0) * k / 8));
                } else if (auto* sp = std::get_if<Spline>(&edge.curve)) {
                    std::vector<Vec3> ctrl;
                    for (const Vec3& c : sp->control)
                        ctrl.push_back(pt(c));
                    // A spline edge is drawn as its control polygon, and the same points go into
                    // the outline.
                    for (size_t k = 0; k + 1 < ctrl.size(); ++k)
                        add_segment(ps, ctrl[k], ctrl[k + 1]);
                    outline.insert(outline.end(), ctrl.begin(), ctrl.end());
                }
            }
        }
        if (solid && outline.size() >= 3) ps.regions.push_back({outline});
        // Transformed after the region is added, so that outline and curves reach world space
        // together.
        ps.transform(ocs_matrix(ext));
        s.append(ps);
    }
    return s;
}

Shape insert_shape(const EntityView& e, const BlockSource* blocks, int depth) {
    const GroupList& g = *e.groups;
    Shape s;
    Vec3 ins = ocs_to_world(extrusion_of(g), point_or(g, 10, {}));
    const BlockView* block = nullptr;
    // The depth limit ends the recursion when a block contains itself, directly or through others:
    // at 0 no block is looked up and the reference becomes its insertion point.
    if (blocks && depth > 0) block = blocks->find(drawing::text_or(g, 2, ""));
    Shape body;
    if (block)
        for (const EntityView& be : block->entities) {
            // An ATTDEF is only the template of an attribute; the text to show comes from the
            // ATTRIBs that follow the INSERT.
            if (!be.groups || iequals(type_of(*be.groups), "ATTDEF")) continue;
            body.append(entity_shape(be, blocks, depth - 1));
        }
    // An unknown block, an exhausted depth and a block that draws nothing all end up here.
    if (body.empty()) {
        add_point(s, ins);
    } else {
        // The lower bound makes a stored count of 0 or less still draw the block once; the upper
        // one keeps the indices small enough for int.
        int64_t cols = std::clamp<int64_t>(int_or(g, 70, 1), 1, 32767),
                rows = std::clamp<int64_t>(int_or(g, 71, 1), 1, 32767);
        // Large MINSERT arrays: the corner cells span the same extents.
        auto cells = [](int64_t count) {
            std::vector<int64_t> v;
            // 16 columns give the cells 0 to 15, while 40 give only 0 and 39. An INSERT therefore
            // makes at most 16 * 16 = 256 copies of its body.
            if (count <= 16) {
                for (int64_t k = 0; k < count; ++k)
                    v.push_back(k);
            } else {
                v = {0, count - 1};
            }
            return v;
        };
        for (int64_t r : cells(rows))
            for (int64_t c : cells(cols)) {
                // The body is built once, in block coordinates. transform changes a shape in
                // place, so each cell needs its own copy.
                Shape cell = body;
                cell.transform(insert_matrix(g, block->base, int(c), int(r)));
                s.append(cell);
            }
    }
    // Attributes carry their own world position, so they bypass insert_matrix and appear once, not
    // per cell. Flag 1 marks an invisible one.
    for (auto* sub : e.subs)
        if (sub && iequals(type_of(*sub), "ATTRIB") && !(int_or(*sub, 70, 0) & 1))
            s.append(text_shape(*sub));
    return s;
}

Shape dimension_shape(const GroupList& g, const BlockSource* blocks, int depth) {
    Shape s;
    const BlockView* block = nullptr;
    // The block named by group 2 holds the dimension's picture, already drawn in world
    // coordinates, so its entities are added without an insert transform.
    if (blocks && depth > 0) block = blocks->find(drawing::text_or(g, 2, ""));
    if (block)
        for (const EntityView& be : block->entities)
            if (be.groups) s.append(entity_shape(be, blocks, depth - 1));
    if (s.empty()) // no picture: its definition points
        for (int code : {10, 11, 13, 14, 15, 16})
            if (auto* p = drawing::find(g, code); p && p->is_point()) add_point(s, p->point());
    return s;
}

} // namespace

Matrix insert_matrix(const GroupList& g, const Vec3& base, int column, int row) {
    Vec3 ins = point_or(g, 10, {});
    double sx = finite_or(real_or(g, 41, 1), 1), sy = finite_or(real_or(g, 42, 1), 1),
           sz = finite_or(real_or(g, 43, 1), 1);
    double rot = finite_or(real_or(g, 50, 0), 0) * kDegree;
    Vec3 cell{column * finite_or(real_or(g, 44, 0), 0), row * finite_or(real_or(g, 45, 0), 0), 0};
    Vec3 b = is_finite(base) ? base : Vec3{};
    // Applied from right to left: base to origin, scale, cell offset, rotation, insertion point,
    // OCS to world. The offset comes after the scale, so spacing isn't scaled, and before the
    // rotation, so the array turns with the block. With base (1,0), scale 2, column 1 at spacing
    // 10, rotation 90 degrees and insertion (5,5), the point (3,0) goes through (2,0), (4,0),
    // (14,0) and (0,14) to (5,19).
    return ocs_matrix(extrusion_of(g)) * Matrix::translate(is_finite(ins) ? ins : Vec3{}) *
           Matrix::rotate_z(rot) * Matrix::translate(cell) * Matrix::scale(sx, sy, sz) *
           Matrix::translate(-b);
}

// Dispatches on the upper-cased type name. An entity without groups or with a type that has no
// branch gives an empty shape, which the block builders test for to choose their fallback points.
Shape entity_shape(const EntityView& e, const BlockSource* blocks, int depth) {
    Shape s;
    if (!e.groups) return s;
    const GroupList& g = *e.groups;
    std::string type = drawing::upper(type_of(g));
    Vec3 ext = extrusion_of(g);
    if (type == "LINE") {
        add_segment(s, point_or(g, 10, {}), point_or(g, 11, {}));
    } else if (type == "POINT") {
        add_point(s, point_or(g, 10, {}));
    } else if (type == "CIRCLE" || type == "ARC") {
        double r = std::abs(finite_or(real_or(g, 40, 0), 0));
        double t0 = type == "ARC" ? finite_or(real_or(g, 50, 0), 0) * kDegree : 0;
        double t1 = type == "ARC" ? finite_or(real_or(g, 51, 360), 0) * kDegree : kTwoPi;
        EllipseArc a = ocs_arc(ext, point_or(g, 10, {}), r, t0, t1);
        // Sets the full turn exactly, instead of relying on how ocs_arc rounds and normalizes 0
        // and a whole turn.
        if (type == "CIRCLE") a.t0 = 0, a.t1 = kTwoPi;
        add_arc(s, a);
    } else if (type == "ELLIPSE") {
        EllipseArc a;
        a.centre = point_or(g, 10, {});
        a.u = point_or(g, 11, {1, 0, 0});
        double ratio = finite_or(real_or(g, 40, 1), 1);
        // Centre and major axis are in world coordinates, so ext only supplies the plane. It has
        // unit length: u = (4,0,0) with ext +Z and ratio 0.5 gives v = (0,2,0).
        a.v = cross(ext, a.u) * ratio;
        double t0 = finite_or(real_or(g, 41, 0), 0), t1 = finite_or(real_or(g, 42, kTwoPi), kTwoPi);
        // Tested before normalizing, which would lose whole turns: a range of 0 to 3 pi would
        // shrink to half an ellipse. These are parameters in radians, not degrees.
        if (std::abs(t1 - t0) >= kTwoPi - kEpsilon) {
            a.t0 = 0;
            a.t1 = kTwoPi;
        } else {
            a.t0 = normalize_angle(t0);
            a.t1 = normalize_angle(t1);
            if (a.t1 <= a.t0) a.t1 += kTwoPi;
        }
        add_arc(s, a);
    } else if (type == "LWPOLYLINE") {
        s = lwpolyline_shape(g);
    } else if (type == "POLYLINE") {
        s = polyline_shape(e);
    } else if (type == "SPLINE") {
        s = spline_shape(views::read_spline(g));
    } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
        bool face = type == "3DFACE";
        // A missing fourth corner repeats the third, and the loop below then drops the duplicate,
        // leaving a triangle.
        Vec3 p[4] = {point_or(g, 10, {}), point_or(g, 11, {}), point_or(g, 12, {}),
                     point_or(g, 13, point_or(g, 12, {}))};
        // The stored corners (0,0), (1,0), (0,1), (1,1) become a square's outline only after the
        // swap; unswapped, the sides would cross.
        if (!face) std::swap(p[2], p[3]); // solids run 1-2-4-3
        std::vector<Vec3> poly;
        for (auto& q : p) {
            // 3DFACE corners are stored in world coordinates, those of SOLID and TRACE in OCS.
            Vec3 w = face ? q : ocs_to_world(ext, q);
            if (is_finite(w) && (poly.empty() || !(poly.back() == w))) poly.push_back(w);
        }
        while (poly.size() > 1 && poly.back() == poly.front())
            poly.pop_back();
        if (poly.size() == 1) {
            add_point(s, poly[0]);
        } else if (face || poly.size() == 2) {
            // Two remaining corners give one segment, not the same one there and back. Faces are
            // drawn as outlines, solids as filled regions.
            for (size_t i = 0; i < poly.size(); ++i)
                if (poly.size() > 2 || i == 0) add_segment(s, poly[i], poly[(i + 1) % poly.size()]);
        } else {
            s.regions.push_back({poly});
        }
    } else if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB" || type == "MTEXT") {
        s = text_shape(g);
        // Text with nothing to show keeps its insertion point, which is in world coordinates for
        // MTEXT and in OCS for the others.
        if (s.empty())
            add_point(s, type == "MTEXT" ? point_or(g, 10, {})
                                         : ocs_to_world(ext, point_or(g, 10, {})));
    } else if (type == "INSERT") {
        s = insert_shape(e, blocks, depth);
    } else if (type == "DIMENSION") {
        s = dimension_shape(g, blocks, depth);
    } else if (type == "HATCH") {
        s = hatch_shape(g);
    } else if (type == "LEADER") {
        std::vector<Vec3> v;
        // The leader's vertices are repeated groups of code 10, so the whole list is scanned in
        // order.
        for (auto& gr : g)
            if (gr.code == 10 && gr.is_point()) v.push_back(gr.point());
        if (v.size() == 1) add_point(s, v[0]);
        for (size_t i = 0; i + 1 < v.size(); ++i)
            add_segment(s, v[i], v[i + 1]);
    } else if (type == "IMAGE" || type == "WIPEOUT") {
        Vec3 o = point_or(g, 10, {}), u = point_or(g, 11, {1, 0, 0}),
             v = point_or(g, 12, {0, 1, 0});
        Vec3 size = point_or(g, 13, {1, 1, 0});
        Vec3 a = o; // the image's lower-left corner
        // u and v span one pixel and size counts pixels: u = (0.1,0,0) and 200 pixels give a side
        // of 20 units.
        Vec3 du = u * size.x, dv = v * size.y;
        std::vector<Vec3> poly{a, a + du, a + du + dv, a + dv};
        // The region is pushed directly, past the add_ helpers, so the corners have to be checked
        // here; one bad corner drops the whole picture.
        bool ok = true;
        for (auto& q : poly)
            ok = ok && is_finite(q);
        if (ok) s.regions.push_back({poly});
    }
    return s;
}

Box bounding_box(const EntityView& e, const BlockSource* blocks) {
    if (e.groups && iequals(type_of(*e.groups), "SPLINE")) {
        Spline sp = views::read_spline(*e.groups);
        Box b;
        for (const Vec3& p : sp.control)
            b.add(p);
        for (const Vec3& p : sp.fit)
            b.add(p);
        return b;
    }
    return entity_shape(e, blocks).box();
}

namespace {

// Rays and construction lines have no drawn shape (the renderer clips them
// to the view), but they are picked and selected like any curve.
struct Construction {
    // The direction keeps its stored length; users of it divide by that length or normalize.
    Vec3 origin, direction;
    bool ray = false;
};

std::optional<Construction> construction(const EntityView& e) {
    if (!e.groups) return std::nullopt;
    std::string_view type = type_of(*e.groups);
    bool ray = iequals(type, "RAY");
    if (!ray && !iequals(type, "XLINE")) return std::nullopt;
    Vec3 o = point_or(*e.groups, 10, {}), d = point_or(*e.groups, 11, {1, 0, 0});
    // An empty result sends the caller on to entity_shape, which has no branch for these types and
    // yields an empty shape.
    if (!is_finite(o) || !is_finite(d)) return std::nullopt;
    return Construction{o, d, ray};
}

// The part of the line that can reach the window, as a segment.
Segment reaching(const Construction& c, const Window& w) {
    // The centre takes the origin's z, so the distance is measured in the plane. For the window
    // (0,0)-(6,8) and an origin at (3,104), reach is 100 + 10 + 1 = 111, enough for a line in the
    // plane to pass the whole window.
    Vec3 centre{(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2, c.origin.z};
    double reach = length(c.origin - centre) + std::hypot(w.x2 - w.x1, w.y2 - w.y1) + 1;
    Vec3 d = normalized(c.direction, {1, 0, 0}) * reach;
    return {c.ray ? c.origin : c.origin - d, c.origin + d};
}

} // namespace

double distance_to(const EntityView& e, const Vec3& p, const BlockSource* blocks) {
    if (auto c = construction(e)) {
        Vec3 d{c->direction.x, c->direction.y, 0};
        double dd = dot(d, d);
        // t is the foot of the perpendicular in units of d, seen in plan. Origin (0,0), direction
        // (2,0) and p (5,3) give t = 10 / 4 = 2.5 and a distance of 3. A direction along z has no
        // extent in plan, so t stays 0 and the origin counts.
        double t = dd > kEpsilon ? dot(Vec3{p.x - c->origin.x, p.y - c->origin.y, 0}, d) / dd : 0;
        // Points behind a ray's start are measured to the start itself.
        if (c->ray) t = std::max(t, 0.0);
        return std::hypot(p.x - (c->origin.x + t * d.x), p.y - (c->origin.y + t * d.y));
    }
    return distance_to(entity_shape(e, blocks), p);
}

bool inside_window(const EntityView& e, const Window& w, const BlockSource* blocks) {
    if (construction(e)) return false; // never wholly inside
    return inside_window(entity_shape(e, blocks), w);
}

bool crosses_window(const EntityView& e, const Window& w, const BlockSource* blocks) {
    if (auto c = construction(e)) {
        Shape s;
        s.segments.push_back(reaching(*c, w));
        return crosses_window(s, w);
    }
    return crosses_window(entity_shape(e, blocks), w);
}

EntityView entity_view(const drawing::Drawing& d, drawing::ObjectId id) {
    EntityView v;
    const drawing::Record* r = d.get(id);
    if (!r) return v;
    // The view points into the drawing's records and owns nothing, so it must not outlive them.
    v.groups = &r->groups;
    for (drawing::ObjectId n : views::sub_entity_ids(d, id)) {
        const drawing::Record* sub = d.get(n);
        if (iequals(type_of(sub->groups), "SEQEND")) break;
        v.subs.push_back(&sub->groups);
    }
    return v;
}

const BlockView* DrawingBlocks::find(std::string_view name) const {
    std::string key = drawing::upper(name);
    auto it = cache_.find(key);
    // A cached empty entry means the name was looked up before and not found, so the drawing isn't
    // searched again.
    if (it != cache_.end()) return it->second ? &*it->second : nullptr;
    std::optional<BlockView> view;
    int index = drawing_.find_block(name);
    if (index >= 0) {
        const drawing::BlockDef& def = drawing_.blocks()[size_t(index)];
        // Created before any entity is read, so that an existing but empty block differs from a
        // missing one.
        view.emplace();
        if (const drawing::Record* head = drawing_.get(def.begin))
            view->base = point_or(head->groups, 10, {});
        for (drawing::ObjectId id = drawing_.first_live(def.container); id != drawing::kNoObject;
             id = drawing_.next_live(id)) {
            if (id == def.begin || id == def.end) continue;
            const drawing::Record* r = drawing_.get(id);
            std::string_view t = type_of(r->groups);
            if (iequals(t, "BLOCK") || iequals(t, "ENDBLK") || iequals(t, "VERTEX") ||
                iequals(t, "ATTRIB") || iequals(t, "SEQEND"))
                continue; // sub-entities come with their owner
            view->entities.push_back(entity_view(drawing_, id));
        }
    }
    // Map nodes don't move on insertion, so pointers handed out earlier stay valid. insert_shape
    // depends on this: it is still walking one block's entities when nested references add others.
    auto [pos, _] = cache_.emplace(key, std::move(view));
    return pos->second ? &*pos->second : nullptr;
}

} // namespace brisk::views
