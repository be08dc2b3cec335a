// Shared helpers for the geometry tests.
#pragma once

#include "geometry/vec.h"

#include <gtest/gtest.h>

// Copies both vectors first, so each argument is evaluated once. Wrap a braced value in
// parentheses, as in (Vec3{2, 0, 0}), because the preprocessor would split it at its commas. The
// loop makes the macro one statement.
#define EXPECT_VEC_NEAR(a, b, tol)                                                                 \
    do {                                                                                           \
        ::brisk::geometry::Vec3 va_ = (a), vb_ = (b);                                               \
        EXPECT_NEAR(va_.x, vb_.x, tol);                                                            \
        EXPECT_NEAR(va_.y, vb_.y, tol);                                                            \
        EXPECT_NEAR(va_.z, vb_.z, tol);                                                            \
    } while (0)
