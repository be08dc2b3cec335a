// The bridge between group lists and curves: what each reader makes of
// well-formed and damaged group lists, and what the writers put back.
#include "drawing/views/extrusion.h"
#include "drawing/views/hatch_boundary.h"
#include "drawing/views/lwpolyline.h"
#include "drawing/views/polyline.h"
#include "drawing/views/spline.h"
#include "drawing/views/sub_entities.h"

#include "commands/editing.h"
#include "commands/explode.h"
#include "commands/session.h"
#include "commands/transform.h"
#include "geometry/spline.h"
#include "geometry/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace brisk;
using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;

// Fed to the readers as bad input. The tests expect a finite default in their place, so neither
// value may pass through.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Used for values that are computed, such as scaled normals; numbers that are only copied are
// compared exactly elsewhere. A NaN on either side fails, as no comparison with NaN is true.
void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(LwPolylineView, ReadsVerticesWidthsBulgesAndIds) {
    // The first vertex has an id and a bulge but no widths, the second has widths only, and the
    // third has nothing but its point, so each default is exercised.
    GroupList g{Group(0, "LWPOLYLINE"),   Group(8, "0"),   Group(90, 3),
                Group(70, 129),           Group(43, 0.5),  Group(38, 2.0),
                Group(10, Vec3{1, 2, 0}), Group(91, 7),    Group(42, 1.0),
                Group(10, Vec3{3, 4, 0}), Group(40, 0.25), Group(41, 0.75),
                Group(10, Vec3{5, 6, 0})};
    views::LwPolyline p = views::read_lwpolyline(g);
    const geometry::Polyline& c = p.curve;
    ASSERT_EQ(c.vertices.size(), 3u);
    EXPECT_TRUE(c.closed);
    // Flag bit 1 means closed, but the whole value, 128 + 1, is kept so that the other bit is not
    // lost.
    EXPECT_EQ(p.flags, 129);
    EXPECT_EQ(p.constant_width, 0.5);
    EXPECT_EQ(c.elevation, 2.0);
    expect_near(c.normal, {0, 0, 1});
    // The z of a vertex comes from the elevation in group 38, not from its own group 10.
    EXPECT_EQ(c.vertices[0].point, (Vec3{1, 2, 2}));
    EXPECT_EQ(p.ids, (std::vector<int64_t>{7, 0, 0}));
    // Positions of the group 10 entries in the list, counted from 0; each one starts a vertex, and
    // the groups up to the next belong to it.
    EXPECT_EQ(p.indices, (std::vector<size_t>{6, 9, 12}));
    EXPECT_EQ(c.vertices[0].bulge, 1.0);
    EXPECT_EQ(c.vertices[0].start_width, 0.5); // the constant width
    // A vertex's own widths in groups 40 and 41 take precedence over the constant width in group
    // 43.
    EXPECT_EQ(c.vertices[1].start_width, 0.25);
    EXPECT_EQ(c.vertices[1].end_width, 0.75);
    EXPECT_EQ(c.vertices[2].bulge, 0.0);
}

// One input for group 210 and the normal that must come out of it.
struct NormalCase {
    const char* name;
    Vec3 stored;
    Vec3 read;
};

class ExtrusionView : public ::testing::TestWithParam<NormalCase> {};

TEST_P(ExtrusionView, IsUnitLengthAndFinite) {
    // The same groups go through the polyline reader and the general extrusion reader, so the two
    // cannot drift apart.
    GroupList g{Group(0, "LWPOLYLINE"), Group(10, Vec3{1, 1, 0}), Group(210, GetParam().stored)};
    expect_near(views::read_lwpolyline(g).curve.normal, GetParam().read);
    expect_near(views::extrusion_of(g), GetParam().read);
}

// A finite, non-zero vector is divided by its length: (0, 3, 4) has length 5 and gives (0, 0.6,
// 0.8). A zero or non-finite one has no usable direction and becomes (0, 0, 1). The case names
// become part of the test names, which allow no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ExtrusionView,
                         ::testing::Values(NormalCase{"long", {0, 0, -2}, {0, 0, -1}},
                                           NormalCase{"slanted", {0, 3, 4}, {0, 0.6, 0.8}},
                                           NormalCase{"zero", {0, 0, 0}, {0, 0, 1}},
                                           NormalCase{"nan", {kNan, 0, 1}, {0, 0, 1}},
                                           NormalCase{"infinite", {0, kInf, 0}, {0, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LwPolylineView, NonFiniteNumbersTakeTheirDefaults) {
    // The vertex's own width and the constant width it could fall back on are both NaN, so the
    // start width can only end at 0.
    GroupList g{Group(0, "LWPOLYLINE"),   Group(43, kNan), Group(38, kInf),
                Group(10, Vec3{1, 2, 0}), Group(40, kNan), Group(42, kInf),
                Group(10, Vec3{3, 4, 0})};
    views::LwPolyline p = views::read_lwpolyline(g);
    ASSERT_EQ(p.curve.vertices.size(), 2u);
    EXPECT_EQ(p.constant_width, 0);
    EXPECT_EQ(p.curve.elevation, 0);
    EXPECT_EQ(p.curve.vertices[0].start_width, 0);
    EXPECT_EQ(p.curve.vertices[0].bulge, 0);
    // A bad number costs only its own value; the vertices after it are still read.
    EXPECT_EQ(p.curve.vertices[1].point, (Vec3{3, 4, 0}));
}

TEST(LwPolylineView, WriterKeepsOtherGroupsInPlace) {
    GroupList g{Group(0, "LWPOLYLINE"),   Group(8, "walls"),  Group(70, 0),
                Group(10, Vec3{1, 2, 0}), Group(40, 1.0),     Group(42, 0.5),
                Group(10, Vec3{3, 4, 0}), Group(1001, "APP"), Group(1040, 9.0)};
    // The writer works from the same list the view was read from, replacing values where they
    // stand. The layer and the extended data from group 1001 on are not part of the view and must
    // survive in their old places.
    views::LwPolyline p = views::read_lwpolyline(g);
    p.curve.vertices[0].point = {10, 20, 0};
    p.curve.vertices[0].start_width = 2;
    p.curve.vertices[0].bulge = -0.5;
    p.curve.vertices[1].point = {30, 40, 0};
    p.curve.closed = true;
    views::write_lwpolyline(g, p);
    // The second vertex had no width or bulge groups, and its values are still the defaults, so
    // none are added for it. Group 70 turns from 0 to 1 because the curve was closed.
    GroupList want{Group(0, "LWPOLYLINE"),     Group(8, "walls"),  Group(70, 1),
                   Group(10, Vec3{10, 20, 0}), Group(40, 2.0),     Group(42, -0.5),
                   Group(10, Vec3{30, 40, 0}), Group(1001, "APP"), Group(1040, 9.0)};
    EXPECT_EQ(g, want); // default elevation and normal are not added

    // Neither value is a default now, so groups 38 and 210 have to be added to the list, which had
    // neither.
    p.curve.elevation = 3;
    p.curve.normal = {0, 0, -1};
    views::write_lwpolyline(g, p);
    EXPECT_EQ(drawing::real_or(g, 38, 0), 3);
    EXPECT_EQ(drawing::point_or(g, 210, {}), (Vec3{0, 0, -1}));
    // Reading the result back lifts the vertex to z = 3, which shows the elevation was stored
    // where the reader looks for it.
    EXPECT_EQ(views::read_lwpolyline(g).curve.vertices[0].point, (Vec3{10, 20, 3}));
}

TEST(PolylineView, ReadsVerticesOnTheCurveWithTheirWidths) {
    // The header's group 10 matters only for its z, which is the elevation. Its groups 40 and 41
    // are default widths for vertices without their own, and here the default end width is NaN.
    GroupList head{Group(0, "POLYLINE"), Group(66, 1),    Group(10, Vec3{0, 0, 5}),  Group(70, 1),
                   Group(40, 0.5),       Group(41, kNan), Group(210, Vec3{0, 0, -3})};
    // The z of 9 conflicts with the elevation of 5 on purpose: a flat polyline takes 5. Only an
    // end width is given, so the start width of 0.5 comes from the header.
    GroupList a{Group(0, "VERTEX"), Group(10, Vec3{1, 2, 9}), Group(42, 1.0), Group(41, 2.0)};
    // Flag 16 marks a control point of the spline frame, which shapes the curve without lying on
    // it.
    GroupList frame{Group(0, "VERTEX"), Group(10, Vec3{7, 7, 0}), Group(70, 16)};
    // The type is in lower case and must still be recognised as a vertex.
    GroupList b{Group(0, "vertex"), Group(10, Vec3{3, 4, 0}), Group(42, kInf)};
    GroupList end{Group(0, "SEQEND")};
    views::PolylineEntity p = views::read_polyline(head, {&a, &frame, &b, &end});
    EXPECT_TRUE(p.curve.closed);
    EXPECT_FALSE(p.is_3d);
    EXPECT_EQ(p.curve.elevation, 5);
    expect_near(p.curve.normal, {0, 0, -1});
    ASSERT_EQ(p.curve.vertices.size(), 2u); // the frame point is not on the curve
    EXPECT_EQ(p.curve.vertices[0].point, (Vec3{1, 2, 5}));
    EXPECT_EQ(p.curve.vertices[0].start_width, 0.5);
    EXPECT_EQ(p.curve.vertices[0].end_width, 2.0);
    EXPECT_EQ(p.curve.vertices[0].bulge, 1.0);
    EXPECT_EQ(p.curve.vertices[1].end_width, 0); // the default was not finite
    EXPECT_EQ(p.curve.vertices[1].bulge, 0);

    // Index 3 is the header's group 70. Flag 8 makes the same vertices 3D, so the first keeps its
    // own z of 9 and its bulge of 1 is ignored.
    head[3] = Group(70, 8); // 3D: world points, no arcs
    p = views::read_polyline(head, {&a, &b});
    EXPECT_TRUE(p.is_3d);
    EXPECT_EQ(p.curve.vertices[0].point, (Vec3{1, 2, 9}));
    EXPECT_EQ(p.curve.vertices[0].bulge, 0);
}

TEST(SplineView, ReadsWhatTheSamplerNeeds) {
    // Degree 2 with three control points needs 3 + 2 + 1 = 6 knots. Seven groups have code 40, but
    // one holds text, and skipping it leaves exactly the six that fit.
    GroupList g{Group(0, "SPLINE"),       Group(71, 2),
                Group(40, 0.0),           Group(40, 0.0),
                Group(40, 0.0),           Group(40, "bad"),
                Group(40, 1.0),           Group(40, 1.0),
                Group(40, 1.0),           Group(41, 2.0),
                Group(10, Vec3{0, 0, 0}), Group(10, Vec3{1, 2, 0}),
                Group(10, Vec3{2, 0, 0}), Group(11, Vec3{1, 1, 0})};
    geometry::Spline sp = views::read_spline(g);
    EXPECT_EQ(sp.degree, 2);
    EXPECT_EQ(sp.knots.size(), 6u); // the text knot is not a number
    // One weight for three control points is read as it stands; it is the sampler, not the reader,
    // that decides it cannot be used.
    EXPECT_EQ(sp.weights, (std::vector<double>{2.0}));
    EXPECT_EQ(sp.control.size(), 3u);
    EXPECT_EQ(sp.fit.size(), 1u);

    std::vector<Vec3> pts = geometry::spline_points(sp);
    ASSERT_GT(pts.size(), 3u);
    expect_near(pts.front(), {0, 0, 0});
    // Halfway along, a quadratic with equal weights gives 0.25 (0,0) + 0.5 (1,2) + 0.25 (2,0) =
    // (1, 1). Applying the weight of 2 to just one point would move this.
    expect_near(pts[pts.size() / 2], {1, 1, 0}); // weights that do not fit count as 1
    expect_near(pts.back(), {2, 0, 0});

    // Five knots cannot serve three control points of degree 2, so the sampler returns the fit
    // points unchanged.
    sp.knots.pop_back(); // knots no longer fit: the fit points stand in
    EXPECT_EQ(geometry::spline_points(sp), sp.fit);
}

// A hatch with a polyline path and an edge path of every edge type, then
// its pattern.
GroupList hatch_groups() {
    // The order is essential, because a code's meaning depends on where it stands: 72 tells
    // whether a polyline path has bulges but names the edge type in an edge path. Likewise 73
    // closes a polyline path, while on an arc it gives the direction. The group 10 before 91
    // belongs to the hatch itself and not to a path.
    return {Group(0, "HATCH"),
            Group(10, Vec3{0, 0, 0}),
            Group(70, 1),
            Group(91, 2),
            Group(92, 2), // polyline path
            Group(72, 1),
            Group(73, 1),
            Group(93, 3),
            Group(10, Vec3{0, 0, 0}),
            Group(42, 1.0),
            Group(10, Vec3{4, 0, 0}),
            Group(10, Vec3{4, 4, 0}),
            Group(97, 0),
            Group(92, 1), // edge path
            Group(93, 4),
            Group(72, 1),
            Group(10, Vec3{0, 0, 0}),
            Group(11, Vec3{4, 0, 0}),
            Group(72, 2),
            Group(10, Vec3{4, 2, 0}),
            Group(40, kNan),
            Group(50, 270.0),
            Group(51, 90.0),
            Group(73, 0),
            Group(72, 3),
            Group(10, Vec3{2, 4, 0}),
            Group(11, Vec3{2, 0, 5}),
            Group(40, 0.5),
            Group(50, 0.0),
            Group(51, 180.0),
            Group(73, 1),
            Group(72, 4),
            Group(94, 2),
            Group(73, 0),
            Group(74, 0),
            Group(95, 6),
            Group(96, 3),
            Group(40, 0.0),
            Group(40, 0.0),
            Group(40, 0.0),
            Group(40, 1.0),
            Group(40, 1.0),
            Group(40, 1.0),
            Group(10, Vec3{0, 4, 0}),
            Group(10, Vec3{-1, 2, 0}),
            Group(10, Vec3{0, 0, 0}),
            Group(97, 1),
            Group(330, int64_t(0x2A)),
            Group(75, 1),
            Group(76, 1),
            Group(98, 0)};
}

TEST(HatchBoundaryView, ReadsPolylineAndEdgePaths) {
    GroupList g = hatch_groups();
    views::HatchBoundary b = views::read_hatch_boundary(g);
    ASSERT_EQ(b.paths.size(), 2u);
    // end is the index of the first group past the boundary, so a caller can carry on reading from
    // there.
    EXPECT_EQ(g[b.end].code, 75); // the pattern follows

    const views::HatchPath& poly = b.paths[0];
    ASSERT_TRUE(poly.is_polyline());
    EXPECT_TRUE(poly.polyline.closed);
    ASSERT_EQ(poly.polyline.vertices.size(), 3u);
    EXPECT_EQ(poly.polyline.vertices[0].bulge, 1.0);
    EXPECT_EQ(poly.polyline.vertices[2].point, (Vec3{4, 4, 0}));

    const views::HatchPath& edges = b.paths[1];
    ASSERT_FALSE(edges.is_polyline());
    ASSERT_EQ(edges.edges.size(), 4u);
    // get_if yields null when the edge holds another kind of curve, so each pointer is asserted
    // before it is used.
    auto* line = std::get_if<geometry::Line>(&edges.edges[0].curve);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->end, (Vec3{4, 0, 0}));
    auto* arc = std::get_if<views::ArcEdge>(&edges.edges[1].curve);
    ASSERT_TRUE(arc);
    // The edge is kept with a radius of 0 instead of being dropped, so the edges after it keep
    // their positions.
    EXPECT_EQ(arc->radius, 0); // not finite: no radius
    // Angles are stored in degrees and read in radians: 270 degrees is 1.5 pi. A clockwise arc
    // keeps the angle as stored and only clears ccw.
    EXPECT_NEAR(arc->start_angle, 1.5 * geometry::kPi, 1e-12);
    EXPECT_FALSE(arc->ccw);
    auto* ellipse = std::get_if<views::EllipseEdge>(&edges.edges[2].curve);
    ASSERT_TRUE(ellipse);
    // The stored axis has z = 5, which is discarded because boundary edges lie in the hatch's
    // plane.
    EXPECT_EQ(ellipse->major, (Vec3{2, 0, 0}));
    EXPECT_EQ(ellipse->ratio, 0.5);
    EXPECT_TRUE(ellipse->ccw);
    auto* spline = std::get_if<geometry::Spline>(&edges.edges[3].curve);
    ASSERT_TRUE(spline);
    EXPECT_EQ(spline->degree, 2);
    EXPECT_EQ(spline->knots.size(), 6u);
    EXPECT_EQ(spline->control.size(), 3u);
    // last is one past the edge's final group. The 97 found there counts the path's source
    // objects, so the spline must not take it for fit data of its own.
    EXPECT_EQ(g[edges.edges[3].last].code, 97);
}

// Newer files give spline edges fit data after a 97 of their own; the edges
// after it and the path's own 97 still read as such.
TEST(HatchBoundaryView, SplineEdgeFitDataKeepsTheEdgesAfterIt) {
    // Two groups with code 97 occur. The first follows the control points and announces two fit
    // points in group 11, with tangents in 12 and 13 after them; the second comes after the line
    // edge, is followed by a 330 reference and belongs to the path.
    GroupList g{Group(0, "HATCH"), Group(91, 1), Group(92, 1), Group(93, 2), Group(72, 4),
                Group(94, 1), Group(73, 0), Group(74, 0), Group(95, 4), Group(96, 2),
                Group(40, 0.0), Group(40, 0.0), Group(40, 1.0), Group(40, 1.0),
                Group(10, Vec3{0, 0, 0}), Group(10, Vec3{4, 0, 0}), Group(97, 2),
                Group(11, Vec3{0, 0, 0}), Group(11, Vec3{4, 0, 0}), Group(12, Vec3{1, 0, 0}),
                Group(13, Vec3{1, 0, 0}), Group(72, 1), Group(10, Vec3{4, 0, 0}),
                Group(11, Vec3{0, 0, 0}), Group(97, 1), Group(330, int64_t(0x2A)),
                Group(75, 1)};
    views::HatchBoundary b = views::read_hatch_boundary(g);
    ASSERT_EQ(b.paths.size(), 1u);
    ASSERT_EQ(b.paths[0].edges.size(), 2u);
    auto* spline = std::get_if<geometry::Spline>(&b.paths[0].edges[0].curve);
    ASSERT_TRUE(spline);
    // The tangents are not fit points and do not add to the count.
    EXPECT_EQ(spline->fit.size(), 2u);
    // If the first 97 were taken as the end of the path, this line edge would be lost.
    EXPECT_TRUE(std::holds_alternative<geometry::Line>(b.paths[0].edges[1].curve));
    EXPECT_EQ(g[b.end].code, 75);
}

TEST(HatchBoundaryView, MissingOrShortBoundariesReadWhatIsThere) {
    GroupList none{Group(0, "HATCH"), Group(70, 1)};
    views::HatchBoundary b = views::read_hatch_boundary(none);
    EXPECT_TRUE(b.paths.empty());
    // With no path count in group 91 there is no boundary, and end is the size of the list, so it
    // must be checked before it is used as an index.
    EXPECT_EQ(b.end, none.size());

    GroupList cut = hatch_groups();
    // Sixteen groups end right after the first edge's type in group 72. The path promises four
    // edges, but only this one has begun, so one edge is read, without its points.
    cut.resize(16); // inside the first edge
    b = views::read_hatch_boundary(cut);
    ASSERT_EQ(b.paths.size(), 2u);
    EXPECT_EQ(b.paths[1].edges.size(), 1u);
    EXPECT_EQ(b.end, cut.size());
}

// EXPLODE used to copy group 210 as stored; its pieces now carry the unit
// normal every other reader uses.
TEST(LwPolylineView, ExplodedPiecesCarryAUnitNormal) {
    commands::Session s(std::make_unique<drawing::Drawing>());
    std::string error;
    // A bulge is the tangent of a quarter of the arc's angle, so 1 stands for 180 degrees: a half
    // circle from (0,0) to (2,0). The polyline is open with two vertices, which makes one segment
    // and hence a single ARC.
    GroupList g{Group(0, "LWPOLYLINE"),
                Group(8, "0"),
                Group(90, 2),
                Group(70, 0),
                Group(10, Vec3{0, 0, 0}),
                Group(42, 1.0),
                Group(10, Vec3{2, 0, 0}),
                Group(210, Vec3{0, 0, -2})};
    drawing::ObjectId id = commands::make_entity(s, g, error);
    ASSERT_NE(id, drawing::kNoObject) << error;
    std::vector<commands::EntityGroups> pieces;
    ASSERT_TRUE(commands::explode_entity(s, id, pieces, error)) << error;
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(drawing::type_of(pieces[0].main), "ARC");
    // An exact comparison is enough here, since dividing (0, 0, -2) by its length of 2 leaves no
    // rounding error.
    EXPECT_EQ(drawing::point_or(pieces[0].main, 210, {}), (Vec3{0, 0, -1}));
}

// An owner, the entities drawn after it, and which of those the walk should return.
struct SubEntityCase {
    const char* name;
    GroupList owner;
    std::vector<const char*> following; // "-" before a type: erased
    std::vector<size_t> expected;       // positions in `following`
};

class SubEntityWalk : public ::testing::TestWithParam<SubEntityCase> {};

TEST_P(SubEntityWalk, TakesTheLiveSubEntitiesUpToTheSeqend) {
    const SubEntityCase& c = GetParam();
    drawing::Drawing d;
    // The owner goes in first and the rest are appended behind it, because the walk finds
    // sub-entities by drawing order.
    drawing::ObjectId owner = d.append(d.entities(), c.owner);
    std::vector<drawing::ObjectId> ids;
    for (std::string type : c.following) {
        bool erased = type[0] == '-';
        if (erased) type.erase(0, 1);
        // Erased entities get an id here too, so positions in ids match those in following and
        // expected can index either.
        ids.push_back(d.append(d.entities(), {Group(0, type), Group(8, "0")}));
        // Erased only after being appended, so the entity keeps its place in the order and the
        // walk has to step over it.
        if (erased) d.set_life(ids.back(), drawing::Life::Erased);
    }
    std::vector<drawing::ObjectId> want;
    for (size_t i : c.expected)
        want.push_back(ids[i]);
    // The order is compared as well as the set, so the ids must come in drawing order.
    EXPECT_EQ(views::sub_entity_ids(d, owner), want);
}

// The SEQEND is returned and ends the walk, so the ATTRIB after it is left out; without one, the
// first entity of an unrelated type ends it. An INSERT needs group 66 set to 1 before its
// attributes count, whereas a POLYLINE is walked even without it. A LINE owns nothing, whatever
// follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubEntityWalk,
    ::testing::Values(SubEntityCase{"polyline",
                                    {Group(0, "POLYLINE"), Group(66, 1)},
                                    {"VERTEX", "VERTEX", "SEQEND", "LINE"},
                                    {0, 1, 2}},
                      SubEntityCase{"erased_vertex_skipped",
                                    {Group(0, "POLYLINE")},
                                    {"VERTEX", "-VERTEX", "VERTEX", "SEQEND"},
                                    {0, 2, 3}},
                      SubEntityCase{"no_seqend", {Group(0, "POLYLINE")}, {"VERTEX", "CIRCLE"}, {0}},
                      SubEntityCase{"attributes",
                                    {Group(0, "INSERT"), Group(66, 1)},
                                    {"ATTRIB", "ATTRIB", "SEQEND", "ATTRIB"},
                                    {0, 1, 2}},
                      SubEntityCase{"insert_without_attributes_flag",
                                    {Group(0, "INSERT")},
                                    {"ATTRIB", "SEQEND"},
                                    {}},
                      SubEntityCase{"simple_entity", {Group(0, "LINE")}, {"VERTEX", "SEQEND"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
