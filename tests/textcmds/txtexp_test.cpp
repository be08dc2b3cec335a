// TXTEXP through the host: texts replaced by polylines along the strokes the
// host draws them with; paragraph texts exploded into texts first.
#include "png_image.h"
#include "render/render.h"
#include "text_fixture.h"

#include <unistd.h>

#include <cmath>

namespace brisk::testing {
namespace {

namespace fs = std::filesystem;

// Runs TXTEXP and compares the LWPOLYLINE entities it leaves with the display runs the host
// reported for the text beforehand. Runs have to be captured first, because the command deletes
// the text. expected_vertices turns a run into the vertex list a polyline should store,
// polylines() reads the real ones back, and expect_traced pairs the two lists by index, so both
// must be in drawing order. Other tests cover selection, undo, layer and colour, and one compares
// rendered pictures from before and after.
struct Polyline {
    drawing::ObjectId id = 0;
    std::vector<drawing::Vec3> vertices; // as stored: OCS x and y
    bool closed = false;
};

// The record's points as the polyline should hold them: no point twice
// in a row, and a closed outline without its repeated first point.
std::vector<drawing::Vec3> expected_vertices(const commands::DisplayRun& run) {
    std::vector<drawing::Vec3> v;
    // Only neighbours are compared, so A A B A becomes A B A; a stroke that returns to an earlier
    // point keeps it.
    for (const drawing::Vec3& p : run.points)
        if (v.empty() || !(v.back() == p)) v.push_back(p);
    // A filled outline A B C A is stored as A B C, since the closed flag supplies the last side.
    // An open stroke has no such flag and keeps its end point. The size test leaves a single point
    // in place.
    if (run.filled && v.size() > 1 && v.back() == v.front()) v.pop_back();
    return v;
}

class TxtexpTest : public TextCommandTest {
  protected:
    // Keeps the drawing order, on which the pairing by index and the colour test rely.
    std::vector<drawing::ObjectId> live(std::string_view type) {
        std::vector<drawing::ObjectId> found;
        drawing::Drawing& d = drawing();
        for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
            if (drawing::type_of(d.get(id)->groups) == type) found.push_back(id);
        return found;
    }
    std::vector<Polyline> polylines() {
        std::vector<Polyline> found;
        for (drawing::ObjectId id : live("LWPOLYLINE")) {
            // Bit 1 of group 70 marks a closed polyline; the other bits are masked off.
            Polyline p{id, {}, (integer(id, 70) & 1) != 0};
            // A polyline repeats group 10 once per vertex, so the groups are walked in stored
            // order instead of being looked up by code.
            for (const drawing::Group& g : drawing().get(id)->groups)
                if (g.code == 10) p.vertices.push_back(g.point());
            found.push_back(std::move(p));
        }
        return found;
    }
    // Width factor 1 and oblique angle 0 leave the glyphs undistorted, and height 0 leaves the
    // size to the text. Group 3 names the font, the one value besides the name that the tests
    // vary.
    void add_style(const std::string& name, const std::string& font) {
        drawing().append(drawing().table("STYLE")->container, {{0, "STYLE"},
                                                               {100, "AcDbSymbolTableRecord"},
                                                               {100, "AcDbTextStyleTableRecord"},
                                                               {2, name},
                                                               {70, 0},
                                                               {40, 0.0},
                                                               {41, 1.0},
                                                               {50, 0.0},
                                                               {71, 0},
                                                               {42, 2.5},
                                                               {3, font},
                                                               {4, ""}});
    }
};

// The counts are asserted before anything is indexed. A failed ASSERT returns from this function
// only, so the test that called it goes on.
void expect_traced(const std::vector<commands::DisplayRun>& runs,
                   const std::vector<Polyline>& made) {
    ASSERT_EQ(made.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        std::vector<drawing::Vec3> v = expected_vertices(runs[i]);
        // The inner loop reads both lists with one index, so a shorter polyline has to stop the
        // comparison here.
        ASSERT_EQ(made[i].vertices.size(), v.size()) << "record " << i;
        EXPECT_EQ(made[i].closed, runs[i].filled) << "record " << i;
        for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_NEAR(made[i].vertices[k].x, v[k].x, 1e-9) << i << "/" << k;
            EXPECT_NEAR(made[i].vertices[k].y, v[k].y, 1e-9) << i << "/" << k;
        }
    }
}

TEST_F(TxtexpTest, EachRecordBecomesOnePolylineThroughItsPoints) {
    // The contents go from one plain letter to several letters and to %%c, the code for the
    // diameter sign.
    for (const char* contents : {"H", "Lobby", "A-7 %%c50", "i"}) {
        SCOPED_TRACE(contents);
        // A fresh drawing for each round, or polylines() would also return those of the round
        // before.
        host.reset();
        open();
        drawing::ObjectId id = add_text("TEXT", contents, 10, 20);
        std::vector<commands::DisplayRun> drawn = runs(id);
        ASSERT_FALSE(drawn.empty());
        run({"txtexp", handle(id), ""});
        EXPECT_TRUE(live("TEXT").empty());
        expect_traced(drawn, polylines());
        // This font draws with strokes, whose runs are not filled, so no polyline may be closed.
        for (const Polyline& p : polylines())
            EXPECT_FALSE(p.closed);
    }
}

TEST_F(TxtexpTest, ThreeStrokesGiveThreePolylines) {
    drawing::ObjectId id = add_text("TEXT", "H");
    std::vector<commands::DisplayRun> drawn = runs(id);
    ASSERT_EQ(drawn.size(), 3u); // the font draws H as two uprights and a bar
    run({"txtexp", handle(id), ""});
    EXPECT_EQ(polylines().size(), 3u);
    EXPECT_FALSE(drawing().is_live(id));
}

TEST_F(TxtexpTest, ParagraphOfThreeLinesBecomesThreeTracedTexts) {
    drawing::ObjectId id = add_text("MTEXT", "First\\PSecond\\PThird", 0, 50);
    // Counted while the paragraph still exists. Only the number of strokes is compared here, not
    // their points.
    size_t strokes = runs(id).size();
    run({"txtexp", handle(id), ""});
    EXPECT_FALSE(drawing().is_live(id));
    // The paragraph is first exploded into single texts; none of these may be left over either.
    EXPECT_TRUE(live("TEXT").empty());
    EXPECT_TRUE(live("MTEXT").empty());
    // Three texts drawn as the paragraph was, line by line.
    EXPECT_EQ(polylines().size(), strokes);
}

// The paragraph stands far off at 500,500, so x < 250 picks out the strokes of the single text.
// Were that text traced a second time along with the exploded lines, the count in expect_traced
// would be too high.
TEST_F(TxtexpTest, TextBesideAParagraphIsTracedOnce) {
    drawing::ObjectId single = add_text("TEXT", "Lobby", 0, 0);
    drawing::ObjectId paragraph = add_text("MTEXT", "Up\\PDown", 500, 500);
    std::vector<commands::DisplayRun> drawn = runs(single);
    run({"txtexp", handle(single), handle(paragraph), ""});
    std::vector<Polyline> near_single;
    for (const Polyline& p : polylines())
        if (p.vertices.front().x < 250) near_single.push_back(p);
    expect_traced(drawn, near_single);
    EXPECT_TRUE(live("TEXT").empty());
    EXPECT_TRUE(live("MTEXT").empty());
}

// The explode works on the paragraph alone, not on the texts still held
// as the pick-first selection.
TEST_F(TxtexpTest, PickFirstTextAndParagraph) {
    drawing::ObjectId single = add_text("TEXT", "Lobby", 0, 0);
    drawing::ObjectId paragraph = add_text("MTEXT", "Up\\PDown", 500, 500);
    std::vector<commands::DisplayRun> drawn = runs(single);
    uint32_t set = session().sets().create();
    session().sets().add(set, single);
    session().sets().add(set, paragraph);
    session().pickfirst = set;
    // Only the command name is sent; both entities come from the pick-first set.
    run({"txtexp"});
    std::vector<Polyline> near_single;
    for (const Polyline& p : polylines())
        if (p.vertices.front().x < 250) near_single.push_back(p);
    expect_traced(drawn, near_single);
    // More polylines than the single text accounts for means the paragraph was traced as well.
    EXPECT_GT(polylines().size(), near_single.size());
    EXPECT_TRUE(live("TEXT").empty());
    EXPECT_TRUE(live("MTEXT").empty());
    // The explode inside the command must not show up in what the user sees.
    EXPECT_EQ(out.printed.find("explode"), std::string::npos) << out.printed;
    EXPECT_EQ(out.errors, "");
}

TEST_F(TxtexpTest, OneUndoRestoresTheTexts) {
    drawing::ObjectId single = add_text("TEXT", "Lobby", 0, 0);
    drawing::ObjectId paragraph = add_text("MTEXT", "Up\\PDown", 0, 50);
    run({"txtexp", handle(single), handle(paragraph), ""});
    ASSERT_FALSE(polylines().empty());
    run({"_u"});
    EXPECT_TRUE(polylines().empty());
    // The same ids must be live again, not copies of the texts, and no text made by exploding the
    // paragraph may remain.
    EXPECT_EQ(live("TEXT"), std::vector<drawing::ObjectId>{single});
    EXPECT_EQ(live("MTEXT"), std::vector<drawing::ObjectId>{paragraph});
}

// A paragraph the host cannot explode hands over nothing, whatever the
// previous selection holds from before.
TEST_F(TxtexpTest, FailedExplodeTakesNothingFromThePreviousSelection) {
    drawing::ObjectId bystander = add_text("TEXT", "Keep", 0, 0);
    drawing::ObjectId empty = add_text("MTEXT", "", 50, 50);
    // A move by zero changes no position but makes the bystander the previous selection.
    run({"_move", handle(bystander), "", "0,0", "0,0"});
    // An empty paragraph explodes into nothing. If the command then took the previous selection
    // for its result, it would trace and delete the bystander.
    run({"txtexp", handle(empty), ""});
    EXPECT_TRUE(drawing().is_live(bystander));
    EXPECT_TRUE(polylines().empty());
}

TEST_F(TxtexpTest, PointsAreSentInTheCurrentUcs) {
    drawing::ObjectId id = add_text("TEXT", "Lobby", 10, 20);
    std::vector<commands::DisplayRun> drawn = runs(id);
    // Typed points are read in the current UCS. With its origin at 5,7 the world point 10,20 has
    // to be sent as 5,13; sent as it stands it would land at 15,27.
    run({"_ucs", "5,7"});
    run({"txtexp", handle(id), ""});
    // Stored in world coordinates (the UCS only moved): where the text was.
    expect_traced(drawn, polylines());
}

TEST_F(TxtexpTest, PolylinesTakeTheTextsLayerAndColour) {
    drawing::ObjectId other = add_line({0, 50, 0}, {10, 50, 0});
    set_group(other, {8, "Other"});
    run({"_setvar", "CLAYER", "Other"});
    // If the layer had not become current, the layer check below would prove nothing, as the point
    // is that the polylines do not take the current layer.
    ASSERT_EQ(session().var_text("CLAYER"), "Other");
    // Current colour 1 differs from both texts, so a polyline that took it would show.
    set_short("CECOLOR", 1);
    drawing::ObjectId coloured = add_text("TEXT", "H", 0, 0);
    set_group(coloured, {8, "Notes"});
    set_group(coloured, {62, 3});
    drawing::ObjectId by_layer = add_text("TEXT", "H", 100, 0);
    set_group(by_layer, {8, "Notes"});
    run({"txtexp", handle(coloured), handle(by_layer), ""});
    std::vector<Polyline> made = polylines();
    // H gives three strokes, so indexes 0 to 2 belong to the coloured text and 3 to 5 to the one
    // by layer.
    ASSERT_EQ(made.size(), 6u);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(text(made[i].id, 8), "Notes") << i;
        // No colour group: the colour of the layer.
        EXPECT_EQ(drawing::int_or(groups(made[i].id), 62, 256), i < 3 ? 3 : 256) << i;
    }
}

TEST_F(TxtexpTest, TextThatDrawsNothingIsDeletedWithoutPolylines) {
    drawing::ObjectId blank = add_text("TEXT", " ", 0, 0);
    // Confirms that a blank really has no runs; the text must go even though nothing replaces it.
    ASSERT_TRUE(runs(blank).empty());
    run({"txtexp", handle(blank), ""});
    EXPECT_FALSE(drawing().is_live(blank));
    EXPECT_TRUE(polylines().empty());
}

TEST_F(TxtexpTest, OutlineFontGlyphsBecomeClosedPolylines) {
    add_style("Sans", "DejaVuSans.ttf");
    drawing::ObjectId id = add_text("TEXT", "Ob", 0, 0);
    set_group(id, {7, "Sans"});
    std::vector<commands::DisplayRun> drawn = runs(id);
    ASSERT_FALSE(drawn.empty());
    // Glyphs of an outline font arrive as filled runs, so expect_traced then asks for closed
    // polylines without a repeated first vertex.
    for (const commands::DisplayRun& r : drawn)
        ASSERT_TRUE(r.filled);
    run({"txtexp", handle(id), ""});
    expect_traced(drawn, polylines());
}

Image render(const drawing::Drawing& d, const render::Window& window, const std::string& name) {
    // The process id in the folder name keeps test processes running at the same time from
    // overwriting each other's pictures.
    fs::path dir = fs::path(BRISK_BINARY_DIR) / ("txtexp_test_out-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    render::RenderOptions o;
    o.width = 800;
    o.height = 400;
    o.window = window;
    // render_file returns an error text, which is empty on success.
    EXPECT_EQ(render::render_file(d, path, o), "");
    Image img = load_png(path);
    // The pixels are in memory by now, so the file can go; the folder stays.
    fs::remove(path);
    return img;
}

TEST_F(TxtexpTest, StrokeFontTextsLookTheSameAfterwards) {
    add_style("Simplex", "simplex.shx");
    std::vector<drawing::ObjectId> texts = {add_text("TEXT", "Lobby 12", 0, 0),
                                            add_text("TEXT", "A-7 %%c50", 0, 10),
                                            add_text("MTEXT", "Upper\\PLower", 40, 20)};
    drawing::ObjectId simplex = add_text("TEXT", "Stair", 40, 0);
    set_group(simplex, {7, "Simplex"});
    // A colour of its own on one text makes a lost colour show up in the picture too.
    set_group(texts[1], {62, 1});
    texts.push_back(simplex);
    // 80 by 40 units on 800 by 400 pixels make 10 pixels per unit in both directions. The margin
    // of 5 units keeps the corner pixel free of text.
    render::Window window{-5, -5, 75, 35};
    Image before = render(drawing(), window, "before.png");
    std::vector<std::string> script = {"txtexp"};
    for (drawing::ObjectId id : texts)
        script.push_back(handle(id));
    script.push_back("");
    run(script);
    // Without this check, a command that did nothing would give two equal pictures and pass.
    ASSERT_TRUE(live("TEXT").empty());
    ASSERT_TRUE(live("MTEXT").empty());
    Image after = render(drawing(), window, "after.png");
    ASSERT_EQ(before.px.size(), after.px.size());
    ASSERT_FALSE(before.px.empty());
    size_t same = 0, inked = 0;
    for (size_t i = 0; i < before.px.size(); ++i) {
        same += before.rgb(i) == after.rgb(i);
        // The first pixel serves as the background colour; a pixel that differs from it counts as
        // drawn.
        inked += before.rgb(i) != before.rgb(0);
    }
    EXPECT_GT(inked, 500u); // the texts were drawn at all
    // Of 320000 pixels at most 1600 may differ, which leaves room for small changes along the
    // edges of strokes.
    EXPECT_GE(double(same) / double(before.px.size()), 0.995);
}

} // namespace
} // namespace brisk::testing
