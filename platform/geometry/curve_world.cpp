/*
 * Breaks one curve into world-space curves under a matrix. Planar shapes are first lifted out of
 * their OCS, then every point goes through the full transform and every axis or direction through
 * its direction part. Arcs and bulged polyline segments share one route: ocs_arc builds an
 * elliptic arc and mapped transforms it.
 */
#include "curve_world.h"

#include "bulge.h"
#include "coords.h"

#include <cmath>

namespace brisk::geometry {

namespace {

// A circular arc of an OCS as a world elliptic arc, turning with t.
EllipseArc ocs_arc(const Vec3& normal, const Vec3& centre, double r, double from, double sweep) {
    Axes a = arbitrary_axis(normal);
    EllipseArc e;
    e.centre = ocs_to_world(normal, centre);
    e.u = a.x * r;
    e.v = a.y * r;
    if (sweep < 0) {
        // Clockwise about the normal is counter-clockwise about its reverse.
        e.v = -e.v;
        // With v reversed, the same point has the negated angle: an arc from 90 degrees sweeping
        // -30 becomes t from -90 to -60, and t = -60 still lands on OCS angle 60.
        from = -from;
        sweep = -sweep;
    }
    e.t0 = from;
    e.t1 = from + std::min(sweep, kTwoPi);
    return e;
}

// An affine map carries centre + cos(t) u + sin(t) v term by term, so t0 and t1 stay valid even
// when u and v end up unequal or skewed.
EllipseArc mapped(const EllipseArc& e, const Matrix& m) {
    EllipseArc out = e;
    out.centre = m.apply(e.centre);
    out.u = m.apply_dir(e.u);
    out.v = m.apply_dir(e.v);
    return out;
}

void add_polyline(std::vector<Curve>& out, const Polyline& p, const Matrix& m) {
    size_t n = p.vertices.size();
    // The test on n keeps n - 1 from wrapping round when there are no vertices.
    size_t segments = p.closed ? n : (n ? n - 1 : 0);
    for (size_t i = 0; i < segments; ++i) {
        const PolylineVertex& a = p.vertices[i];
        const PolylineVertex& b = p.vertices[(i + 1) % n];
        Vec3 from{a.point.x, a.point.y, p.elevation}, to{b.point.x, b.point.y, p.elevation};
        if (auto arc = bulge_arc(from, to, a.bulge)) {
            double sweep = arc->ccw ? arc->sweep() : -arc->sweep();
            out.push_back(
                mapped(ocs_arc(p.normal, arc->centre, arc->radius, arc->start_angle, sweep), m));
        } else if (!(from == to)) {
            // A straight segment with coincident ends gives no piece, so the output can be shorter
            // than the segment count.
            out.push_back(
                Line{m.apply(ocs_to_world(p.normal, from)), m.apply(ocs_to_world(p.normal, to))});
        }
    }
}

} // namespace

std::vector<Curve> world_pieces(const Curve& c, const Matrix& m) {
    std::vector<Curve> out;
    std::visit(
        [&](const auto& curve) {
            using T = std::decay_t<decltype(curve)>;
            if constexpr (std::is_same_v<T, Line>) {
                out.push_back(Line{m.apply(curve.start), m.apply(curve.end)});
            } else if constexpr (std::is_same_v<T, Ray> || std::is_same_v<T, XLine>) {
                Vec3 d = m.apply_dir(curve.direction);
                // The direction is made unit again so that t stays a length: under a scale of 2,
                // the point at t = 3 lies at t = 6 on the piece.
                if (length(d) > kEpsilon) out.push_back(T{m.apply(curve.origin), normalized(d)});
            } else if constexpr (std::is_same_v<T, Arc>) {
                out.push_back(mapped(ocs_arc(curve.normal, curve.centre, curve.radius,
                                             curve.start_angle, curve.sweep),
                                     m));
            } else if constexpr (std::is_same_v<T, EllipseArc>) {
                out.push_back(mapped(curve, m));
            } else if constexpr (std::is_same_v<T, Spline>) {
                Spline s = curve;
                for (Vec3& p : s.control)
                    p = m.apply(p);
                for (Vec3& p : s.fit)
                    p = m.apply(p);
                out.push_back(std::move(s));
            } else {
                add_polyline(out, curve, m);
            }
        },
        c);
    return out;
}

} // namespace brisk::geometry
