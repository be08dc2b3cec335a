// Block references looked up in a real drawing database.
#include "drawing/views/entity_shape.h"
#include "test_util.h"

using namespace brisk::geometry;
using namespace brisk::views;
using brisk::drawing::Drawing;
using brisk::drawing::Group;
using brisk::drawing::GroupList;

namespace {

Group pt(int code, double x, double y, double z = 0) {
    return Group(code, Vec3{x, y, z});
}

TEST(DrawingBlocks, InsertWithAttributesAndPolyline) {
    Drawing d;
    // The base point (1,1) is taken off the block's contents before scaling. The polyline from
    // (1,1) to (3,1) becomes (0,0) to (2,0), then (0,0) to (4,0) at x scale 2, and lands at (10,0)
    // to (14,0).
    uint32_t b = d.add_block(
        {Group(0, "BLOCK"), Group(8, "0"), Group(2, "DOOR"), Group(70, 0), pt(10, 1, 1)},
        {Group(0, "ENDBLK"), Group(8, "0")});
    auto c = d.blocks()[b].container;
    d.append(c, {Group(0, "POLYLINE"), Group(8, "0"), Group(66, 1), Group(70, 0)});
    d.append(c, {Group(0, "VERTEX"), Group(8, "0"), pt(10, 1, 1)});
    d.append(c, {Group(0, "VERTEX"), Group(8, "0"), pt(10, 3, 1)});
    d.append(c, {Group(0, "SEQEND"), Group(8, "0")});
    // If the insert drew this attribute definition it would land at (108,49), far outside the box
    // expected below.
    d.append(c, {Group(0, "ATTDEF"), Group(8, "0"), pt(10, 50, 50), Group(40, 1.0), Group(1, ""),
                 Group(2, "TAG")});

    // The name is in lower case while the block is called DOOR, so the expected box depends on a
    // lookup that ignores case.
    auto ins = d.append(d.entities(), {Group(0, "INSERT"), Group(8, "0"), Group(66, 1),
                                       Group(2, "door"), pt(10, 10, 0), Group(41, 2.0)});
    d.append(d.entities(), {Group(0, "ATTRIB"), Group(8, "0"), pt(10, 10, -3), Group(40, 1.0),
                            Group(1, "AB"), Group(2, "TAG")});
    d.append(d.entities(), {Group(0, "SEQEND"), Group(8, "0")});
    auto after =
        d.append(d.entities(), {Group(0, "LINE"), Group(8, "0"), pt(10, 0, 0), pt(11, 1, 0)});

    EntityView v = entity_view(d, ins);
    ASSERT_EQ(v.subs.size(), 1u); // the ATTRIB; SEQEND ends the list
    DrawingBlocks blocks(d);
    ASSERT_NE(blocks.find("DOOR"), nullptr);
    EXPECT_EQ(blocks.find("DOOR")->entities.size(), 2u); // polyline (with vertices), attdef
    EXPECT_EQ(blocks.find("WINDOW"), nullptr);
    Box box = bounding_box(v, &blocks);
    ASSERT_FALSE(box.empty());
    // Polyline from (10,0) to (14,0); the attribute is 1.5 wide from (10,-3) up to -2.
    EXPECT_VEC_NEAR(box.min, (Vec3{10, -3, 0}), 1e-9);
    EXPECT_VEC_NEAR(box.max, (Vec3{14, 0, 0}), 1e-9);
    // The ATTRIB belongs to the INSERT before SEQEND, so the LINE that follows must not pick it
    // up.
    EXPECT_TRUE(entity_view(d, after).subs.empty());
    // An id that matches no entity gives a view with null groups, which a caller can test for.
    EXPECT_EQ(entity_view(d, 999999).groups, nullptr);
}

} // namespace
