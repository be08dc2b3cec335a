/*
 * Breaks one entity into simpler ones held as group lists, reading the drawing but leaving it as
 * it is. explode_entity reads the entity with its sub-entities and picks a routine by type. Both
 * kinds of polyline become a vertex list and share one segment builder, while a block reference
 * passes its definition's entities through the insertion matrix and then adds its visible
 * attributes. The pieces gather in a scratch list that reaches the caller only when the whole
 * entity succeeds.
 */
#include "explode.h"

#include "drawing/schema.h"
#include "drawing/views/lwpolyline.h"
#include "drawing/views/polyline.h"
#include "text/text_engine.h"

#include "geometry/bulge.h"
#include "geometry/coords.h"
#include "drawing/views/entity_shape.h"

#include <cmath>

namespace brisk::commands {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using geometry::Vec3;

namespace {

// The layer, colour and the like that every piece of `from` takes over.
// Picked out once per entity: a polyline's group list grows with its
// vertices, and scanning it per segment made exploding quadratic.
GroupList common_properties(const GroupList& from) {
    GroupList g;
    for (const Group& gr : from)
        if (drawing::is_common_property(gr.code)) g.push_back(gr);
    return g;
}

// Puts the type first as group 0, then the shared properties; the caller appends the geometry. The
// eight spare places cover the type plus the six groups an arc can add (39, 10, 40, 210, 50, 51).
GroupList piece(std::string_view type, const GroupList& common) {
    GroupList g;
    g.reserve(common.size() + 8);
    g.emplace_back(0, std::string(type));
    g.insert(g.end(), common.begin(), common.end());
    return g;
}

// Vertex points are OCS (2D polylines) or world (3D).
using geometry::PolylineVertex;

// One polyline segment as a LINE or an ARC; nothing for a zero-length one.
void add_segment(std::vector<EntityGroups>& out, const GroupList& common, const Vec3& n,
                 double thickness, const PolylineVertex& a, const PolylineVertex& b, bool ocs) {
    if (a.point == b.point) return;
    // A segment's bulge sits on its start vertex, so b.bulge plays no part here. World points are
    // joined by straight lines whatever bulge they carry.
    auto arc = ocs ? geometry::bulge_arc(a.point, b.point, a.bulge) : std::nullopt;
    EntityGroups e;
    if (!arc) {
        e.main = piece("LINE", common);
        if (thickness != 0) e.main.emplace_back(39, thickness);
        // A LINE stores world points, so OCS vertices are converted through the normal.
        e.main.emplace_back(10, ocs ? geometry::ocs_to_world(n, a.point) : a.point);
        e.main.emplace_back(11, ocs ? geometry::ocs_to_world(n, b.point) : b.point);
        if (thickness != 0 && !geometry::is_default_extrusion(n)) e.main.emplace_back(210, n);
    } else {
        // An ARC always runs counterclockwise, so a clockwise segment swaps its ends. From (0,0)
        // to (2,0) with bulge -1 the path goes over the top from 180 to 0 degrees, and is stored
        // as start 0, end 180.
        double start = arc->ccw ? arc->start_angle : arc->end_angle;
        double end = arc->ccw ? arc->end_angle : arc->start_angle;
        e.main = piece("ARC", common);
        if (thickness != 0) e.main.emplace_back(39, thickness);
        e.main.emplace_back(10, Vec3{arc->centre.x, arc->centre.y, a.point.z});
        e.main.emplace_back(40, arc->radius);
        // Centre and angles stay in OCS, so a tilted normal is needed even without thickness; a
        // LINE needs it only to direct its thickness.
        if (!geometry::is_default_extrusion(n)) e.main.emplace_back(210, n);
        e.main.emplace_back(50, geometry::normalize_angle(start) / geometry::kDegree);
        e.main.emplace_back(51, geometry::normalize_angle(end) / geometry::kDegree);
    }
    out.push_back(std::move(e));
}

// Four vertices give three segments when open and four when closed, the last using the final
// vertex's bulge. Testing i + 1 against the size keeps an empty list from wrapping below zero.
void explode_vertices(std::vector<EntityGroups>& out, const GroupList& from, const Vec3& n,
                      const std::vector<PolylineVertex>& v, bool closed, bool ocs) {
    double thickness = drawing::real_or(from, 39, 0);
    GroupList common = common_properties(from);
    out.reserve(out.size() + v.size());
    for (size_t i = 0; i + 1 < v.size(); ++i)
        add_segment(out, common, n, thickness, v[i], v[i + 1], ocs);
    if (closed && v.size() > 1) add_segment(out, common, n, thickness, v.back(), v.front(), ocs);
}

bool explode_lwpolyline(const GroupList& g, std::vector<EntityGroups>& out) {
    geometry::Polyline p = views::read_lwpolyline(g).curve;
    explode_vertices(out, g, p.normal, p.vertices, p.closed, true);
    return true;
}

bool explode_polyline(const EntityGroups& e, std::vector<EntityGroups>& out, std::string& error) {
    int flags = int(drawing::int_or(e.main, 70, 0));
    // Bits 16 and 64 mark polygon and polyface meshes, whose vertices do not form a single path
    // that could be cut into segments.
    if (flags & (16 | 64)) {
        error = "polygon and polyface meshes cannot be exploded yet";
        return false;
    }
    std::vector<const GroupList*> subs;
    for (const GroupList& sub : e.subs)
        subs.push_back(&sub);
    views::PolylineEntity pl = views::read_polyline(e.main, subs);
    explode_vertices(out, e.main, pl.curve.normal, pl.curve.vertices, pl.curve.closed, !pl.is_3d);
    return true;
}

// An attribute's text as a plain TEXT where it stands.
GroupList attribute_text(const GroupList& attrib) {
    GroupList t;
    t.emplace_back(0, "TEXT");
    for (const Group& gr : attrib) {
        // The handle, owner, subclass markers, tag and flags belong to the attribute and are
        // dropped. Its 73 is a field length and must go too, because in a TEXT that code means
        // vertical justification.
        switch (gr.code) {
        case 0:
        case 5:
        case 330:
        case 100:
        case 2:
        case 70:
        case 73:
        case 280:
            break;
        case 74:
            // An ATTRIB keeps vertical justification in 74, a TEXT in 73, so 74 = 2 becomes 73 =
            // 2.
            t.emplace_back(73, gr.integer());
            break;
        default:
            t.push_back(gr);
        }
    }
    return t;
}

// Opens one level only: a reference nested in the block comes out as a single, transformed INSERT.
bool explode_insert(Session& s, const EntityGroups& e, std::vector<EntityGroups>& out,
                    std::string& error) {
    drawing::Drawing& d = s.drawing();
    const GroupList& g = e.main;
    if (drawing::int_or(g, 70, 1) > 1 || drawing::int_or(g, 71, 1) > 1) {
        error = "an arrayed block reference cannot be exploded";
        return false;
    }
    std::string name = drawing::text_or(g, 2, "");
    int index = d.find_block(name);
    if (index < 0) {
        error = "its block \"" + name + "\" is missing";
        return false;
    }
    const drawing::BlockDef& def = d.blocks()[size_t(index)];
    if (drawing::int_or(d.get(def.begin)->groups, 70, 0) & 4) {
        error = "an external reference cannot be exploded";
        return false;
    }
    Vec3 base = drawing::point_or(d.get(def.begin)->groups, 10, {});
    geometry::Matrix m = views::insert_matrix(g, base);
    for (ObjectId id = d.next_live(def.begin); id && id != def.end;) {
        std::vector<ObjectId> subs = sub_entity_ids(d, id);
        EntityGroups part = read_entity(d, id);
        // Steps past the last sub-entity, so vertices and attributes travel with their header and
        // are not read again as pieces of their own.
        id = d.next_live(subs.empty() ? id : subs.back());
        std::string type(drawing::type_of(part.main));
        // An ATTDEF is only the template; the values shown come from the reference's own ATTRIBs,
        // added below.
        if (type == "ATTDEF") continue;
        if (!transform_groups(part, m, error)) {
            error = "its " + type + " cannot be placed: " + error;
            return false;
        }
        out.push_back(std::move(part));
    }
    for (const GroupList& sub : e.subs) {
        // Bit 1 marks an invisible attribute. Attributes already stand where the reference shows
        // them, so they skip the matrix.
        if (drawing::type_of(sub) != "ATTRIB" || (drawing::int_or(sub, 70, 0) & 1)) continue;
        EntityGroups t;
        t.main = attribute_text(sub);
        out.push_back(std::move(t));
    }
    return true;
}

} // namespace

// Appends to `pieces` and leaves it alone on failure. Warnings are reported before the empty
// check, so they appear even when nothing comes out.
bool explode_mtext(Session& s, const GroupList& mtext, std::vector<EntityGroups>& pieces,
                   std::string& error) {
    std::vector<GroupList> lines = s.text().explode_mtext(mtext);
    s.report_text_warnings();
    if (lines.empty()) {
        error = "the paragraph text shows nothing to explode";
        return false;
    }
    for (GroupList& line : lines) {
        EntityGroups piece;
        piece.main = std::move(line);
        pieces.push_back(std::move(piece));
    }
    return true;
}

bool explode_entity(Session& s, ObjectId id, std::vector<EntityGroups>& pieces,
                    std::string& error) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) {
        error = "the entity was deleted";
        return false;
    }
    EntityGroups e = read_entity(d, id);
    std::string type = drawing::upper(drawing::type_of(e.main));
    // A block can fail halfway through, so the routines fill this local list and the caller's
    // `pieces` is replaced only on success.
    std::vector<EntityGroups> out;
    bool ok = false;
    if (type == "LWPOLYLINE")
        ok = explode_lwpolyline(e.main, out);
    else if (type == "POLYLINE")
        ok = explode_polyline(e, out, error);
    else if (type == "INSERT")
        ok = explode_insert(s, e, out, error);
    else if (type == "MTEXT")
        ok = explode_mtext(s, e.main, out, error);
    else
        error = "EXPLODE does not break up " + transforms::type_with_article(type);
    if (!ok) return false;
    pieces = std::move(out);
    return true;
}

} // namespace brisk::commands
