// Sampling B-splines, rational or not.
#pragma once

#include "curve.h"

#include <vector>

namespace brisk::geometry {

// Points along the spline by de Boor's algorithm, evenly in the parameter.
// A spline whose knots or degree do not fit its control points yields its
// fit points, or else its control points, as they are.
std::vector<Vec3> spline_points(const Spline& sp);

// The sampled spline as segments; a single point when that is all it has.
Shape spline_shape(const Spline& sp);

} // namespace brisk::geometry
