// 4x4 affine transforms acting on column vectors: p' = M * p. Composition
// reads right to left, as in mathematics: (A * B) applies B first.
#pragma once

#include "vec.h"

#include <array>
#include <optional>

namespace brisk::geometry {

struct Matrix {
    // m[row][col]; the last row stays 0 0 0 1 for every affine transform.
    std::array<std::array<double, 4>, 4> m{
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Matrix identity() { return {}; }
    static Matrix translate(const Vec3& d);
    static Matrix scale(double sx, double sy, double sz);
    static Matrix scale(double s) { return scale(s, s, s); }
    static Matrix scale_about(const Vec3& base, double s);
    static Matrix rotate_z(double angle); // about the origin
    static Matrix rotate_z_about(const Vec3& centre, double angle);
    static Matrix rotate_axis(const Vec3& axis, double angle); // about a line through the origin
    // Mirror in the vertical plane through the XY line from `a` to `b`; when
    // a and b coincide, the identity.
    static Matrix mirror_line(const Vec3& a, const Vec3& b);
    // Columns are the images of the x, y and z axes, and of the origin.
    static Matrix from_axes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& origin);

    Vec3 apply(const Vec3& p) const;     // a point
    Vec3 apply_dir(const Vec3& v) const; // a direction: translation left out
    Vec3 column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    double determinant() const; // of the 3x3 linear part
    // Null when the transform cannot be undone (a zero scale).
    std::optional<Matrix> inverse() const;
    bool is_identity(double tol = kEpsilon) const;
    // True when it keeps angles and ratios: a rotation, uniform scale,
    // mirror and translation. Circles stay circles under such transforms.
    bool is_conformal(double tol = kRelativeTolerance) const;
    // The uniform scale of a conformal transform (the x axis image length).
    double uniform_scale() const { return length(column(0)); }

    friend Matrix operator*(const Matrix& a, const Matrix& b);
};

} // namespace brisk::geometry
