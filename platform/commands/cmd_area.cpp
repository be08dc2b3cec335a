// AREA: the area and perimeter of a polygon shown by points, or of a closed
// curve entity.
#include "curve_edit.h"
#include "geometry/curve_ops.h"
#include "host_commands.h"
#include "inquiry.h"
#include "ucs.h"

#include <cmath>
#include <vector>

namespace brisk::commands {

namespace {
// The sign tells the direction: anticlockwise is positive, clockwise negative. A 4 by 3 rectangle
// sums to 24 and gives 12. Callers take the absolute value themselves, since curve_area must first
// add its arcs with matching signs. Heights are ignored and an empty list gives 0.
double shoelace(const std::vector<drawing::Vec3>& p) {
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const drawing::Vec3& a = p[i];
        const drawing::Vec3& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// Polylines exactly (each arc segment adds or takes its circular segment),
// circles exactly, other curves by a fine polygon.
double curve_area(const geometry::Curve& c) {
    if (const auto* pl = std::get_if<geometry::Polyline>(&c)) {
        std::vector<drawing::Vec3> points;
        double arcs = 0;
        size_t n = pl->vertices.size();
        for (size_t i = 0; i < n; ++i) {
            points.push_back(pl->vertices[i].point);
            // The last vertex of an open polyline starts no segment, so its bulge is not used;
            // shoelace closes the gap with a straight line.
            if (i + 1 == n && !pl->closed) break;
            const drawing::Vec3& a = pl->vertices[i].point;
            const drawing::Vec3& b = pl->vertices[(i + 1) % n].point;
            double bulge = pl->vertices[i].bulge;
            double chord = std::hypot(b.x - a.x, b.y - a.y);
            // A straight segment must be skipped: its angle is 0, and the radius below would
            // divide by sin(0).
            if (bulge == 0 || chord == 0) continue;
            // The bulge is the tangent of a quarter of the arc's angle. With bulge 1 and chord 2
            // the angle is pi, the radius 1 and the segment pi / 2, half a disc. Past half a turn
            // sin(angle) is negative, so the larger segment comes out without a special case.
            double angle = 4 * std::atan(std::fabs(bulge));
            double r = chord / (2 * std::sin(angle / 2));
            // A positive bulge turns anticlockwise, the direction shoelace counts as positive. The
            // signs therefore agree whichever way the polyline runs, and the absolute value is
            // taken of the sum only.
            arcs += (bulge > 0 ? 1 : -1) * r * r / 2 * (angle - std::sin(angle));
        }
        return std::fabs(shoelace(points) + arcs);
    }
    // The small tolerance lets a full turn with rounding error count as a circle. A shorter arc
    // goes on to the sampling below.
    if (const auto* arc = std::get_if<geometry::Arc>(&c))
        if (std::fabs(arc->sweep) >= 2 * M_PI - 1e-12) return M_PI * arc->radius * arc->radius;
    geometry::Interval d = geometry::domain(c);
    std::vector<drawing::Vec3> points;
    const int steps = 4096;
    for (int i = 0; i < steps; ++i)
        points.push_back(geometry::point_at(c, d.lo + (d.hi - d.lo) * i / steps));
    return std::fabs(shoelace(points));
}
} // namespace

Task<void> area_command(CommandContext& ctx) {
    Session& s = ctx.session;
    PromptOptions o;
    o.keywords = "Object";
    Answer first = co_await ask_point(ctx, "Specify first corner point or [Object]: ", nullptr, o);
    if (first.kind == Answer::Kind::None) co_return;
    if (first.kind == Answer::Kind::Keyword) {
        // A picked object without an area brings the prompt back; an answer that is no entity ends
        // the command.
        for (;;) {
            Answer picked = co_await ask_entity(ctx, "Select objects: ");
            if (picked.kind != Answer::Kind::Value) co_return;
            std::optional<geometry::Curve> c = entity_curve(s.drawing(), picked.entity);
            // Rays and construction lines are curves too, but they run on without end and have
            // neither area nor length to report.
            if (!c || std::holds_alternative<geometry::Ray>(*c) ||
                std::holds_alternative<geometry::XLine>(*c)) {
                ctx.message(
                    "The object has no area: pick a circle, ellipse, polyline or spline.\n");
                continue;
            }
            ctx.message("Area = " + length_text(s, curve_area(*c)) + ", " +
                        (geometry::is_closed(*c) ? "Perimeter" : "Length") + " = " +
                        length_text(s, geometry::length(*c)) + "\n");
            co_return;
        }
    }
    // Corners are kept in UCS coordinates because the sums below use x and y only, so the area is
    // that seen in the UCS plane.
    std::vector<drawing::Vec3> corners{world_to_ucs(s, first.point)};
    for (;;) {
        drawing::Vec3 last = ucs_to_world(s, corners.back());
        Answer a = co_await ask_point(ctx, "Specify next point or press ENTER for total: ", &last);
        if (a.kind != Answer::Kind::Value) break;
        corners.push_back(world_to_ucs(s, a.point));
    }
    double perimeter = 0;
    // The last side runs back to the first corner. Two corners (0,0) and (3,4) thus give a
    // perimeter of 10, there and back, and an area of 0.
    for (size_t i = 0; corners.size() > 1 && i < corners.size(); ++i) {
        const drawing::Vec3& a = corners[i];
        const drawing::Vec3& b = corners[(i + 1) % corners.size()];
        perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    ctx.message("Area = " + length_text(s, std::fabs(shoelace(corners))) +
                ", Perimeter = " + length_text(s, perimeter) + "\n");
}

} // namespace brisk::commands
