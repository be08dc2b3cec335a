/*
 * Offsets curves in plan view by a signed distance, positive to the left of the direction of
 * travel, and tells on which side of a curve a point lies. Lines, rays and arcs are shifted
 * directly, while elliptic arcs and splines become an offset function that is refitted with cubic
 * pieces. A polyline is offset segment by segment, joined at its corners, cut where the result
 * crosses itself, cleared of slices too near the source and stitched into chains again. The entry
 * points that take a point first find side and distance, then hand over a signed distance.
 */
#include "offset.h"
#include "plan.h"

#include "coords.h"
#include "curve_ops.h"
#include "spline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

namespace brisk::geometry {

namespace {

// A quarter turn counter-clockwise that keeps the plan length: (1, 0) gives (0, 1). The meaning of
// a positive distance throughout rests on this.
Vec3 left_of(const Vec3& a) {
    return {-a.y, a.x, 0};
}
// `a` brought into (-pi, pi].
double wrap_pi(double a) {
    // std::remainder can return either end of [-pi, pi], so -pi is moved to pi.
    a = std::remainder(a, kTwoPi);
    return a <= -kPi ? a + kTwoPi : a;
}

// --- Segments of a polyline in its plane (z ignored) ----------------------

struct Seg {
    // For an arc the ends are stored as well as the centre and angles, so code that moves an end
    // must update both; set_end, set_start and sub_seg do.
    Vec3 a, b;
    bool arc = false;
    Vec3 c;                  // arc centre
    double r = 0, a0 = 0;    // radius, angle of a
    // Positive is counter-clockwise.
    double sweep = 0;        // signed
    double w0 = 0, w1 = 0;   // widths at a and b
    // join treats the corners on both sides of such a segment as gaps, whichever way the source
    // turns there.
    bool collapsed = false;  // the offset of an arc that passed its centre
    bool gap_corner = false; // an arc round a source vertex, closing a gap
    // split clears this on the pieces of a segment it divides; shape_corners reshapes only arcs
    // that still have it.
    bool whole = true;       // not cut by the cleanup
    Vec3 corner;             // that vertex

    // The inverse of the sweep in bulge_seg: a half turn gives tan(pi / 4) = 1.
    double bulge() const { return arc ? std::tan(sweep / 4) : 0; }
};

Seg line_seg(const Vec3& a, const Vec3& b, double w0 = 0, double w1 = 0) {
    Seg s;
    s.a = flat(a);
    s.b = flat(b);
    s.w0 = w0;
    s.w1 = w1;
    return s;
}

// The ends are computed from the angles, so they can differ by rounding from points the caller
// already has; corner_arc overwrites them for that reason.
Seg arc_seg(const Vec3& c, double r, double a0, double sweep, double w0 = 0, double w1 = 0) {
    Seg s;
    s.arc = true;
    s.c = flat(c);
    s.r = r;
    s.a0 = a0;
    s.sweep = sweep;
    s.a = polar(s.c, a0, r);
    s.b = polar(s.c, a0 + sweep, r);
    s.w0 = w0;
    s.w1 = w1;
    return s;
}

Seg bulge_seg(const Vec3& from, const Vec3& to, double bulge, double w0, double w1) {
    Vec3 a = flat(from), b = flat(to);
    double chord = distance_2d(a, b);
    // A vanishing bulge would send the radius towards infinity, and coincident ends give the chord
    // no direction, so both cases become a line.
    if (!std::isfinite(bulge) || std::abs(bulge) < kEpsilon || !(chord > kEpsilon))
        return line_seg(a, b, w0, w1);
    // Signed distance from the chord's middle to the centre, positive to the left. Chord 2 and
    // bulge 0.5 give h = 0.75 and radius 1.25; a bulge above 1 makes h negative, since the arc
    // then turns more than half way round.
    double h = chord * (1 - bulge * bulge) / (4 * bulge);
    Vec3 d = (b - a) / chord;
    Seg s;
    s.arc = true;
    s.a = a;
    s.b = b;
    s.c = (a + b) * 0.5 + left_of(d) * h;
    s.r = chord * (1 + bulge * bulge) / (4 * std::abs(bulge));
    s.a0 = std::atan2(a.y - s.c.y, a.x - s.c.x);
    s.sweep = 4 * std::atan(bulge);
    s.w0 = w0;
    s.w1 = w1;
    return s;
}

Vec3 seg_at(const Seg& s, double u) {
    // The ends come back as stored, not recomputed, so an arc's end agrees exactly with its
    // neighbour's.
    if (u <= 0) return s.a;
    if (u >= 1) return s.b;
    if (!s.arc) return lerp(s.a, s.b, u);
    return polar(s.c, s.a0 + s.sweep * u, s.r);
}

// Unit tangent at u, in the direction of travel.
Vec3 seg_tangent(const Seg& s, double u) {
    if (!s.arc) return normalized(s.b - s.a, {1, 0, 0});
    double a = s.a0 + s.sweep * u;
    Vec3 t{-std::sin(a), std::cos(a), 0};
    // The vector above points counter-clockwise, so a clockwise arc reverses it.
    return s.sweep < 0 ? -t : t;
}

// Where the angle `phi` lies along the arc: 0 at a, 1 at b; values just
// before 0 (after 1) come back negative (above 1) when `phi` is there.
double arc_param(const Seg& s, double phi) {
    // Travel is measured in the arc's own direction, and the part of the circle outside the arc is
    // shared equally between "before" and "after". For a quarter arc starting at angle 0 the slack
    // is 135 degrees: 200 degrees reads as u = 2.22, while 230 degrees reads as -130, so u =
    // -1.44.
    double travel = std::remainder((phi - s.a0) * (s.sweep < 0 ? -1 : 1), kTwoPi);
    double span = std::abs(s.sweep);
    // Read travel in [-(2pi - span)/2, span + (2pi - span)/2).
    double slack = (kTwoPi - span) / 2;
    if (travel < -slack) travel += kTwoPi;
    if (travel >= span + slack) travel -= kTwoPi;
    return travel / span;
}

double seg_param_of(const Seg& s, const Vec3& p) {
    // The result is not clamped, since seg_crossings needs to see how far outside [0, 1] a point
    // falls. For an arc only the direction from the centre counts, not the distance.
    if (s.arc) return arc_param(s, std::atan2(p.y - s.c.y, p.x - s.c.x));
    Vec3 d = s.b - s.a;
    double l = dot2(d, d);
    return l > 0 ? dot2(p - s.a, d) / l : 0;
}

Box seg_box(const Seg& s) {
    Box b;
    b.add(s.a);
    b.add(s.b);
    if (s.arc)
        for (int k = 0; k < 4; ++k) {
            // An arc reaches its extremes in x and y at multiples of a quarter turn, so those
            // inside it widen the box. An arc from 45 to 135 degrees adds just its top, k = 1.
            double u = arc_param(s, k * kPi / 2);
            if (u > 0 && u < 1) b.add(polar(s.c, k * kPi / 2, s.r));
        }
    return b;
}

// Distance and the parameter of the nearest point.
std::pair<double, double> seg_nearest(const Seg& s, const Vec3& p) {
    if (s.arc) {
        // Within the arc's angles the nearest point lies on the ray from the centre; elsewhere it
        // is an end. For p at the centre atan2 gives 0, which does no harm, as each point of the
        // arc is then r away.
        double u = arc_param(s, std::atan2(p.y - s.c.y, p.x - s.c.x));
        if (u >= 0 && u <= 1) return {std::abs(distance_2d(p, s.c) - s.r), u};
        double da = distance_2d(p, s.a), db = distance_2d(p, s.b);
        return da <= db ? std::pair{da, 0.0} : std::pair{db, 1.0};
    }
    double u = std::clamp(seg_param_of(s, p), 0.0, 1.0);
    return {distance_2d(p, lerp(s.a, s.b, u)), u};
}

// The cut points are passed in, not computed from u0 and u1, so that pieces on both sides of a cut
// share exactly the same point. The flags and the corner vertex are copied from s.
Seg sub_seg(const Seg& s, double u0, double u1, const Vec3& p0, const Vec3& p1) {
    Seg out = s;
    out.a = p0;
    out.b = p1;
    if (s.arc) {
        out.a0 = s.a0 + s.sweep * u0;
        out.sweep = s.sweep * (u1 - u0);
    }
    // Widths vary linearly with the parameter: from 0 to 4, the part from 0.25 to 0.5 runs from 1
    // to 2.
    out.w0 = s.w0 + (s.w1 - s.w0) * u0;
    out.w1 = s.w0 + (s.w1 - s.w0) * u1;
    return out;
}

// Moves the end (start) of `s` to `p`, a point of its line or circle.
void set_end(Seg& s, const Vec3& p) {
    // The end moves by the shorter way round, so the change of sweep is at most half a turn,
    // longer or shorter.
    if (s.arc) s.sweep += wrap_pi(std::atan2(p.y - s.c.y, p.x - s.c.x) - (s.a0 + s.sweep));
    s.b = p;
}
void set_start(Seg& s, const Vec3& p) {
    if (s.arc) {
        // What the start angle gains the sweep loses, so a0 + sweep, the end angle, stays where it
        // was.
        double delta = wrap_pi(std::atan2(p.y - s.c.y, p.x - s.c.x) - s.a0);
        s.a0 += delta;
        s.sweep -= delta;
    }
    s.a = p;
}

bool degenerate(const Seg& s, double tol) {
    // Coincident ends alone are not enough for an arc: a full circle has them too, and its sweep
    // of half a turn or more keeps it.
    return distance_2d(s.a, s.b) <= tol && (!s.arc || std::abs(s.sweep) < kPi);
}

// --- Intersections of segment carriers (whole lines and circles) ----------

std::vector<Vec3> line_line(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    Vec3 r = b - a, s = d - c;
    double den = cross2(r, s);
    double scale = len2(r) * len2(s);
    // den / scale is the sine of the angle between the lines. Parallel and collinear lines, and
    // lines of zero length, have no single meeting point and give none.
    if (!(std::abs(den) > 1e-14 * scale)) return {};
    double t = cross2(c - a, s) / den;
    return {a + r * t};
}

std::vector<Vec3> line_circle(const Vec3& a, const Vec3& b, const Vec3& c, double r) {
    Vec3 d = b - a;
    double l = len2(d);
    if (!(l > 0)) return {};
    Vec3 u = d / l;
    // Drops a perpendicular from the centre and steps half a chord to either side of its foot.
    double t = dot2(c - a, u);
    Vec3 foot = a + u * t;
    double h = distance_2d(foot, c);
    if (h > r * (1 + 1e-12)) return {};
    // The factored form keeps its digits when h is close to r, where r * r - h * h would lose
    // them.
    double half = h >= r ? 0 : std::sqrt((r - h) * (r + h));
    // A chord this short counts as a tangency and gives one point instead of two nearly equal
    // ones.
    if (half <= r * 1e-9) return {foot};
    return {foot - u * half, foot + u * half};
}

std::vector<Vec3> circle_circle(const Vec3& c0, double r0, const Vec3& c1, double r1) {
    double dd = distance_2d(c0, c1);
    // Concentric circles, the same circle included, give no points.
    if (!(dd > 1e-14 * (r0 + r1))) return {};
    if (dd > r0 + r1 * (1 + 1e-12) || dd < std::abs(r0 - r1) * (1 - 1e-12)) return {};
    // Distance from c0 along the line of centres to the common chord. Radii 5 and 5 with centres 6
    // apart give x = 3 and h = 4.
    double x = (dd * dd + r0 * r0 - r1 * r1) / (2 * dd);
    double h2 = r0 * r0 - x * x;
    Vec3 u = (c1 - c0) / dd;
    Vec3 m = c0 + u * x;
    if (h2 <= (r0 * 1e-9) * (r0 * 1e-9)) return {m};
    double h = std::sqrt(h2);
    return {m + left_of(u) * h, m - left_of(u) * h};
}

std::vector<Vec3> carrier_points(const Seg& s, const Seg& t) {
    if (!s.arc && !t.arc) return line_line(s.a, s.b, t.a, t.b);
    if (!s.arc) return line_circle(s.a, s.b, t.c, t.r);
    if (!t.arc) return line_circle(t.a, t.b, s.c, s.r);
    return circle_circle(s.c, s.r, t.c, t.r);
}

struct Crossing {
    // u belongs to the first segment passed to seg_crossings, v to the second.
    double u, v;
    Vec3 p;
};

// Where two segments meet, within both (parameters within `slack`).
std::vector<Crossing> seg_crossings(const Seg& s, const Seg& t, double slack = 1e-9) {
    std::vector<Crossing> out;
    for (const Vec3& p : carrier_points(s, t)) {
        // A crossing at a segment's end can fall just outside it through rounding. The slack
        // admits it, and the clamping then keeps the parameters usable as cut positions.
        double u = seg_param_of(s, p), v = seg_param_of(t, p);
        if (u >= -slack && u <= 1 + slack && v >= -slack && v <= 1 + slack)
            out.push_back({std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0), p});
    }
    return out;
}

// --- A grid over boxes -----------------------------------------------------

// Boxes by the cells of a square grid they cover, hashed so that only cells
// that hold something take memory: a long thin outline costs no more than a
// compact one.
class BoxGrid {
  public:
    // `cell` at least: a cell is also no smaller than the average box.
    explicit BoxGrid(const std::vector<Box>& boxes, double cell = 0)
        : boxes_(boxes), stamp_(boxes.size(), 0) {
        Box all;
        double size = 0;
        for (const Box& b : boxes) {
            all.add(b);
            size += std::max(b.max.x - b.min.x, b.max.y - b.min.y);
        }
        if (all.empty()) return;
        double extent = std::max(all.max.x - all.min.x, all.max.y - all.min.y);
        // The extent term limits one box to about 65536 cells in each direction, however small the
        // average box is. The last term keeps the division in for_cells away from zero.
        cell_ = std::max({cell, size / double(boxes.size()), extent / 65536, 1e-12});
        origin_ = all.min;
        // A box is entered in each cell it covers, so a query can meet it several times.
        for (size_t i = 0; i < boxes.size(); ++i)
            for_cells(boxes[i], [&](uint64_t c) { cells_[c].push_back(int(i)); });
    }

    template <class F> void query(const Box& b, F&& f) const {
        if (cells_.empty()) return;
        // A new round number makes the old stamps stale without clearing them, so each box is
        // reported at most once. As this changes shared state, f must not start another query on
        // the same grid, nor may two threads query it at once.
        ++round_;
        for_cells(b, [&](uint64_t c) {
            auto it = cells_.find(c);
            if (it == cells_.end()) return;
            for (int i : it->second) {
                if (stamp_[i] == round_) continue;
                stamp_[i] = round_;
                // Sharing a cell shows only that two boxes are near each other, so the boxes
                // themselves are compared.
                if (boxes_[i].overlaps_2d(b)) f(i);
            }
        });
    }

  private:
    template <class F> void for_cells(const Box& b, F&& f) const {
        auto at = [&](double v, double o) {
            // Clamped before the cast, because converting a double beyond the range of int64_t is
            // undefined. The limit also keeps cell numbers within 32 bits, which the packing below
            // needs.
            return int64_t(std::clamp(std::floor((v - o) / cell_), -1e9, 1e9));
        };
        int64_t x0 = at(b.min.x, origin_.x), x1 = at(b.max.x, origin_.x);
        int64_t y0 = at(b.min.y, origin_.y), y1 = at(b.max.y, origin_.y);
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
                f((uint64_t(x) << 32) ^ uint64_t(y & 0xffffffff));
    }

    // Held by reference: the boxes must outlive the grid and keep their order, since query reports
    // positions in this vector.
    const std::vector<Box>& boxes_;
    std::unordered_map<uint64_t, std::vector<int>> cells_;
    mutable std::vector<unsigned> stamp_;
    mutable unsigned round_ = 0;
    Vec3 origin_;
    double cell_ = 1;
};

Box grown(Box b, double by) {
    b.min.x -= by;
    b.min.y -= by;
    b.max.x += by;
    b.max.y += by;
    return b;
}

// --- The source polyline ---------------------------------------------------

std::vector<Seg> source_segments(const Polyline& p) {
    // Builds the segments from a tidied vertex list: points that are not finite are left out and
    // consecutive coincident ones merged, so no segment has zero length. Fewer than two remaining
    // vertices give no segments.
    std::vector<PolylineVertex> v;
    for (const PolylineVertex& x : p.vertices) {
        if (!is_finite(x.point)) continue;
        if (!v.empty() && distance_2d(v.back().point, x.point) <= kEpsilon) {
            // A bulge belongs to the segment leaving its vertex, so the one that counts is that of
            // the last coincident vertex.
            v.back().bulge = x.bulge; // the zero-length segment goes, its end stays
            continue;
        }
        v.push_back(x);
    }
    // A closed polyline that repeats its first point at the end would otherwise get a closing
    // segment of no length.
    if (p.closed && v.size() > 1 && distance_2d(v.back().point, v.front().point) <= kEpsilon)
        v.pop_back();
    std::vector<Seg> segs;
    size_t n = v.size();
    if (n < 2) return segs;
    // A closed polyline has one more segment, from the last vertex back to the first; the modulo
    // below supplies its end.
    size_t count = p.closed ? n : n - 1;
    for (size_t i = 0; i < count; ++i)
        segs.push_back(bulge_seg(v[i].point, v[(i + 1) % n].point, v[i].bulge, v[i].start_width,
                                 v[i].end_width));
    return segs;
}

// Signed area, positive for a counter-clockwise outline; it assumes that the chain closes. The
// chords give the shoelace sum, and each arc adds the sliver between itself and its chord. Two
// unit half circles add pi / 2 each, while their chord terms cancel.
double area(const std::vector<Seg>& segs) {
    double a = 0;
    for (const Seg& s : segs) {
        a += cross2(s.a, s.b) / 2;
        if (s.arc) a += s.r * s.r * (s.sweep - std::sin(s.sweep)) / 2;
    }
    return a;
}

// Answers how near the source is to a point, using the grid to measure just the segments whose
// boxes come within the limit.
class SourceIndex {
  public:
    // Queries reach `reach` round their point.
    SourceIndex(const std::vector<Seg>& segs, double reach)
        : segs_(segs), boxes_(boxes(segs)), grid_(boxes_, reach / 2) {}

    // Whether some segment lies closer than `limit` to `p`.
    bool closer_than(const Vec3& p, double limit) const {
        Box b;
        b.add(p);
        bool found = false;
        grid_.query(grown(b, limit), [&](int i) {
            // query cannot be stopped early, so once a segment is found the remaining ones skip
            // the distance test.
            if (!found && seg_nearest(segs_[i], p).first < limit) found = true;
        });
        return found;
    }

  private:
    static std::vector<Box> boxes(const std::vector<Seg>& segs) {
        std::vector<Box> out;
        for (const Seg& s : segs)
            out.push_back(seg_box(s));
        return out;
    }
    const std::vector<Seg>& segs_;
    // Must stay declared before grid_: members are initialised in this order, and the grid keeps a
    // reference to these boxes.
    std::vector<Box> boxes_;
    BoxGrid grid_;
};

// --- The pipeline ----------------------------------------------------------

// The shorter arc about `centre` of radius |d| from `from` to `to`; half
// a turn goes the way an offset's outer corners turn, clockwise for a left
// offset.
Seg corner_arc(const Vec3& centre, double d, const Vec3& from, const Vec3& to, double w0,
               double w1) {
    double a0 = std::atan2(from.y - centre.y, from.x - centre.x);
    double a1 = std::atan2(to.y - centre.y, to.x - centre.x);
    double sweep = wrap_pi(a1 - a0);
    // Near half a turn, rounding alone would decide the sign that wrap_pi returns, so the
    // direction is taken from d instead.
    if (std::abs(std::abs(sweep) - kPi) < 1e-9) sweep = d > 0 ? -kPi : kPi;
    Seg f = arc_seg(centre, std::abs(d), a0, sweep, w0, w1);
    // The given points replace the computed ones so that the arc meets its neighbours exactly.
    f.a = from;
    f.b = to;
    return f;
}

// The segments at `d` to the left of `s`. An arc whose offset would pass
// its centre gives the line between its reflected ends, which lie at the
// distance from its ends: the corners round those ends join it, and the
// cleanup cuts it away.
std::vector<Seg> raw_offset(const Seg& s, double d) {
    if (!s.arc) {
        Vec3 n = left_of(normalized(s.b - s.a, {1, 0, 0})) * d;
        return {line_seg(s.a + n, s.b + n, s.w0, s.w1)};
    }
    // Left of a counter-clockwise arc is towards its centre. With radius 5 and d = 2 it shrinks to
    // 3, while a clockwise arc grows to 7; d = 7 on the counter-clockwise one gives -2 and takes
    // the collapsed branch below.
    double r = s.r - (s.sweep < 0 ? -1 : 1) * d;
    if (r > 1e-9 * s.r) return {arc_seg(s.c, r, s.a0, s.sweep, s.w0, s.w1)};
    Seg l = line_seg(s.a + left_of(seg_tangent(s, 0)) * d, s.b + left_of(seg_tangent(s, 1)) * d,
                     s.w0, s.w1);
    l.collapsed = true;
    return {l};
}

// Parameter travelled beyond the end of `s` (or before its start) to reach
// the carrier point p, as a length; infinity when p lies back along `s`.
double reach(const Seg& s, const Vec3& p, bool beyond_end, double tol) {
    if (!s.arc) {
        Vec3 d = normalized(s.b - s.a, {1, 0, 0});
        double along = beyond_end ? dot2(p - s.b, d) : dot2(s.a - p, d);
        // A point behind by no more than the tolerance counts as no travel, so a segment that
        // already ends at the meeting point qualifies.
        return along >= -tol ? std::max(along, 0.0) : kInf;
    }
    double phi = std::atan2(p.y - s.c.y, p.x - s.c.x);
    double from = beyond_end ? s.a0 + s.sweep : s.a0;
    // Turned so that positive means away from the segment, whichever end is asked for and
    // whichever way the arc runs.
    double travel = (phi - from) * (s.sweep < 0 ? -1 : 1) * (beyond_end ? 1 : -1);
    travel = std::remainder(travel, kTwoPi);
    if (travel < -tol / s.r) return kInf;
    travel = std::max(travel, 0.0);
    // An arc is extended by less than a quarter turn; a meeting point further round counts as out
    // of reach.
    return travel < kPi / 2 ? travel * s.r : kInf;
}

class Offsetter {
  public:
    Offsetter(const Polyline& p, double d, GapType gap)
        : source_(source_segments(p)), closed_(p.closed), d_(d), gap_(gap) {
        Box b;
        for (const Seg& s : source_)
            b.add(seg_box(s));
        double extent = b.empty() ? 1 : std::max(b.max.x - b.min.x, b.max.y - b.min.y);
        double coords = b.empty() ? 0
                                  : std::max({std::abs(b.min.x), std::abs(b.max.x),
                                              std::abs(b.min.y), std::abs(b.max.y)});
        // Doubles get coarser away from the origin, so the tolerance follows the largest
        // coordinate as well as the size. A small outline near x = 1e6 gets tol_ = 1e-4.
        scale_ = std::max({extent, coords, std::abs(d)});
        tol_ = 1e-10 * scale_;
        if (closed_ && source_.size() == 1 && !source_[0].arc) source_.clear();
    }

    std::vector<std::vector<Seg>> run() {
        // A distance within the tolerance cannot be told from no offset at all, and gives nothing.
        if (source_.empty() || !(std::abs(d_) > tol_)) return {};
        std::vector<Seg> joined = join(raw());
        // Tiny segments go only after join, which needs the raw offsets to match the source
        // segments index by index.
        std::erase_if(joined, [&](const Seg& s) { return degenerate(s, tol_); });
        if (joined.empty()) return {};
        std::vector<Piece> pieces = split(joined);
        // One source can give several chains, for example when an inward offset pinches off a
        // narrow neck, or none when nothing keeps its distance.
        auto loops = stitch(prune(pieces));
        if (gap_ != GapType::Fillet)
            for (auto& chain : loops)
                shape_corners(chain);
        return loops;
    }

  private:
    struct Piece {
        Seg seg;
        // Set where a crossing, or the start of an open chain, lies at the beginning of the piece.
        // prune starts a new slice there.
        bool cut_before = false;
    };

    std::vector<std::vector<Seg>> raw() const {
        std::vector<std::vector<Seg>> out;
        for (const Seg& s : source_)
            out.push_back(raw_offset(s, d_));
        return out;
    }

    Seg fillet(const Seg& s, const Seg& t, const Vec3& v) const {
        return corner_arc(v, d_, s.b, t.a, s.w1, t.w0);
    }

    bool on_circle(const Vec3& p, const Vec3& v) const {
        // Looser than tol_ by a factor of 1000. This decides whether an arc about the vertex can
        // link two ends.
        return std::abs(distance_2d(p, v) - std::abs(d_)) <= 1e3 * tol_;
    }

    // Closes the gap between s and t opened at the source vertex v; false
    // when the gap type cannot (the caller fills it with an arc).
    bool close_gap(Seg& s, Seg& t, const Vec3& v, std::vector<Seg>& between) const {
        // Both gap types look for points on the whole lines or circles of s and t, and change s
        // and t only once they have succeeded, so after a false result the segments are as they
        // were.
        if (gap_ == GapType::Extend) {
            double best = kInf;
            Vec3 at;
            for (const Vec3& p : carrier_points(s, t)) {
                // The candidate with the least total travel wins, forwards from the end of s and
                // backwards from the start of t. One that lies the wrong way for either costs
                // infinity and is never chosen.
                double cost = reach(s, p, true, tol_) + reach(t, p, false, tol_);
                if (cost < best) {
                    best = cost;
                    at = p;
                }
            }
            if (!std::isfinite(best)) return false;
            set_end(s, at);
            set_start(t, at);
            return true;
        }
        if (gap_ == GapType::Chamfer) {
            // m points from the vertex midway between the two offset ends. When the path doubles
            // back the ends lie opposite each other and the sum vanishes, so the direction of
            // travel serves instead.
            Vec3 m = (s.b - v) + (t.a - v);
            m = len2(m) > tol_ ? normalized(m) : seg_tangent(s, 1);
            // The chamfer line: points x with (x - v).m = |d|.
            Vec3 foot = v + m * std::abs(d_);
            // With v at the origin, |d| = 1 and the ends at (1, 0) and (0, 1), the line is x + y =
            // 1.414. It meets the carriers x = 1 and y = 1 at (1, 0.414) and (0.414, 1).
            Seg chamfer = line_seg(foot - left_of(m), foot + left_of(m));
            auto meet = [&](const Seg& x, bool beyond_end) -> std::optional<Vec3> {
                double best = kInf;
                Vec3 at;
                for (const Vec3& p : carrier_points(x, chamfer)) {
                    double cost = reach(x, p, beyond_end, tol_);
                    if (cost < best) {
                        best = cost;
                        at = p;
                    }
                }
                if (!std::isfinite(best)) return std::nullopt;
                return at;
            };
            // Both meeting points are found before either segment is changed.
            auto p1 = meet(s, true), p2 = meet(t, false);
            if (!p1 || !p2) return false;
            set_end(s, *p1);
            set_start(t, *p2);
            between.push_back(line_seg(*p1, *p2, s.w1, t.w0));
            return true;
        }
        return false;
    }

    // Gives the corner arcs the cleanup left whole the gap type's shape:
    // the neighbours extended to meet, or a chamfer.
    void shape_corners(std::vector<Seg>& chain) const {
        size_t m = chain.size();
        if (m < 3) return;
        std::vector<std::vector<Seg>> replaced(m);
        std::vector<bool> gone(m, false);
        for (size_t k = 0; k < m; ++k) {
            const Seg& f = chain[k];
            // An arc cut by the cleanup lies where another part of the offset runs through it, so
            // it keeps its round shape.
            if (!f.gap_corner || !f.whole) continue;
            // At the ends of an open chain a neighbour is missing, and the modulo below would
            // wrongly take the other end of the chain.
            if (!closed_ && (k == 0 || k + 1 == m)) continue;
            size_t before = (k + m - 1) % m, after = (k + 1) % m;
            // Shaping needs real segments on both sides, not another corner arc or one already
            // removed.
            if (gone[before] || chain[after].gap_corner) continue;
            // Copies, so that a failed attempt leaves the chain untouched.
            Seg s = chain[before], t = chain[after];
            std::vector<Seg> between;
            if (!close_gap(s, t, f.corner, between)) continue;
            // Written back at once, because the segment after this corner is also the one before
            // the next corner, and it must keep both changes. The chain's length stays fixed until
            // the loop ends, so the indices hold.
            chain[before] = s;
            chain[after] = t;
            gone[k] = true;
            replaced[k] = std::move(between);
        }
        std::vector<Seg> out;
        for (size_t k = 0; k < m; ++k) {
            if (!gone[k])
                out.push_back(chain[k]);
            else
                out.insert(out.end(), replaced[k].begin(), replaced[k].end());
        }
        chain = std::move(out);
    }

    // Links the raw offsets into one connected chain. Each source vertex is a joint, where the two
    // offsets already meet, overlap or leave a gap; whatever must lie between them is collected in
    // after[i] and inserted behind segment i.
    std::vector<Seg> join(std::vector<std::vector<Seg>> raw) const {
        size_t n = raw.size();
        std::vector<std::vector<Seg>> after(n);
        size_t joints = closed_ ? n : n - 1;
        for (size_t i = 0; i < joints; ++i) {
            // References into raw, so trimming a segment at one joint is still in force when its
            // other end is handled.
            Seg& s = raw[i].back();
            Seg& t = raw[(i + 1) % n].front();
            // A smooth corner: both offsets end at the same place, and only rounding is removed.
            if (distance_2d(s.b, t.a) <= tol_) {
                set_start(t, s.b);
                continue;
            }
            const Vec3& v = source_[i].b;
            Vec3 tin = seg_tangent(source_[i], 1), tout = seg_tangent(source_[(i + 1) % n], 0);
            double turn = cross2(tin, tout);
            // The offset opens on the outer side of a turn. Heading east then south, turn is -1,
            // so a left offset (d_ > 0) gives a negative product and a gap, while a right offset
            // overlaps. A path that doubles back has a turn of 0 and opens on both sides.
            bool gap = turn * d_ < -kEpsilon ||
                       (std::abs(turn) <= kEpsilon && dot2(tin, tout) < 0) || s.collapsed ||
                       t.collapsed;
            if (!gap) {
                // The segments overlap at the corner: end both where they cross.
                std::optional<Crossing> best;
                // Of several crossings, takes the one that cuts least off the end of s and the
                // start of t together, which is the one nearest the corner.
                for (const Crossing& x : seg_crossings(s, t))
                    if (!best || (1 - x.u) + x.v < (1 - best->u) + best->v) best = x;
                if (best) {
                    set_end(s, best->p);
                    set_start(t, best->p);
                } else if (on_circle(s.b, v) && on_circle(t.a, v)) {
                    // What lies between comes from the corner itself.
                    after[i].push_back(fillet(s, t, v));
                } else {
                    // A plain link that keeps the chain connected; prune judges it by its distance
                    // like the rest.
                    after[i].push_back(line_seg(s.b, t.a, s.w1, t.w0));
                }
                continue;
            }
            if (on_circle(s.b, v) && on_circle(t.a, v)) {
                // Arcs first, whatever the gap type: the cleanup needs the
                // true distance; the corners get their shape afterwards.
                after[i].push_back(fillet(s, t, v));
                after[i].back().gap_corner = !s.collapsed && !t.collapsed;
                after[i].back().corner = v;
            } else
                after[i].push_back(line_seg(s.b, t.a, s.w1, t.w0));
        }
        std::vector<Seg> out;
        for (size_t i = 0; i < n; ++i) {
            out.insert(out.end(), raw[i].begin(), raw[i].end());
            out.insert(out.end(), after[i].begin(), after[i].end());
        }
        // Consecutive segments share their end points exactly.
        for (size_t i = 0; i + 1 < out.size(); ++i)
            out[i + 1].a = out[i].b;
        // The last segment also ends exactly where the first begins.
        if (closed_) out.front().a = out.back().b;
        return out;
    }

    std::vector<Piece> split(const std::vector<Seg>& segs) const {
        size_t n = segs.size();
        std::vector<Box> boxes;
        // Grown by the tolerance so that segments that barely touch are still paired.
        for (const Seg& s : segs)
            boxes.push_back(grown(seg_box(s), tol_));
        BoxGrid grid(boxes);
        std::vector<std::vector<std::pair<double, Vec3>>> cuts(n);
        for (size_t i = 0; i < n; ++i) {
            grid.query(boxes[i], [&](int jj) {
                size_t j = size_t(jj);
                // Handles each pair once and leaves out a segment paired with itself.
                if (j <= i) return;
                bool next = j == i + 1, wrap = closed_ && i == 0 && j == n - 1;
                for (const Crossing& x : seg_crossings(segs[i], segs[j])) {
                    // Neighbours meet where they join; that is no crossing.
                    if (next && distance_2d(x.p, segs[i].b) <= tol_) continue;
                    if (wrap && distance_2d(x.p, segs[i].a) <= tol_) continue;
                    // Two segments forming a closed chain, such as two half circles, join at both
                    // ends, so neither end counts as a crossing.
                    if (n == 2 && closed_ &&
                        (distance_2d(x.p, segs[i].a) <= tol_ ||
                         distance_2d(x.p, segs[i].b) <= tol_))
                        continue;
                    // Both segments record the same point, so the pieces around a crossing share
                    // it exactly and stitch can link them across it.
                    cuts[i].push_back({x.u, x.p});
                    cuts[j].push_back({x.v, x.p});
                }
            });
        }
        if (!closed_) {
            // Pieces can pass inside the round ends of an open offset.
            for (const Vec3& end : {source_.front().a, source_.back().b}) {
                // Cutting at the circle of radius |d_| round the end lets prune drop just the part
                // inside it. The cap is a full circle, so only the parameter on the segment needs
                // checking below.
                Seg cap = arc_seg(end, std::abs(d_), 0, kTwoPi);
                Box cb = grown(seg_box(cap), tol_);
                grid.query(cb, [&](int i) {
                    for (const Vec3& p : carrier_points(segs[size_t(i)], cap)) {
                        double u = seg_param_of(segs[size_t(i)], p);
                        if (u >= -1e-9 && u <= 1 + 1e-9)
                            cuts[size_t(i)].push_back({std::clamp(u, 0.0, 1.0), p});
                    }
                });
            }
        }
        std::vector<Piece> pieces;
        bool cut_next = false;
        for (size_t i = 0; i < n; ++i) {
            auto& c = cuts[i];
            // The cuts come in the order of the pairs found and must be sorted along the segment
            // before it is divided.
            std::sort(c.begin(), c.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
            double u0 = 0;
            Vec3 p0 = segs[i].a;
            size_t first = pieces.size();
            bool cut = cut_next;
            cut_next = false;
            for (const auto& [u, p] : c) {
                // A cut at the start makes no piece of zero length; it just marks the piece that
                // begins there.
                if (distance_2d(p, p0) <= tol_) {
                    cut = true;
                    continue;
                }
                // A cut at the end is handed on to the first piece of the next segment for the
                // same reason.
                if (distance_2d(p, segs[i].b) <= tol_) {
                    cut_next = true;
                    continue;
                }
                pieces.push_back({sub_seg(segs[i], u0, u, p0, p), cut});
                u0 = u;
                p0 = p;
                cut = true;
            }
            pieces.push_back({sub_seg(segs[i], u0, 1, p0, segs[i].b), cut});
            if (pieces.size() - first > 1)
                for (size_t k = first; k < pieces.size(); ++k)
                    pieces[k].seg.whole = false;
        }
        // A cut at the very end of a closed chain belongs to the piece that follows it, which is
        // the first.
        if (closed_ && cut_next) pieces.front().cut_before = true;
        // An open chain starts its first slice here, with nothing before it to continue.
        if (!closed_ && !pieces.empty()) pieces.front().cut_before = true;
        return pieces;
    }

    // Slices between cuts, without those that come closer to the source
    // than the distance.
    std::vector<std::vector<Seg>> prune(std::vector<Piece>& pieces) const {
        // A closed chain is read from a cut onwards, so that a slice running across the chain's
        // first segment is not split in two. Without a cut the whole chain is one slice.
        size_t start = 0;
        if (closed_) {
            while (start < pieces.size() && !pieces[start].cut_before)
                ++start;
            if (start == pieces.size()) start = 0;
        }
        std::vector<std::vector<Seg>> slices;
        SourceIndex index(source_, std::abs(d_));
        // Good points lie at exactly the distance, so without some allowance rounding would reject
        // them; it is ten times tol_.
        double limit = std::abs(d_) - 1e-9 * scale_;
        bool valid = true;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const Piece& p = pieces[(start + k) % pieces.size()];
            if (k == 0 || p.cut_before) {
                // A rejected slice is removed when the next one starts; the last one has no
                // successor and is handled after the loop.
                if (!slices.empty() && !valid) slices.pop_back();
                slices.emplace_back();
                valid = true;
            }
            // One sample that is too close rejects the whole slice, and its remaining pieces are
            // no longer measured. The ends are not sampled, as good and bad slices touch there.
            if (valid)
                for (double u : {0.25, 0.5, 0.75})
                    if (index.closer_than(seg_at(p.seg, u), limit)) {
                        valid = false;
                        break;
                    }
            slices.back().push_back(p.seg);
        }
        if (!slices.empty() && !valid) slices.pop_back();
        return slices;
    }

    std::vector<std::vector<Seg>> stitch(std::vector<std::vector<Seg>> slices) const {
        std::vector<std::vector<Seg>> out;
        size_t n = slices.size();
        if (n == 0) return out;
        // Ends within 1000 times tol_ count as the same point.
        double join = 1e3 * tol_;
        // Slices by where they start, in cells of the joining tolerance.
        auto key = [&](const Vec3& p, int dx, int dy) {
            int64_t x = int64_t(std::floor(p.x / join)) + dx,
                    y = int64_t(std::floor(p.y / join)) + dy;
            // Two cells may share a hash; find_next checks the real distance, so that costs time
            // and not correctness.
            return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y);
        };
        std::unordered_multimap<uint64_t, size_t> starts;
        for (size_t i = 0; i < n; ++i)
            starts.emplace(key(slices[i].front().a, 0, 0), i);
        std::vector<bool> used(n, false);
        auto find_next = [&](const Vec3& p, size_t prefer) -> std::optional<size_t> {
            // Where several slices start at one point, the one that followed in the original order
            // is taken first.
            if (prefer < n && !used[prefer] && distance_2d(slices[prefer].front().a, p) <= join)
                return prefer;
            // A point within the joining tolerance can lie across a cell border, so the eight
            // neighbouring cells are searched too.
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    auto [lo, hi] = starts.equal_range(key(p, dx, dy));
                    for (auto it = lo; it != hi; ++it)
                        if (!used[it->second] &&
                            distance_2d(slices[it->second].front().a, p) <= join)
                            return it->second;
                }
            return std::nullopt;
        };
        for (size_t i = 0; i < n; ++i) {
            if (used[i]) continue;
            used[i] = true;
            std::vector<Seg> chain = slices[i];
            size_t last = i;
            bool loop = false;
            for (;;) {
                // Stops as soon as the chain is back at its start, so loops that touch at a point
                // come out separately instead of as one figure eight.
                if (closed_ && chain.size() > 1 &&
                    distance_2d(chain.back().b, chain.front().a) <= join) {
                    loop = true;
                    break;
                }
                // A single piece can close on itself only as an arc, a whole circle.
                if (closed_ && chain.size() == 1 && chain[0].arc &&
                    distance_2d(chain.back().b, chain.front().a) <= join) {
                    loop = true;
                    break;
                }
                auto next = find_next(chain.back().b, last + 1);
                if (!next) break;
                used[*next] = true;
                last = *next;
                chain.insert(chain.end(), slices[*next].begin(), slices[*next].end());
            }
            // A closed source must give closed results, so a chain that finds no way back is
            // dropped.
            if (closed_ && !loop) continue;
            // A loop running against the source's direction is dropped, such as the hole left when
            // an outward offset closes the mouth of a C-shaped outline.
            if (closed_ && (area(chain) > 0) != (area(source_) > 0)) continue;
            out.push_back(std::move(chain));
        }
        return out;
    }

    std::vector<Seg> source_;
    bool closed_;
    double d_;
    GapType gap_;
    double scale_ = 1, tol_ = 1e-10;
};

Polyline to_polyline(const std::vector<Seg>& segs, const Polyline& like, bool closed, double z) {
    Polyline p;
    p.closed = closed;
    p.elevation = like.elevation;
    p.normal = like.normal;
    // Bulge and widths sit on the vertex where their segment starts. An open chain therefore needs
    // one more vertex for its final end, with no bulge.
    for (const Seg& s : segs)
        p.vertices.push_back({{s.a.x, s.a.y, z}, s.bulge(), s.w0, s.w1});
    if (!closed && !segs.empty())
        p.vertices.push_back(
            {{segs.back().b.x, segs.back().b.y, z}, 0, segs.back().w1, segs.back().w1});
    return p;
}

// --- Elliptic arcs and splines: a fitted spline ----------------------------

using CurveFn = std::function<Vec3(double)>;

// Fits a chain of cubic Bezier pieces to q over [lo, hi], halving a piece until it is close
// enough, and returns the chain as one cubic spline. A Fitter serves one run, as the pieces pile
// up in its fields and run moves the control points out.
struct Fitter {
    CurveFn q;
    double lo, hi;
    double tol = kOffsetSplineTolerance / 4;
    // One entry per piece and without lo, so n pieces have n entries here and 3n + 1 control
    // points.
    std::vector<double> knots; // segment ends
    std::vector<Vec3> control; // Bezier control points, shared ends
    size_t budget = 30000;     // control points; a curve with cusps gives up

    // One-sided derivatives, so that a kink between spans is not smeared.
    Vec3 derivative(double t, double a, double b, bool at_start) const {
        // Three-point formula that samples only inwards from the given end of [a, b]; it is exact
        // for a quadratic.
        double h = (b - a) * 1e-4;
        if (at_start) return (q(t) * -3 + q(t + h) * 4 - q(t + 2 * h)) / (2 * h);
        return (q(t) * 3 - q(t - h) * 4 + q(t - 2 * h)) / (2 * h);
    }

    static Vec3 bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double s) {
        double r = 1 - s;
        return p0 * (r * r * r) + p1 * (3 * r * r * s) + p2 * (3 * r * s * s) + p3 * (s * s * s);
    }

    void fit(double a, double b, int depth) {
        Vec3 qa = q(a), qb = q(b);
        Vec3 da = derivative(a, a, b, true), db = derivative(b, a, b, false);
        double h = b - a;
        // Control points a third of the span along the end tangents make the piece match q in
        // position and derivative at both ends.
        Vec3 p1 = qa + da * (h / 3), p2 = qb - db * (h / 3);
        double err = 0;
        for (int k = 1; k <= 7; ++k) {
            double s = k / 8.0;
            // Compared at equal parameters, so the result follows q's parameter as well as its
            // shape.
            err = std::max(err, distance(bezier(qa, p1, p2, qb, s), q(a + h * s)));
        }
        // The left half is fitted before the right, so pieces are appended in order of parameter.
        // The limits on depth and control points end the halving at a cusp, where the error may
        // not settle.
        if (err > tol && depth < 40 && control.size() < budget) {
            double m = (a + b) / 2;
            fit(a, m, depth + 1);
            fit(m, b, depth + 1);
            return;
        }
        // Later pieces begin at the control point the previous one ended with, so only the very
        // first adds its start.
        if (control.empty()) control.push_back(qa);
        control.push_back(p1);
        control.push_back(p2);
        control.push_back(qb);
        knots.push_back(b);
    }

    // Null when the offset has cusps the fit cannot follow within budget.
    std::optional<Spline> run(const std::vector<double>& breaks) {
        // The breaks must ascend from lo to hi, as the pieces are chained in the order they are
        // fitted.
        for (size_t i = 0; i + 1 < breaks.size(); ++i)
            fit(breaks[i], breaks[i + 1], 0);
        if (control.size() >= budget) return std::nullopt;
        Spline s;
        s.degree = 3;
        // A cubic in Bezier form has its end knots four times and inner ones three times. Two
        // pieces have 7 control points and 4 + 3 + 4 = 11 knots, which is 7 + degree + 1. The last
        // entry of knots is hi itself, so the inner loop leaves it out.
        for (int k = 0; k < 4; ++k)
            s.knots.push_back(lo);
        for (size_t i = 0; i + 1 < knots.size(); ++i)
            for (int k = 0; k < 3; ++k)
                s.knots.push_back(knots[i]);
        for (int k = 0; k < 4; ++k)
            s.knots.push_back(hi);
        s.control = std::move(control);
        return s;
    }
};

std::vector<Curve> offset_ellipse(const EllipseArc& e, double d) {
    // Axes that are parallel or zero span no plane, so there is no side to offset to. A full
    // ellipse also gives nothing once d reaches its shorter half axis.
    Vec3 n = normalized(cross(e.u, e.v), {0, 0, 0});
    if (length(n) == 0) return {};
    // The left side of an ellipse's direction is its inside.
    if (e.full() && d >= std::min(length(e.u), length(e.v))) return {};
    Fitter f;
    f.lo = e.t0;
    f.hi = e.t1;
    f.q = [&](double t) {
        // The derivative by t. Crossed with the normal it points left within the ellipse's own
        // plane, so this offset is not limited to plan view.
        Vec3 dp = e.v * std::cos(t) - e.u * std::sin(t);
        return e.at(t) + normalized(cross(n, dp), {0, 0, 0}) * d;
    };
    std::vector<double> breaks;
    // Starts with pieces of at most pi / 8, so 16 for a full ellipse and never fewer than 4.
    int pieces = std::max(4, int(std::ceil((e.t1 - e.t0) / (kPi / 8))));
    for (int i = 0; i <= pieces; ++i)
        breaks.push_back(e.t0 + (e.t1 - e.t0) * i / pieces);
    // Set outright, as the sum above can miss t1 by rounding.
    breaks.back() = e.t1;
    auto out = f.run(breaks);
    if (!out) return {};
    return {*out};
}

std::vector<Curve> offset_spline(const Spline& sp, double d) {
    auto dom = spline_domain(sp);
    if (!dom || !(dom->second > dom->first)) return {};
    Fitter f;
    f.lo = dom->first;
    f.hi = dom->second;
    f.q = [&](double t) {
        Vec3 dp;
        Vec3 p = spline_at(sp, t, &dp);
        // Shifts in plan only: the z of the spline is kept. Where the plan derivative vanishes the
        // point does not move.
        return p + left_of(normalized(flat(dp), {0, 0, 0})) * d;
    };
    std::vector<double> breaks{dom->first};
    // Breaking at the knots keeps a piece from straddling a place where the derivatives may jump.
    // Requiring strict growth skips repeated knots, which would give spans of no length.
    for (double k : sp.knots)
        if (k > breaks.back() && k < dom->second) breaks.push_back(k);
    breaks.push_back(dom->second);
    // A few pieces per span to start from.
    std::vector<double> finer;
    for (size_t i = 0; i + 1 < breaks.size(); ++i)
        for (int k = 0; k < 4; ++k)
            finer.push_back(breaks[i] + (breaks[i + 1] - breaks[i]) * k / 4);
    finer.push_back(dom->second);
    auto out = f.run(finer);
    if (!out) return {};
    return {*out};
}

// Nearest parameter of a curve to p by sampling and golden-section search.
double nearest_param(const CurveFn& f, double lo, double hi, const Vec3& p, int samples) {
    // The samples choose which dip of the distance to refine, so a dip narrower than their spacing
    // can be missed. The search then covers one step to either side, within [lo, hi].
    double best = lo, bd = kInf;
    for (int i = 0; i <= samples; ++i) {
        double t = lo + (hi - lo) * i / samples;
        double dd = distance_2d(f(t), p);
        if (dd < bd) {
            bd = dd;
            best = t;
        }
    }
    double step = (hi - lo) / samples;
    double a = std::max(lo, best - step), b = std::min(hi, best + step);
    const double g = (std::sqrt(5.0) - 1) / 2;
    // Each pass keeps 0.618 of the interval; the limit relative to a and b stops it where doubles
    // can no longer separate them.
    for (int it = 0; it < 100 && b - a > 1e-15 * (std::abs(a) + std::abs(b) + 1); ++it) {
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (distance_2d(f(x1), p) < distance_2d(f(x2), p))
            b = x2;
        else
            a = x1;
    }
    return (a + b) / 2;
}

// The world point `p` as picked in plan view on a plane of this normal at
// OCS height `elevation`: along world z onto the plane, in OCS.
Vec3 picked_on_plane(const Vec3& normal, double elevation, const Vec3& p) {
    Vec3 q = world_to_ocs(normal, p), up = world_to_ocs(normal, {0, 0, 1});
    // Moves along world z until the height fits: elevation 5, q.z = 2 and up.z = 0.5 give 6 steps
    // of up. A plane seen edge-on has no such point, and q stays as it is.
    if (std::abs(up.z) > 1e-6) q = q + up * ((elevation - q.z) / up.z);
    return q;
}

SideOf side_from(double distance, double cross_sign, double tolerance) {
    SideOf s;
    s.distance = distance;
    // 1 is left, -1 right and 0 on the curve within the tolerance. A point off the curve with a
    // cross product of exactly 0 counts as left.
    s.side = distance <= tolerance ? 0 : (cross_sign >= 0 ? 1 : -1);
    return s;
}

} // namespace

double distance_to_polyline(const Polyline& p, const Vec3& q) {
    // Measured in the polyline's own coordinates, without regard to its normal or elevation. A
    // polyline without segments gives infinity.
    double best = kInf;
    for (const Seg& s : source_segments(p))
        best = std::min(best, seg_nearest(s, flat(q)).first);
    return best;
}

// Finds how far p is from the curve and on which side, in the sense in which offset_signed takes
// its sign, so side * distance is the offset that reaches p. Curves without a usable direction or
// plane return a default result.
SideOf side_of(const Curve& c, const Vec3& p, double tolerance) {
    if (const auto* l = std::get_if<Line>(&c)) {
        Vec3 d = flat(l->end - l->start);
        if (!(len2(d) > kEpsilon)) return {};
        double cr = cross2(normalized(d), flat(p - l->start));
        // The distance is to the endless line, so a point beyond the ends still gives the offset
        // whose line passes through it.
        return side_from(std::abs(cr), cr, tolerance);
    }
    if (std::holds_alternative<Ray>(c) || std::holds_alternative<XLine>(c)) {
        const auto* r = std::get_if<Ray>(&c);
        const auto* x = std::get_if<XLine>(&c);
        Vec3 o = r ? r->origin : x->origin, dir = r ? r->direction : x->direction;
        if (!(len2(flat(dir)) > kEpsilon)) return {};
        double cr = cross2(normalized(flat(dir)), flat(p - o));
        return side_from(std::abs(cr), cr, tolerance);
    }
    if (const auto* a = std::get_if<Arc>(&c)) {
        // Measured against the whole circle, not just the swept part. A counter-clockwise arc of
        // radius 5 and a point 3 from its centre give side 1 and distance 2, hence an offset of
        // radius 3.
        Vec3 q = picked_on_plane(a->normal, a->centre.z, p);
        double rho = distance_2d(q, a->centre);
        // The left of a counter-clockwise arc is its inside.
        double sign = (rho < a->radius) == (a->sweep >= 0) ? 1 : -1;
        return side_from(std::abs(rho - a->radius), sign, tolerance);
    }
    if (const auto* e = std::get_if<EllipseArc>(&c)) {
        Vec3 n = normalized(cross(e->u, e->v), {0, 0, 0});
        if (length(n) == 0) return {};
        // Into the ellipse's plane, with its axes as x and y.
        Vec3 ux = normalized(e->u), vy = cross(n, ux);
        auto in_plane = [&](const Vec3& x) {
            Vec3 r = x - e->centre;
            return Vec3{dot(r, ux), dot(r, vy), 0};
        };
        Vec3 onto = p;
        // Moves p along world z onto the ellipse's plane, as a pick in plan view means it; a plane
        // seen edge-on leaves p alone.
        if (std::abs(n.z) > 1e-6) onto.z -= dot(p - e->centre, n) / n.z;
        Vec3 q = in_plane(onto);
        CurveFn f = [&](double t) { return in_plane(e->at(t)); };
        double t = nearest_param(f, e->t0, e->t1, q, 512);
        Vec3 at = f(t);
        // in_plane subtracts the centre, so it is added first to leave the bare derivative.
        Vec3 tan = in_plane(e->centre + e->v * std::cos(t) - e->u * std::sin(t));
        return side_from(distance_2d(at, q), cross2(tan, q - at), tolerance);
    }
    if (const auto* sp = std::get_if<Spline>(&c)) {
        auto dom = spline_domain(*sp);
        if (!dom) return {};
        CurveFn f = [&](double t) { return spline_at(*sp, t); };
        // The sample count grows with the control points, so that each span gets several, up to a
        // limit that bounds the time.
        int samples = int(std::min<size_t>(20000, 64 * (sp->control.size() + 1)));
        double t = nearest_param(f, dom->first, dom->second, p, samples);
        Vec3 dp;
        Vec3 at = spline_at(*sp, t, &dp);
        return side_from(distance_2d(at, p), cross2(dp, p - at), tolerance);
    }
    const Polyline& pl = std::get<Polyline>(c);
    std::vector<Seg> segs = source_segments(pl);
    if (segs.empty()) return {};
    Vec3 q = flat(picked_on_plane(pl.normal, pl.elevation, p));
    double best = kInf, u = 0;
    size_t at = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
        auto [dd, uu] = seg_nearest(segs[i], q);
        // The strict comparison keeps the earlier segment when two are equally near, as at the
        // vertex they share.
        if (dd < best) {
            best = dd;
            u = uu;
            at = i;
        }
    }
    Vec3 foot = seg_at(segs[at], u);
    Vec3 normal = left_of(seg_tangent(segs[at], u));
    // At a vertex the side is told by both segments' normals together.
    size_t n = segs.size();
    // Going east to (1, 0) and then north, the point (2, 0) is in line with the first segment,
    // whose normal alone gives 0. The sum of both normals, (-1, 1), gives -1, so the point is on
    // the right.
    if (u <= 0 && (pl.closed || at > 0))
        normal = normal + left_of(seg_tangent(segs[(at + n - 1) % n], 1));
    else if (u >= 1 && (pl.closed || at + 1 < n))
        normal = normal + left_of(seg_tangent(segs[(at + 1) % n], 0));
    return side_from(best, dot2(q - foot, normal), tolerance);
}

std::vector<Polyline> offset_polyline(const Polyline& p, double distance, GapType gap) {
    std::vector<Polyline> out;
    if (!std::isfinite(distance)) return out;
    // All result vertices get the z of the first source vertex, since the segments carry none.
    double z = p.vertices.empty() ? 0 : p.vertices.front().point.z;
    Offsetter o(p, distance, gap);
    for (const auto& segs : o.run())
        out.push_back(to_polyline(segs, p, p.closed, z));
    return out;
}

// Positive d goes left. An empty result means there is no offset: d is 0 or not finite, the curve
// has no direction in plan, or nothing is left at that distance.
std::vector<Curve> offset_signed(const Curve& c, double d, GapType gap) {
    std::vector<Curve> out;
    if (!std::isfinite(d) || d == 0) return out;
    if (const auto* l = std::get_if<Line>(&c)) {
        Vec3 dir = flat(l->end - l->start);
        if (!(len2(dir) > kEpsilon)) return out;
        // The shift has no z part, so each end keeps its own height.
        Vec3 n = left_of(normalized(dir)) * d;
        out.push_back(Line{l->start + n, l->end + n});
    } else if (const auto* r = std::get_if<Ray>(&c)) {
        if (!(len2(flat(r->direction)) > kEpsilon)) return out;
        out.push_back(Ray{r->origin + left_of(normalized(flat(r->direction))) * d, r->direction});
    } else if (const auto* x = std::get_if<XLine>(&c)) {
        if (!(len2(flat(x->direction)) > kEpsilon)) return out;
        out.push_back(XLine{x->origin + left_of(normalized(flat(x->direction))) * d, x->direction});
    } else if (const auto* a = std::get_if<Arc>(&c)) {
        Arc o = *a;
        o.radius = a->radius - (a->sweep < 0 ? -1 : 1) * d;
        // An arc that would shrink to its centre or past it gives nothing here, whereas within a
        // polyline it becomes a collapsed line for the cleanup to judge.
        if (!(o.radius > 1e-10 * std::max(1.0, a->radius))) return out;
        out.push_back(o);
    } else if (const auto* e = std::get_if<EllipseArc>(&c)) {
        return offset_ellipse(*e, d);
    } else if (const auto* s = std::get_if<Spline>(&c)) {
        return offset_spline(*s, d);
    } else {
        for (Polyline& p : offset_polyline(std::get<Polyline>(c), d, gap))
            out.push_back(std::move(p));
    }
    return out;
}

std::vector<Curve> offset_toward(const Curve& c, double distance, const Vec3& side, GapType gap) {
    SideOf s = side_of(c, side);
    // A point on the curve does not tell a side. The negated comparison turns away a NaN distance
    // as well as zero and negative ones.
    if (s.side == 0 || !(distance > 0)) return {};
    return offset_signed(c, s.side * distance, gap);
}

std::vector<Curve> offset_through(const Curve& c, const Vec3& through, GapType gap) {
    SideOf s = side_of(c, through);
    if (s.side == 0) return {};
    // For a line heading east along y = 0 and the point (3, 2), side is 1 and distance 2, so the
    // result runs along y = 2.
    return offset_signed(c, s.side * s.distance, gap);
}

} // namespace brisk::geometry
