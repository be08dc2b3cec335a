/*
 * Finds the snap point for a pick. object_snap takes the entities near the pick from the session's
 * pick index, splits them into world curve pieces and has each piece offer candidate points to one
 * Best, which keeps the winner. Intersections come last because they need the pieces of all those
 * entities together. Distances are measured in world XY, so height plays no part in the choice.
 * The override table is read both ways: snap_override turns a typed word into mode bits,
 * snap_names turns bits back into words.
 */
#include "osnap.h"
#include "prompts.h"

#include "curve_edit.h"
#include "geometry/curve_ops.h"
#include "geometry/curve_world.h"
#include "geometry/intersect.h"
#include "pick_index.h"

#include <cmath>

namespace brisk::commands {

using drawing::Vec3;

namespace {
struct Override {
    std::string_view word;
    size_t required; // shortest leading part that names it
    int modes;
    std::string_view name;
};
// Snaps in the order a tie between two candidates is settled.
constexpr Override kOverrides[] = {
    {"ENDPOINT", 3, kSnapEnd, "endpoint"},
    {"MIDPOINT", 3, kSnapMid, "midpoint"},
    {"CENTER", 3, kSnapCen, "center"},
    {"NODE", 3, kSnapNod, "node"},
    {"QUADRANT", 3, kSnapQua, "quadrant"},
    {"INTERSECTION", 3, kSnapInt, "intersection"},
    {"INSERTION", 3, kSnapIns, "insertion point"},
    {"PERPENDICULAR", 3, kSnapPer, "perpendicular"},
    {"NEAREST", 3, kSnapNea, "nearest point"},
    {"NONE", 3, 0, "none"},
};

double flat_distance(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// APERTURE is in pixels, so the reach in drawing units grows as the view zooms out: 10 pixels in a
// view 10 units high on a screen of 1080 pixels reach about 0.093.
double aperture(const Session& s) {
    return screen_to_drawing(s, double(s.var_int("APERTURE", 10)));
}

struct Best {
    std::optional<Vec3> point;
    double distance = 0;
    bool nearest_only = false; // NEArest gives way to every other snap
    void offer(const Vec3& p, const Vec3& pick, double reach, bool nearest = false) {
        offer_at(p, flat_distance(p, pick), reach, nearest);
    }
    // `d` is how far the pick is from what offers the point.
    void offer_at(const Vec3& p, double d, double reach, bool nearest = false) {
        if (d > reach) return;
        // An endpoint at 0.08 replaces a nearest point at 0.01, and no nearest point can take the
        // place back. Between two of the same kind the later one must be closer by more than
        // 1e-12, so on a tie the first offered stays.
        bool better = !point || (nearest_only && !nearest) ||
                      (nearest == nearest_only && d < distance - 1e-12);
        if (!better) return;
        point = p;
        distance = d;
        nearest_only = nearest;
    }
};

void curve_points(const geometry::Curve& piece, int modes, const Vec3& pick, const Vec3* base,
                  double reach, Best& best) {
    geometry::Interval d = geometry::domain(piece);
    bool closed = geometry::is_closed(piece);
    // Rays and construction lines have infinite ends: each finite end is still offered, but a
    // midpoint needs both.
    bool bounded = std::isfinite(d.lo) && std::isfinite(d.hi);
    if ((modes & kSnapEnd) && !closed) {
        if (std::isfinite(d.lo)) best.offer(geometry::point_at(piece, d.lo), pick, reach);
        if (std::isfinite(d.hi)) best.offer(geometry::point_at(piece, d.hi), pick, reach);
    }
    if ((modes & kSnapMid) && bounded && !closed)
        best.offer(geometry::point_at(piece, (d.lo + d.hi) / 2), pick, reach);
    if (const auto* e = std::get_if<geometry::EllipseArc>(&piece)) {
        if (modes & kSnapCen) best.offer(e->centre, pick, reach);
        if (modes & kSnapQua)
            for (double t = 0; t < 2 * M_PI - 1e-9; t += M_PI / 2) {
                // Quadrants of the arc's own range only.
                double k = t;
                // Brings the quadrant up to the arc's start. For an arc from 3π/2 to 5π/2, t = 0
                // becomes 2π and is offered; t = π becomes 3π and is not.
                while (k < e->t0 - 1e-12)
                    k += 2 * M_PI;
                if (e->full() || k <= e->t1 + 1e-12) best.offer(e->at(k), pick, reach);
            }
    }
    if ((modes & kSnapPer) && base) {
        Vec3 foot;
        if (const auto* l = std::get_if<geometry::Line>(&piece)) {
            // On the line through the segment: perpendicular snaps may fall beyond its ends.
            Vec3 dir = l->end - l->start;
            // Projects the base in XY. For a line from 0,0 to 4,0 and a base at 6,3, t is 24/16 =
            // 1.5 and the foot is 6,0. A line without XY length uses its start.
            double len2 = dir.x * dir.x + dir.y * dir.y;
            double t =
                len2 > 0 ? ((base->x - l->start.x) * dir.x + (base->y - l->start.y) * dir.y) / len2
                         : 0;
            foot = l->start + dir * t;
        } else {
            foot = geometry::point_at(piece, geometry::closest_parameter(piece, *base));
        }
        // The foot may lie anywhere: the pick chooses the object.
        Vec3 on = geometry::point_at(piece, geometry::closest_parameter(piece, pick));
        best.offer_at(foot, flat_distance(on, pick), reach);
    }
    if (modes & kSnapNea)
        best.offer(geometry::point_at(piece, geometry::closest_parameter(piece, pick)), pick, reach,
                   true);
}
} // namespace

// A word must be a leading part of a table word and at least three letters long: "endp" matches,
// "en" and "endpoints" do not.
std::optional<int> snap_override(std::string_view word) {
    std::string w = drawing::upper(word);
    for (const Override& o : kOverrides)
        if (w.size() >= o.required && w.size() <= o.word.size() && o.word.substr(0, w.size()) == w)
            return o.modes;
    return std::nullopt;
}

std::string snap_names(int modes) {
    std::string names;
    for (const Override& o : kOverrides)
        if (o.modes & modes) names += (names.empty() ? "" : " or ") + std::string(o.name);
    return names;
}

std::optional<Vec3> object_snap(Session& s, int modes, const Vec3& pick, const Vec3* base) {
    if (modes == 0) return std::nullopt;
    drawing::Drawing& d = s.drawing();
    double reach = aperture(s);
    Best best;
    std::vector<geometry::Curve> pieces;
    for (drawing::ObjectId id : s.pick_index().near(d, pick, reach)) {
        const drawing::GroupList& g = d.get(id)->groups;
        std::string_view type = drawing::type_of(g);
        if (type == "POINT" && (modes & kSnapNod))
            best.offer(drawing::point_or(g, 10, {}), pick, reach);
        if ((modes & kSnapIns) && (type == "INSERT" || type == "TEXT" || type == "MTEXT" ||
                                   type == "ATTDEF" || type == "ATTRIB" || type == "IMAGE"))
            best.offer(drawing::point_or(g, 10, {}), pick, reach);
        std::optional<geometry::Curve> c = entity_curve(d, id);
        if (!c) continue;
        for (geometry::Curve& piece : geometry::world_pieces(*c)) {
            curve_points(piece, modes, pick, base, reach, best);
            pieces.push_back(std::move(piece));
        }
    }
    // Pairs also join pieces of one entity, so a polyline can snap where it crosses itself.
    if (modes & kSnapInt)
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j)
                for (const geometry::Intersection& x : geometry::intersect(pieces[i], pieces[j]))
                    best.offer(x.point, pick, reach);
    return best.point;
}

} // namespace brisk::commands
