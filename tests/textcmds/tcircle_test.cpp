// TCIRCLE through the host: circles, rectangles and slots around texts,
// fitted to what each text draws with a margin in proportion to its height.
#include "text_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace brisk::testing {
namespace {

constexpr double kPi = std::numbers::pi;

// A frame as expected: centre, half sizes and the rotation of its text.
struct Frame {
    // The half sizes a and b run along and across the text, so b is measured at right angles to
    // the baseline whatever the rotation. They already include the margin.
    double cx = 0, cy = 0, a = 0, b = 0, rotation = 0;
    drawing::Vec3 corner(double sx, double sy) const {
        // The offset (sx·a, sy·b) is turned by the rotation first and then moved to the centre.
        // With a = 2, b = 1 and a rotation of 90 degrees, corner(1, 1) lies at (cx - 1, cy + 2).
        double c = std::cos(rotation), s = std::sin(rotation);
        return {cx + sx * a * c - sy * b * s, cy + sx * a * s + sy * b * c, 0};
    }
};

// Expected frames are not written down as numbers. They are derived from the measured box of the
// drawn text, so the tests hold for whatever font widths the host uses, and they compare the
// command's geometry with that measurement to 1e-9.
class TcircleTest : public TextCommandTest {
  protected:
    // A text of height `h` at `p`, turned by `degrees`.
    drawing::ObjectId make_text(const std::string& type, const std::string& contents,
                                drawing::Vec3 p, double h = 1, double degrees = 0) {
        drawing::ObjectId id = add_text(type, contents, p.x, p.y);
        // The height set here scales the expected margin too: the command multiplies its margin
        // factor by it, so a test with h = 1 can use the factor itself as the distance.
        set_group(id, {40, h});
        if (degrees != 0) set_group(id, {50, degrees});
        // A paragraph text carries its direction as a vector as well as an angle. Both are set to
        // the same turn here, for 30 degrees about (0.866, 0.5, 0), so that tests using this
        // helper do not depend on which of the two wins.
        if (type == "MTEXT" && degrees != 0) {
            double a = degrees * kPi / 180;
            set_group(id, {11, drawing::Vec3{std::cos(a), std::sin(a), 0}});
        }
        return id;
    }

    // The frame that fits what the text draws, with margin m.
    Frame fitted(drawing::ObjectId id, double degrees, double m) {
        // The box is measured along axes turned by r, because an upright box around a slanted text
        // would be too large. Its middle is therefore in turned coordinates and has to be turned
        // back: at 90 degrees a middle of (2, 0.5) becomes (-0.5, 2) in the drawing. The margin m
        // is a distance, so callers multiply the factor by the text height themselves.
        double r = degrees * kPi / 180;
        Box b = box(id, {}, r);
        double u = (b.u0 + b.u1) / 2, w = (b.w0 + b.w1) / 2;
        return {u * std::cos(r) - w * std::sin(r), u * std::sin(r) + w * std::cos(r),
                b.width() / 2 + m, b.height() / 2 + m, r};
    }

    // Frames the command drew: circles and polylines, in drawing order.
    std::vector<drawing::ObjectId> frames() {
        // The walk covers the whole drawing, including frames left by earlier rows of a test.
        // Tests that loop therefore take the count before the command, and read the new frames
        // from the end of the list.
        std::vector<drawing::ObjectId> found;
        for (drawing::ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id)) {
            std::string type = text(id, 0);
            if (type == "CIRCLE" || type == "LWPOLYLINE") found.push_back(id);
        }
        return found;
    }

    // A bulge describes the segment that starts at its vertex: 0 is a straight line, 1 a half
    // circle, and a positive value an arc that runs counterclockwise.
    struct Vertex {
        double x, y, bulge;
    };
    // The groups are read in stored order, since a 42 belongs to the 10 before it. A vertex
    // without a 42 keeps bulge 0, and a 42 ahead of the first vertex is ignored.
    std::vector<Vertex> vertices(drawing::ObjectId id) {
        std::vector<Vertex> v;
        for (const drawing::Group& g : groups(id)) {
            if (g.code == 10) v.push_back({g.point().x, g.point().y, 0});
            if (g.code == 42 && !v.empty()) v.back().bulge = g.real();
        }
        return v;
    }

    // The check fixes the order of the vertices as well as their places: from the corner at (+a,
    // +b) counterclockwise in the text's own axes and back to the start. A frame with the right
    // outline but another starting corner fails.
    void expect_rectangle(drawing::ObjectId id, const Frame& f, const std::string& what) {
        ASSERT_EQ(text(id, 0), "LWPOLYLINE") << what;
        std::vector<Vertex> v = vertices(id);
        const int signs[5][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        // The count must be asserted before the loop, which indexes five vertices without looking
        // at the size. A failed assertion here leaves only this helper, and the calling test goes
        // on.
        ASSERT_EQ(v.size(), 5u) << what;
        for (int i = 0; i < 5; ++i) {
            drawing::Vec3 c = f.corner(signs[i][0], signs[i][1]);
            EXPECT_NEAR(v[i].x, c.x, 1e-9) << what << " vertex " << i;
            EXPECT_NEAR(v[i].y, c.y, 1e-9) << what << " vertex " << i;
            EXPECT_EQ(v[i].bulge, 0) << what << " vertex " << i;
        }
        EXPECT_EQ(integer(id, 70) & 1, 0) << what; // the first vertex is repeated instead
    }

    void expect_circle(drawing::ObjectId id, const Frame& f, const std::string& what) {
        ASSERT_EQ(text(id, 0), "CIRCLE") << what;
        EXPECT_NEAR(point(id, 10).x, f.cx, 1e-9) << what;
        EXPECT_NEAR(point(id, 10).y, f.cy, 1e-9) << what;
        // The circle passes through the corners of the rectangle, so its radius is half the
        // diagonal: half sizes 3 and 4 give a radius of 5.
        EXPECT_NEAR(real(id, 40), std::hypot(f.a, f.b), 1e-9) << what;
    }

    // The rectangle's corners, with half circles on the short sides that
    // bulge outwards: 2a + 2b long, 2b high.
    void expect_slot(drawing::ObjectId id, const Frame& f, const std::string& what) {
        ASSERT_EQ(text(id, 0), "LWPOLYLINE") << what;
        std::vector<Vertex> v = vertices(id);
        const int signs[5][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        ASSERT_EQ(v.size(), 5u) << what;
        for (int i = 0; i < 5; ++i) {
            drawing::Vec3 c = f.corner(signs[i][0], signs[i][1]);
            EXPECT_NEAR(v[i].x, c.x, 1e-9) << what << " vertex " << i;
            EXPECT_NEAR(v[i].y, c.y, 1e-9) << what << " vertex " << i;
            // Segments 1 and 3 are the two sides of length 2b, from (-a, +b) to (-a, -b) and from
            // (+a, -b) to (+a, +b). Because the outline runs counterclockwise, a positive bulge of
            // 1 turns both half circles outwards; -1 would cut them into the frame.
            EXPECT_NEAR(v[i].bulge, i == 1 || i == 3 ? 1 : 0, 1e-9) << what << " vertex " << i;
        }
        // As drawn, the arcs are strokes, so only close to the true length.
        Box drawn = box(id, {}, f.rotation);
        // Each end adds a radius of b to the length, hence 2a + 2b. Strokes may fall just short of
        // the outermost point of an arc, which the tolerance of one percent of b allows for. The
        // height is exact because the straight long sides set it.
        EXPECT_NEAR(drawn.width(), 2 * f.a + 2 * f.b, 0.01 * f.b) << what;
        EXPECT_NEAR(drawn.height(), 2 * f.b, 1e-9) << what;
    }
};

// Texts from earlier rows stay in the drawing at the same place, so the frames overlap. That does
// no harm, as each row selects its text by handle and looks only at the newest frame.
TEST_F(TcircleTest, EachShapeFitsTheDrawnTextWithItsMargin) {
    struct Row {
        const char* shape;
        double degrees;
    };
    const Row rows[] = {{"Rectangle", 0}, {"Circle", 0}, {"Slot", 0},       {"Rectangle", 90},
                        {"Circle", 90},   {"Slot", 90},  {"Rectangle", 30}, {"Slot", 200}};
    for (const Row& row : rows) {
        drawing::ObjectId id = make_text("TEXT", "Lobby", {0, 0, 0}, 1, row.degrees);
        size_t before = frames().size();
        // The empty answer after the handle ends the selection. The rest answer the prompts in
        // turn: margin factor, shape, and how the frames are sized.
        run({"tcircle", handle(id), "", "0.35", row.shape, "Fitted"});
        std::string what = std::string(row.shape) + " at " + std::to_string(row.degrees);
        std::vector<drawing::ObjectId> made = frames();
        ASSERT_EQ(made.size(), before + 1) << what << "\n" << out.printed;
        Frame f = fitted(id, row.degrees, 0.35);
        if (std::string(row.shape) == "Rectangle") expect_rectangle(made.back(), f, what);
        if (std::string(row.shape) == "Circle") expect_circle(made.back(), f, what);
        if (std::string(row.shape) == "Slot") expect_slot(made.back(), f, what);
        // An undo group left open would swallow later commands into the same undo step, so its
        // state is checked after each shape.
        EXPECT_FALSE(session().journal().group_open()) << what;
    }
}

// Unlike the tests built on fitted(), this one compares two frames made by the command, so it does
// not rest on the helper's own rotation.
TEST_F(TcircleTest, ATurnedTextGetsTheFrameTurnedAboutItsInsertionPoint) {
    drawing::ObjectId flat = make_text("TEXT", "Lobby", {0, 0, 0});
    drawing::ObjectId turned = make_text("TEXT", "Lobby", {0, 0, 0}, 1, 90);
    run({"tcircle", handle(flat), handle(turned), "", "0.35", "Circle", "Fitted"});
    std::vector<drawing::ObjectId> made = frames();
    ASSERT_EQ(made.size(), 2u) << out.printed;
    drawing::Vec3 c0 = point(made[0], 10), c1 = point(made[1], 10);
    // Both texts are inserted at the origin, so a quarter turn about the insertion point maps (x,
    // y) to (-y, x). A centre at (1.5, 0.5) would move to (-0.5, 1.5), while the radius stays the
    // same.
    EXPECT_NEAR(c1.x, -c0.y, 1e-9);
    EXPECT_NEAR(c1.y, c0.x, 1e-9);
    EXPECT_NEAR(real(made[1], 40), real(made[0], 40), 1e-9);
}

TEST_F(TcircleTest, DescendersStayInsideTheFrame) {
    drawing::ObjectId id = make_text("TEXT", "gjpqy", {2, 3, 0}, 2);
    Box drawn = box(id);
    // This guards the test itself: if the letters stopped at the baseline y = 3, a frame that
    // ignored descenders would pass the checks below.
    ASSERT_LT(drawn.w0, 3 - 0.2) << "the letters reach below the baseline";
    run({"tcircle", handle(id), "", "0.35", "Rectangle", "Fitted"});
    std::vector<drawing::ObjectId> made = frames();
    ASSERT_EQ(made.size(), 1u) << out.printed;
    Box frame = box(made[0]);
    // The text is 2 high, so the factor 0.35 gives a margin of 0.7 on each side.
    const double m = 2 * 0.35;
    EXPECT_NEAR(frame.w0, drawn.w0 - m, 1e-9);
    EXPECT_NEAR(frame.w1, drawn.w1 + m, 1e-9);
    EXPECT_NEAR(frame.u0, drawn.u0 - m, 1e-9);
    EXPECT_NEAR(frame.u1, drawn.u1 + m, 1e-9);
}

// The attachment point decides where the contents lie relative to the insertion point, so a frame
// built from the insertion point alone would be right for some values at most. Each of the nine is
// tried both level and turned.
TEST_F(TcircleTest, ParagraphTextsAreFramedWhereTheyDrawForEveryAttachment) {
    for (double degrees : {0.0, 30.0}) {
        for (int attachment = 1; attachment <= 9; ++attachment) {
            drawing::ObjectId id = make_text("MTEXT", "Plant room", {3, 2, 0}, 1, degrees);
            // The attachment is changed before anything is measured, so both the command and
            // fitted() see the text in its final place.
            set_group(id, {71, int64_t(attachment)});
            size_t before = frames().size();
            run({"tcircle", handle(id), "", "0.35", "Rectangle", "Fitted"});
            std::string what =
                "attachment " + std::to_string(attachment) + " at " + std::to_string(degrees);
            std::vector<drawing::ObjectId> made = frames();
            ASSERT_EQ(made.size(), before + 1) << what;
            expect_rectangle(made.back(), fitted(id, degrees, 0.35), what);
        }
    }
    // Attached at its top left, the frame hangs below the insertion point.
    drawing::ObjectId top_left = make_text("MTEXT", "Plant room", {3, 2, 0});
    run({"tcircle", handle(top_left), "", "0", "Rectangle", "Fitted"});
    std::vector<Vertex> v = vertices(frames().back());
    ASSERT_EQ(v.size(), 5u);
    // With margin 0 the first vertex lies on the top edge, which may touch the insertion height y
    // = 2 but not pass it. The third is the opposite corner, on the bottom edge, and must lie at
    // least half a unit lower.
    EXPECT_LE(v[0].y, 2 + 1e-9);
    EXPECT_LT(v[2].y, 2 - 0.5);
}

// A paragraph text read from a file whose rotation (50) and direction (11)
// disagree: the host draws it along its direction.
class TcircleDirectionTest : public TcircleTest {
  protected:
    void SetUp() override {
        path = (std::filesystem::temp_directory_path() / "brisk-tcircle-direction.dxf").string();
        {
            // The inner block closes the stream before the file is opened as a drawing; otherwise
            // part of the text could still sit in the stream's buffer.
            std::ofstream file(path);
            // Seventeen digits bring a double back unchanged. With the default six, cos 30° would
            // be written as 0.866025, about 4e-7 off, which is too coarse for corner checks at
            // 1e-9.
            file.precision(17);
            file << "  0\nSECTION\n  2\nENTITIES\n  0\nMTEXT\n  5\n1A\n  8\n0\n 10\n3\n 20\n2\n"
                    " 30\n0\n 40\n1\n  1\nPlant room\n 50\n0\n 11\n"
                 << std::cos(kPi / 6) << "\n 21\n"
                 << std::sin(kPi / 6) << "\n 31\n0\n  0\nENDSEC\n  0\nEOF\n";
        }
        open(path);
    }
    // The base class is torn down first and the file is removed after that, so the file outlives
    // the session that opened it.
    void TearDown() override {
        TcircleTest::TearDown();
        std::filesystem::remove(path);
    }
    std::string path;
};

TEST_F(TcircleDirectionTest, AParagraphTextTurnsByItsDirection) {
    drawing::ObjectId id = drawing().first_live(drawing().entities());
    ASSERT_EQ(text(id, 0), "MTEXT");
    run({"tcircle", handle(id), "", "0.35", "Rectangle", "Fitted"});
    ASSERT_EQ(frames().size(), 1u) << out.printed;
    // The file says 0 degrees in group 50 and 30 in its direction vector. Expecting 30 makes the
    // test fail for a frame that follows the angle, since its corners would lie unturned.
    expect_rectangle(frames()[0], fitted(id, 30, 0.35), "direction 30");
}

TEST_F(TcircleTest, MarginFactorZeroGivesTheTextsOwnBox) {
    drawing::ObjectId id = make_text("TEXT", "Lobby", {1, 1, 0});
    Box drawn = box(id);
    run({"tcircle", handle(id), "", "0", "Rectangle", "Fitted"});
    ASSERT_EQ(frames().size(), 1u);
    Box frame = box(frames()[0]);
    EXPECT_NEAR(frame.width(), drawn.width(), 1e-9);
    EXPECT_NEAR(frame.height(), drawn.height(), 1e-9);
}

TEST_F(TcircleTest, CommonSizesFollowTheLargestText) {
    struct Row {
        const char* shape;
        const char* dimension; // "" when no such prompt comes
        bool width, height;    // which half size is common
    };
    // The rows cover each common half size alone and both together. A circle has a single size, so
    // it is asked no dimension and its radius comes from both maxima.
    const Row rows[] = {{"Rectangle", "Width", true, false},
                        {"Rectangle", "Height", false, true},
                        {"Slot", "Both", true, true},
                        {"Circle", "", true, true}};
    for (const Row& row : rows) {
        // Output from the previous row has to be cleared, or its dimension prompt would be found
        // again in the last row, where none may appear.
        take_printed();
        size_t before = frames().size();
        drawing::ObjectId small = make_text("TEXT", "Hall", {0, 0, 0});
        drawing::ObjectId large = make_text("TEXT", "Corridor", {0, 5, 0}, 1.5);
        std::vector<std::string> script = {"tcircle", handle(small), handle(large), "",
                                           "0.35",    row.shape,     "Common"};
        if (row.dimension[0]) script.push_back(row.dimension);
        run(script);
        std::string what = std::string(row.shape) + " " + row.dimension;
        EXPECT_EQ(out.printed.find("Common dimension") != std::string::npos, row.dimension[0] != 0)
            << what;
        std::vector<drawing::ObjectId> made = frames();
        // The frames of earlier rows are dropped, which leaves two in the order of the selection:
        // small first, then large.
        made.erase(made.begin(), made.begin() + long(before));
        ASSERT_EQ(made.size(), 2u) << what << "\n" << out.printed;
        // Each margin follows the height of its own text, 0.35 for the small one and 1.5 · 0.35 =
        // 0.525 for the large one. The margins are added before the sizes are compared.
        Frame fs = fitted(small, 0, 0.35), fl = fitted(large, 0, 1.5 * 0.35);
        // The two maxima are taken separately and may come from different texts. Only the sizes
        // become common; each frame keeps the centre of its own text.
        double max_a = std::max(fs.a, fl.a), max_b = std::max(fs.b, fl.b);
        if (row.width) fs.a = max_a, fl.a = max_a;
        if (row.height) fs.b = max_b, fl.b = max_b;
        if (std::string(row.shape) == "Rectangle") {
            expect_rectangle(made[0], fs, what);
            expect_rectangle(made[1], fl, what);
        } else if (std::string(row.shape) == "Slot") {
            expect_slot(made[0], fs, what);
            expect_slot(made[1], fl, what);
        } else {
            expect_circle(made[0], fs, what);
            expect_circle(made[1], fl, what);
        }
    }
}

TEST_F(TcircleTest, OnlyTheTextsOfAPickFirstSelectionGetFrames) {
    drawing::ObjectId t = make_text("TEXT", "Lobby", {0, 0, 0});
    drawing::ObjectId line = add_line({0, -3, 0}, {9, -3, 0});
    drawing::ObjectId a = make_text("ATTDEF", "Tag", {0, 6, 0});
    uint32_t set = session().sets().create();
    session().sets().add(set, t);
    session().sets().add(set, line);
    session().sets().add(set, a);
    session().pickfirst = set;
    // The script goes straight to the margin, because the selection made beforehand replaces the
    // selection prompt. A handle or an empty line here would be taken as the answer to the margin.
    run({"tcircle", "0.35", "Circle", "Fitted"});
    std::vector<drawing::ObjectId> made = frames();
    ASSERT_EQ(made.size(), 2u) << out.printed;
    expect_circle(made[0], fitted(t, 0, 0.35), "text");
    expect_circle(made[1], fitted(a, 0, 0.35), "attribute definition");
}

TEST_F(TcircleTest, CancelAtAnyPromptDrawsNothingAndKeepsEarlierAnswers) {
    struct Row {
        std::vector<std::string> answers; // after the selection
        const char* remembered;           // shown at the next margin prompt
    };
    // Each row cancels one prompt later than the row before, and each margin differs from the
    // previous one, so a value left over from an earlier row cannot pass for the new one.
    const Row rows[] = {{{"^C"}, "0.6000"},
                        {{"0.5", "^C"}, "0.5000"},
                        {{"0.25", "Slot", "^C"}, "0.2500"},
                        {{"0.75", "Slot", "Common", "^C"}, "0.7500"}};
    drawing::ObjectId id = make_text("TEXT", "Lobby", {0, 0, 0});
    // This call stores 0.6 and cancels at the shape prompt. The first row, which cancels at the
    // margin itself, must still find that value.
    run({"tcircle", handle(id), "", "0.6", "^C"});
    for (const Row& row : rows) {
        // The variable is set to 1 before each run so that the check afterwards shows whether a
        // cancelled command leaves it as the user had it.
        set_short("CMDECHO", 1);
        std::vector<std::string> script = {"tcircle", handle(id), ""};
        script.insert(script.end(), row.answers.begin(), row.answers.end());
        run(script);
        EXPECT_TRUE(frames().empty()) << row.remembered;
        EXPECT_FALSE(session().journal().group_open()) << row.remembered;
        EXPECT_EQ(session().var_int("CMDECHO", -1), 1) << row.remembered;
        take_printed();
        // The second call is made only to print the margin prompt with its remembered default, and
        // is cancelled there so that it draws nothing.
        run({"tcircle", handle(id), "", "^C"});
        EXPECT_NE(out.printed.find(std::string("height <") + row.remembered + ">:"),
                  std::string::npos)
            << out.printed;
    }
}

TEST_F(TcircleTest, EnterTakesTheAnswersOfTheLastCall) {
    drawing::ObjectId id = make_text("TEXT", "Lobby", {0, 0, 0});
    run({"tcircle", handle(id), "", "0.5", "Slot", "Common", "Width"});
    ASSERT_EQ(frames().size(), 1u) << out.printed;
    take_printed();
    // The first empty line ends the selection; the other four accept margin, shape, sizing and
    // dimension. The sizing answer must be remembered as Common, or the dimension prompt checked
    // below would not come.
    run({"tcircle", handle(id), "", "", "", "", ""});
    EXPECT_NE(out.printed.find("height <0.5000>:"), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find("Frame shape [Circle/Slot/Rectangle] <Slot>:"), std::string::npos)
        << out.printed;
    EXPECT_NE(out.printed.find("Size of each Slot frame [Fitted/Common] <Common>:"),
              std::string::npos)
        << out.printed;
    EXPECT_NE(out.printed.find("Slot frames [Height/Width/Both] <Width>:"), std::string::npos)
        << out.printed;
    std::vector<drawing::ObjectId> made = frames();
    ASSERT_EQ(made.size(), 2u) << out.printed;
    // With a single text the common width is its own width, so the fitted frame is also the
    // expected common one. The first frame in the list belongs to the earlier call.
    expect_slot(made[1], fitted(id, 0, 0.5 * 1), "remembered");
}

TEST_F(TcircleTest, NothingSelectedAsksNothingMore) {
    set_short("CMDECHO", 1);
    run({"tcircle", ""});
    EXPECT_NE(out.printed.find("Select the texts to frame."), std::string::npos) << out.printed;
    EXPECT_EQ(out.printed.find("Margin"), std::string::npos) << out.printed;
    EXPECT_TRUE(frames().empty());
    EXPECT_FALSE(session().journal().group_open());
    EXPECT_EQ(session().var_int("CMDECHO", -1), 1);
}

TEST_F(TcircleTest, TextsWithNothingToFrameAreSkippedWithOneMessage) {
    // A negative margin can shrink a narrow text's frame to nothing; the
    // texts after it must still be framed right.
    drawing::ObjectId empty = make_text("TEXT", "", {0, 0, 0});
    drawing::ObjectId narrow = make_text("TEXT", "i", {0, 3, 0});
    drawing::ObjectId wide = make_text("TEXT", "Corridor", {0, 6, 0});
    Box n = box(narrow), w = box(wide);
    // The texts have height 1, so the factor equals the margin. It is chosen 0.01 beyond half the
    // smaller side of the narrow text: a side of 0.2 would give -0.11 and a half size of -0.01,
    // which leaves nothing to draw.
    double factor = -(std::min(n.width(), n.height()) / 2 + 0.01);
    // The wide text must keep more than 0.05 in both half sizes, or it would be skipped as well
    // and the test could not show that later texts are still framed.
    ASSERT_GT(std::min(w.width(), w.height()) / 2 + factor, 0.05);
    char typed[64];
    std::snprintf(typed, sizeof typed, "%.6f", factor);
    run({"tcircle", handle(empty), handle(narrow), handle(wide), "", typed, "Circle", "Fitted"});
    std::vector<drawing::ObjectId> made = frames();
    ASSERT_EQ(made.size(), 1u) << out.printed;
    // The expected margin is read back from the typed text, because rounding to six decimals can
    // shift it by more than the 1e-9 the check allows.
    expect_circle(made[0], fitted(wide, 0, std::stod(typed)), "wide");
    size_t at = out.printed.find("got no frame");
    ASSERT_NE(at, std::string::npos) << out.printed;
    // Two texts were skipped for different reasons, yet a second message must not appear: the
    // total and the reasons share one line.
    EXPECT_EQ(out.printed.find("got no frame", at + 1), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find("2 texts got no frame: 1 with no extent"), std::string::npos)
        << out.printed;
}

TEST_F(TcircleTest, FramesLandOnTheirTextsInATurnedUcs) {
    drawing::ObjectId id = make_text("TEXT", "Lobby", {4, 1, 0}, 1, 20);
    // The origin moves to (10, 5) and the axes then turn by 90 degrees. The expected frame is
    // worked out in world coordinates, so a command that mixed the two systems would put it
    // somewhere else.
    run({"ucs", "10,5"});
    run({"ucs", "z", "90"});
    run({"tcircle", handle(id), "", "0.35", "Rectangle", "Fitted"});
    ASSERT_EQ(frames().size(), 1u) << out.printed;
    expect_rectangle(frames()[0], fitted(id, 20, 0.35), "turned UCS");
}

TEST_F(TcircleTest, OneUndoTakesBackTheWholeCall) {
    drawing::ObjectId first = make_text("TEXT", "Lobby", {0, 0, 0});
    drawing::ObjectId second = make_text("TEXT", "Hall", {0, 4, 0});
    run({"tcircle", handle(first), handle(second), "", "0.35", "Slot", "Fitted"});
    ASSERT_EQ(frames().size(), 2u) << out.printed;
    // A single undo must remove both frames. The texts were made before the command and have to
    // survive it, which shows that the step does not reach back too far.
    run({"u"});
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(drawing().is_live(first));
    EXPECT_TRUE(drawing().is_live(second));
}

} // namespace
} // namespace brisk::testing
