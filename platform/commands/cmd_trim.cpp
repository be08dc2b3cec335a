// TRIM: cut curves where they meet the cutting edges and remove the part the
// user points at. A piece between two cuts goes; the two ends stay as two
// entities of the same type and properties. A closed curve needs two cuts and
// becomes the open curve that is left.
#include "curve_edit.h"
#include "host_commands.h"
#include "transform.h"

#include "geometry/curve_ops.h"

#include <cmath>
#include <limits>

namespace brisk::commands {

namespace {

using geometry::Curve;
using geometry::Vec3;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The part of `c` from t0 to t1; an infinite bound of a construction line
// makes a ray running that way.
Curve part(const Curve& c, double t0, double t1) {
    if (const auto* x = std::get_if<geometry::XLine>(&c)) {
        if (t0 == -kInfinity && t1 == kInfinity) return c;
        if (t0 == -kInfinity) return geometry::Ray{geometry::point_at(c, t1), -x->direction};
        if (t1 == kInfinity) return geometry::Ray{geometry::point_at(c, t0), x->direction};
    }
    if (const auto* r = std::get_if<geometry::Ray>(&c); r && t1 == kInfinity)
        return geometry::Ray{geometry::point_at(c, t0), r->direction};
    return geometry::piece(c, t0, t1);
}

bool near_point(const Curve& c, double a, double b, double tolerance) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return geometry::length(geometry::point_at(c, a) - geometry::point_at(c, b)) <= tolerance;
}

bool trim_at(Session& s, drawing::ObjectId id, const Vec3& pick, const std::vector<Edge>& edges,
             double tolerance, CurveEdit& edit, std::string& why) {
    auto c = entity_curve(s.drawing(), id);
    const std::string what = describe_entity(s.drawing(), id);
    geometry::Interval dom = c ? geometry::domain(*c) : geometry::Interval{};
    if (!c || !(dom.hi > dom.lo)) {
        why = "Cannot trim " + what + ": it is not a curve.";
        return false;
    }
    bool closed = geometry::is_closed(*c);
    std::vector<double> found =
        meeting_parameters(*c, id, edges, false, edge_mode_extends(s), tolerance);
    // One cut per place; an open curve is not cut at its own ends.
    std::vector<double> cuts;
    for (double t : found) {
        if (!cuts.empty() && near_point(*c, cuts.back(), t, tolerance)) continue;
        if (!closed &&
            (near_point(*c, t, dom.lo, tolerance) || near_point(*c, t, dom.hi, tolerance)))
            continue;
        cuts.push_back(t);
    }
    if (closed && cuts.size() > 1 && near_point(*c, cuts.front(), cuts.back(), tolerance))
        cuts.pop_back();
    double t = geometry::closest_parameter(*c, pick);
    std::string error;
    if (closed) {
        if (cuts.size() < 2) {
            why = "Cannot trim " + what + ": a closed curve needs two cutting edges.";
            return false;
        }
        double before = cuts.back(), after = cuts.front();
        for (double k : cuts) {
            if (k < t) before = k;
            if (k > t) {
                after = k;
                break;
            }
        }
        if (!replace_curve(s, id, part(*c, after, before), edit, error)) {
            why = "Cannot trim " + what + ": " + error + ".";
            return false;
        }
        return true;
    }
    std::optional<double> before, after;
    for (double k : cuts) {
        if (k < t) before = k;
        if (k > t && !after) after = k;
    }
    if (!before && !after) {
        why = "The object does not meet a cutting edge.";
        return false;
    }
    bool ok = true;
    if (before) {
        ok = replace_curve(s, id, part(*c, dom.lo, *before), edit, error);
        if (ok && after) ok = add_curve_like(s, id, part(*c, *after, dom.hi), edit, error);
    } else {
        ok = replace_curve(s, id, part(*c, *after, dom.hi), edit, error);
    }
    if (!ok) why = "Cannot trim " + what + ": " + error + ".";
    return ok;
}

const CurveCommand kTrim{"Select cutting edges ...",
                         "Select object to trim or [Fence/Crossing/Edge/Undo]: ", trim_at};

} // namespace

Task<void> trim_command(CommandContext& ctx) {
    co_await run_curve_command(ctx, kTrim);
}

} // namespace brisk::commands
