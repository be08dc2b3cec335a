// Curves written over entities: the written entity draws exactly where a
// hand-written entity of the expected type draws, keeps what is not geometry,
// and reads back as the curve it was given.
#include "drawing/views/curves.h"
#include "drawing/views/entity_shape.h"

#include "drawing/drawing.h"
#include "drawing/schema.h"
#include "geometry/shape.h"
#include "geometry/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace brisk;
using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;
using geometry::kPi;

// Both ends of each segment and arc are among the samples, so same_shape notices a curve that is
// cut short or runs too far.
std::vector<Vec3> samples(const geometry::Shape& s) {
    std::vector<Vec3> p = s.points;
    for (const auto& seg : s.segments)
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
            p.push_back(seg.a + (seg.b - seg.a) * t);
    for (const auto& a : s.arcs)
        for (int i = 0; i <= 16; ++i)
            p.push_back(a.at(a.t0 + (a.t1 - a.t0) * i / 16));
    return p;
}

geometry::Shape shape_of(const views::CurveEntity& e) {
    std::vector<const GroupList*> subs;
    for (const GroupList& s : e.subs)
        subs.push_back(&s);
    return views::entity_shape(views::EntityView(e.main, subs));
}

::testing::AssertionResult same_shape(const geometry::Shape& a, const geometry::Shape& b) {
    // An empty shape gives no samples, so without this check two entities that draw nothing would
    // count as equal.
    if (a.empty() || b.empty()) return ::testing::AssertionFailure() << "an empty shape";
    // Both directions are needed: the points of a 30 to 90 degree arc all lie on the full circle
    // it is part of, so it takes the circle's samples, measured against the arc, to show the
    // difference.
    for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (const Vec3& p : samples(*x))
            if (double d = geometry::distance_to(*y, p); d > 1e-9)
                return ::testing::AssertionFailure()
                       << "point " << p.x << "," << p.y << " is " << d << " off the other shape";
    return ::testing::AssertionSuccess();
}

// main must already hold its type group, which stays in front of the inserted ones; on an empty
// list begin() + 1 would be out of range.
views::CurveEntity entity(GroupList main, std::vector<GroupList> subs = {}) {
    // Every entity carries the same identity and properties, which must survive.
    main.insert(main.begin() + 1, {Group(5, int64_t(0x2A)), Group(330, int64_t(0x1F)),
                                   Group(8, "WALLS"), Group(62, int64_t(3))});
    return {std::move(main), std::move(subs)};
}

// EXPECT is used because gtest's fatal ASSERT cannot stand in a function that returns a value.
// After a failure the list is still returned.
GroupList normalized(GroupList g) {
    std::string error;
    EXPECT_TRUE(drawing::normalize(g, drawing::DxfVersion::R2018, error)) << error;
    return g;
}

// The result is compared with expected by type and drawn shape, not group by group, so expected
// can leave out the properties that entity() adds.
struct WriteCase {
    const char* name;
    GroupList before;
    std::vector<GroupList> before_subs;
    geometry::Curve curve;
    GroupList expected; // a hand-written entity of the type the write makes
    std::vector<GroupList> expected_subs = {};
};

// Each vertex gives position, bulge, start width and end width. A bulge is the tangent of a
// quarter of the arc's angle, so 0.5 over a chord of 4 makes an arc of about 106 degrees.
geometry::Polyline three_vertices() {
    geometry::Polyline p;
    p.vertices = {{{0, 0, 0}, 0.5, 0.1, 0.2}, {{4, 0, 0}, 0, 0.3, 0.3}, {{4, 3, 0}, 0, 0, 0}};
    return p;
}

// The widths come before the bulge here, but after it in a Polyline vertex: {p, 0.5, 0.1, 0.2}
// there is vertex(p, 0.1, 0.2, 0.5) here.
GroupList vertex(Vec3 p, double sw, double ew, double bulge) {
    return {Group(0, "VERTEX"), Group(10, p), Group(40, sw), Group(41, ew), Group(42, bulge)};
}

std::vector<WriteCase> cases() {
    // After centre and radius come start and sweep: from 90 degrees back by 60 to 30. A DXF ARC
    // runs counterclockwise in degrees, so its ends are swapped, with 30 in group 50 and 90 in
    // group 51.
    geometry::Arc part{{1, 2, 0}, 3, kPi / 2, -kPi / 3, {0, 0, 1}}; // clockwise
    // DXF stores the longer axis and a ratio of at most 1, so (0, 2, 0) becomes the major axis
    // with ratio 0.5. Parameters count from that axis, so both ends drop by pi / 2: 0.2 becomes
    // about -1.37 and 2.0 about 0.43.
    geometry::EllipseArc tall{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, 0.2, 2.0};
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots. With the middle weight at 0.5 the
    // curve peaks at y = 0.5 / 0.75, about 0.67, instead of 1, so lost weights change the shape.
    geometry::Spline sp;
    sp.degree = 2;
    sp.knots = {0, 0, 0, 1, 1, 1};
    sp.weights = {1, 0.5, 1};
    sp.control = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    // The entities before the write hold data that must not linger. The old-style polyline is
    // closed by flag 1, for example, and keeping it would draw an extra segment from (4, 3) back
    // to (0, 0).
    return {
        {"circle piece becomes an arc",
         {Group(0, "CIRCLE"), Group(10, Vec3{1, 2, 0}), Group(40, 3.0)},
         {},
         part,
         {Group(0, "ARC"), Group(10, Vec3{1, 2, 0}), Group(40, 3.0), Group(50, 30.0),
          Group(51, 90.0)}},
        {"full arc becomes a circle",
         {Group(0, "ARC"), Group(10, Vec3{}), Group(40, 1.0), Group(50, 0.0), Group(51, 90.0)},
         {},
         geometry::Arc{{5, 5, 0}, 2, 1, 2 * kPi, {0, 0, 1}},
         {Group(0, "CIRCLE"), Group(10, Vec3{5, 5, 0}), Group(40, 2.0)}},
        {"ray cut to a line",
         {Group(0, "RAY"), Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})},
         {},
         geometry::Line{{1, 0, 0}, {7, 0, 0}},
         {Group(0, "LINE"), Group(10, Vec3{1, 0, 0}), Group(11, Vec3{7, 0, 0})}},
        {"ellipse whose second axis is the longer",
         {Group(0, "ELLIPSE"), Group(10, Vec3{}), Group(11, Vec3{1, 0, 0}), Group(40, 1.0)},
         {},
         tall,
         {Group(0, "ELLIPSE"), Group(10, Vec3{}), Group(11, Vec3{0, 2, 0}), Group(40, 0.5),
          Group(41, 0.2 - kPi / 2), Group(42, 2.0 - kPi / 2)}},
        {"rational spline",
         {Group(0, "SPLINE"), Group(70, int64_t(8)), Group(71, int64_t(3)), Group(40, 0.0)},
         {},
         sp,
         {Group(0, "SPLINE"), Group(70, int64_t(12)), Group(71, int64_t(2)), Group(40, 0.0),
          Group(40, 0.0), Group(40, 0.0), Group(40, 1.0), Group(40, 1.0), Group(40, 1.0),
          Group(41, 1.0), Group(41, 0.5), Group(41, 1.0), Group(10, Vec3{0, 0, 0}),
          Group(10, Vec3{1, 2, 0}), Group(10, Vec3{2, 0, 0})}},
        {"lightweight polyline with more vertices and widths",
         {Group(0, "LWPOLYLINE"), Group(90, int64_t(2)), Group(43, 0.5), Group(10, Vec3{}),
          Group(10, Vec3{1, 1, 0})},
         {},
         three_vertices(),
         {Group(0, "LWPOLYLINE"), Group(90, int64_t(3)), Group(70, int64_t(0)),
          Group(10, Vec3{0, 0, 0}), Group(40, 0.1), Group(41, 0.2), Group(42, 0.5),
          Group(10, Vec3{4, 0, 0}), Group(40, 0.3), Group(41, 0.3), Group(10, Vec3{4, 3, 0}),
          Group(40, 0.0), Group(41, 0.0)}},
        {"old-style polyline gets new vertices",
         {Group(0, "POLYLINE"), Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(1))},
         {vertex({9, 9, 0}, 0, 0, 0), vertex({8, 9, 0}, 0, 0, 0), {Group(0, "SEQEND")}},
         three_vertices(),
         {Group(0, "POLYLINE"), Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))},
         {vertex({0, 0, 0}, 0.1, 0.2, 0.5),
          vertex({4, 0, 0}, 0.3, 0.3, 0),
          vertex({4, 3, 0}, 0, 0, 0),
          {Group(0, "SEQEND")}}},
    };
}

TEST(CurveWriter, WrittenEntityDrawsAsTheCurveAndKeepsItsProperties) {
    for (const WriteCase& c : cases()) {
        SCOPED_TRACE(c.name);
        views::CurveEntity e = entity(c.before, c.before_subs);
        std::string error;
        ASSERT_TRUE(views::write_curve(e, c.curve, error)) << error;
        e.main = normalized(e.main);
        EXPECT_EQ(drawing::type_of(e.main), drawing::type_of(c.expected));
        // The fallbacks passed here and below differ from the expected values, so a property lost
        // in the write cannot pass as kept.
        EXPECT_EQ(drawing::int_or(e.main, 5, 0), 0x2A);
        EXPECT_EQ(drawing::int_or(e.main, 330, 0), 0x1F);
        EXPECT_EQ(drawing::text_or(e.main, 8, ""), "WALLS");
        EXPECT_EQ(drawing::int_or(e.main, 62, 0), 3);
        views::CurveEntity expected{normalized(c.expected), c.expected_subs};
        EXPECT_TRUE(same_shape(shape_of(expected), shape_of(e)));
        // Read back, it writes the same entity again.
        std::vector<const GroupList*> subs;
        for (const GroupList& s : e.subs)
            subs.push_back(&s);
        auto again = views::read_curve(e.main, subs);
        ASSERT_TRUE(again);
        // write_curve changes the entity it is given, so the second write goes to a copy and e
        // stays as the reference.
        views::CurveEntity twice = e;
        ASSERT_TRUE(views::write_curve(twice, *again, error)) << error;
        EXPECT_TRUE(same_shape(shape_of(e), shape_of({normalized(twice.main), twice.subs})));
    }
}

TEST(CurveWriter, PolylineWidthsSurviveAndVertexPropertiesCarryOver) {
    views::CurveEntity e = entity(
        {Group(0, "POLYLINE"), Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))},
        {{Group(0, "VERTEX"), Group(5, int64_t(0x30)), Group(8, "WALLS"), Group(10, Vec3{})},
         {Group(0, "SEQEND"), Group(5, int64_t(0x31))}});
    std::string error;
    ASSERT_TRUE(views::write_curve(e, three_vertices(), error));
    ASSERT_EQ(e.subs.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(drawing::text_or(e.subs[i], 8, ""), "WALLS");
        // This holds for the first vertex too: its layer is carried over from the old VERTEX, but
        // handle 0x30 is not. The SEQEND keeps its own handle and stays last.
        EXPECT_EQ(drawing::find(e.subs[i], 5), nullptr) << "new vertices get new handles";
    }
    EXPECT_EQ(drawing::int_or(e.subs[3], 5, 0), 0x31);
    auto back = views::read_curve(e.main, {&e.subs[0], &e.subs[1], &e.subs[2], &e.subs[3]});
    ASSERT_TRUE(back);
    const auto& p = std::get<geometry::Polyline>(*back);
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_DOUBLE_EQ(p.vertices[0].bulge, 0.5);
    EXPECT_DOUBLE_EQ(p.vertices[0].end_width, 0.2);
    EXPECT_DOUBLE_EQ(p.vertices[1].start_width, 0.3);
}

// An XLINE with a zero direction has no line to give, and flag 64 marks a POLYLINE as a polyface
// mesh. The type name is read without regard to case. A direction of (0, 3, 0) comes back with
// unit length, which the last check finds through table[3], so that row must keep its place.
TEST(CurveReader, OnlyCurvesReadAsCurves) {
    struct Case {
        GroupList g;
        bool curve;
    } table[] = {
        {{Group(0, "TEXT"), Group(1, "x")}, false},
        {{Group(0, "XLINE"), Group(10, Vec3{}), Group(11, Vec3{0, 0, 0})}, false},
        {{Group(0, "POLYLINE"), Group(70, int64_t(64))}, false},
        {{Group(0, "XLINE"), Group(10, Vec3{}), Group(11, Vec3{0, 3, 0})}, true},
        {{Group(0, "line"), Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})}, true},
    };
    for (const Case& c : table)
        EXPECT_EQ(views::read_curve(c.g).has_value(), c.curve) << drawing::type_of(c.g);
    auto x = views::read_curve(table[3].g);
    EXPECT_EQ(std::get<geometry::XLine>(*x).direction, (Vec3{0, 1, 0}));
}

// One vertex spans no segment, and a second axis of zero length leaves the ellipse flat. Both
// writes must return false, and the first must also say why.
TEST(CurveWriter, RefusesWhatCannotBeAnEntity) {
    views::CurveEntity e = entity({Group(0, "LWPOLYLINE"), Group(10, Vec3{})});
    std::string error;
    geometry::Polyline one;
    one.vertices = {{{1, 1, 0}}};
    EXPECT_FALSE(views::write_curve(e, one, error));
    EXPECT_FALSE(error.empty());
    views::CurveEntity el = entity({Group(0, "ELLIPSE")});
    EXPECT_FALSE(views::write_curve(el, geometry::EllipseArc{{}, {1, 0, 0}, {0, 0, 0}}, error));
}

} // namespace
