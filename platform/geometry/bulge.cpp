/*
 * Converts between a polyline segment's bulge and the circular arc it stands for. The maths is
 * done in XY from the chord between the two vertices, and bulge_midpoint builds on bulge_arc,
 * taking its empty result to mean a straight segment.
 */
#include "bulge.h"

namespace brisk::geometry {

double BulgeArc::sweep() const {
    double s = ccw ? end_angle - start_angle : start_angle - end_angle;
    s = normalize_angle(s);
    // Coinciding start and end angles mean a whole turn, not an empty arc.
    return s > 0 ? s : kTwoPi;
}

std::optional<BulgeArc> bulge_arc(const Vec3& from, const Vec3& to, double bulge) {
    if (!std::isfinite(bulge) || std::abs(bulge) < kEpsilon) return std::nullopt;
    double dx = to.x - from.x, dy = to.y - from.y, chord = std::hypot(dx, dy);
    if (!(chord > kEpsilon) || !std::isfinite(chord)) return std::nullopt;
    // Signed distance from the chord's midpoint to the centre, along the
    // chord's left normal: positive for a minor counter-clockwise arc.
    double h = chord * (1 - bulge * bulge) / (4 * bulge);
    BulgeArc arc;
    arc.centre = {(from.x + to.x) / 2 - dy / chord * h, (from.y + to.y) / 2 + dx / chord * h,
                  from.z};
    // For chord 2 and bulge 0.5, h is 0.75 and the radius 1.25, which agrees with half the chord:
    // 0.75² + 1² = 1.25².
    arc.radius = chord * (1 + bulge * bulge) / (4 * std::abs(bulge));
    if (!std::isfinite(arc.radius) || !is_finite(arc.centre)) return std::nullopt;
    arc.start_angle = angle_2d(arc.centre, from);
    arc.end_angle = angle_2d(arc.centre, to);
    arc.ccw = bulge > 0;
    return arc;
}

double bulge_from_arc(const Vec3& from, const Vec3& to, const Vec3& centre, bool ccw) {
    double a0 = angle_2d(centre, from), a1 = angle_2d(centre, to);
    double sweep = normalize_angle(ccw ? a1 - a0 : a0 - a1);
    double b = std::tan(sweep / 4);
    return ccw ? b : -b;
}

Vec3 bulge_midpoint(const Vec3& from, const Vec3& to, double bulge) {
    auto arc = bulge_arc(from, to, bulge);
    if (!arc) return lerp(from, to, 0.5);
    // Half the sweep is walked from the start vertex in the arc's own direction.
    double mid =
        arc->ccw ? arc->start_angle + arc->sweep() / 2 : arc->start_angle - arc->sweep() / 2;
    return polar(arc->centre, mid, arc->radius);
}

} // namespace brisk::geometry
