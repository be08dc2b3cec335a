// NCOPY, BTRIM and BEXTEND end to end from scripts, on blocks whose base
// points are not the origin, nested two levels deep, rotated, scaled and
// mirrored. Copies are checked against the shape the reference draws.
#include "commands/editing.h"
#include "commands/runner.h"
#include "commands/xref.h"
#include "drawing/group.h"
#include "drawing/views/entity_shape.h"
#include "drawing/views/sub_entities.h"
#include "host/host_fixture.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;
using geometry::Matrix;
using geometry::Shape;

constexpr double kClose = 1e-7;

GroupList line(Vec3 a, Vec3 b) {
    return {Group(0, "LINE"), Group(8, "0"), Group(10, a), Group(11, b)};
}
GroupList arc(Vec3 c, double r, double from, double to) {
    return {Group(0, "ARC"), Group(8, "0"),   Group(10, c),
            Group(40, r),    Group(50, from), Group(51, to)};
}
GroupList circle(Vec3 c, double r) {
    return {Group(0, "CIRCLE"), Group(8, "0"), Group(10, c), Group(40, r)};
}
GroupList lwpolyline() {
    return {Group(0, "LWPOLYLINE"),
            Group(8, "0"),
            Group(90, 3),
            Group(70, 0),
            Group(10, Vec3{20, 2, 0}),
            Group(42, 0.5),
            Group(10, Vec3{24, 2, 0}),
            Group(10, Vec3{24, 5, 0})};
}
GroupList ellipse() {
    return {Group(0, "ELLIPSE"),
            Group(8, "0"),
            Group(10, Vec3{30, 6, 0}),
            Group(11, Vec3{3, 1, 0}),
            Group(40, 0.5),
            Group(41, 0.3),
            Group(42, 4.0)};
}
GroupList spline() {
    GroupList g{Group(0, "SPLINE"), Group(8, "0"), Group(70, 8), Group(71, 3),
                Group(72, 8),       Group(73, 4),  Group(74, 0)};
    for (double k : {0, 0, 0, 0, 1, 1, 1, 1})
        g.emplace_back(40, k);
    for (Vec3 p : {Vec3{40, 2, 0}, Vec3{42, 6, 0}, Vec3{45, 0, 0}, Vec3{48, 4, 0}})
        g.emplace_back(10, p);
    return g;
}
// An old-style polyline: header, three vertices (the first bulged), end.
std::vector<GroupList> polyline() {
    return {
        {Group(0, "POLYLINE"), Group(8, "0"), Group(66, 1), Group(10, Vec3{0, 0, 0}), Group(70, 0)},
        {Group(0, "VERTEX"), Group(8, "0"), Group(10, Vec3{50, 2, 0}), Group(42, 0.4)},
        {Group(0, "VERTEX"), Group(8, "0"), Group(10, Vec3{52, 5, 0})},
        {Group(0, "VERTEX"), Group(8, "0"), Group(10, Vec3{55, 2, 0})},
        {Group(0, "SEQEND"), Group(8, "0")}};
}
GroupList insert(const std::string& block, Vec3 at, double sx, double sy, double rotation) {
    return {Group(0, "INSERT"), Group(8, "0"), Group(2, block), Group(10, at),
            Group(41, sx),      Group(42, sy), Group(43, 1.0),  Group(50, rotation)};
}

std::string point_text(Vec3 p) {
    char text[128];
    std::snprintf(text, sizeof text, "%.12g,%.12g", p.x, p.y);
    return text;
}

// Points spread over every part of a shape.
std::vector<Vec3> samples(const Shape& s) {
    std::vector<Vec3> out(s.points.begin(), s.points.end());
    for (const geometry::Segment& g : s.segments) {
        out.push_back(g.a);
        out.push_back(g.b);
        out.push_back((g.a + g.b) * 0.5);
    }
    for (const geometry::EllipseArc& a : s.arcs)
        for (int i = 0; i <= 16; ++i)
            out.push_back(a.at(a.t0 + (a.t1 - a.t0) * i / 16));
    for (const geometry::Region& r : s.regions)
        out.insert(out.end(), r.polygon.begin(), r.polygon.end());
    return out;
}

// Every part of each shape lies on the other.
void expect_same_shape(const Shape& got, const Shape& want) {
    ASSERT_FALSE(got.empty());
    ASSERT_FALSE(want.empty());
    for (const Vec3& p : samples(got))
        EXPECT_LT(geometry::distance_to(want, p), kClose) << p.x << "," << p.y;
    for (const Vec3& p : samples(want))
        EXPECT_LT(geometry::distance_to(got, p), kClose) << p.x << "," << p.y;
}

// LEAF (base 1,2) holds a line, an arc, a circle, polylines old and new, an
// ellipse, a spline and a text; MID (base 10,0) holds
// LEAF four times: scaled by 2 and turned, mirrored, scaled by 3, and
// scaled unevenly. One MID reference sits in the drawing, turned 45
// degrees. `place` names each LEAF reference of MID.
class NestedToolsTest : public HostTest {
  protected:
    void SetUp() override {
        open();
        std::vector<GroupList> leaf{line({1, 2, 0}, {5, 2, 0}),
                                    arc({3, 6, 0}, 2, 0, 180),
                                    circle({8, 6, 0}, 1),
                                    lwpolyline(),
                                    ellipse(),
                                    spline(),
                                    {Group(0, "TEXT"), Group(8, "0"), Group(10, Vec3{60, 10, 0}),
                                     Group(40, 1.5), Group(1, "Tag"), Group(50, 20.0)}};
        for (GroupList& g : polyline())
            leaf.push_back(g);
        block("LEAF", {1, 2, 0}, leaf);
        block("MID", {10, 0, 0},
              {insert("LEAF", {12, 1, 0}, 2, 2, 30), insert("LEAF", {40, 1, 0}, -1, 1, 0),
               insert("LEAF", {60, 1, 0}, 3, 3, 0), insert("LEAF", {90, 1, 0}, 2, 1, 0)});
        top = make(insert("MID", {100, 100, 0}, 1, 1, 45));
    }

    Vec3 base_of(const std::string& name) {
        const drawing::BlockDef& def = drawing().blocks()[size_t(drawing().find_block(name))];
        return drawing::point_or(drawing().get(def.begin)->groups, 10, {});
    }
    // LEAF's coordinates to world through the nth LEAF reference of MID and
    // the MID reference `outer`.
    Matrix placement(int nth, ObjectId outer = 0) {
        ObjectId leaf = in_block("MID", "INSERT", nth);
        return views::insert_matrix(drawing().get(outer ? outer : top)->groups, base_of("MID")) *
               views::insert_matrix(drawing().get(leaf)->groups, base_of("LEAF"));
    }
    // The shape of block entity `id` as the reference draws it.
    Shape drawn(ObjectId id, const Matrix& m) {
        views::DrawingBlocks blocks(drawing());
        Shape s = views::entity_shape(views::entity_view(drawing(), id), &blocks);
        s.transform(m);
        return s;
    }
    Shape shape(ObjectId id) {
        views::DrawingBlocks blocks(drawing());
        return views::entity_shape(views::entity_view(drawing(), id), &blocks);
    }
    // A point of the drawn shape to pick it by: a segment's middle, an
    // arc's middle.
    Vec3 pick_point(const Shape& s) {
        if (!s.segments.empty()) return (s.segments[0].a + s.segments[0].b) * 0.5;
        if (!s.regions.empty()) return s.regions[0].polygon.at(0);
        const geometry::EllipseArc& a = s.arcs.at(0);
        return a.at((a.t0 + a.t1) / 2);
    }
    std::vector<ObjectId> model_entities() {
        std::vector<ObjectId> out;
        for (ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id))
            if (!drawing::is_sub_entity(drawing::type_of(drawing().get(id)->groups)))
                out.push_back(id);
        return out;
    }
    std::vector<ObjectId> new_entities(const std::vector<ObjectId>& before) {
        std::set<ObjectId> old(before.begin(), before.end());
        std::vector<ObjectId> out;
        for (ObjectId id : model_entities())
            if (!old.count(id)) out.push_back(id);
        return out;
    }
    // Every live model-space entity with its groups, to compare drawings.
    std::vector<GroupList> snapshot() {
        std::vector<GroupList> out;
        for (ObjectId id : model_entities()) {
            out.push_back(drawing().get(id)->groups);
            for (ObjectId sub : views::sub_entity_ids(drawing(), id))
                out.push_back(drawing().get(sub)->groups);
        }
        return out;
    }
    bool command_waits() { return session().runner().active(); }

    ObjectId top = drawing::kNoObject;
};

// Each nested entity comes out as the reference draws it: circles scaled
// by 3 have radius 3, a mirrored arc keeps its place, an uneven scale makes
// the circle an ellipse.
TEST_F(NestedToolsTest, NcopyCopiesOutWhereAndAsTheReferenceShowsTheEntity) {
    struct Case {
        const char* what;
        const char* type;
        int leaf_reference;
        const char* copy_type;
    } cases[] = {
        {"line, scaled by 2 and turned", "LINE", 0, "LINE"},
        {"arc, scaled by 2 and turned", "ARC", 0, "ARC"},
        {"arc, mirrored", "ARC", 1, "ARC"},
        {"line, mirrored", "LINE", 1, "LINE"},
        {"circle, scaled by 3", "CIRCLE", 2, "CIRCLE"},
        {"circle, scaled unevenly", "CIRCLE", 3, "ELLIPSE"},
        {"arc, scaled unevenly", "ARC", 3, "ELLIPSE"},
        {"polyline with an arc, scaled by 2 and turned", "LWPOLYLINE", 0, "LWPOLYLINE"},
        {"polyline with an arc, mirrored", "LWPOLYLINE", 1, "LWPOLYLINE"},
        {"ellipse, scaled by 2 and turned", "ELLIPSE", 0, "ELLIPSE"},
        {"ellipse, mirrored", "ELLIPSE", 1, "ELLIPSE"},
        {"ellipse, scaled unevenly", "ELLIPSE", 3, "ELLIPSE"},
        {"spline, mirrored", "SPLINE", 1, "SPLINE"},
        {"spline, scaled unevenly", "SPLINE", 3, "SPLINE"},
        {"old-style polyline, mirrored", "POLYLINE", 1, "POLYLINE"},
        {"text, scaled by 2 and turned", "TEXT", 0, "TEXT"},
        {"text, mirrored", "TEXT", 1, "TEXT"},
        {"old-style polyline, scaled by 3", "POLYLINE", 2, "POLYLINE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectId nested = in_block("LEAF", c.type);
        Shape want = drawn(nested, placement(c.leaf_reference));
        std::vector<ObjectId> before = model_entities();
        run({"ncopy", point_text(pick_point(want)), "", "0,0", "0,0"});
        std::vector<ObjectId> made = new_entities(before);
        ASSERT_EQ(made.size(), 1u) << out.errors << out.printed;
        const GroupList& g = drawing().get(made[0])->groups;
        EXPECT_EQ(drawing::type_of(g), c.copy_type);
        expect_same_shape(shape(made[0]), want);
        if (c.leaf_reference == 2 && std::string(c.type) == "CIRCLE") {
            EXPECT_NEAR(drawing::real_or(g, 40, 0), 3.0, 1e-12);
        }
        EXPECT_FALSE(command_waits());
    }
}

// Three copies, then the move: they land where the user puts them, the
// references are untouched, and one U takes the whole command back.
TEST_F(NestedToolsTest, NcopyMovesThreeCopiesAndOneUUndoesIt) {
    ObjectId nested_line = in_block("LEAF", "LINE"), nested_arc = in_block("LEAF", "ARC"),
             nested_circle = in_block("LEAF", "CIRCLE");
    Shape line_shape = drawn(nested_line, placement(0)),
          arc_shape = drawn(nested_arc, placement(1)),
          circle_shape = drawn(nested_circle, placement(2));
    std::vector<GroupList> before_snapshot = snapshot();
    std::vector<ObjectId> before = model_entities();
    run({"ncopy", point_text(pick_point(line_shape)), point_text(pick_point(arc_shape)),
         point_text(pick_point(circle_shape)), "", "0,0", "5,-3"});
    std::vector<ObjectId> made = new_entities(before);
    ASSERT_EQ(made.size(), 3u) << out.errors;
    Matrix moved = Matrix::translate({5, -3, 0});
    Shape wants[] = {line_shape, arc_shape, circle_shape};
    for (int i = 0; i < 3; ++i) {
        wants[i].transform(moved);
        expect_same_shape(shape(made[size_t(i)]), wants[i]);
    }
    EXPECT_EQ(drawing::real_or(drawing().get(made[2])->groups, 40, 0), 3.0);
    run({"u"});
    EXPECT_EQ(snapshot(), before_snapshot);
}

// Esc at the pick prompt, after two copies were made, leaves the drawing as
// it was, for each of the three tools; Enter at once changes nothing either.
TEST_F(NestedToolsTest, EscOrEnterAtThePickPromptLeavesTheDrawingAsItWas) {
    Shape line_shape = drawn(in_block("LEAF", "LINE"), placement(0));
    Shape arc_shape = drawn(in_block("LEAF", "ARC"), placement(1));
    std::vector<GroupList> before = snapshot();
    for (const char* command : {"ncopy", "btrim", "bextend"}) {
        SCOPED_TRACE(command);
        run({command, point_text(pick_point(line_shape)), point_text(pick_point(arc_shape)), "^C"});
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(command_waits());
        run({command, ""});
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(command_waits());
    }
    // The host is at its command prompt: the next command runs as typed.
    run({"line", "0,0", "1,1", ""});
    EXPECT_EQ(new_entities({}).size(), 2u);
}

// A pick on empty space asks again; an entity of the drawing itself and an
// attribute of a reference make no copy and the prompt comes again.
TEST_F(NestedToolsTest, AMissAPlainEntityOrAnAttributeAsksAgain) {
    ObjectId plain = make(line({-50, -50, 0}, {-40, -50, 0}));
    std::string error;
    ObjectId tagged = commands::make_complex_entity(
        session(),
        {Group(0, "INSERT"), Group(8, "0"), Group(66, 1), Group(2, "LEAF"),
         Group(10, Vec3{-300, 0, 0})},
        {{Group(0, "ATTRIB"), Group(8, "0"), Group(10, Vec3{-200, 0, 0}), Group(40, 2.5),
          Group(1, "VALUE"), Group(2, "TAG")}},
        {Group(0, "SEQEND"), Group(8, "0")}, error);
    ASSERT_TRUE(tagged) << error;
    Shape line_shape = drawn(in_block("LEAF", "LINE"), placement(0));
    std::vector<ObjectId> before = model_entities();
    run({"ncopy", "-500,-500", "-45,-50", "-200,0", point_text(pick_point(line_shape)), "", "0,0",
         "0,0"});
    std::vector<ObjectId> made = new_entities(before);
    ASSERT_EQ(made.size(), 1u) << out.errors;
    EXPECT_EQ(drawing::type_of(drawing().get(made[0])->groups), "LINE");
    expect_same_shape(shape(made[0]), line_shape);
    EXPECT_TRUE(drawing().is_live(plain));
}

// BTRIM: a line crossing a nested line and a nested arc loses the part
// between them; the cutting copies are gone afterwards, and U restores it.
TEST_F(NestedToolsTest, BtrimCutsALineBetweenANestedLineAndANestedArc) {
    Matrix m = placement(0);
    Shape edge_line = drawn(in_block("LEAF", "LINE"), m);
    Shape edge_arc = drawn(in_block("LEAF", "ARC"), m);
    // In LEAF: from below the line up through the arc's top, at x = 3.
    Vec3 from = m.apply({3, 0, 0}), to = m.apply({3, 10, 0});
    Vec3 cut_line = m.apply({3, 2, 0}), cut_arc = m.apply({3, 8, 0});
    ObjectId target = make(line(from, to));
    std::vector<GroupList> before = snapshot();
    std::vector<ObjectId> before_ids = model_entities();
    run({"btrim", point_text(pick_point(edge_line)), point_text(pick_point(edge_arc)), "",
         point_text(m.apply({3, 5, 0})), ""});
    EXPECT_FALSE(command_waits());
    std::vector<ObjectId> made = new_entities(before_ids);
    ASSERT_EQ(made.size(), 1u) << out.errors << out.printed;
    ASSERT_TRUE(drawing().is_live(target));
    Shape kept = shape(target);
    kept.append(shape(made[0]));
    Shape want;
    want.segments = {{from, cut_line}, {cut_arc, to}};
    expect_same_shape(kept, want);
    // The piece between the edges is gone; the edges themselves stay drawn.
    EXPECT_GT(geometry::distance_to(kept, m.apply({3, 5, 0})), 0.5);
    run({"u"});
    EXPECT_EQ(snapshot(), before);
}

// BEXTEND: a line pointing at a nested arc of a mirrored reference grows to
// meet the arc where the reference draws it.
TEST_F(NestedToolsTest, BextendGrowsALineToANestedArcWhereItIsDrawn) {
    Matrix m = placement(1);
    Shape edge_arc = drawn(in_block("LEAF", "ARC"), m);
    // In LEAF: up from below the arc's centre, ending short of it.
    Vec3 from = m.apply({3.5, 2.5, 0}), to = m.apply({3.5, 5, 0});
    ObjectId target = make(line(from, to));
    std::vector<GroupList> before = snapshot();
    run({"bextend", point_text(pick_point(edge_arc)), "", point_text(m.apply({3.5, 4.8, 0})), ""});
    EXPECT_FALSE(command_waits());
    const GroupList& g = drawing().get(target)->groups;
    Vec3 a = drawing::point_or(g, 10, {}), b = drawing::point_or(g, 11, {});
    EXPECT_LT(geometry::length(a - from), kClose);
    Vec3 meet = m.apply({3.5, 6 + std::sqrt(4 - 0.25), 0});
    EXPECT_LT(geometry::length(b - meet), kClose) << b.x << "," << b.y;
    EXPECT_LT(geometry::distance_to(edge_arc, b), kClose);
    // The boundary copy is gone.
    EXPECT_EQ(snapshot().size(), before.size());
    run({"u"});
    EXPECT_EQ(snapshot(), before);
}

// The worked examples with base points at the origin keep their numbers;
// a circle in a reference scaled by 3 has radius 3, a text in a turned
// reference turns with it.
TEST_F(NestedToolsTest, WorkedExamplesKeepTheirNumbersAndRadiiAndAnglesFollow) {
    block("ONE", {0, 0, 0},
          {line({1, 1, 0}, {2, 1, 0}),
           circle({20, 20, 0}, 1),
           {Group(0, "POINT"), Group(8, "0"), Group(10, Vec3{30, 30, 2})},
           {Group(0, "TEXT"), Group(8, "0"), Group(10, Vec3{40, 40, 0}), Group(40, 1.0),
            Group(1, "T"), Group(50, 10.0)}});
    block("INNER", {0, 0, 0}, {{Group(0, "POINT"), Group(8, "0"), Group(10, Vec3{0, 0, 0})}});
    block("OUTER", {0, 0, 0}, {insert("INNER", {1, 0, 0}, 1, 1, 0)});
    make(insert("ONE", {10, 5, 5}, 2, 3, 90));
    make(insert("ONE", {1000, 0, 0}, 3, 3, 0));
    make(insert("ONE", {0, -1000, 0}, 2, 2, 90));
    make(insert("ONE", {0, -2000, 0}, -1, 1, 0));
    make(insert("OUTER", {-1000, 0, 0}, 1, 1, 90));
    auto copy_at = [&](Vec3 pick) {
        std::vector<ObjectId> before = model_entities();
        run({"ncopy", point_text(pick), "", "0,0", "0,0"});
        std::vector<ObjectId> made = new_entities(before);
        EXPECT_EQ(made.size(), 1u) << out.errors;
        return made.empty() ? GroupList{} : drawing().get(made[0])->groups;
    };
    GroupList l = copy_at({7, 8, 0});
    EXPECT_LT(geometry::length(drawing::point_or(l, 10, {}) - Vec3{7, 7, 5}), 1e-9);
    EXPECT_LT(geometry::length(drawing::point_or(l, 11, {}) - Vec3{7, 9, 5}), 1e-9);
    GroupList p = copy_at({-1000, 1, 0});
    EXPECT_LT(geometry::length(drawing::point_or(p, 10, {}) - Vec3{-1000, 1, 0}), 1e-9);
    GroupList z = copy_at(geometry::Vec3{10 - 90, 5 + 60, 0});
    EXPECT_NEAR(drawing::point_or(z, 10, {}).z, 7, 1e-9);
    GroupList c = copy_at({1063, 60, 0});
    EXPECT_NEAR(drawing::real_or(c, 40, 0), 3, 1e-12);
    EXPECT_LT(geometry::length(drawing::point_or(c, 10, {}) - Vec3{1060, 60, 0}), 1e-9);
    GroupList t = copy_at({-80, -920, 0});
    EXPECT_LT(geometry::length(drawing::point_or(t, 10, {}) - Vec3{-80, -920, 0}), 1e-9);
    EXPECT_NEAR(drawing::real_or(t, 50, 0), 100, 1e-9);
    EXPECT_NEAR(drawing::real_or(t, 40, 0), 2, 1e-12);
    // Mirrored, the text reads along the reflected direction, upside down.
    GroupList mirrored = copy_at({-40, -1960, 0});
    EXPECT_LT(geometry::length(drawing::point_or(mirrored, 10, {}) - Vec3{-40, -1960, 0}), 1e-9);
    EXPECT_NEAR(drawing::real_or(mirrored, 50, 0), 170, 1e-9);
    EXPECT_EQ(drawing::int_or(mirrored, 71, 0) & 4, 4);
}

// An old-style polyline goes into the set by its header only, so the move
// moves each vertex once; its bulge is negated by the mirror.
TEST_F(NestedToolsTest, NcopyMovesAnOldStylePolylineOnce) {
    ObjectId nested = in_block("LEAF", "POLYLINE");
    Matrix m = placement(1);
    std::vector<ObjectId> before = model_entities();
    run({"ncopy", point_text(pick_point(drawn(nested, m))), "", "0,0", "7,1"});
    std::vector<ObjectId> made = new_entities(before);
    ASSERT_EQ(made.size(), 1u) << out.errors;
    std::vector<ObjectId> vertices = views::sub_entity_ids(drawing(), made[0]);
    ASSERT_EQ(vertices.size(), 4u); // three vertices and the end
    Vec3 want[] = {m.apply({50, 2, 0}), m.apply({52, 5, 0}), m.apply({55, 2, 0})};
    for (int i = 0; i < 3; ++i) {
        Vec3 at = drawing::point_or(drawing().get(vertices[size_t(i)])->groups, 10, {});
        EXPECT_LT(geometry::length(at - (want[i] + Vec3{7, 1, 0})), kClose) << "vertex " << i;
    }
    EXPECT_NEAR(drawing::real_or(drawing().get(vertices[0])->groups, 42, 0), -0.4, 1e-12);
}

// BYBLOCK colour and lineweight and layer 0 show as the references give
// them, innermost first; what the entity sets itself stays. A copy out of an
// external reference goes on the current layer.
TEST_F(NestedToolsTest, CopiesTakeThePropertiesTheUserSaw) {
    GroupList own = line({0, 10, 0}, {4, 10, 0});
    own[1] = Group(8, "OWN");
    own.emplace_back(62, 3);
    GroupList by_block = line({0, 0, 0}, {4, 0, 0});
    by_block.emplace_back(62, 0);
    by_block.emplace_back(370, -2);
    block("PROP", {5, 5, 0}, {by_block, own});
    GroupList inner = insert("PROP", {0, 0, 0}, 1, 1, 0);
    inner.emplace_back(62, 0);
    inner.emplace_back(370, 50);
    block("PMID", {0, 0, 0}, {inner});
    GroupList outer = insert("PMID", {500, 0, 0}, 1, 1, 0);
    outer[1] = Group(8, "L1");
    outer.emplace_back(62, 5);
    make(outer);
    struct Case {
        Vec3 pick;
        const char* layer;
        int color;
        int lineweight;
    } cases[] = {
        {{497, -5, 0}, "L1", 5, 50},
        {{497, 5, 0}, "OWN", 3, -1},
    };
    for (const Case& c : cases) {
        std::vector<ObjectId> before = model_entities();
        run({"ncopy", point_text(c.pick), "", "0,0", "0,0"});
        std::vector<ObjectId> made = new_entities(before);
        ASSERT_EQ(made.size(), 1u) << out.errors;
        const GroupList& g = drawing().get(made[0])->groups;
        EXPECT_EQ(drawing::text_or(g, 8, ""), c.layer);
        EXPECT_EQ(drawing::int_or(g, 62, 256), c.color);
        EXPECT_EQ(drawing::int_or(g, 370, -1), c.lineweight);
    }

    std::string error;
    ASSERT_TRUE(commands::attach_xref(session(), BRISK_SOURCE_DIR "/examples/doortag-v2.dxf",
                                      {2000, 0, 0}, 1, 1, 1, 0, error))
        << error;
    GroupList work = line({-100, -100, 0}, {-99, -100, 0});
    work[1] = Group(8, "WORK");
    make(work);
    run({"setvar", "CLAYER", "WORK"});
    std::vector<ObjectId> before = model_entities();
    run({"ncopy", "2100,0", "", "0,0", "0,0"});
    std::vector<ObjectId> made = new_entities(before);
    ASSERT_EQ(made.size(), 1u) << out.errors;
    EXPECT_EQ(drawing::text_or(drawing().get(made[0])->groups, 8, ""), "WORK");
}

// A pick that cannot be copied exactly (a polyline with arcs scaled
// unevenly) says so and asks again.
TEST_F(NestedToolsTest, ACopyThatCannotBeMadeExactlyIsRefusedWithAMessage) {
    Shape polyline_shape = drawn(in_block("LEAF", "LWPOLYLINE"), placement(3));
    Shape line_shape = drawn(in_block("LEAF", "LINE"), placement(3));
    std::vector<ObjectId> before = model_entities();
    run({"ncopy", point_text(pick_point(polyline_shape)), point_text(pick_point(line_shape)), "",
         "0,0", "0,0"});
    EXPECT_NE(out.printed.find("The LWPOLYLINE is not copied: a polyline with arcs or widths "
                               "cannot be scaled unevenly."),
              std::string::npos)
        << out.printed;
    std::vector<ObjectId> made = new_entities(before);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(drawing::type_of(drawing().get(made[0])->groups), "LINE");
}

// Esc inside the host command the tool runs ends it cleanly: the trim and
// the extend leave the drawing as it was (their edge copies erased), the
// copies of NCOPY stay unmoved, and the host is back at its prompt with no
// stray line from the recovery.
TEST_F(NestedToolsTest, EscInsideTheHostCommandEndsItCleanly) {
    Shape line_shape = drawn(in_block("LEAF", "LINE"), placement(0));
    std::string pick = point_text(pick_point(line_shape));
    struct Case {
        const char* command;
        size_t copies_left;
    } cases[] = {{"btrim", 0}, {"bextend", 0}, {"ncopy", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<ObjectId> before = model_entities();
        run({c.command, pick, "", "^C"});
        EXPECT_FALSE(command_waits());
        std::vector<ObjectId> made = new_entities(before);
        ASSERT_EQ(made.size(), c.copies_left) << out.errors;
        if (!made.empty()) expect_same_shape(shape(made[0]), line_shape);
        run({"u"});
        EXPECT_EQ(model_entities(), before);
    }
}

} // namespace
} // namespace brisk::testing
