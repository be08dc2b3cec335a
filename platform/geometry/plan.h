// Vectors as plan view sees them: in the world XY plane, z left out. TRIM,
// EXTEND and OFFSET work there.
#pragma once

#include "vec.h"

#include <cmath>
#include <limits>

namespace brisk::geometry {

constexpr double kInf = std::numeric_limits<double>::infinity();

inline double cross2(const Vec3& a, const Vec3& b) {
    return a.x * b.y - a.y * b.x;
}
inline double dot2(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y;
}
inline double len2(const Vec3& a) {
    return std::hypot(a.x, a.y);
}
inline Vec3 flat(const Vec3& a) {
    return {a.x, a.y, 0};
}

} // namespace brisk::geometry
