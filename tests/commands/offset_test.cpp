// OFFSET typed at the command line: every curve type, the side and through
// modes, the Erase, Layer, Multiple and Undo options, pick-first, and U.
// Results are checked by distance from the source, measured in its plane.
#include "curve_fixture.h"

#include "commands/curve_edit.h"
#include "commands/transform.h"
#include "drawing/selection.h"
#include "drawing/views/sub_entities.h"
#include "geometry/coords.h"
#include "geometry/curve_ops.h"
#include "geometry/offset.h"
#include "render/png_image.h"
#include "render/render.h"

#include <cmath>
#include <cstdio>

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;

// Runs OFFSET from scripted answers and measures what it leaves in the drawing as geometry rather
// than as stored groups. A test adds a source entity, passes run the answers in prompt order, then
// fetches the result through session().last_entity(); comparing that id with the source shows
// whether a new entity was made. The table from offset_cases feeds one test that offsets by
// distance and through a point, and worst_miss does the measuring there. Distance, layer and erase
// choices carry over from one run to the next within a test, so the order of the runs matters.
class OffsetTest : public CurveCommandTest {
  protected:
    std::string h(ObjectId id) { return handle(id); }

    // The largest miss of the offset's samples from `distance`.
    double worst_miss(const geometry::Curve& source, const geometry::Curve& offset,
                      double distance) {
        // An unbounded curve such as a ray has no finite upper end, so sampling stops 10 parameter
        // units past the lower one; dividing an infinite range would give no usable points.
        geometry::Interval dom = geometry::domain(offset);
        double lo = dom.lo, hi = std::isfinite(dom.hi) ? dom.hi : lo + 10;
        double worst = 0;
        // Both ends are included, which makes 51 samples. The largest error is kept instead of an
        // average, so one bad spot is enough to fail: with distance 0.5, a sample lying 0.48 away
        // counts as a miss of 0.02.
        for (int i = 0; i <= 50; ++i) {
            Vec3 p = geometry::point_at(offset, lo + (hi - lo) * i / 50);
            worst = std::max(worst, std::abs(geometry::side_of(source, p).distance - distance));
        }
        return worst;
    }
};

// One row of the table. The side point serves twice, first to choose the side and then as the
// through point, so it must lie off the curve. Its z is not typed. The subs list holds the
// vertices and end marker of an old-style polyline and stays empty for the other types.
struct OffsetCase {
    const char* name;
    GroupList curve;
    std::vector<GroupList> subs;
    Vec3 side;
    const char* type; // of the result
};

// Each source has to survive two offsets towards its side point, one by 0.5 and one by the point's
// own distance, so an inward point must leave room for both.
std::vector<OffsetCase> offset_cases() {
    std::vector<OffsetCase> t;
    t.push_back({"line",
                 entity("LINE", {Group(10, Vec3{-3, 0, 0}), Group(11, Vec3{3, 0, 0})}),
                 {},
                 {0, 2, 0},
                 "LINE"});
    // The side point is 2 from the centre (0,-2) while the radius is 3, so it lies inside at
    // distance 1. The results have radius 2.5 by distance and 2 through the point.
    t.push_back({"arc",
                 entity("ARC", {Group(10, Vec3{0, -2, 0}), Group(40, 3.0), Group(50, 20.0),
                                Group(51, 160.0)}),
                 {},
                 {0, 0, 0},
                 "ARC"});
    t.push_back(
        {"circle", entity("CIRCLE", {Group(10, Vec3{}), Group(40, 2.0)}), {}, {0, 1, 0}, "CIRCLE"});
    // A curve at constant distance from an ellipse is not itself an ellipse, hence the different
    // result type. The half axes are 3 and 1.5, so the point (0,4) is 2.5 above the top.
    t.push_back({"ellipse",
                 entity("ELLIPSE", {Group(10, Vec3{}), Group(11, Vec3{3, 0, 0}), Group(40, 0.5)}),
                 {},
                 {0, 4, 0},
                 "SPLINE"});
    // A bulge belongs to the vertex before it and describes the segment that starts there. Here
    // 0.4 times half the chord of 3 gives an arc that dips 0.6 below the first segment, on the
    // same side as the offset.
    t.push_back({"open polyline with arcs and widths",
                 entity("LWPOLYLINE", {Group(90, int64_t(3)), Group(70, int64_t(0)), Group(43, 0.2),
                                       Group(10, Vec3{-3, 0, 0}, 2), Group(42, 0.4),
                                       Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{3, 2, 0}, 2)}),
                 {},
                 {0, -2, 0},
                 "LWPOLYLINE"});
    // The negative bulge bends the bottom side inward by 0.3 times 3, which is 0.9, so its top is
    // at y = -2.1. The origin is therefore 2.1 from the curve, not 3, and that is the distance of
    // the through offset.
    t.push_back({"closed polyline",
                 entity("LWPOLYLINE", {Group(90, int64_t(4)), Group(70, int64_t(1)),
                                       Group(10, Vec3{-3, -3, 0}, 2), Group(42, -0.3),
                                       Group(10, Vec3{3, -3, 0}, 2), Group(10, Vec3{3, 3, 0}, 2),
                                       Group(10, Vec3{-3, 3, 0}, 2)}),
                 {},
                 {0, 0, 0},
                 "LWPOLYLINE"});
    // The vertices of this type are entities of their own, closed by a SEQEND, so they travel in
    // subs and the result has to be built the same way.
    t.push_back(
        {"old-style polyline",
         entity("POLYLINE", {Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))}),
         {vertex({-3, 0, 0}, -0.3),
          vertex({0, 1, 0}),
          vertex({3, 0, 0}),
          {Group(0, "SEQEND"), Group(8, "CURVES")}},
         {0, 3, 0},
         "POLYLINE"});
    // Four control points with the knots 0 and 1 four times each make a single cubic span. It
    // rises above the axis, crosses it at the origin and dips below, so the offset meets curvature
    // in both directions.
    t.push_back({"spline",
                 entity("SPLINE", {Group(70, int64_t(8)), Group(71, int64_t(3)), Group(40, 0.0),
                                   Group(40, 0.0), Group(40, 0.0), Group(40, 0.0), Group(40, 1.0),
                                   Group(40, 1.0), Group(40, 1.0), Group(40, 1.0),
                                   Group(10, Vec3{-3, 0, 0}), Group(10, Vec3{-1, 2, 0}),
                                   Group(10, Vec3{1, -2, 0}), Group(10, Vec3{3, 0, 0})}),
                 {},
                 {-1, 1.2, 0},
                 "SPLINE"});
    // The direction has length 1, so the distance of the point (3,0) from the line is 3 times 0.8,
    // or 2.4.
    t.push_back({"xline",
                 entity("XLINE", {Group(10, Vec3{0, 0, 0}), Group(11, Vec3{0.6, 0.8, 0})}),
                 {},
                 {3, 0, 0},
                 "XLINE"});
    t.push_back({"ray",
                 entity("RAY", {Group(10, Vec3{0, 0, 0}), Group(11, Vec3{1, 0, 0})}),
                 {},
                 {2, -1, 0},
                 "RAY"});
    return t;
}

// The sources and results of all rows pile up in one drawing. That does no harm because the source
// is named by its handle, not picked by position.
TEST_F(OffsetTest, EveryCurveTypeByDistanceAndThrough) {
    for (const OffsetCase& c : offset_cases()) {
        SCOPED_TRACE(c.name);
        ObjectId src = add(c.curve, c.subs);
        std::string point = std::to_string(c.side.x) + "," + std::to_string(c.side.y);
        run({"OFFSET", "0.5", h(src), point, ""});
        ObjectId made = session().last_entity();
        // If nothing was made, the last entity would still be the source, and the checks below
        // would compare the source with itself.
        ASSERT_NE(made, src);
        EXPECT_EQ(drawing::type_of(groups(made)), c.type);
        EXPECT_EQ(drawing::text_or(groups(made), 8, ""), "CURVES");
        geometry::Curve source = curve(src), offset = curve(made);
        EXPECT_LT(worst_miss(source, offset, 0.5), 1e-6);
        // The offset lies on the side shown.
        geometry::Interval dom = geometry::domain(offset);
        // Distances carry no sign, so an offset on the wrong side would pass worst_miss. One point
        // well inside the curve settles the side; parameter 1 stands in for the middle when the
        // curve has no end.
        double mid = std::isfinite(dom.hi) ? (dom.lo + dom.hi) / 2 : 1;
        EXPECT_EQ(geometry::side_of(source, geometry::point_at(offset, mid)).side,
                  geometry::side_of(source, c.side).side);
        // Through the side point itself.
        run({"OFFSET", "T", h(src), point, ""});
        ObjectId through = session().last_entity();
        ASSERT_NE(through, made);
        // The expected distance is measured from the source instead of being stored in the table.
        // For the circle of radius 2 and the point (0,1) it is 1.
        double d = geometry::side_of(source, c.side).distance;
        EXPECT_LT(worst_miss(source, curve(through), d), 1e-6);
    }
    EXPECT_EQ(out.errors, "");
}

TEST_F(OffsetTest, PromptsDistanceDefaultsAndThroughAfterADistance) {
    ObjectId line = add(entity("LINE", {Group(10, Vec3{0, 0, 0}), Group(11, Vec3{10, 0, 0})}));
    // OFFSETDIST starts negative: the default is Through.
    run({"OFFSET", "", h(line), "5,2", ""});
    EXPECT_NE(out.printed.find("Specify offset distance or [Through/Erase/Layer] <Through>: "),
              std::string::npos);
    EXPECT_NE(out.printed.find("Select object to offset or [Exit/Undo] <Exit>: "),
              std::string::npos);
    EXPECT_NE(out.printed.find("Specify through point or [Exit/Multiple/Undo] <Exit>: "),
              std::string::npos);
    EXPECT_NEAR(std::get<geometry::Line>(curve(session().last_entity())).start.y, 2, 1e-12);
    // The point is 1 above the line but the result lands at y = 5: once a distance is given, the
    // point chooses the side and nothing more.
    run({"OFFSET", "5", h(line), "5,1", ""});
    EXPECT_DOUBLE_EQ(session().var_real("OFFSETDIST"), 5);
    EXPECT_NEAR(std::get<geometry::Line>(curve(session().last_entity())).start.y, 5, 1e-12);
    EXPECT_NE(out.printed.find("Specify point on side to offset or [Exit/Multiple/Undo] <Exit>: "),
              std::string::npos);
    // Enter takes the distance now; Through goes back to through mode.
    out.printed.clear();
    run({"OFFSET", "", h(line), "5,-1", ""});
    EXPECT_NE(out.printed.find("<5.0000>: "), std::string::npos);
    EXPECT_NEAR(std::get<geometry::Line>(curve(session().last_entity())).start.y, -5, 1e-12);
    run({"OFFSET", "Through", h(line), "5,-3", ""});
    EXPECT_NEAR(std::get<geometry::Line>(curve(session().last_entity())).start.y, -3, 1e-12);
    // Choosing Through replaces the stored 5 by -1, the negative value that makes Through the
    // default again.
    EXPECT_DOUBLE_EQ(session().var_real("OFFSETDIST"), -1);
}

TEST_F(OffsetTest, ImpossibleOffsetsMakeNothing) {
    ObjectId circle = add(entity("CIRCLE", {Group(10, Vec3{}), Group(40, 2.0)}));
    ObjectId text = add_text("TEXT", "not a curve", 20, 20);
    // The number of live entities covers all three commands at once. A distance of 3 inside a
    // radius of 2 would need a radius of -1, and the point (2,0) gives a distance of zero.
    size_t before = live().size();
    // Inward past the centre, a point on the circle itself, and an entity
    // that is not a curve.
    run({"OFFSET", "3", h(circle), "0.5,0", "", "OFFSET", "T", h(circle), "2,0", "", "OFFSET", "1",
         h(text), ""});
    EXPECT_EQ(live().size(), before);
    EXPECT_NE(out.printed.find("That offset cannot be made."), std::string::npos);
    EXPECT_NE(out.printed.find("Cannot offset that object."), std::string::npos);
}

TEST_F(OffsetTest, LayerEraseMultipleUndoAndPickfirst) {
    ObjectId square =
        add(entity("LWPOLYLINE", {Group(90, int64_t(4)), Group(70, int64_t(1)),
                                  Group(10, Vec3{-3, -3, 0}, 2), Group(10, Vec3{3, -3, 0}, 2),
                                  Group(10, Vec3{3, 3, 0}, 2), Group(10, Vec3{-3, 3, 0}, 2)}));
    // Layer Current: the result goes to the current layer (layer 0).
    run({"OFFSET", "L", "C", "1", h(square), "0,0", ""});
    ObjectId inner = session().last_entity();
    EXPECT_EQ(drawing::text_or(groups(inner), 8, ""), "0");
    EXPECT_EQ(session().var_int("OFFSETLAYER"), 1);
    // The layer choice is remembered, so it is set back to Source here; the Enter after it accepts
    // the distance 1 from the run before.
    run({"OFFSET", "L", "S", "", h(square), "0,0", ""});
    EXPECT_EQ(drawing::text_or(groups(session().last_entity()), 8, ""), "CURVES");
    // Multiple: each offset from the one before, outward; Undo takes back
    // the last and continues from its source.
    run({"OFFSET", "0.5", h(square), "M", "10,0", "10,0", "10,0", "U", "10,0", "", ""});
    ObjectId last = session().last_entity();
    auto p = std::get<geometry::Polyline>(curve(last));
    double far = 0;
    for (const auto& v : p.vertices)
        far = std::max(far, std::abs(v.point.x));
    EXPECT_NEAR(far, 4.5, 1e-12); // three outward steps of 0.5
    // Undo at the object prompt takes back the last offset.
    size_t before = live().size();
    run({"OFFSET", "", h(square), "10,0", "U", ""});
    EXPECT_EQ(live().size(), before);
    // Erase: the source goes; Undo brings it back.
    run({"OFFSET", "E", "Y", "", h(inner), "0,0", "U", ""});
    EXPECT_TRUE(drawing().is_live(inner));
    // No Erase option is typed: the Yes given in the run before still holds, so this offset
    // removes its source.
    run({"OFFSET", "", h(inner), "0,0", ""});
    EXPECT_FALSE(drawing().is_live(inner));
    // Turns Erase off again. Otherwise the pick-first run below would delete the square, which is
    // still needed to measure the result.
    run({"OFFSET", "E", "N", "", ""});
    // Pick-first: no object prompt.
    uint32_t set = session().sets().create();
    session().sets().add(set, square);
    session().pickfirst = set;
    out.printed.clear();
    // The answers name no object. If the command still asked for one, the point 0,0 would be used
    // up there, and the search below looks for exactly that prompt with that answer.
    run({"OFFSET", "0.25", "0,0", ""});
    EXPECT_NE(last, session().last_entity());
    EXPECT_EQ(out.printed.find("Select object to offset or [Exit/Undo] <Exit>: 0,0"),
              std::string::npos);
    EXPECT_LT(worst_miss(curve(square), curve(session().last_entity()), 0.25), 1e-9);
}

// Layer Current makes the result in the current layer and colour, its
// vertices too; Layer Source keeps the source's (CURVES, colour 5).
TEST_F(OffsetTest, LayerChoiceGivesTheCurrentLayerAndColourOrTheSources) {
    struct Case {
        const char* layer_option;
        const char* cecolor;
        const char* layer;
        int64_t color;        // 256: no colour group
        int64_t vertex_color; // the source's vertices have none
    };
    // In the last row CECOLOR is 3 but must have no effect: the polyline keeps the source's 5, and
    // its vertices stay without a colour as they were.
    const Case cases[] = {
        {"C", "3", "notes", 3, 3},
        {"C", "256", "notes", 256, 256}, // BYLAYER
        {"S", "3", "CURVES", 5, 256},
    };
    // Make also sets the new layer current, which is what the rows with Layer Current depend on.
    run({"-LAYER", "M", "notes", ""});
    for (const Case& c : cases) {
        for (bool old_style : {false, true}) {
            SCOPED_TRACE(std::string(c.layer_option) + " " + c.cecolor +
                         (old_style ? " polyline" : " line"));
            ObjectId source =
                old_style
                    ? add(entity("POLYLINE",
                                 {Group(66, int64_t(1)), Group(10, Vec3{}), Group(70, int64_t(0))}),
                          {vertex({-3, 0, 0}),
                           vertex({3, 0, 0}),
                           {Group(0, "SEQEND"), Group(8, "CURVES")}})
                    : add(entity("LINE", {Group(10, Vec3{-3, 0, 0}), Group(11, Vec3{3, 0, 0})}));
            run({"SETVAR", "CECOLOR", c.cecolor});
            run({"OFFSET", "L", c.layer_option, "1", h(source), "0,3", ""});
            ObjectId made = session().last_entity();
            ASSERT_NE(made, source);
            // The made entity comes first, followed by its vertices. The SEQEND is left out, so a
            // polyline gives three parts and a line gives one; the count keeps the loop from
            // passing on vertices that were not found.
            std::vector<ObjectId> parts{made};
            if (old_style)
                for (ObjectId sub : views::sub_entity_ids(drawing(), made))
                    if (drawing::type_of(groups(sub)) == "VERTEX") parts.push_back(sub);
            EXPECT_EQ(parts.size(), old_style ? 3u : 1u);
            for (ObjectId part : parts) {
                EXPECT_EQ(drawing::text_or(groups(part), 8, ""), c.layer);
                // A missing colour group reads as 256, the number for BYLAYER, so one comparison
                // covers both ways of having no colour of its own.
                EXPECT_EQ(drawing::int_or(groups(part), 62, 256),
                          part == made ? c.color : c.vertex_color);
            }
        }
    }
}

// The three picks make arcs of radius 2, 4 and 2 from one of radius 3. The final U comes after the
// Enter that ends OFFSET, so it acts on the command as a whole, and the snapshot already contains
// the source arc.
TEST_F(OffsetTest, OneUUndoesTheWholeCommand) {
    ObjectId arc =
        add(entity("ARC", {Group(10, Vec3{}), Group(40, 3.0), Group(50, 0.0), Group(51, 90.0)}));
    std::string before = snapshot();
    run({"OFFSET", "1", h(arc), "0,0", h(arc), "5,5", h(arc), "1,1", "", "U"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

TEST_F(OffsetTest, GapTypesShapeOutwardCorners) {
    struct Case {
        int gap;
        size_t vertices;
        int arcs;
    };
    // Extended sides meet in one vertex a corner, giving 4. A fillet or a chamfer puts two
    // vertices at each corner, giving 8, and the four fillets show up as nonzero bulges.
    for (const Case& c : {Case{0, 4, 0}, Case{1, 8, 4}, Case{2, 8, 0}}) {
        SCOPED_TRACE(c.gap);
        ObjectId square =
            add(entity("LWPOLYLINE", {Group(90, int64_t(4)), Group(70, int64_t(1)),
                                      Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{2, 0, 0}, 2),
                                      Group(10, Vec3{2, 2, 0}, 2), Group(10, Vec3{0, 2, 0}, 2)}));
        run({"SETVAR", "OFFSETGAPTYPE", std::to_string(c.gap), "OFFSET", "1", h(square), "5,5",
             ""});
        auto p = std::get<geometry::Polyline>(curve(session().last_entity()));
        EXPECT_EQ(p.vertices.size(), c.vertices);
        int arcs = 0;
        for (const auto& v : p.vertices)
            arcs += v.bulge != 0;
        EXPECT_EQ(arcs, c.arcs);
    }
}

// The render of an outward offset shows each gap type's own corner: the
// extended sides meeting, the fillet's arc, or the chamfer's cut, which
// touches the fillet at its middle and runs on along the sides.
TEST_F(OffsetTest, GapTypesAreVisiblyDifferentOnTheRender) {
    struct Corner {
        double x, y;
    };
    // All three points surround the source corner (2,2), offset by 1. The apex is 1 from that
    // corner along the diagonal. The chamfer through it meets x = 3 at about y = 2.414, so
    // (3,2.35) is still on its straight side, while the fillet at that height has already curved
    // in to about x = 2.937, some 2.5 pixels away.
    const Corner meeting{3, 3}, apex{2 + std::sqrt(0.5), 2 + std::sqrt(0.5)}, side{3, 2.35};
    struct Case {
        int gap;
        std::vector<Corner> drawn, empty;
    };
    const std::vector<Case> cases = {
        {0, {meeting, side}, {apex}}, {1, {apex}, {meeting, side}}, {2, {apex, side}, {meeting}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // A new drawing for each gap type, so corners left by the type before cannot put ink at a
        // point that should be empty.
        open();
        ObjectId square =
            add(entity("LWPOLYLINE", {Group(90, int64_t(4)), Group(70, int64_t(1)),
                                      Group(10, Vec3{0, 0, 0}, 2), Group(10, Vec3{2, 0, 0}, 2),
                                      Group(10, Vec3{2, 2, 0}, 2), Group(10, Vec3{0, 2, 0}, 2)}));
        run({"SETVAR", "OFFSETGAPTYPE", std::to_string(c.gap), "OFFSET", "1", h(square), "5,5",
             ""});
        std::string png = ::testing::TempDir() + "/brisk-offset-gap.png";
        render::RenderOptions o;
        o.width = o.height = 240;
        o.window = render::Window{-2, -2, 4, 4};
        ASSERT_EQ(render::render_file(drawing(), png, o), "");
        Image img = load_png(png);
        std::remove(png.c_str());
        ASSERT_EQ(img.w, 240);
        // This pixel is near (-2,4) in the drawing, outside the offset square, which spans -1 to 3
        // both ways.
        uint32_t background = img.at(1, 1);
        // 40 pixels a unit; anything but background within a pixel of the point.
        auto inked = [&](Corner k) {
            // Image rows count downwards, so y is taken from the window's top: the point (3,2.35)
            // falls on column 200, row 66.
            int cx = int(std::lround((k.x + 2) * 40)), cy = int(std::lround((4 - k.y) * 40));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (img.at(cx + dx, cy + dy) != background) return true;
            return false;
        };
        for (Corner k : c.drawn)
            EXPECT_TRUE(inked(k)) << k.x << "," << k.y;
        for (Corner k : c.empty)
            EXPECT_FALSE(inked(k)) << k.x << "," << k.y;
    }
}

} // namespace
} // namespace brisk::testing
