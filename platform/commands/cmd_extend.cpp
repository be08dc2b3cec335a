// EXTEND: lengthen the end of a curve nearer the pick to the next boundary
// edge it would meet. Lines, open polylines and elliptic arcs grow along
// their extension, arcs round their circle.
#include "curve_edit.h"
#include "host_commands.h"
#include "transform.h"

#include "geometry/curve_ops.h"
#include "geometry/plan.h"
#include "geometry/spline.h"

#include <cmath>

namespace brisk::commands {

namespace {

using geometry::Curve;
using geometry::Vec3;

// Arcs and elliptic arcs go on round: their extension is (hi, lo + 2pi).
bool runs_round(const Curve& c) {
    return std::holds_alternative<geometry::Arc>(c) ||
           std::holds_alternative<geometry::EllipseArc>(c);
}

// A ray has one end, its origin: it lengthens backwards along its line to
// the nearest boundary behind it.
bool extend_ray(Session& s, drawing::ObjectId id, const geometry::Ray& ray,
                const std::vector<Edge>& edges, double tolerance, CurveEdit& edit,
                std::string& why) {
    geometry::XLine line{ray.origin, ray.direction};
    std::optional<double> best;
    for (double t : meeting_parameters(line, id, edges, false, edge_mode_extends(s), tolerance))
        if (t < -tolerance && (!best || t > *best)) best = t;
    if (!best) {
        why = "The object does not meet a boundary edge.";
        return false;
    }
    std::string error;
    geometry::Ray longer{geometry::point_at(line, *best), ray.direction};
    if (!replace_curve(s, id, longer, edit, error)) {
        why = "Cannot extend " + describe_entity(s.drawing(), id) + ": " + error + ".";
        return false;
    }
    return true;
}

// A spline runs on along its end span's polynomial: intersections are
// looked for on a spline run on by the length of its domain, then it is run
// on to the nearest.
bool extend_spline_to(Session& s, drawing::ObjectId id, const geometry::Spline& sp, bool at_start,
                      const std::vector<Edge>& edges, double tolerance, CurveEdit& edit,
                      std::string& why) {
    auto dom = geometry::spline_domain(sp);
    const std::string what = describe_entity(s.drawing(), id);
    if (!dom) {
        why = "Cannot extend " + what + ".";
        return false;
    }
    double span = dom->second - dom->first;
    auto reach =
        geometry::extend_spline(sp, at_start, at_start ? dom->first - span : dom->second + span);
    if (!reach) {
        why = "Cannot extend " + what + ": its end is not clamped.";
        return false;
    }
    std::optional<double> best;
    for (double t : meeting_parameters(*reach, id, edges, false, edge_mode_extends(s), tolerance)) {
        bool beyond = at_start ? t < dom->first - span * 1e-9 : t > dom->second + span * 1e-9;
        if (beyond && (!best || (at_start ? t > *best : t < *best))) best = t;
    }
    if (!best) {
        why = "The object does not meet a boundary edge.";
        return false;
    }
    auto longer = geometry::extend_spline(sp, at_start, *best);
    std::string error;
    if (!longer || !replace_curve(s, id, *longer, edit, error)) {
        why = "Cannot extend " + what + (error.empty() ? "." : ": " + error + ".");
        return false;
    }
    return true;
}

bool extend_at(Session& s, drawing::ObjectId id, const Vec3& pick, const std::vector<Edge>& edges,
               double tolerance, CurveEdit& edit, std::string& why) {
    auto c = entity_curve(s.drawing(), id);
    const std::string what = describe_entity(s.drawing(), id);
    if (c)
        if (const auto* ray = std::get_if<geometry::Ray>(&*c))
            return extend_ray(s, id, *ray, edges, tolerance, edit, why);
    geometry::Interval dom = c ? geometry::domain(*c) : geometry::Interval{};
    if (!c || !(dom.hi > dom.lo) || !std::isfinite(dom.lo) || !std::isfinite(dom.hi) ||
        geometry::is_closed(*c)) {
        why = "Cannot extend " + what + ".";
        return false;
    }
    Vec3 start = geometry::point_at(*c, dom.lo), end = geometry::point_at(*c, dom.hi);
    bool at_start = geometry::len2(pick - start) < geometry::len2(pick - end);
    if (const auto* sp = std::get_if<geometry::Spline>(&*c))
        return extend_spline_to(s, id, *sp, at_start, edges, tolerance, edit, why);
    const Vec3& from = at_start ? start : end;
    std::optional<double> best;
    for (double t : meeting_parameters(*c, id, edges, true, edge_mode_extends(s), tolerance)) {
        if (geometry::length(geometry::point_at(*c, t) - from) <= tolerance) continue;
        bool beyond;
        if (runs_round(*c))
            beyond = t > dom.hi && t < dom.lo + geometry::kTwoPi;
        else
            beyond = at_start ? t < dom.lo : t > dom.hi;
        if (!beyond) continue;
        // Nearest beyond the end: going on from the end (the least t), or
        // back from the start (the greatest).
        if (!best || (at_start ? t > *best : t < *best)) best = t;
    }
    if (!best) {
        why = "The object does not meet a boundary edge.";
        return false;
    }
    auto longer = geometry::extend(*c, at_start, *best);
    std::string error;
    if (!longer) {
        why = "Cannot extend " + what + ".";
        return false;
    }
    if (!replace_curve(s, id, *longer, edit, error)) {
        why = "Cannot extend " + what + ": " + error + ".";
        return false;
    }
    return true;
}

const CurveCommand kExtend{"Select boundary edges ...",
                           "Select object to extend or [Fence/Crossing/Edge/Undo]: ", extend_at};

} // namespace

Task<void> extend_command(CommandContext& ctx) {
    co_await run_curve_command(ctx, kExtend);
}

} // namespace brisk::commands
