// Named tolerances, in place of literals scattered through the code.
#pragma once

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

inline bool is_close(double a, double b, double tolerance = kEpsilon) {
    return std::abs(a - b) <= tolerance;
}

} // namespace brisk::geometry
