// Sampling B-splines, rational or not.
#pragma once

#include "curve.h"

#include <optional>
#include <utility>
#include <vector>

namespace brisk::geometry {

// Points along the spline by de Boor's algorithm, evenly in the parameter.
// A spline whose knots or degree do not fit its control points follows its
// fit points (spline_through), or else yields its control points as they are.
std::vector<Vec3> spline_points(const Spline& sp);

// The cubic spline through `fit` in order, parameterised by chord length
// (clamped at both ends), leaving the first and last point along the given
// tangents, or else along those of the parabola through the three points at
// that end. Repeated points count once. Fewer than two distinct points give
// a spline without control points.
Spline spline_through(const std::vector<Vec3>& fit, const Vec3* start_tangent = nullptr,
                      const Vec3* end_tangent = nullptr);

// The closed curve through `fit` in order and back to the first point,
// cubic and C2 everywhere, the join included (periodic interpolation,
// chord-length parameters). A last point equal to the first counts once.
// Fewer than two distinct points give a spline without control points.
Spline spline_through_closed(const std::vector<Vec3>& fit);

// The sampled spline as segments; a single point when that is all it has.
Shape spline_shape(const Spline& sp);

// The knot interval [knots[degree], knots[control count]] the spline is
// defined on; null when its degree, knots or control points do not fit.
std::optional<std::pair<double, double>> spline_domain(const Spline& sp);

// The point at knot parameter `u` (clamped to the domain), and its
// derivative by `u` when asked for. Needs a spline with a domain.
Vec3 spline_at(const Spline& sp, double u, Vec3* derivative = nullptr);

// The same curve with `u` inserted into the knots until it has
// multiplicity `times` there (never above the degree); exact (Boehm).
Spline insert_knot(const Spline& sp, double u, int times);

// The part between u0 < u1 of the domain as a spline of its own, clamped at
// both ends and tracing exactly the same points; fit points are dropped.
Spline spline_piece(const Spline& sp, double u0, double u1);

// The spline run on past its end (or back before its start) to parameter
// `to`, along its end span's own polynomial: the old curve is kept exactly
// and its parameters stay. Nothing for an unclamped end or a `to` within
// the domain.
std::optional<Spline> extend_spline(const Spline& sp, bool at_start, double to);

} // namespace brisk::geometry
