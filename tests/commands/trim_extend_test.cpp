// TRIM and EXTEND typed at the command line, on every curve type. Results are
// checked by the picture: what is left of a trimmed curve draws exactly the
// old curve minus the part between the cuts; an extended curve draws the old
// one and reaches the boundary.
#include "curve_fixture.h"

#include "commands/curve_edit.h"
#include "commands/transform.h"
#include "drawing/selection.h"
#include "drawing/views/curves.h"
#include "geometry/curve_ops.h"
#include "render/png_image.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;
using geometry::kPi;

// Trims and extends curves against known edges and compares sampled points of the drawing before
// and after. The two tables pair a curve with its pick and the expected outcome, and their tests
// open a new drawing for each row: trimming cuts between vertical edges at x = -1 and x = 1,
// extending runs to one at x = 5. What remains of a trimmed curve is found by listing the live
// entities other than the edges, so nothing else may be in the drawing. The later tests cover
// undo, the ways to choose edges, fences, edge extension, rendering and block references.
class TrimExtendTest : public CurveCommandTest {
  protected:
    std::string h(ObjectId id) {
        std::string name = "#";
        name += handle(id); // GCC 12 warns falsely about "#" + string (bug 105329)
        return name;
    }

    // Joins the pictures of several pieces so that a distance is measured to the nearest of them;
    // a kept point may lie on either side of the gap.
    geometry::Shape shapes(const std::vector<ObjectId>& ids) {
        geometry::Shape s;
        for (ObjectId id : ids)
            s.append(shape(id));
        return s;
    }

    // A cut may leave more entities than it started with, so the pieces are found by exclusion
    // instead of by the id of the old curve.
    std::vector<ObjectId> all_but(const std::vector<ObjectId>& edges) {
        std::vector<ObjectId> out;
        for (ObjectId id : live())
            if (std::find(edges.begin(), edges.end(), id) == edges.end()) out.push_back(id);
        return out;
    }

    // Sorted because the order in which pieces are made is of no interest. The expected lists must
    // therefore be in alphabetical order as well.
    std::vector<std::string> types(const std::vector<ObjectId>& ids) {
        std::vector<std::string> t;
        for (ObjectId id : ids)
            t.emplace_back(drawing::type_of(groups(id)));
        std::sort(t.begin(), t.end());
        return t;
    }
};

// One row of the trim table. The removed test is applied to points already on the curve, so it
// needs to tell the parts of that curve apart, not describe a region exactly.
struct TrimCase {
    const char* name;
    GroupList curve;
    std::vector<GroupList> subs;
    Vec3 pick;
    std::function<bool(const Vec3&)> removed; // where the picked part lay
    std::vector<std::string> left;            // types of what stays
    double tolerance = 1e-7;                  // how closely the pieces retrace the old picture
};

// Fits curves that pass between the edges once: whatever lies there is the picked part.
bool between_edges(const Vec3& p) {
    return std::abs(p.x) < 1;
}
// Fits closed curves, which pass between the edges twice. The pick is on the upper passage, and
// the lower one has to survive although the edges cross it too.
bool upper_between_edges(const Vec3& p) {
    return std::abs(p.x) < 1 && p.y > 0;
}

std::vector<TrimCase> trim_cases() {
    std::vector<TrimCase> t;
    t.push_back({"line",
                 entity("LINE", {Group(10, Vec3{-3, 0, 0}), Group(11, Vec3{3, 0, 0})}),
                 {},
                 {0, 0, 0},
                 between_edges,
                 {"LINE", "LINE"}});
    // The top of the arc is at (0,1), where the pick is. Its ends at 20 and 160 degrees have x
    // near 2.82 and -2.82, so a piece remains beyond each edge.
    t.push_back({"arc",
                 entity("ARC", {Group(10, Vec3{0, -2, 0}), Group(40, 3.0), Group(50, 20.0),
                                Group(51, 160.0)}),
                 {},
                 {0, 1, 0},
                 between_edges,
                 {"ARC", "ARC"}});
    // The edges meet the upper half where 2 cos a = 1, at 60 and 120 degrees. Taking those 60
    // degrees out leaves a single arc of 300 degrees that passes below.
    t.push_back({"circle becomes an arc",
                 entity("CIRCLE", {Group(10, Vec3{}), Group(40, 2.0)}),
                 {},
                 {0, 2, 0},
                 upper_between_edges,
                 {"ARC"}});
    t.push_back({"ellipse becomes an elliptic arc",
                 entity("ELLIPSE", {Group(10, Vec3{}), Group(11, Vec3{3, 0, 0}), Group(40, 0.5)}),
                 {},
                 {0, 1.5, 0},
                 upper_between_edges,
                 {"ELLIPSE"}});
    // The parameters 0 to pi give the upper half alone. It is open, so removing its middle leaves
    // two pieces, unlike the full ellipse above.
    t.push_back({"elliptic arc",
                 entity("ELLIPSE", {Group(10, Vec3{}), Group(11, Vec3{3, 0, 0}), Group(40, 0.5),
                                    Group(41, 0.0), Group(42, kPi)}),
                 {},
                 {0, 1.5, 0},
                 between_edges,
                 {"ELLIPSE", "ELLIPSE"}});
    // The cut at x = -1 falls inside the arc segment and the one at x = 1 inside the straight
    // segment, so the row splits both kinds. The vertex at the origin, between the cuts, goes with
    // the removed part.
    t.push_back({"polyline with an arc and widths",
                 entity("LWPOLYLINE",
                        {Group(90, int64_t(3)), Group(70, int64_t(0)), Group(10, Vec3{-3, 0, 0}, 2),
                         Group(40, 0.1), Group(41, 0.2), Group(42, 0.4),
                         Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{3, 0, 0}, 2)}),
                 {},
                 {0.5, 0, 0},
                 between_edges,
                 {"LWPOLYLINE", "LWPOLYLINE"}});
    // Both cuts are on the top side. What is left runs from (-1,3) round through the old start
    // vertex (-3,-3) to (1,3), so it has to come out as one open polyline and not as two pieces
    // split at that start.
    t.push_back({"closed polyline opens",
                 entity("LWPOLYLINE", {Group(90, int64_t(4)), Group(70, int64_t(1)),
                                       Group(10, Vec3{-3, -3, 0}, 2), Group(10, Vec3{3, -3, 0}, 2),
                                       Group(10, Vec3{3, 3, 0}, 2), Group(10, Vec3{-3, 3, 0}, 2)}),
                 {},
                 {0, 3, 0},
                 upper_between_edges,
                 {"LWPOLYLINE"}});
    // The pick is right on the vertex (0,1), where an arc segment and a straight one meet; the
    // removed part takes some of both.
    t.push_back(
        {"old-style polyline",
         entity("POLYLINE", {Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))}),
         {vertex({-3, 0, 0}, -0.3),
          vertex({0, 1, 0}),
          vertex({3, 0, 0}),
          {Group(0, "SEQEND"), Group(8, "CURVES")}},
         {0, 1, 0},
         between_edges,
         {"POLYLINE", "POLYLINE"}});
    t.push_back({"spline",
                 entity("SPLINE", {Group(70, int64_t(8)), Group(71, int64_t(3)), Group(40, 0.0),
                                   Group(40, 0.0), Group(40, 0.0), Group(40, 0.0), Group(40, 1.0),
                                   Group(40, 1.0), Group(40, 1.0), Group(40, 1.0),
                                   Group(10, Vec3{-3, 0, 0}), Group(10, Vec3{-1, 2, 0}),
                                   Group(10, Vec3{1, -2, 0}), Group(10, Vec3{3, 0, 0})}),
                 {},
                 {0, 0, 0},
                 between_edges,
                 {"SPLINE", "SPLINE"},
                 // The picture samples a spline: the pieces' samples fall elsewhere.
                 2e-3});
    return t;
}

TEST_F(TrimExtendTest, TrimRemovesThePickedPartOfEveryCurveType) {
    for (const TrimCase& c : trim_cases()) {
        SCOPED_TRACE(c.name);
        // A new drawing for each row, as pieces of an earlier curve would otherwise be listed with
        // the ones under test.
        open();
        ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
        ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
        ObjectId id = add(c.curve, c.subs);
        // Taken before the command runs, because afterwards the entity may be changed or replaced.
        geometry::Shape before = shape(id);
        // The first Enter closes the selection of edges, so the point that follows is a pick on
        // the curve; the second ends the command.
        run({"TRIM", h(left), h(right), "",
             std::to_string(c.pick.x) + "," + std::to_string(c.pick.y), ""});
        std::vector<ObjectId> pieces = all_but({left, right});
        EXPECT_EQ(types(pieces), c.left) << out.printed;
        for (ObjectId p : pieces) {
            EXPECT_EQ(drawing::text_or(groups(p), 8, ""), "CURVES");
            // The default of 0 makes a piece without a colour group fail, so the colour must have
            // been copied from the source.
            EXPECT_EQ(drawing::int_or(groups(p), 62, 0), 5);
        }
        geometry::Shape after = shapes(pieces);
        // Every kept point of the old picture is still drawn, no removed one is.
        auto near_cut = [&](const Vec3& p) { return std::abs(std::abs(p.x) - 1) < 1e-3; };
        int kept = 0, gone = 0;
        for (const Vec3& p : samples(before)) {
            if (near_cut(p)) continue;
            double d = geometry::distance_to(after, p);
            if (c.removed(p)) {
                EXPECT_GT(d, 1e-3) << "still drawn: " << p.x << "," << p.y;
                ++gone;
            } else {
                EXPECT_LT(d, c.tolerance) << "lost: " << p.x << "," << p.y;
                ++kept;
            }
        }
        // With both counts above zero, the loop has really tested each kind of point; a curve
        // lying all on one side of the rule would otherwise pass without proof.
        EXPECT_GT(kept, 0);
        EXPECT_GT(gone, 0);
        // The reverse direction. The loop above finds lost or surviving parts of the old curve,
        // while this one finds anything drawn where the old curve was not.
        for (const Vec3& p : samples(after)) {
            EXPECT_LT(geometry::distance_to(before, p), c.tolerance)
                << "drawn off the old curve: " << p.x << "," << p.y;
            if (!near_cut(p)) {
                EXPECT_FALSE(c.removed(p)) << p.x << "," << p.y;
            }
        }
    }
}

TEST_F(TrimExtendTest, RaysAndConstructionLinesBecomeLinesAndRays) {
    ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
    ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
    add(entity("RAY", {Group(10, Vec3{-3, 0, 0}), Group(11, Vec3{1, 0, 0})}));
    add(entity("XLINE", {Group(10, Vec3{0, 5, 0}), Group(11, Vec3{1, 0, 0})}));
    // The ray from x = -3 loses its middle and gives a line from -3 to -1 and a ray from 1. The
    // construction line at y = 5 gives two rays running apart, which makes one line and three
    // rays.
    run({"TRIM", h(left), h(right), "", "0,0", "0,5", ""});
    std::vector<ObjectId> pieces = all_but({left, right});
    ASSERT_EQ(types(pieces), (std::vector<std::string>{"LINE", "RAY", "RAY", "RAY"}))
        << out.printed;
    for (ObjectId p : pieces) {
        geometry::Curve c = curve(p);
        if (auto* l = std::get_if<geometry::Line>(&c)) {
            EXPECT_EQ(l->start, (Vec3{-3, 0, 0}));
            EXPECT_NEAR(l->end.x, -1, 1e-12);
        } else {
            auto& r = std::get<geometry::Ray>(c);
            // Each ray starts at a cut and runs away from the removed part.
            EXPECT_NEAR(std::abs(r.origin.x), 1, 1e-12);
            EXPECT_NEAR(r.direction.x, r.origin.x > 0 ? 1 : -1, 1e-12);
        }
    }
}

// One row of the extend table. The pick must be nearer the end that should move, and at_start
// tells which end of the parameter range that is.
struct ExtendCase {
    const char* name;
    GroupList curve;
    std::vector<GroupList> subs;
    Vec3 pick;
    bool at_start;           // the end that moves
    double tolerance = 1e-7; // how closely the new picture covers the old
};

// Each curve stops short of the boundary at x = 5 but meets it when continued along its own shape.
// The polylines ending in the slope from (1,1) to (2,0), for example, should reach it at (5,-3).
std::vector<ExtendCase> extend_cases() {
    return {
        {"line",
         entity("LINE", {Group(10, Vec3{0, 0, 0}), Group(11, Vec3{2, 0, 0})}),
         {},
         {1.8, 0, 0},
         false},
        {"arc, backwards round its circle",
         entity("ARC", {Group(10, Vec3{}), Group(40, 6.0), Group(50, 90.0), Group(51, 150.0)}),
         {},
         {0.1, 6, 0},
         true},
        {"elliptic arc",
         entity("ELLIPSE", {Group(10, Vec3{}), Group(11, Vec3{6, 0, 0}), Group(40, 0.5),
                            Group(41, kPi / 2), Group(42, kPi)}),
         {},
         {0.1, 3, 0},
         true},
        {"polyline's straight last segment",
         entity("LWPOLYLINE",
                {Group(90, int64_t(3)), Group(70, int64_t(0)), Group(10, Vec3{0, 0, 0}, 2),
                 Group(10, Vec3{1, 1, 0}, 2), Group(10, Vec3{2, 0, 0}, 2)}),
         {},
         {1.9, 0.1, 0},
         false},
        {"polyline's arc segment",
         entity("LWPOLYLINE",
                {Group(90, int64_t(2)), Group(70, int64_t(0)), Group(10, Vec3{0, 0, 0}, 2),
                 Group(42, 0.2), Group(10, Vec3{4, 0, 0}, 2)}),
         {},
         {3.9, 0, 0},
         false},
        {"spline, along its last span",
         entity("SPLINE",
                {Group(70, int64_t(8)), Group(71, int64_t(3)), Group(40, 0.0), Group(40, 0.0),
                 Group(40, 0.0), Group(40, 0.0), Group(40, 1.0), Group(40, 1.0), Group(40, 1.0),
                 Group(40, 1.0), Group(10, Vec3{0, 0, 0}), Group(10, Vec3{1, 1, 0}),
                 Group(10, Vec3{2, 1, 0}), Group(10, Vec3{3, 0.5, 0})}),
         {},
         {2.9, 0.5, 0},
         false,
         // The picture samples a spline: the longer one's samples fall elsewhere.
         2e-3},
        {"old-style polyline",
         entity("POLYLINE", {Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))}),
         {vertex({0, 0, 0}),
          vertex({1, 1, 0}),
          vertex({2, 0, 0}),
          {Group(0, "SEQEND"), Group(8, "CURVES")}},
         {1.9, 0.1, 0},
         false},
    };
}

TEST_F(TrimExtendTest, ExtendReachesTheBoundaryAlongTheCurve) {
    for (const ExtendCase& c : extend_cases()) {
        SCOPED_TRACE(c.name);
        open();
        ObjectId boundary = add_line({5, -10, 0}, {5, 10, 0});
        ObjectId id = add(c.curve, c.subs);
        geometry::Shape before = shape(id);
        geometry::Curve old = curve(id);
        geometry::Interval od = geometry::domain(old);
        // The end away from the pick is recorded now, so that it can be shown not to have moved.
        Vec3 kept = geometry::point_at(old, c.at_start ? od.hi : od.lo);
        run({"EXTEND", h(boundary), "", std::to_string(c.pick.x) + "," + std::to_string(c.pick.y),
             ""});
        // Extending changes the entity in place, so the same id must still be live; the reads
        // below depend on it.
        ASSERT_TRUE(drawing().is_live(id));
        EXPECT_EQ(drawing::type_of(groups(id)), drawing::type_of(c.curve));
        geometry::Curve now = curve(id);
        geometry::Interval nd = geometry::domain(now);
        // The curve is read again because its parameter range may have grown with it; the ends are
        // taken from the new range, not the old one.
        Vec3 moved = geometry::point_at(now, c.at_start ? nd.lo : nd.hi);
        Vec3 still = geometry::point_at(now, c.at_start ? nd.hi : nd.lo);
        EXPECT_NEAR(moved.x, 5, 1e-9) << out.printed;
        EXPECT_NEAR(geometry::length(still - kept), 0, 1e-9);
        // The old picture is part of the new one.
        geometry::Shape after = shape(id);
        // Checked in one direction alone: the new curve is longer, so its added part has no
        // counterpart in the old picture.
        for (const Vec3& p : samples(before))
            EXPECT_LT(geometry::distance_to(after, p), c.tolerance) << p.x << "," << p.y;
    }
}

// A ray has one end, its origin, so a pick out at x = 2 still moves that end. It goes back against
// the direction, from x = 0 to -5, and the direction itself must stay as it was.
TEST_F(TrimExtendTest, ExtendMovesARaysOriginBackToTheBoundaryBehindIt) {
    ObjectId boundary = add_line({-5, -10, 0}, {-5, 10, 0});
    ObjectId ray = add(entity("RAY", {Group(10, Vec3{0, 1, 0}), Group(11, Vec3{1, 0, 0})}));
    run({"EXTEND", h(boundary), "", "2,1", ""});
    auto r = std::get<geometry::Ray>(curve(ray));
    EXPECT_NEAR(r.origin.x, -5, 1e-9) << out.printed;
    EXPECT_NEAR(r.origin.y, 1, 1e-12);
    EXPECT_EQ(r.direction, (Vec3{1, 0, 0}));
}

TEST_F(TrimExtendTest, ExtendLeavesWhatMeetsNoBoundary) {
    ObjectId boundary = add_line({5, -10, 0}, {5, 10, 0});
    ObjectId line = add_line({0, 0, 0}, {2, 0, 0});
    ObjectId circle = add(entity("CIRCLE", {Group(10, Vec3{0, 5, 0}), Group(40, 1.0)}));
    std::string before = snapshot();
    // The start of the line points away from the boundary; a circle has no end.
    run({"EXTEND", h(boundary), "", "0.1,0", "0,6", ""});
    EXPECT_TRUE(same_drawing(before, snapshot()));
    EXPECT_NE(out.printed.find("does not meet a boundary edge"), std::string::npos);
    EXPECT_NE(out.printed.find("Cannot extend CIRCLE"), std::string::npos);
    (void)line;
    (void)circle;
}

TEST_F(TrimExtendTest, UndoOptionTakesBackOnePickAndUTheWholeCommand) {
    ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
    ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
    add_line({-3, 0, 0}, {3, 0, 0});
    add_line({-3, 2, 0}, {3, 2, 0});
    std::string start = snapshot();
    // This U is typed at the pick prompt, before the Enter that ends TRIM, so it takes back one
    // pick. The U in the next run comes after the command and takes back what remains of it.
    run({"TRIM", h(left), h(right), "", "0,0", "0,2", "U", ""});
    // The second pick is undone: its line is whole, the first is in two.
    EXPECT_EQ(all_but({left, right}).size(), 3u);
    run({"U"});
    EXPECT_TRUE(same_drawing(start, snapshot()));
    // The first Undo comes before any pick and finds nothing, the second takes back the pick at
    // 0,0, and the third again finds nothing. Neither empty Undo may reach past the start of the
    // command.
    run({"TRIM", h(left), h(right), "", "Undo", "0,0", "Undo", "Undo", ""});
    EXPECT_TRUE(same_drawing(start, snapshot()));
    EXPECT_NE(out.printed.find("Nothing to undo"), std::string::npos);
}

TEST_F(TrimExtendTest, EdgesFromPickFirstOrEveryEntityOnEnter) {
    ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
    ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
    add_line({-3, 0, 0}, {3, 0, 0});
    // Enter at the edge prompt: every entity cuts.
    run({"TRIM", "", "0,0", ""});
    EXPECT_EQ(all_but({left, right}).size(), 2u);
    // Puts the line back in one piece, as the pick-first part expects to find it.
    run({"U"});
    // Pick-first: no edge prompt, so the first answer is already a pick.
    uint32_t set = session().sets().create();
    // With the left edge alone in the set, the picked part has no cut on its right and is removed
    // as far as the line's own end, leaving -3 to -1.
    session().sets().add(set, left);
    session().pickfirst = set;
    out.printed.clear();
    run({"TRIM", "0,0", ""});
    EXPECT_EQ(out.printed.find("Select objects"), std::string::npos);
    auto pieces = all_but({left, right});
    ASSERT_EQ(pieces.size(), 1u);
    // Cut at the one edge, the part at the pick goes.
    EXPECT_NEAR(std::get<geometry::Line>(curve(pieces[0])).start.x, -3, 1e-12);
    EXPECT_NEAR(std::get<geometry::Line>(curve(pieces[0])).end.x, -1, 1e-12);
}

TEST_F(TrimExtendTest, FenceTrimsEveryCurveItCrossesAndEdgeModeUsesExtensions) {
    ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
    ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
    for (double y : {0.0, 1.0, 2.0})
        add_line({-3, y, 0}, {3, y, 0});
    // The fence runs up x = 0 from y = -1 to 3 and crosses the three lines, so each is split in
    // two. One Enter ends the fence and the other ends the command.
    run({"TRIM", h(left), h(right), "", "F", "0,-1", "0,3", "", ""});
    EXPECT_EQ(all_but({left, right}).size(), 6u) << out.printed;

    open();
    // Edges too short to reach the line cut it only along their extension.
    ObjectId a = add_line({-1, 5, 0}, {-1, 10, 0});
    ObjectId b = add_line({1, 5, 0}, {1, 10, 0});
    add_line({-3, 0, 0}, {3, 0, 0});
    // The edges begin at y = 5 and the line lies at y = 0, so they do not touch it and this pick
    // must leave it whole.
    run({"TRIM", h(a), h(b), "", "0,0", ""});
    EXPECT_EQ(all_but({a, b}).size(), 1u);
    // The option pair E, E turns on edge extension before the pick, and the setting is stored in
    // EDGEMODE.
    run({"TRIM", h(a), h(b), "", "E", "E", "0,0", ""});
    EXPECT_EQ(all_but({a, b}).size(), 2u);
    EXPECT_EQ(session().var_int("EDGEMODE", 0), 1);
}

TEST_F(TrimExtendTest, TheRenderShowsTheCut) {
    ObjectId left = add_line({-1, -10, 0}, {-1, 10, 0});
    ObjectId right = add_line({1, -10, 0}, {1, 10, 0});
    add_line({-3, 0, 0}, {3, 0, 0});
    run({"TRIM", h(left), h(right), "", "0,0", ""});
    std::string png = ::testing::TempDir() + "/brisk-trim-render.png";
    render::RenderOptions o;
    o.width = o.height = 200;
    o.window = render::Window{-4, -4, 4, 4};
    ASSERT_EQ(render::render_file(drawing(), png, o), "");
    Image img = load_png(png);
    std::remove(png.c_str());
    ASSERT_EQ(img.w, 200);
    // Pixels along the line: drawn at x = -2 and 2, background at 0 (25 pixels a unit).
    uint32_t background = img.at(100, 20);
    EXPECT_NE(img.at(50, 100), background);
    EXPECT_NE(img.at(150, 100), background);
    EXPECT_EQ(img.at(100, 100), background);
}

TEST_F(TrimExtendTest, ReferencesCutWhereTheirNestedEntitiesAreDrawn) {
    std::string error;
    // Base points off the origin, two levels, rotated, scaled unevenly, mirrored.
    ASSERT_TRUE(commands::make_block(
        session(),
        {Group(0, "BLOCK"), Group(2, "INNER"), Group(70, int64_t(0)), Group(10, Vec3{10, 10, 0})},
        {entity("LINE", {Group(10, Vec3{10, 5, 0}), Group(11, Vec3{10, 15, 0})}),
         entity("ARC",
                {Group(10, Vec3{10, 10, 0}), Group(40, 3.0), Group(50, 0.0), Group(51, 180.0)})},
        {Group(0, "ENDBLK")}, error))
        << error;
    // OUTER holds INNER shifted, stretched by 2 and 1.5 and turned by 30 degrees. Since INNER was
    // defined around (10,10), its base point has to be subtracted before any of this is applied.
    ASSERT_TRUE(commands::make_block(
        session(),
        {Group(0, "BLOCK"), Group(2, "OUTER"), Group(70, int64_t(0)), Group(10, Vec3{1, 1, 0})},
        {entity("INSERT", {Group(2, "INNER"), Group(10, Vec3{3, 1, 0}), Group(41, 2.0),
                           Group(42, 1.5), Group(50, 30.0)})},
        {Group(0, "ENDBLK")}, error))
        << error;
    // The scale of -1 mirrors the whole nest. INNER's base is 2 to the right of OUTER's, so it
    // goes to 2 on the left, turns by 10 degrees and ends near (18.03,-0.35).
    ObjectId ref = add(entity("INSERT", {Group(2, "OUTER"), Group(10, Vec3{20, 0, 0}),
                                         Group(41, -1.0), Group(50, 10.0)}));
    views::DrawingBlocks blocks(drawing());
    // The place of the nested curves is taken from the drawn box rather than worked out by hand,
    // and the test line crosses that box at mid height with 5 units to spare on both sides.
    geometry::Box box = views::bounding_box(views::entity_view(drawing(), ref), &blocks);
    double y = box.centre().y;
    ObjectId line = add_line({box.min.x - 5, y, 0}, {box.max.x + 5, y, 0});
    // The pick is 1 unit in from the left end, still outside the box, so the part from that end to
    // the first crossing goes and the right end keeps its place.
    run({"TRIM", h(ref), "", std::to_string(box.min.x - 4) + "," + std::to_string(y), ""});
    ASSERT_TRUE(drawing().is_live(line));
    auto cut = std::get<geometry::Line>(curve(line));
    EXPECT_NEAR(cut.end.x, box.max.x + 5, 1e-9);
    // The new start must lie on a nested curve as it is drawn. Cutting at the box, or at the
    // curve's place in its own definition, would leave it off by far more than this tolerance.
    EXPECT_LT(views::distance_to(views::entity_view(drawing(), ref), cut.start, &blocks), 1e-9)
        << cut.start.x << "," << cut.start.y;
    EXPECT_GT(cut.start.x, box.min.x - 1e-9);

    // Extending a short line reaches the reference where it is drawn too.
    ObjectId short_line = add_line({box.min.x - 5, y + 0.01, 0}, {box.min.x - 4, y + 0.01, 0});
    run({"EXTEND", h(ref), "", std::to_string(box.min.x - 4.1) + "," + std::to_string(y + 0.01),
         ""});
    auto longer = std::get<geometry::Line>(curve(short_line));
    EXPECT_LT(views::distance_to(views::entity_view(drawing(), ref), longer.end, &blocks), 1e-9);
}

} // namespace
} // namespace brisk::testing
