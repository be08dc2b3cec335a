/*
 * Compares the two layout views member by member instead of with operator==, so a failure names
 * the size or offset that differs, and the checks after it still run.
 */
#include "abi_layout.h"

#include <gtest/gtest.h>

namespace brisk::testing {
namespace {

TEST(Interface, ModuleAndHostAgreeOnTypesAndCodes) {
    AbiLayout m = module_layout(), h = host_layout();
    EXPECT_EQ(m.resbuf_size, h.resbuf_size);
    EXPECT_EQ(m.resbuf_type, h.resbuf_type);
    EXPECT_EQ(m.resbuf_value, h.resbuf_value);
    EXPECT_EQ(m.dobj_size, h.dobj_size);
    EXPECT_EQ(m.dobj_count, h.dobj_count);
    EXPECT_EQ(m.dobj_points, h.dobj_points);
    EXPECT_EQ(m.dobj_next, h.dobj_next);
    EXPECT_EQ(m.name_size, h.name_size);
    EXPECT_EQ(m.point_size, h.point_size);
    EXPECT_EQ(m.codes, h.codes);
}

}  // namespace
}  // namespace brisk::testing
