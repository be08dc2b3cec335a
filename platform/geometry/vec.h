// Points and vectors, and their arithmetic. The drawing database stores its
// points as this type too (drawing::Vec3 names it), so geometry needs nothing
// from the database.
#pragma once

#include "tolerance.h"

#include <cmath>

namespace brisk::geometry {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(const Vec3& a) {
    return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(const Vec3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(double s, const Vec3& a) {
    return a * s;
}
inline Vec3 operator/(const Vec3& a, double s) {
    return {a.x / s, a.y / s, a.z / s};
}
inline Vec3& operator+=(Vec3& a, const Vec3& b) {
    return a = a + b;
}
inline Vec3& operator-=(Vec3& a, const Vec3& b) {
    return a = a - b;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180; // one degree in radians

// `v`, or `fallback` when it is not a finite number (files hold nan and inf).
inline double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
constexpr double kTwoPi = 2 * kPi;

inline double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
inline double distance(const Vec3& a, const Vec3& b) {
    return length(a - b);
}
inline double distance_2d(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
inline bool is_finite(const Vec3& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
// Unit vector along `a`, or `fallback` when `a` has no usable direction.
inline Vec3 normalized(const Vec3& a, const Vec3& fallback = {0, 0, 1}) {
    double l = length(a);
    if (!(l > kEpsilon) || !std::isfinite(l)) return fallback;
    return a / l;
}
// True when the extrusion is +Z (within a small tolerance): the OCS is the WCS.
inline bool is_default_extrusion(const Vec3& extrusion) {
    Vec3 n = normalized(extrusion);
    return std::abs(n.x) < kEpsilon && std::abs(n.y) < kEpsilon && n.z > 0;
}
inline Vec3 lerp(const Vec3& a, const Vec3& b, double t) {
    return a + (b - a) * t;
}
inline Vec3 polar(const Vec3& from, double angle, double dist) {
    return {from.x + dist * std::cos(angle), from.y + dist * std::sin(angle), from.z};
}
// Angle of the direction from `a` to `b` in the XY plane, in [0, 2pi).
double angle_2d(const Vec3& a, const Vec3& b);
// `a` brought into [0, 2pi).
double normalize_angle(double a);

} // namespace brisk::geometry
