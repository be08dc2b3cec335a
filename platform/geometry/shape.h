// What an entity looks like, as exact world-space primitives: points,
// straight segments, elliptical arcs (circles, arcs and ellipses, also after
// non-uniform scaling by a block reference) and filled regions. Bounding
// boxes, picking and window selection all work on this one form.
#pragma once

#include "matrix.h"

#include <limits>
#include <vector>

namespace brisk::geometry {

struct Box {
    Vec3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Vec3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};

    bool empty() const { return !(min.x <= max.x); }
    void add(const Vec3& p); // non-finite points are ignored
    void add(const Box& b);
    Vec3 centre() const { return (min + max) * 0.5; }
    // In the XY plane, `tol` wider on every side.
    bool contains_2d(const Vec3& p, double tol = 0) const;
    bool overlaps_2d(const Box& b, double tol = 0) const;
};

struct Segment {
    Vec3 a, b;
};

// P(t) = centre + cos(t) * u + sin(t) * v for t in [t0, t1], with
// 0 < t1 - t0 <= 2pi. A circle of radius r in the XY plane has u = (r,0,0),
// v = (0,r,0).
struct EllipseArc {
    Vec3 centre, u, v;
    double t0 = 0, t1 = kTwoPi;

    Vec3 at(double t) const;
    bool full() const { return t1 - t0 >= kTwoPi - kEpsilon; }
    Box box() const; // exact
};

// A filled area (solid, text frame, solid hatch): a closed polygon.
struct Region {
    std::vector<Vec3> polygon;
};

struct Shape {
    std::vector<Vec3> points;
    std::vector<Segment> segments;
    std::vector<EllipseArc> arcs;
    std::vector<Region> regions;

    bool empty() const {
        return points.empty() && segments.empty() && arcs.empty() && regions.empty();
    }
    void append(const Shape& other);
    void transform(const Matrix& m);
    Box box() const; // exact for every primitive
};

// An axis-aligned window in world XY; corners may be given in any order.
struct Window {
    double x1, y1, x2, y2;
    double xmin() const { return x1 < x2 ? x1 : x2; }
    double xmax() const { return x1 < x2 ? x2 : x1; }
    double ymin() const { return y1 < y2 ? y1 : y2; }
    double ymax() const { return y1 < y2 ? y2 : y1; }
};

// Distance in world XY from `p` to the nearest part of the shape: zero
// inside a region; infinity for an empty shape.
double distance_to(const Shape& s, const Vec3& p);
// Every part of a non-empty shape lies inside the window (boundary included).
bool inside_window(const Shape& s, const Window& w);
// Some part of the shape lies inside the window or crosses its edge.
bool crosses_window(const Shape& s, const Window& w);

// Primitive helpers used by the above, exposed for the editing commands.
double distance_to_segment_2d(const Vec3& p, const Vec3& a, const Vec3& b);
double distance_to_arc_2d(const EllipseArc& arc, const Vec3& p);
bool point_in_polygon_2d(const std::vector<Vec3>& polygon, const Vec3& p);
bool segment_touches_window(const Vec3& a, const Vec3& b, const Window& w);
bool arc_touches_window(const EllipseArc& arc, const Window& w);

} // namespace brisk::geometry
