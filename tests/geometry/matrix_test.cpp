/*
 * Checks transforms and angle helpers against values worked out by hand. Tables of named cases run
 * through one loop, where a matrix is built by a factory or a product, applied to a point and
 * compared within a tolerance. Further tests cover directions, inverses, singular matrices,
 * conformality and the range of normalized angles.
 */
#include "geometry/matrix.h"
#include "test_util.h"

using namespace brisk::geometry;

namespace {

struct MapCase {
    const char* name;
    Matrix m;
    Vec3 in, out;
};

TEST(Matrix, MapsPoints) {
    // The right factor of a product acts first: translate * rotate takes (1,0,0) to (0,1,0) and
    // then (10,1,0), while rotate * translate goes by (11,0,0) to (0,11,0). Two equal points give
    // no mirror line, and the point stays put.
    const MapCase cases[] = {
        {"identity", Matrix::identity(), {1, 2, 3}, {1, 2, 3}},
        {"translate", Matrix::translate({1, -2, 3}), {1, 1, 1}, {2, -1, 4}},
        {"scale", Matrix::scale(2, 3, 4), {1, 1, 1}, {2, 3, 4}},
        {"rotate 90", Matrix::rotate_z(kPi / 2), {1, 0, 5}, {0, 1, 5}},
        {"rotate about", Matrix::rotate_z_about({1, 1, 0}, kPi), {2, 1, 0}, {0, 1, 0}},
        {"scale about", Matrix::scale_about({1, 1, 1}, 2), {2, 2, 2}, {3, 3, 3}},
        {"mirror x axis", Matrix::mirror_line({0, 0, 0}, {1, 0, 0}), {2, 3, 1}, {2, -3, 1}},
        {"mirror diagonal", Matrix::mirror_line({0, 0, 0}, {1, 1, 0}), {2, 0, 0}, {0, 2, 0}},
        {"mirror offset line", Matrix::mirror_line({0, 1, 0}, {5, 1, 0}), {3, 3, 0}, {3, -1, 0}},
        {"mirror no line", Matrix::mirror_line({1, 1, 0}, {1, 1, 0}), {3, 3, 0}, {3, 3, 0}},
        {"axis z", Matrix::rotate_axis({0, 0, 2}, kPi / 2), {1, 0, 0}, {0, 1, 0}},
        {"axis x", Matrix::rotate_axis({1, 0, 0}, kPi / 2), {0, 1, 0}, {0, 0, 1}},
        {"compose: translate after rotate",
         Matrix::translate({10, 0, 0}) * Matrix::rotate_z(kPi / 2),
         {1, 0, 0},
         {10, 1, 0}},
        {"compose: rotate after translate",
         Matrix::rotate_z(kPi / 2) * Matrix::translate({10, 0, 0}),
         {1, 0, 0},
         {0, 11, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VEC_NEAR(c.m.apply(c.in), c.out, 1e-12);
    }
}

TEST(Matrix, DirectionsIgnoreTranslation) {
    // A point would land at (7,5,5); the direction keeps only the scaling.
    Matrix m = Matrix::translate({5, 5, 5}) * Matrix::scale(2);
    EXPECT_VEC_NEAR(m.apply_dir({1, 0, 0}), (Vec3{2, 0, 0}), 1e-12);
}

TEST(Matrix, InverseUndoesTransform) {
    // The last case has a determinant of about 1e-18, yet it must still count as invertible.
    const Matrix cases[] = {
        Matrix::translate({3, 4, 5}),
        Matrix::rotate_z(0.7) * Matrix::scale(2, -3, 0.5) * Matrix::translate({1, 2, 3}),
        Matrix::mirror_line({1, 2, 0}, {4, -1, 0}),
        Matrix::rotate_axis({1, 2, 3}, 1.1) * Matrix::scale(1e-6),
    };
    for (const auto& m : cases) {
        auto inv = m.inverse();
        // Stops here on an empty result, which the lines below dereference.
        ASSERT_TRUE(inv);
        Vec3 p{1.5, -2.25, 7};
        EXPECT_VEC_NEAR(inv->apply(m.apply(p)), p, 1e-6);
        EXPECT_TRUE((m * *inv).is_identity(1e-9));
    }
}

TEST(Matrix, SingularHasNoInverse) {
    EXPECT_FALSE(Matrix::scale(1, 0, 1).inverse());
    EXPECT_FALSE(Matrix::scale(0).inverse());
}

TEST(Matrix, Conformal) {
    EXPECT_TRUE((Matrix::rotate_z(1) * Matrix::scale(3)).is_conformal());
    EXPECT_TRUE(Matrix::mirror_line({0, 0, 0}, {1, 2, 0}).is_conformal());
    EXPECT_FALSE(Matrix::scale(1, 2, 1).is_conformal());
    EXPECT_NEAR((Matrix::rotate_z(1) * Matrix::scale(3)).uniform_scale(), 3, 1e-12);
    // A mirror counts as conformal although its determinant is negative.
    EXPECT_LT(Matrix::mirror_line({0, 0, 0}, {1, 2, 0}).determinant(), 0);
}

TEST(Angles, Normalize) {
    // The range is half open. 5π loses two turns to give π; adding a turn to -1e-17 would round to
    // 2π itself, which the upper bound forbids.
    const std::pair<double, double> cases[] = {
        {0, 0}, {kTwoPi, 0}, {-kPi / 2, 3 * kPi / 2}, {5 * kPi, kPi}, {-1e-17, 0},
    };
    for (auto [in, out] : cases) {
        double r = normalize_angle(in);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, kTwoPi);
        EXPECT_NEAR(r, out, 1e-12) << in;
    }
    EXPECT_EQ(normalize_angle(std::nan("")), 0);
    EXPECT_NEAR(angle_2d({1, 1, 0}, {1, 0, 0}), 3 * kPi / 2, 1e-12);
}

} // namespace
