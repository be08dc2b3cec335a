/*
 * Checks how a single normal is turned into x and y axes, and how points pass between world
 * coordinates and a system based on such a normal or on an origin with two directions. The matrix
 * forms must agree with the point functions, and going there and back must return the same point.
 */
#include "geometry/coords.h"
#include "test_util.h"

using namespace brisk::geometry;

namespace {

TEST(ArbitraryAxis, KnownAxes) {
    struct Case {
        Vec3 n, x, y;
    };
    // Expected axes by the DXF reference's rule.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}}, // length does not matter
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, // Wz x N
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, // degenerate: +Z
    };
    for (const auto& c : cases) {
        Axes a = arbitrary_axis(c.n);
        EXPECT_VEC_NEAR(a.x, c.x, 1e-12);
        EXPECT_VEC_NEAR(a.y, c.y, 1e-12);
    }
}

TEST(ArbitraryAxis, OrthonormalAndRightHanded) {
    // The rule changes its helper axis when x and y of the unit normal are both below 1/64 =
    // 0.015625 in size; 0.01 lies under that limit and 0.02 over it.
    const Vec3 normals[] = {
        {0.01, 0.01, 1}, {0.02, 0, 1}, {1, 1, 1}, {-3, 2, -0.5}, {0, 0.001, -1}};
    for (const Vec3& n : normals) {
        Axes a = arbitrary_axis(n);
        EXPECT_NEAR(length(a.x), 1, 1e-12);
        EXPECT_NEAR(length(a.y), 1, 1e-12);
        EXPECT_NEAR(dot(a.x, a.y), 0, 1e-12);
        EXPECT_VEC_NEAR(cross(a.x, a.y), normalized(n), 1e-12);
    }
}

TEST(Ocs, RoundTrip) {
    Vec3 n{-3, 2, -0.5}, p{1, 2, 3};
    EXPECT_VEC_NEAR(world_to_ocs(n, ocs_to_world(n, p)), p, 1e-12);
    EXPECT_VEC_NEAR(ocs_matrix(n).apply(p), ocs_to_world(n, p), 1e-12);
    // A flipped extrusion mirrors x: the usual case for mirrored arcs.
    EXPECT_VEC_NEAR(ocs_to_world({0, 0, -1}, {2, 3, 4}), (Vec3{-2, 3, -4}), 1e-12);
}

TEST(Ucs, ToAndFromWorld) {
    Ucs u{{10, 20, 0}, {0, 1, 0}, {-1, 0, 0}}; // turned 90 degrees
    EXPECT_VEC_NEAR(u.to_world({1, 0, 0}), (Vec3{10, 21, 0}), 1e-12);
    // The y axis points along world -X, so x is 10 - 1 = 9, while z passes through.
    EXPECT_VEC_NEAR(u.to_world({0, 1, 2}), (Vec3{9, 20, 2}), 1e-12);
    EXPECT_VEC_NEAR(u.from_world({10, 21, 0}), (Vec3{1, 0, 0}), 1e-12);
    // A direction is turned but not moved by the origin.
    EXPECT_VEC_NEAR(u.dir_to_world({1, 0, 0}), (Vec3{0, 1, 0}), 1e-12);
    Vec3 p{3, -4, 5};
    EXPECT_VEC_NEAR(u.from_world_matrix().apply(u.to_world_matrix().apply(p)), p, 1e-12);
    EXPECT_VEC_NEAR(u.to_world_matrix().apply(p), u.to_world(p), 1e-12);
    EXPECT_FALSE(u.is_world());
    EXPECT_TRUE(Ucs::world().is_world());
}

TEST(Ucs, DirectionsMadeOrthonormal) {
    // y not perpendicular and not unit: adjusted to x.
    Ucs u{{0, 0, 0}, {2, 0, 0}, {1, 3, 0}};
    Axes a = u.axes();
    EXPECT_VEC_NEAR(a.x, (Vec3{1, 0, 0}), 1e-12);
    // Taking the part along x out of (1, 3, 0) leaves (0, 3, 0), which is then scaled to length 1.
    EXPECT_VEC_NEAR(a.y, (Vec3{0, 1, 0}), 1e-12);
    EXPECT_VEC_NEAR(a.z, (Vec3{0, 0, 1}), 1e-12);
    // Degenerate: y parallel to x, x zero.
    Ucs bad{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    Axes b = bad.axes();
    EXPECT_NEAR(dot(b.x, b.y), 0, 1e-12);
    EXPECT_NEAR(length(b.z), 1, 1e-12);
    Ucs tilted{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}; // a front view
    EXPECT_VEC_NEAR(tilted.to_world({0, 1, 0}), (Vec3{0, 0, 1}), 1e-12);
    // The z axis is x cross y: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    EXPECT_VEC_NEAR(tilted.to_world({0, 0, 1}), (Vec3{0, -1, 0}), 1e-12);
}

} // namespace
