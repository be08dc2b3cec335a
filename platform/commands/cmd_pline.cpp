// PLINE: a lightweight polyline of straight segments and tangent arcs, in
// the plane of the current UCS.
#include "editing.h"
#include "geometry/coords.h"
#include "host_commands.h"
#include "properties.h"
#include "ucs.h"

#include <cmath>

namespace brisk::commands {

namespace {

// Collects vertices in a prompt loop and writes them as one LWPOLYLINE when the loop ends. Points
// are converted from world coordinates to the plane set by the UCS normal, and the starting point
// fixes the elevation for them all. Each vertex keeps the direction in which the path reached it,
// and tangent_arc uses that to leave smoothly and to work out the bulge. Since a bulge belongs to
// the vertex where its segment starts, adding, undoing and closing all change the last vertex in
// the list.
struct PlineVertex {
    drawing::Vec3 p;          // OCS
    double bulge = 0;         // of the segment that starts here
    drawing::Vec3 tangent_in; // direction in which the path arrived here
};

// A vector with no length in the plane gives the X axis, which avoids a division by zero.
drawing::Vec3 unit_2d(const drawing::Vec3& v) {
    double l = std::hypot(v.x, v.y);
    return l > 0 ? drawing::Vec3{v.x / l, v.y / l, 0} : drawing::Vec3{1, 0, 0};
}

// The arc from `from` leaving along `tangent` that ends at `to`: its bulge,
// and the direction in which it arrives.
double tangent_arc(const drawing::Vec3& from, const drawing::Vec3& tangent, const drawing::Vec3& to,
                   drawing::Vec3& arrives) {
    // alpha is the signed angle from the tangent to the chord, positive to the left. An arc turns
    // through twice that angle, and a bulge is the tangent of a quarter of the turn, hence
    // tan(alpha / 2). From (0,0) along (1,0) to (1,1), alpha is 45 degrees, the turn is 90, the
    // arrival direction is (0,1) and the bulge about 0.414.
    drawing::Vec3 chord = to - from;
    double alpha = std::atan2(tangent.x * chord.y - tangent.y * chord.x,
                              tangent.x * chord.x + tangent.y * chord.y);
    double turn = 2 * alpha;
    arrives = {tangent.x * std::cos(turn) - tangent.y * std::sin(turn),
               tangent.x * std::sin(turn) + tangent.y * std::cos(turn), 0};
    return std::tan(alpha / 2);
}

} // namespace

Task<void> pline_command(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::Vec3 n = current_ucs(s).z;
    Answer first = co_await ask_point(ctx, "Specify start point: ", nullptr);
    if (first.kind != Answer::Kind::Value) co_return;
    drawing::Vec3 start = geometry::world_to_ocs(n, first.point);
    double elevation = start.z;
    // The first vertex has no segment before it, so the UCS X axis serves as its tangent in case
    // the polyline begins with an arc.
    std::vector<PlineVertex> v{{start, 0, unit_2d(geometry::world_to_ocs(n, current_ucs(s).x))}};
    bool arc_mode = false;
    bool closed = false;
    drawing::Vec3 last_world = first.point;
    for (;;) {
        PromptOptions o;
        o.keywords = arc_mode ? "Close Line Undo" : "Arc Close Undo";
        const std::string prompt = arc_mode ? "Specify end point of arc or [Close/Line/Undo]: "
                                            : "Specify next point or [Arc/Close/Undo]: ";
        Answer a = co_await ask_point(ctx, prompt, &last_world, o);
        if (a.kind == Answer::Kind::None) break;
        if (a.kind == Answer::Kind::Keyword) {
            if (a.text == "Arc") {
                arc_mode = true;
            } else if (a.text == "Line") {
                arc_mode = false;
            } else if (a.text == "Undo") {
                if (v.size() < 2) {
                    ctx.message("All segments already undone.\n");
                    continue;
                }
                v.pop_back();
                // The removed segment's bulge sits on the vertex that remains, and would bend the
                // next straight segment if it stayed.
                v.back().bulge = 0;
                last_world = geometry::ocs_to_world(n, v.back().p);
            } else { // Close
                // A closing arc needs only two vertices, but a closing line needs three, or it
                // would run back over the single segment.
                if (v.size() < (arc_mode ? 2u : 3u)) {
                    // Sent by a module, this ends the command rather than wait.
                    refuse(ctx, "Cannot close: the polyline needs more segments.");
                    continue;
                }
                if (arc_mode) {
                    drawing::Vec3 arrives;
                    // The closing segment adds no vertex, so its bulge goes on the last one; the
                    // arrival direction is not needed.
                    v.back().bulge =
                        tangent_arc(v.back().p, v.back().tangent_in, v.front().p, arrives);
                }
                closed = true;
                break;
            }
            continue;
        }
        drawing::Vec3 to = geometry::world_to_ocs(n, a.point);
        // A point off the plane is dropped onto it along the normal, so a point straight above the
        // last vertex counts as a repeat below.
        to.z = elevation;
        if (std::hypot(to.x - v.back().p.x, to.y - v.back().p.y) == 0) {
            ctx.message("The point is the last vertex again.\n");
            continue;
        }
        drawing::Vec3 arrives = unit_2d(to - v.back().p);
        if (arc_mode) v.back().bulge = tangent_arc(v.back().p, v.back().tangent_in, to, arrives);
        v.push_back({to, 0, arrives});
        last_world = a.point;
    }
    if (v.size() < 2) co_return;
    drawing::GroupList g;
    g.emplace_back(0, "LWPOLYLINE");
    g.emplace_back(8, s.var_text("CLAYER").empty() ? "0" : s.var_text("CLAYER"));
    g.emplace_back(90, int(v.size()));
    g.emplace_back(70, closed ? 1 : 0);
    g.emplace_back(43, s.var_real("PLINEWID", 0));
    if (elevation != 0) g.emplace_back(38, elevation);
    // The order matters: each bulge must follow the point of its own vertex.
    for (const PlineVertex& p : v) {
        g.emplace_back(10, drawing::Vec3{p.p.x, p.p.y, 0}, uint8_t(2));
        if (p.bulge != 0) g.emplace_back(42, p.bulge);
    }
    if (!geometry::is_default_extrusion(n)) g.emplace_back(210, n);
    std::string error;
    apply_current_properties(s, g);
    if (!make_entity(s, std::move(g), error))
        ctx.message("Cannot draw the polyline: " + error + "\n");
}

} // namespace brisk::commands
