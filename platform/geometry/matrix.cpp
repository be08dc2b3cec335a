/*
 * Builds and applies affine transforms, and normalises plan-view angles. The "about" builders and
 * the mirror compose simpler transforms by shifting the base to the origin, acting there and
 * shifting back, which relies on the product applying its right operand first. Points go through
 * the linear part and the translation column, directions through the linear part alone, and
 * inversion reuses that second path to find its own translation.
 */
#include "matrix.h"

namespace brisk::geometry {

// The angle lies in [0, 2pi). Coincident points give 0, since atan2(0, 0) is 0.
double angle_2d(const Vec3& a, const Vec3& b) {
    return normalize_angle(std::atan2(b.y - a.y, b.x - a.x));
}

double normalize_angle(double a) {
    if (!std::isfinite(a)) return 0;
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi; // -tiny + 2pi rounds to 2pi
    return a;
}

Matrix Matrix::translate(const Vec3& d) {
    Matrix r;
    r.m[0][3] = d.x;
    r.m[1][3] = d.y;
    r.m[2][3] = d.z;
    return r;
}

Matrix Matrix::scale(double sx, double sy, double sz) {
    Matrix r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

// The base is the fixed point: with base x = 10 and s = 2, x = 13 goes to 3, then 6, then 16.
Matrix Matrix::scale_about(const Vec3& base, double s) {
    return translate(base) * scale(s) * translate(-base);
}

Matrix Matrix::rotate_z(double angle) {
    Matrix r;
    double c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

Matrix Matrix::rotate_z_about(const Vec3& centre, double angle) {
    return translate(centre) * rotate_z(angle) * translate(-centre);
}

Matrix Matrix::rotate_axis(const Vec3& axis, double angle) {
    // Rodrigues' formula on the unit axis. With k = (0, 0, 1) the rows reduce to those of
    // rotate_z.
    Vec3 k = normalized(axis);
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Matrix r;
    r.m[0] = {t * k.x * k.x + c, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y, 0};
    r.m[1] = {t * k.x * k.y + s * k.z, t * k.y * k.y + c, t * k.y * k.z - s * k.x, 0};
    r.m[2] = {t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, t * k.z * k.z + c, 0};
    return r;
}

Matrix Matrix::mirror_line(const Vec3& a, const Vec3& b) {
    double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length also ends in the identity.
    if (!(l > kEpsilon)) return {};
    dx /= l;
    dy /= l;
    Matrix r;
    // For a line at angle q these are cos 2q and sin 2q. At 45 degrees dx * dx = 0.5, so the
    // diagonal is 0 and x and y swap.
    r.m[0][0] = 2 * dx * dx - 1;
    r.m[0][1] = 2 * dx * dy;
    r.m[1][0] = 2 * dx * dy;
    r.m[1][1] = 2 * dy * dy - 1;
    Vec3 base{a.x, a.y, 0};
    return translate(base) * r * translate(-base);
}

Matrix Matrix::from_axes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& origin) {
    Matrix r;
    r.m[0] = {x.x, y.x, z.x, origin.x};
    r.m[1] = {x.y, y.y, z.y, origin.y};
    r.m[2] = {x.z, y.z, z.z, origin.z};
    return r;
}

Vec3 Matrix::apply(const Vec3& p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Vec3 Matrix::apply_dir(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

double Matrix::determinant() const {
    // Expansion along the first row; a mirror makes it negative.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::optional<Matrix> Matrix::inverse() const {
    double det = determinant();
    // Relative to the size of the linear part, so tiny but regular scales invert.
    double size = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            size = std::max(size, std::abs(m[r][c]));
    // The determinant grows with the cube of the scale, hence size cubed: a uniform scale of 1e-6
    // has determinant 1e-18 and size cubed 1e-18, a ratio of 1.
    if (!(size > 0) || !std::isfinite(det) ||
        std::abs(det) <= kSingularTolerance * size * size * size)
        return std::nullopt;
    Matrix inv;
    auto& a = m;
    inv.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    // From p' = A p + t follows p = inv(A) p' - inv(A) t. apply_dir reads the nine linear entries
    // of inv, so these must be filled in first.
    Vec3 t = inv.apply_dir({a[0][3], a[1][3], a[2][3]});
    inv.m[0][3] = -t.x;
    inv.m[1][3] = -t.y;
    inv.m[2][3] = -t.z;
    return inv;
}

bool Matrix::is_identity(double tol) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(m[r][c] - (r == c ? 1.0 : 0.0)) > tol) return false;
    return true;
}

bool Matrix::is_conformal(double tol) const {
    // The axis images must be equally long and mutually perpendicular. Squared lengths are
    // compared, so the tolerance is scaled by s2; the determinant's sign is not looked at, which
    // lets mirrors pass.
    Vec3 x = column(0), y = column(1), z = column(2);
    double s2 = dot(x, x);
    if (!(s2 > 0)) return false;
    double t = tol * s2;
    return std::abs(dot(y, y) - s2) <= t && std::abs(dot(z, z) - s2) <= t &&
           std::abs(dot(x, y)) <= t && std::abs(dot(x, z)) <= t && std::abs(dot(y, z)) <= t;
}

Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

} // namespace brisk::geometry
