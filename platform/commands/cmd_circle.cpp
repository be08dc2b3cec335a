// CIRCLE: by its centre and a radius or diameter (typed, or shown by a
// point on the circle), or by two points on a diameter.
#include "editing.h"
#include "geometry/coords.h"
#include "host_commands.h"
#include "properties.h"
#include "ucs.h"

namespace brisk::commands {

namespace {

// Takes the centre in world coordinates and a radius the caller has already checked or halved. The
// circle lies parallel to the current UCS plane, whose z axis becomes its normal.
void draw_circle(CommandContext& ctx, const drawing::Vec3& centre, double radius) {
    Session& s = ctx.session;
    drawing::Vec3 n = current_ucs(s).z;
    drawing::GroupList g;
    g.emplace_back(0, "CIRCLE");
    g.emplace_back(8, s.var_text("CLAYER").empty() ? "0" : s.var_text("CLAYER"));
    // A circle stores its centre in the coordinate system that belongs to its normal, so the same
    // `n` must serve here and in group 210.
    g.emplace_back(10, geometry::world_to_ocs(n, centre));
    g.emplace_back(40, radius);
    // Group 210 may be left out for the default normal, which readers assume when it is absent.
    if (!geometry::is_default_extrusion(n)) g.emplace_back(210, n);
    apply_current_properties(s, g);
    std::string error;
    if (!make_entity(s, std::move(g), error))
        ctx.message("Cannot draw the circle: " + error + "\n");
}

} // namespace

Task<void> circle_command(CommandContext& ctx) {
    PromptOptions o;
    o.keywords = "2P";
    Answer c = co_await ask_point(ctx, "Specify center point for circle or [2P]: ", nullptr, o);
    if (c.kind == Answer::Kind::None) co_return;
    if (c.kind == Answer::Kind::Keyword) {
        Answer a =
            co_await ask_point(ctx, "Specify first end point of circle's diameter: ", nullptr);
        if (a.kind != Answer::Kind::Value) co_return;
        drawing::Vec3 first = a.point;
        Answer b =
            co_await ask_point(ctx, "Specify second end point of circle's diameter: ", &first);
        if (b.kind != Answer::Kind::Value) co_return;
        // Ends at (0,0) and (6,8) lie 10 apart, so the radius is 5 and the centre their midpoint
        // (3,4). The same point given twice makes radius 0, and nothing is drawn.
        double r = geometry::distance(first, b.point) / 2;
        if (r > 0) draw_circle(ctx, (first + b.point) / 2, r);
        co_return;
    }
    drawing::Vec3 centre = c.point;
    PromptOptions r;
    r.flags = 1 | 2 | 4;
    r.keywords = "Diameter";
    // The centre is the base point, so a shown point gives its distance from there as the radius.
    Answer a = co_await ask_distance(ctx, "Specify radius of circle or [Diameter]: ", &centre, r);
    if (a.kind == Answer::Kind::Keyword) {
        PromptOptions d;
        d.flags = 1 | 2 | 4;
        Answer b = co_await ask_distance(ctx, "Specify diameter of circle: ", &centre, d);
        if (b.kind != Answer::Kind::Value) co_return;
        // The answer is the full width: 10 draws a circle of radius 5.
        draw_circle(ctx, centre, b.real / 2);
        co_return;
    }
    if (a.kind == Answer::Kind::Value) draw_circle(ctx, centre, a.real);
}

} // namespace brisk::commands
