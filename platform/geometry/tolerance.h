// Named tolerances, in place of literals scattered through the code.
#pragma once

#include <algorithm>
#include <cmath>

namespace brisk::geometry {

// Lengths closer than this to zero are treated as degenerate; also the
// slack for angles and unit-vector components.
constexpr double kEpsilon = 1e-12;
// Relative tolerance for properties of a transform (conformal, rigid, square).
constexpr double kRelativeTolerance = 1e-9;
// A scale factor closer than this to 1 is written as 1 (left out).
constexpr double kUnitScaleTolerance = 1e-15;
// A matrix whose determinant is this small against its size cubed is singular.
constexpr double kSingularTolerance = 1e-14;
// Smallest positive magnitude still safe to divide by.
constexpr double kTiny = 1e-300;

// Precision a drawing can hold, as a fraction of its size: lengths within
// this fraction of the drawing's extent (or of its largest coordinate, which
// limits what doubles can tell apart) count as the same.
constexpr double kDrawingPrecision = 1e-10;

// The drawing-relative epsilon for a drawing of extent `size` whose largest
// coordinate is `largest`; kDrawingPrecision itself for an empty drawing.
inline double drawing_epsilon(double size, double largest) {
    double scale = std::max(size, largest);
    return scale > 0 && std::isfinite(scale) ? kDrawingPrecision * scale : kDrawingPrecision;
}

inline bool is_close(double a, double b, double tolerance = kEpsilon) {
    return std::abs(a - b) <= tolerance;
}

} // namespace brisk::geometry
