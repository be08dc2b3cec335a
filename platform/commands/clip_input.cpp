/*
 * Gives clip commands their boundary as a list of world points, where an empty list means there is
 * none. Two coroutines prompt for a rectangle or a polygon, and polyline_outline takes the points
 * from an existing entity after is_boundary_polyline has accepted it. The closing point is not
 * repeated at the end of a rectangle or an outline.
 */
#include "clip_input.h"

#include "drawing/views/entity_shape.h"
#include "drawing/views/lwpolyline.h"
#include "drawing/views/polyline.h"
#include "geometry/bulge.h"
#include "geometry/coords.h"
#include "ucs.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::Vec3;

Task<std::vector<Vec3>> ask_clip_rectangle(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer a = co_await ask_point(ctx, "Specify first corner point: ", nullptr);
    if (a.kind != Answer::Kind::Value) co_return std::vector<Vec3>{};
    Answer b = co_await ask_point(ctx, "Specify opposite corner point: ", &a.point);
    if (b.kind != Answer::Kind::Value) co_return std::vector<Vec3>{};
    // The sides must follow the UCS axes, so the other two corners are worked out in UCS
    // coordinates. From (0,0) and (4,3) come (4,0) and (0,3). All four take the first corner's z,
    // which keeps the rectangle flat even if the second point lies higher.
    Vec3 p = world_to_ucs(s, a.point), q = world_to_ucs(s, b.point);
    if (p.x == q.x || p.y == q.y) {
        ctx.message("The corners make no rectangle.\n");
        co_return std::vector<Vec3>{};
    }
    std::vector<Vec3> corners{{p.x, p.y, p.z}, {q.x, p.y, p.z}, {q.x, q.y, p.z}, {p.x, q.y, p.z}};
    for (Vec3& c : corners)
        c = ucs_to_world(s, c);
    co_return corners;
}

Task<std::vector<Vec3>> ask_clip_polygon(CommandContext& ctx) {
    std::vector<Vec3> points;
    Answer first = co_await ask_point(ctx, "Specify first point: ", nullptr);
    if (first.kind != Answer::Kind::Value) co_return points;
    points.push_back(first.point);
    for (;;) {
        PromptOptions o;
        o.keywords = "Undo";
        Answer a = co_await ask_point(ctx, "Specify next point or [Undo]: ", &points.back(), o);
        if (a.kind == Answer::Kind::None) break;
        if (a.kind == Answer::Kind::Keyword) {
            // The first point is never undone, because the next prompt draws from points.back().
            if (points.size() > 1) points.pop_back();
            continue;
        }
        points.push_back(a.point);
    }
    if (points.size() < 3) {
        ctx.message("A polygonal boundary needs at least three points.\n");
        points.clear();
    }
    co_return points;
}

bool is_boundary_polyline(const drawing::Drawing& d, drawing::ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r || !d.is_live(id)) return false;
    std::string_view t = drawing::type_of(r->groups);
    if (drawing::iequals(t, "LWPOLYLINE")) return true;
    // 3D polylines and meshes lie in no plane of their own.
    return drawing::iequals(t, "POLYLINE") && !(drawing::int_or(r->groups, 70, 0) & (8 | 16 | 64));
}

std::vector<Vec3> polyline_outline(const drawing::Drawing& d, drawing::ObjectId id) {
    std::vector<Vec3> out;
    if (!is_boundary_polyline(d, id)) return out;
    views::EntityView e = views::entity_view(d, id);
    geometry::Polyline pl = drawing::iequals(drawing::type_of(*e.groups), "LWPOLYLINE")
                                ? views::read_lwpolyline(*e.groups).curve
                                : views::read_polyline(*e.groups, e.subs).curve;
    const auto& v = pl.vertices;
    for (size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& b = v[(i + 1) % v.size()];
        out.push_back(a.point);
        // An open polyline counts as closed: its last segment is straight.
        bool last_open = !pl.closed && i + 1 == v.size();
        auto arc = last_open ? std::nullopt : geometry::bulge_arc(a.point, b.point, a.bulge);
        if (!arc) continue;
        double sweep = arc->sweep();
        // Each chord spans less than ten degrees: a sweep of 95 gives int(9.5) + 1 = 10 chords of
        // 9.5 degrees. A small arc still gets two, so that it keeps some bend.
        int n = std::clamp(int(sweep / (10 * geometry::kDegree)) + 1, 2, 36);
        // Only inner points are added here; both ends of the arc are vertices, which the outer
        // loop adds itself.
        for (int k = 1; k < n; ++k) {
            double t = double(k) / n;
            double ang = arc->ccw ? arc->start_angle + sweep * t : arc->start_angle - sweep * t;
            out.push_back(geometry::polar(arc->centre, ang, arc->radius));
        }
    }
    // Up to here the points lie in the polyline's own plane. Its elevation stands in for their z
    // before its normal turns them into world.
    for (Vec3& p : out)
        p = geometry::ocs_to_world(pl.normal, {p.x, p.y, pl.elevation});
    // A polyline drawn back to its start repeats the first vertex. The repeat is dropped only
    // while three points would remain.
    if (out.size() > 3 && out.front() == out.back()) out.pop_back();
    return out;
}

} // namespace brisk::commands
