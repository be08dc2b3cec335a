/*
 * Builds drawing entities as small in-memory group lists and checks the boxes, segments, distances
 * and window tests computed from them. Most tests are tables: each row's list goes through
 * bounding_box and expect_box compares the result with corners worked out by hand. Entities made
 * of several records, such as polylines with vertices or inserts with attributes, are passed as an
 * EntityView over a head list and pointers to its sub-lists, so those lists are named locals that
 * outlive the view. Inserts and dimensions also take a Blocks object, which must be filled before
 * the query because names are looked up during it.
 */
#include "drawing/views/entity_shape.h"
#include "test_util.h"

#include <cstring>

using namespace brisk::geometry;
using namespace brisk::views;
using brisk::drawing::Group;
using brisk::drawing::GroupList;

namespace {

Group pt(int code, double x, double y, double z = 0) {
    return Group(code, Vec3{x, y, z});
}

GroupList line(double x1, double y1, double x2, double y2) {
    return {Group(0, "LINE"), Group(8, "0"), pt(10, x1, y1), pt(11, x2, y2)};
}

// A fixed set of block definitions.
class Blocks : public BlockSource {
  public:
    // Keys match exactly, including case.
    std::map<std::string, BlockView> defs;
    // Returns null for an unknown name. A returned pointer stays good while more blocks are added,
    // since std::map does not move its elements.
    const BlockView* find(std::string_view name) const override {
        auto it = defs.find(std::string(name));
        return it == defs.end() ? nullptr : &it->second;
    }
};

// The ASSERT leaves only this helper, not the calling test, so a table loop goes on to its next
// row after an empty box. It comes first because the corners of an empty box mean nothing.
void expect_box(const Box& b, Vec3 min, Vec3 max, double tol = 1e-9) {
    ASSERT_FALSE(b.empty());
    EXPECT_VEC_NEAR(b.min, min, tol);
    EXPECT_VEC_NEAR(b.max, max, tol);
}

struct BoxCase {
    const char* name;
    GroupList e;
    Vec3 min, max;
};

TEST(EntityBox, SimpleTypes) {
    // Sine and cosine of 45 degrees, where the arc across 0 has its ends.
    const double r2 = std::sqrt(0.5);
    // An arc's box needs the axis points it passes as well as its ends: from 315 to 45 degrees the
    // ends reach only x = 0.707, but the arc passes angle 0, so max x is 1. A bulge of 1 is a half
    // circle run counter-clockwise: below the chord going from (0,0) to (2,0), above it on the
    // closing segment going back. Extrusion (0,0,-1) reverses the x axis, and (1,0,0) turns a z of
    // 5 into world x = 5. The image spans 4 pixels of 0.5 by 2 pixels of 0.5 from (1,1), giving
    // (3,2).
    const BoxCase cases[] = {
        {"line", line(3, 4, 1, 2), {1, 2, 0}, {3, 4, 0}},
        {"point", {Group(0, "POINT"), pt(10, 5, 6, 7)}, {5, 6, 7}, {5, 6, 7}},
        {"circle", {Group(0, "CIRCLE"), pt(10, 1, 1), Group(40, 2.0)}, {-1, -1, 0}, {3, 3, 0}},
        {"circle negative radius",
         {Group(0, "CIRCLE"), pt(10, 0, 0), Group(40, -1.0)},
         {-1, -1, 0},
         {1, 1, 0}},
        {"arc 0-90",
         {Group(0, "ARC"), pt(10, 0, 0), Group(40, 1.0), Group(50, 0.0), Group(51, 90.0)},
         {0, 0, 0},
         {1, 1, 0}},
        {"arc across 0",
         {Group(0, "ARC"), pt(10, 0, 0), Group(40, 1.0), Group(50, 315.0), Group(51, 45.0)},
         {r2, -r2, 0},
         {1, r2, 0}},
        {"arc extrusion -z mirrors",
         {Group(0, "ARC"), pt(10, 0, 0), Group(40, 1.0), Group(50, 0.0), Group(51, 90.0),
          pt(210, 0, 0, -1)},
         {-1, 0, 0},
         {0, 1, 0}},
        {"circle in side plane",
         {Group(0, "CIRCLE"), pt(10, 0, 0, 5), Group(40, 1.0), pt(210, 1, 0, 0)},
         {5, -1, -1},
         {5, 1, 1}},
        {"ellipse",
         {Group(0, "ELLIPSE"), pt(10, 0, 0), pt(11, 0, 2), Group(40, 0.5)},
         {-1, -2, 0},
         {1, 2, 0}},
        {"half ellipse",
         {Group(0, "ELLIPSE"), pt(10, 0, 0), pt(11, 2, 0), Group(40, 0.5), Group(41, 0.0),
          Group(42, kPi)},
         {-2, 0, 0},
         {2, 1, 0}},
        {"lwpolyline with bulge",
         {Group(0, "LWPOLYLINE"), Group(90, 2), Group(70, 0), pt(10, 0, 0), Group(42, 1.0),
          pt(10, 2, 0)},
         {0, -1, 0},
         {2, 0, 0}},
        {"closed lwpolyline bulge on closing segment",
         {Group(0, "LWPOLYLINE"), Group(70, 1), pt(10, 0, 0), pt(10, 2, 0), Group(42, 1.0)},
         {0, 0, 0},
         {2, 1, 0}},
        {"lwpolyline elevation",
         {Group(0, "LWPOLYLINE"), Group(38, 4.0), pt(10, 0, 0), pt(10, 1, 1)},
         {0, 0, 4},
         {1, 1, 4}},
        {"solid",
         {Group(0, "SOLID"), pt(10, 0, 0), pt(11, 2, 0), pt(12, 0, 3), pt(13, 2, 3)},
         {0, 0, 0},
         {2, 3, 0}},
        {"3dface",
         {Group(0, "3DFACE"), pt(10, 0, 0, 0), pt(11, 1, 0, 1), pt(12, 1, 1, 2), pt(13, 0, 1, 3)},
         {0, 0, 0},
         {1, 1, 3}},
        {"spline control points",
         {Group(0, "SPLINE"), Group(71, 3), pt(10, 0, 0), pt(10, 1, 5), pt(10, 2, -5),
          pt(10, 3, 0)},
         {0, -5, 0},
         {3, 5, 0}},
        {"leader", {Group(0, "LEADER"), pt(10, 0, 0), pt(10, 4, 2)}, {0, 0, 0}, {4, 2, 0}},
        {"image",
         {Group(0, "IMAGE"), pt(10, 1, 1), pt(11, 0.5, 0), pt(12, 0, 0.5), pt(13, 4, 2)},
         {1, 1, 0},
         {3, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_box(bounding_box(c.e), c.min, c.max);
    }
}

TEST(EntityBox, Polylines) {
    GroupList head2d{Group(0, "POLYLINE"), pt(10, 0, 0, 3), Group(70, 1)};
    GroupList v1{Group(0, "VERTEX"), pt(10, 0, 0), Group(42, 1.0)};
    GroupList v2{Group(0, "VERTEX"), pt(10, 2, 0)};
    // Flag 16 marks a control point of the spline frame, which is not on the curve. Counting it
    // would stretch the box to (50,50).
    GroupList frame{Group(0, "VERTEX"), pt(10, 50, 50), Group(70, 16)};
    // Closed: first segment bulges below, closing one is straight. Elevation from the head.
    expect_box(bounding_box(EntityView(head2d, {&v1, &v2, &frame})), {0, -1, 3}, {2, 0, 3});

    // With flag 8 the heights come from the vertices themselves, so the box runs from z = 1 to z =
    // 5.
    GroupList head3d{Group(0, "POLYLINE"), Group(70, 8)};
    GroupList a{Group(0, "VERTEX"), pt(10, 0, 0, 1), Group(70, 32)};
    GroupList b{Group(0, "VERTEX"), pt(10, 1, 2, 5), Group(70, 32)};
    expect_box(bounding_box(EntityView(head3d, {&a, &b})), {0, 0, 1}, {1, 2, 5});

    GroupList pface{Group(0, "POLYLINE"), Group(70, 64), Group(71, 3), Group(72, 1)};
    GroupList l1{Group(0, "VERTEX"), pt(10, 0, 0), Group(70, 192)};
    GroupList l2{Group(0, "VERTEX"), pt(10, 4, 0), Group(70, 192)};
    GroupList l3{Group(0, "VERTEX"), pt(10, 0, 4), Group(70, 192)};
    // A face record has no position of its own: 71 to 73 are vertex numbers starting at 1, and a
    // negative one marks the edge that begins there as invisible. The edge from vertex 2 to vertex
    // 3 still counts here, as the three segments show.
    GroupList f{Group(0, "VERTEX"), Group(70, 128), Group(71, 1), Group(72, -2), Group(73, 3)};
    Shape s = entity_shape(EntityView(pface, {&l1, &l2, &l3, &f}));
    EXPECT_EQ(s.segments.size(), 3u);
    // The nearest edge is that invisible one, on x + y = 4. The point has x + y = 4.2, so it lies
    // 0.2 / sqrt(2) away.
    EXPECT_NEAR(distance_to(EntityView(pface, {&l1, &l2, &l3, &f}), {2, 2.2, 0}),
                0.2 / std::sqrt(2), 1e-9);

    // A mesh of 2 by 2 vertices has two edges in each direction, four in all, with neither
    // direction closed.
    GroupList mesh{Group(0, "POLYLINE"), Group(70, 16), Group(71, 2), Group(72, 2)};
    GroupList m1{Group(0, "VERTEX"), pt(10, 0, 0)}, m2{Group(0, "VERTEX"), pt(10, 1, 0)},
        m3{Group(0, "VERTEX"), pt(10, 0, 1)}, m4{Group(0, "VERTEX"), pt(10, 1, 1, 1)};
    EXPECT_EQ(entity_shape(EntityView(mesh, {&m1, &m2, &m3, &m4})).segments.size(), 4u);
}

TEST(EntityBox, Spline) {
    // A clamped cubic Bezier: the curve passes through the end points and
    // stays within its control points' box.
    GroupList sp{Group(0, "SPLINE"), Group(71, 3), Group(72, 8), Group(73, 4)};
    for (double k : {0, 0, 0, 0, 1, 1, 1, 1})
        sp.push_back(Group(40, k));
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 3, 0}, Vec3{2, 3, 0}, Vec3{3, 0, 0}})
        sp.push_back(Group(10, p));
    // The curve becomes a chain of short chords. The clamped ends are therefore checked to 1e-12,
    // but the peak and the distance only to 1e-3.
    Shape s = entity_shape(sp);
    ASSERT_FALSE(s.segments.empty());
    EXPECT_VEC_NEAR(s.segments.front().a, (Vec3{0, 0, 0}), 1e-12);
    EXPECT_VEC_NEAR(s.segments.back().b, (Vec3{3, 0, 0}), 1e-12);
    // The Bezier's peak is at t = 0.5: y = 3 * 0.75 = 2.25.
    EXPECT_NEAR(s.box().max.y, 2.25, 1e-3);
    // The peak is at (1.5, 2.25), straight below the point, so the distance is 3 - 2.25.
    EXPECT_NEAR(distance_to(sp, {1.5, 3, 0}), 0.75, 1e-3);
    // For a spline bounding_box covers the control points, up to y = 3, while the box of the shape
    // follows the curve and stops near 2.25. Code that needs a tight box has to use the shape.
    expect_box(bounding_box(sp), {0, 0, 0}, {3, 3, 0});
    // Knots that do not fit: the control polygon stands in.
    GroupList bad{Group(0, "SPLINE"), Group(71, 3), Group(40, 0.0), pt(10, 0, 0), pt(10, 1, 1)};
    // Two control points joined by one straight segment.
    EXPECT_EQ(entity_shape(bad).segments.size(), 1u);
}

TEST(EntityBox, Hatch) {
    // The groups must be read in order, because a code changes meaning with its place: 72 says
    // whether vertices carry bulges in the polyline path, but gives the edge type in the edge
    // path, 1 for a line and 2 for an arc. Likewise 10 is first the elevation point, then a
    // vertex, an edge start, an arc centre and at last a seed point. The seed at (100,100) is no
    // part of the outline and must stay out of the box.
    GroupList h{Group(0, "HATCH"), pt(10, 0, 0, 2), Group(2, "SOLID"), Group(70, 1), Group(71, 0),
                Group(91, 2),
                // a polyline path: a square
                Group(92, 2), Group(72, 0), Group(73, 1), Group(93, 4), pt(10, 0, 0), pt(10, 4, 0),
                pt(10, 4, 4), pt(10, 0, 4), Group(97, 0),
                // an edge path: a line and a half circle
                Group(92, 1), Group(93, 2), Group(72, 1), pt(10, 10, 0), pt(11, 12, 0),
                Group(72, 2), pt(10, 11, 0), Group(40, 1.0), Group(50, 0.0), Group(51, 180.0),
                Group(73, 1), Group(97, 0), Group(75, 0), Group(76, 1), Group(98, 1),
                pt(10, 100, 100)};
    // The height 2 comes from the first point and applies to both paths. The square gives y = 4,
    // and the line and arc give x = 12.
    expect_box(bounding_box(h), {0, 0, 2}, {12, 4, 2});
    // The point is at z = 0 and the hatch at z = 2, yet the distance is 0: it is measured in plan
    // view.
    EXPECT_EQ(distance_to(h, {2, 2, 0}), 0);               // solid fill counts inside
    EXPECT_NEAR(distance_to(h, {11, 3, 0}), 2, 1e-9);      // to the half circle's top
    EXPECT_NEAR(distance_to(h, {11, -0.5, 0}), 0.5, 1e-9); // to the line
}

TEST(EntityText, Frames) {
    struct Case {
        const char* name;
        GroupList e;
        Vec3 min, max;
    };
    // Four characters, height 1: 3 units wide at the estimate's advance.
    const Case cases[] = {
        {"left baseline",
         {Group(0, "TEXT"), pt(10, 1, 1), Group(40, 1.0), Group(1, "ABCD")},
         {1, 1, 0},
         {4, 2, 0}},
        {"width factor",
         {Group(0, "TEXT"), pt(10, 0, 0), Group(40, 2.0), Group(41, 0.5), Group(1, "ABCD")},
         {0, 0, 0},
         {3, 2, 0}},
        {"right",
         {Group(0, "TEXT"), pt(10, 9, 9), pt(11, 10, 0), Group(40, 1.0), Group(1, "ABCD"),
          Group(72, 2)},
         {7, 0, 0},
         {10, 1, 0}},
        {"middle",
         {Group(0, "TEXT"), pt(11, 0, 0), Group(40, 1.0), Group(1, "ABCD"), Group(72, 4)},
         {-1.5, -0.5, 0},
         {1.5, 0.5, 0}},
        {"top centre",
         {Group(0, "TEXT"), pt(11, 0, 0), Group(40, 1.0), Group(1, "ABCD"), Group(72, 1),
          Group(73, 3)},
         {-1.5, -1, 0},
         {1.5, 0, 0}},
        {"rotated 90",
         {Group(0, "TEXT"), pt(10, 0, 0), Group(40, 1.0), Group(1, "ABCD"), Group(50, 90.0)},
         {-1, 0, 0},
         {0, 3, 0}},
        {"fit between points",
         {Group(0, "TEXT"), pt(10, 0, 0), pt(11, 10, 0), Group(40, 1.0), Group(1, "AB"),
          Group(72, 5)},
         {0, 0, 0},
         {10, 1, 0}},
        {"special characters",
         {Group(0, "TEXT"), pt(10, 0, 0), Group(40, 1.0), Group(1, "%%u45%%d")},
         {0, 0, 0},
         {2.25, 1, 0}},
        {"backward",
         {Group(0, "TEXT"), pt(10, 0, 0), Group(40, 1.0), Group(1, "ABCD"), Group(71, 2)},
         {-3, 0, 0},
         {0, 1, 0}},
        {"attdef shows its tag",
         {Group(0, "ATTDEF"), pt(10, 0, 0), Group(40, 1.0), Group(1, ""), Group(2, "TAGS")},
         {0, 0, 0},
         {3, 1, 0}},
        {"attrib vertical is 74",
         {Group(0, "ATTRIB"), pt(11, 0, 0), Group(40, 1.0), Group(1, "ABCD"), Group(73, 0),
          Group(74, 3)},
         {0, -1, 0},
         {3, 0, 0}},
        {"mtext two paragraphs",
         {Group(0, "MTEXT"), pt(10, 0, 10), Group(40, 1.0), Group(71, 1), Group(1, "ABCD\\PAB")},
         {0, 10 - (1 + 5.0 / 3), 0},
         {3, 10, 0}},
        {"mtext wraps at width",
         {Group(0, "MTEXT"), pt(10, 0, 0), Group(40, 1.0), Group(41, 1.5), Group(71, 7),
          Group(1, "{\\H1;ABCD}")},
         {0, 0, 0},
         {1.5, 1 + 5.0 / 3, 0}},
        {"mtext centred by direction",
         {Group(0, "MTEXT"), pt(10, 0, 0), Group(40, 1.0), Group(71, 5), pt(11, 0, 1),
          Group(1, "ABCD")},
         {-0.5, -1.5, 0},
         {0.5, 1.5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_box(bounding_box(c.e), c.min, c.max);
    }
    // Empty text has no frame, so the result must test false.
    EXPECT_FALSE(approximate_text_frame({Group(0, "TEXT"), pt(10, 0, 0), Group(1, "")}));
    // The point lies inside the frame from (1,1) to (4,2). Text counts as filled, so a pick
    // between its letters has distance 0.
    EXPECT_EQ(distance_to(cases[0].e, {2, 1.5, 0}), 0);
}

TEST(EntityInsert, TransformsBlockContents) {
    Blocks blocks;
    GroupList l = line(0, 0, 1, 0);
    GroupList c{Group(0, "CIRCLE"), pt(10, 0, 0), Group(40, 1.0)};
    GroupList attdef{Group(0, "ATTDEF"), pt(10, 100, 100), Group(40, 1.0), Group(2, "TAG")};
    // The first member is the base point, the second the contents. The attribute definition at
    // (100,100) must not show up through an insert, or every box for B would reach out to it.
    blocks.defs["B"] = {{1, 0, 0}, {EntityView(l), EntityView(attdef)}};
    blocks.defs["C"] = {{0, 0, 0}, {EntityView(c)}};
    GroupList nested{Group(0, "INSERT"), Group(2, "C"), pt(10, 0, 0), Group(41, 2.0),
                     Group(42, 1.0)};
    blocks.defs["N"] = {{0, 0, 0}, {EntityView(nested)}};
    // The block holds an insert of itself, shifted by 1 in x. This works because the name is
    // looked up only when the insert is expanded.
    GroupList self{Group(0, "INSERT"), Group(2, "SELF"), pt(10, 1, 0)};
    blocks.defs["SELF"] = {{0, 0, 0}, {EntityView(self)}};

    struct Case {
        const char* name;
        GroupList e;
        Vec3 min, max;
    };
    // The steps are base point, scale, rotation, then insertion point. In B the line from 0 to 1
    // becomes -1 to 0 after the base point; scale 3 makes it -3 to 0, and 90 degrees turn that
    // onto the y axis. Doing the base point last would give another box. Array offsets turn with
    // the insert but are not scaled contents: 3 columns 10 apart and 2 rows 5 apart put the last
    // unit circle at (20,5), so the box ends at (21,6). Rotated by 90 degrees, the second column
    // lies at (0,10).
    const Case cases[] = {
        {"base point", {Group(0, "INSERT"), Group(2, "B"), pt(10, 5, 5)}, {4, 5, 0}, {5, 5, 0}},
        {"scaled and rotated",
         {Group(0, "INSERT"), Group(2, "B"), pt(10, 0, 0), Group(41, 3.0), Group(50, 90.0)},
         {0, -3, 0},
         {0, 0, 0}},
        {"mirrored by negative x scale",
         {Group(0, "INSERT"), Group(2, "B"), pt(10, 0, 0), Group(41, -1.0)},
         {0, 0, 0},
         {1, 0, 0}},
        {"nested: circle stretched",
         {Group(0, "INSERT"), Group(2, "N"), pt(10, 10, 0)},
         {8, -1, 0},
         {12, 1, 0}},
        {"nested twice scaled",
         {Group(0, "INSERT"), Group(2, "N"), pt(10, 0, 0), Group(42, 3.0)},
         {-2, -3, 0},
         {2, 3, 0}},
        {"missing block: insertion point",
         {Group(0, "INSERT"), Group(2, "NOPE"), pt(10, 7, 8)},
         {7, 8, 0},
         {7, 8, 0}},
        {"minsert array",
         {Group(0, "INSERT"), Group(2, "C"), pt(10, 0, 0), Group(70, 3), Group(71, 2),
          Group(44, 10.0), Group(45, 5.0)},
         {-1, -1, 0},
         {21, 6, 0}},
        {"minsert rotated array",
         {Group(0, "INSERT"), Group(2, "C"), pt(10, 0, 0), Group(70, 2), Group(44, 10.0),
          Group(50, 90.0)},
         {-1, -1, 0},
         {1, 11, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_box(bounding_box(c.e, &blocks), c.min, c.max);
    }
    // Self reference ends at the depth limit instead of recursing forever.
    GroupList outer{Group(0, "INSERT"), Group(2, "SELF"), pt(10, 0, 0)};
    // Each level moves the insert one unit in x. At the limit only the insertion point is left, as
    // for a missing block, so the box is a single point at x = kMaxInsertDepth.
    expect_box(bounding_box(outer, &blocks), {kMaxInsertDepth, 0, 0}, {kMaxInsertDepth, 0, 0});
    // Visible attributes count; invisible ones do not.
    GroupList ins{Group(0, "INSERT"), Group(2, "C"), pt(10, 0, 0), Group(66, 1)};
    GroupList att{Group(0, "ATTRIB"), pt(10, 0, 5), Group(40, 1.0), Group(1, "ABCD"),
                  Group(2, "T")};
    // Bit 1 of group 70 hides the attribute. If it counted, the box would reach down to y = -50.
    GroupList hidden{Group(0, "ATTRIB"), pt(10, 0, -50), Group(40, 1.0), Group(1, "X"),
                     Group(70, 1)};
    // The circle gives the lower corner. The attribute is 3 wide and 1 high from (0,5), which
    // gives (3,6).
    expect_box(bounding_box(EntityView(ins, {&att, &hidden}), &blocks), {-1, -1, 0}, {3, 6, 0});
}

TEST(EntityInsert, Matrix) {
    GroupList ins{Group(0, "INSERT"), pt(10, 10, 20, 0), Group(41, 2.0),
                  Group(42, 3.0),     Group(43, 4.0),    Group(50, 90.0)};
    // The base point must map to the insertion point. From there (1,2,2) is off by (0,1,1), scaled
    // to (0,3,4) and turned by 90 degrees to (-3,0,4), which gives (7,20,4).
    Matrix m = insert_matrix(ins, {1, 1, 1});
    EXPECT_VEC_NEAR(m.apply({1, 1, 1}), (Vec3{10, 20, 0}), 1e-12);
    EXPECT_VEC_NEAR(m.apply({2, 1, 1}), (Vec3{10, 22, 0}), 1e-12);
    EXPECT_VEC_NEAR(m.apply({1, 2, 2}), (Vec3{7, 20, 4}), 1e-12);
    // The missing scales count as 1. Extrusion (0,0,-1) reverses x for the insertion point as well
    // as for the contents, so -1 and -1 add up to -2.
    GroupList flipped{Group(0, "INSERT"), pt(10, 1, 0, 0), pt(210, 0, 0, -1)};
    EXPECT_VEC_NEAR(insert_matrix(flipped, {}).apply({1, 0, 0}), (Vec3{-2, 0, 0}), 1e-12);
}

TEST(EntityDimension, UsesItsBlock) {
    Blocks blocks;
    GroupList l = line(0, 0, 5, 0);
    blocks.defs["*D1"] = {{0, 0, 0}, {EntityView(l)}};
    GroupList dim{Group(0, "DIMENSION"), Group(2, "*D1"), pt(10, 5, 1), pt(13, 0, 0), pt(14, 5, 0)};
    // The block's picture replaces the definition points: with (5,1) included, the box would reach
    // y = 1.
    expect_box(bounding_box(dim, &blocks), {0, 0, 0}, {5, 0, 0});
    expect_box(bounding_box(dim), {0, 0, 0}, {5, 1, 0}); // no block: its points
}

TEST(EntityPick, DistanceAndWindows) {
    GroupList c{Group(0, "CIRCLE"), pt(10, 0, 0), Group(40, 5.0)};
    // A half circle below the chord, with centre (1,0), radius 1 and lowest point (1,-1).
    GroupList lw{Group(0, "LWPOLYLINE"), pt(10, 0, 0), Group(42, 1.0), pt(10, 2, 0)};
    EXPECT_NEAR(distance_to(c, {7, 0, 0}), 2, 1e-12);
    EXPECT_NEAR(distance_to(lw, {1, -1.5, 0}), 0.5, 1e-12);
    EXPECT_NEAR(distance_to(lw, {1, 1, 0}), std::sqrt(2) - 0, 1e-9); // to an end point
    // A curve that just touches the window's edge still counts as inside, so the comparison
    // includes the border.
    EXPECT_TRUE(inside_window(c, {-5, -5, 5, 5}));
    EXPECT_FALSE(inside_window(c, {-5, -5, 4.9, 5}));
    // A small window around the lowest point of the arc. It contains neither end point, so the
    // curve itself has to be tested.
    EXPECT_TRUE(crosses_window(lw, {0.9, -1.1, 1.1, -0.9}));
    EXPECT_FALSE(crosses_window(lw, {0.9, 0.1, 1.1, 0.3})); // where a straight line would be
}

TEST(EntityRobustness, DegenerateAndBrokenData) {
    // Missing groups, NaN and huge values, zero axes and normals, coincident points joined by a
    // bulge, and counts that the data does not back up, such as a mesh of 1000 by 1000 without
    // vertices. Some rows also store text or a number where a point belongs.
    const GroupList cases[] = {
        {},
        {Group(0, "LINE")},
        {Group(0, "CIRCLE")},
        {Group(0, "CIRCLE"), Group(40, std::nan(""))},
        {Group(0, "ARC"), Group(40, 1.0), Group(50, 1e308), Group(51, -1e308)},
        {Group(0, "ARC"), Group(40, 1.0), Group(50, 30.0), Group(51, 30.0)},
        {Group(0, "ELLIPSE"), pt(11, 0, 0), Group(40, 0.0)},
        {Group(0, "ELLIPSE"), pt(210, 0, 0, 0)},
        {Group(0, "LWPOLYLINE")},
        {Group(0, "LWPOLYLINE"), Group(42, 1.0), pt(10, 1, 1)},
        {Group(0, "LWPOLYLINE"), pt(10, 1, 1), Group(42, 1e300), pt(10, 1, 1)},
        {Group(0, "POLYLINE"), Group(70, 64)},
        {Group(0, "POLYLINE"), Group(70, 16), Group(71, 1000), Group(72, 1000)},
        {Group(0, "SPLINE"), Group(71, -3)},
        {Group(0, "SPLINE"), Group(71, 3), Group(40, 0.0), Group(40, 0.0), Group(40, 0.0),
         Group(40, 0.0), Group(40, 0.0), Group(40, 0.0), Group(40, 0.0), Group(40, 0.0),
         pt(10, 0, 0), pt(10, 0, 0), pt(10, 0, 0), pt(10, 0, 0)},
        {Group(0, "SOLID")},
        {Group(0, "TEXT"), Group(1, "x"), Group(40, -1.0), Group(41, 0.0), Group(50, std::nan(""))},
        {Group(0, "MTEXT"), Group(1, "\\"), Group(71, 99)},
        {Group(0, "MTEXT"), Group(1, "\\S1/"), pt(11, 0, 0)},
        {Group(0, "INSERT")},
        {Group(0, "INSERT"), Group(2, "B"), Group(41, 0.0), Group(70, -5), Group(71, 100000)},
        {Group(0, "HATCH"), Group(91, 5)},
        {Group(0, "HATCH"), Group(91, 1), Group(92, 0), Group(93, 3), Group(72, 9)},
        {Group(0, "DIMENSION")},
        {Group(0, "WEIRD"), Group(10, "not a point")},
        {Group(0, "LINE"), Group(10, "text where a point belongs"), Group(11, 3.0)},
    };
    Blocks blocks;
    GroupList l = line(0, 0, 1, 0);
    // With B defined, the insert row that has zero scale, -5 columns and 100000 rows gets past the
    // lookup and reaches the array code.
    blocks.defs["B"] = {{0, 0, 0}, {EntityView(l)}};
    for (const auto& g : cases) {
        // The empty list gets its own label, so type_of is not called on it.
        SCOPED_TRACE(g.empty() ? "(empty)" : std::string(brisk::drawing::type_of(g)));
        Box b = bounding_box(g, &blocks);
        double d = distance_to(g, {1, 1, 0}, &blocks);
        // Only NaN is refused. An infinite distance passes, which leaves room for entities with
        // nothing to measure. The window tests after this need only return; their answers are
        // dropped.
        EXPECT_FALSE(std::isnan(d));
        (void)inside_window(g, {0, 0, 1, 1}, &blocks);
        (void)crosses_window(g, {0, 0, 1, 1}, &blocks);
        // An empty box is a valid answer for broken data, but one that claims to hold something
        // must have finite corners.
        if (!b.empty()) {
            EXPECT_TRUE(is_finite(b.min));
            EXPECT_TRUE(is_finite(b.max));
        }
    }
}

} // namespace
