// Paragraph texts: format codes, wrapping, attachment, and exploding into
// single-line texts that draw the same strokes.
#include "text_test_util.h"

#include <cmath>
#include <set>

namespace brisk::text::testing {
namespace {

constexpr double kH = 9; // standard.lff: H is 5 wide, letters 3 apart, a blank 6.75

std::vector<Stroke> exploded_strokes(TextEngine& e, const GroupList& m) {
    std::vector<Stroke> all;
    for (const GroupList& t : e.explode_mtext(m)) {
        if (drawing::type_of(t) == "LINE") {
            all.push_back({{drawing::point_or(t, 10, {}), drawing::point_or(t, 11, {})}, false});
            continue;
        }
        auto s = e.strokes(t);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST(MText, PlainParagraphDrawsLikeText) {
    drawing::Drawing d;
    TextEngine e(d);
    // Attachment 7 (bottom left) of a one-line paragraph: baseline at 10.
    auto m = e.strokes(mtext("HH H", kH, {Group(71, 7), Group(10, Vec3{3, 4, 0})}));
    auto t = e.strokes(text("HH H", kH, {Group(10, Vec3{3, 4, 0})}));
    EXPECT_TRUE(same_strokes(m, t));
}

TEST(MText, ParagraphBreaksAndWrapMakeLines) {
    drawing::Drawing d;
    TextEngine e(d);
    struct Case {
        const char* content;
        double width;
        size_t lines;
    } cases[] = {
        {"HH HH HH", 0, 1},   {"HH\\PHH\\PHH", 0, 3},
        {"HH HH HH", 30, 3}, // HH, spacing, blank, HH: 16 + 6.75 + 13 = 35.75 > 30
        {"HH HH HH", 36, 2}, // two fit, the third wraps
        {"HH HH HH", 10, 3}, // a word wider than the column stands alone
        {"HH HH HH", 100, 1}, {"HH\\P\\PHH", 0, 3}, // an empty paragraph is a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " at " + std::to_string(c.width));
        GroupList g = mtext(c.content, kH, {Group(41, c.width)});
        auto texts = e.explode_mtext(g);
        std::set<long> baselines;
        for (const GroupList& t : texts)
            baselines.insert(std::lround(drawing::point_or(t, 10, {}).y * 1000));
        auto f = e.frame(g);
        ASSERT_TRUE(f);
        double height = (*f)[3].y - (*f)[0].y;
        EXPECT_NEAR(height, kH + (c.lines - 1) * kH * 5 / 3, 1e-9);
        if (std::string(c.content).find("\\P\\P") == std::string::npos) {
            EXPECT_EQ(baselines.size(), c.lines);
        }
        Box b = box_of(e.strokes(g));
        if (c.width >= 13) {
            EXPECT_LE(b.x1, c.width + 1e-9);
        }
    }
}

TEST(MText, LineSpacingFactorScalesThePitch) {
    drawing::Drawing d;
    TextEngine e(d);
    auto first = e.explode_mtext(mtext("H\\PH", kH, {Group(44, 2.0)}));
    ASSERT_EQ(first.size(), 2u);
    double pitch = drawing::point_or(first[0], 10, {}).y - drawing::point_or(first[1], 10, {}).y;
    EXPECT_NEAR(pitch, 2 * kH * 5 / 3, 1e-9);
}

TEST(MText, AttachmentPointMovesTheBlock) {
    drawing::Drawing d;
    TextEngine e(d);
    const Vec3 p{50, 20, 0};
    GroupList g = mtext("HH\\PH", kH, {Group(10, p)});
    auto top_left = e.frame(g);
    ASSERT_TRUE(top_left);
    EXPECT_NEAR((*top_left)[3].x, p.x, 1e-9);
    EXPECT_NEAR((*top_left)[3].y, p.y, 1e-9);
    double w = (*top_left)[1].x - (*top_left)[0].x, h = (*top_left)[3].y - (*top_left)[0].y;
    EXPECT_NEAR(w, 13, 1e-9);
    Box base = box_of(e.strokes(g));
    for (int a = 1; a <= 9; ++a) {
        SCOPED_TRACE("attachment " + std::to_string(a));
        GroupList ga = g;
        ga.emplace_back(71, a);
        auto f = e.frame(ga);
        ASSERT_TRUE(f);
        int col = (a - 1) % 3, row = (a - 1) / 3;
        double x0 = p.x - col * w / 2, y1 = p.y + row * h / 2;
        EXPECT_NEAR((*f)[0].x, x0, 1e-9);
        EXPECT_NEAR((*f)[3].y, y1, 1e-9);
        // The drawing moves with its block (lines keep their own alignment).
        Box b = box_of(e.strokes(ga));
        EXPECT_NEAR(b.y1 - base.y1, y1 - p.y, 1e-9);
        if (col == 0) {
            EXPECT_NEAR(b.x0 - base.x0, 0, 1e-9);
        } else if (col == 2) {
            EXPECT_NEAR(b.x1, p.x, 1e-9);
        }
    }
}

TEST(MText, ContentsSplitOverGroups3And1) {
    drawing::Drawing d;
    TextEngine e(d);
    GroupList whole = mtext("Alpha beta\\Pgamma {\\H2x;delta}", 2.5);
    GroupList split{Group(0, "MTEXT"),    Group(10, Vec3{}),           Group(40, 2.5),
                    Group(3, "Alpha be"), Group(3, "ta\\Pgamma {\\H"), Group(1, "2x;delta}")};
    EXPECT_TRUE(same_strokes(e.strokes(split), e.strokes(whole)));
}

TEST(MText, InlineCodesChangeTheGlyphs) {
    drawing::Drawing d;
    TextEngine e(d);
    auto s = [&](const std::string& c) { return e.strokes(mtext(c, kH)); };
    // Height: absolute and relative to the current height.
    EXPECT_NEAR(box_of(s("\\H18;H")).height(), 18, 1e-9);
    EXPECT_NEAR(box_of(s("\\H0.5x;H")).height(), 4.5, 1e-9);
    EXPECT_NEAR(box_of(s("{\\H18;H}H")).height(), 18, 1e-9);
    // Width factor, oblique, tracking.
    EXPECT_NEAR(box_of(s("\\W2;H")).width(), 10, 1e-9);
    EXPECT_NEAR(box_of(s("\\Q45;H")).width(), 5 + kH, 1e-9);
    EXPECT_NEAR(box_of(s("\\T2;HH")).x1, 16 + 5, 1e-9);
    // Braces end a format; escaped characters are drawn.
    EXPECT_NEAR(box_of(s("{\\W2;H}H")).x1, 10 + 6 + 5, 1e-9);
    EXPECT_TRUE(same_strokes(s("\\\\"), e.strokes(text("\\", kH, {Group(10, Vec3{0, -kH, 0})}))));
    EXPECT_TRUE(same_strokes(s("\\{"), e.strokes(text("{", kH, {Group(10, Vec3{0, -kH, 0})}))));
    // A non-breaking blank keeps words together.
    EXPECT_EQ(e.explode_mtext(mtext("HH\\~HH", kH, {Group(41, 20.0)})).size(), 1u);
    EXPECT_EQ(e.explode_mtext(mtext("HH HH", kH, {Group(41, 20.0)})).size(), 2u);
    // Underline, overline and strike-through add one line each.
    size_t plain = s("HH").size();
    EXPECT_EQ(s("\\LHH").size(), plain + 1);
    EXPECT_EQ(s("\\OHH\\o").size(), plain + 1);
    EXPECT_EQ(s("\\KH\\kH").size(), plain + 1);
    EXPECT_EQ(s("\\L\\OHH").size(), plain + 2);
    // Colour codes and a font change to a TrueType family.
    EXPECT_TRUE(same_strokes(s("\\C1;HH"), s("HH")));
    auto sans = s("{\\fDejaVu Sans|b0|i0|c0|p34;HH}");
    ASSERT_FALSE(sans.empty());
    EXPECT_TRUE(sans[0].filled);
    EXPECT_TRUE(same_strokes(s("\\Fsimplex.shx;Ag"), s("\\Fsimplex;Ag")));
    EXPECT_FALSE(same_strokes(s("\\Fsimplex.shx;Ag"), s("Ag")));
    EXPECT_TRUE(same_strokes(s("\\U+0041"), s("A")));
    EXPECT_TRUE(same_strokes(s("%%d"), s("\xC2\xB0")));
    EXPECT_TRUE(e.warnings().empty());
}

TEST(MText, StackedFractions) {
    drawing::Drawing d;
    TextEngine e(d);
    auto frac = e.strokes(mtext("\\S1/2;", kH));
    auto tol = e.strokes(mtext("\\S+1^-2;", kH));
    ASSERT_FALSE(frac.empty());
    // The fraction has a bar; the tolerance has none.
    Box bf = box_of(frac);
    EXPECT_GT(bf.y1, -kH + kH); // the upper part reaches above the line's cap height
    EXPECT_LT(bf.y0, -kH);      // the lower part hangs below the baseline
    auto exploded = e.explode_mtext(mtext("\\S1/2;", kH));
    ASSERT_EQ(exploded.size(), 3u); // two parts and the bar
    EXPECT_EQ(drawing::type_of(exploded[2]), "LINE");
    EXPECT_NEAR(drawing::real_or(exploded[0], 40, 0), 0.7 * kH, 1e-9);
    EXPECT_EQ(e.explode_mtext(mtext("\\S+1^-2;", kH)).size(), 2u);
    EXPECT_FALSE(tol.empty());
}

// Group 50 holds degrees, as files store it; a direction 11 says the same.
TEST(MText, DirectionAndRotation) {
    drawing::Drawing d;
    TextEngine e(d);
    auto by_angle = e.strokes(mtext("HH", kH, {Group(50, 90.0)}));
    auto by_dir = e.strokes(mtext("HH", kH, {Group(11, Vec3{0, 3, 0})}));
    EXPECT_TRUE(same_strokes(by_angle, by_dir));
    Box b = box_of(by_dir);
    EXPECT_NEAR(b.y0, 0, 1e-9);
    EXPECT_NEAR(b.y1, 13, 1e-9);
    EXPECT_NEAR(b.x0, 0, 1e-9); // top-left attachment: the text hangs to the right of 10
    EXPECT_NEAR(b.x1, kH, 1e-9);
}

// EXPLODE: one TEXT per line, drawing the very strokes of the line.
TEST(MTextExplode, TextsCoincideWithTheParagraphLines) {
    drawing::Drawing d;
    add_style(d, "Simplex", "simplex.shx");
    add_style(d, "Sans", "DejaVuSans.ttf");
    TextEngine e(d);
    const char* contents[] = {
        "First line\\PSecond line is longer\\PThird",
        "Wrapped words in a narrow column of text",
        "\\LUnder\\l and {\\C1;red} and {\\H1.5x;tall} text\\P%%d %%p %%c 100%",
        "{\\Fsimplex.shx;simplex} and {\\fDejaVu Sans|b0|i0;sans} \\Q15;slanted \\W1.5;wide",
        "Frac \\S1/2; and tol \\S+0.1^-0.2; and \\S3#4; end",
        "Tracked {\\T1.5;letters} here",
    };
    for (const char* c : contents)
        for (int attach : {1, 5, 9}) {
            SCOPED_TRACE(std::string(c) + " attachment " + std::to_string(attach));
            GroupList m = mtext(c, 2.5,
                                {Group(10, Vec3{10, 20, 0}), Group(41, 30.0), Group(71, attach),
                                 Group(50, 0.4), Group(62, 3), Group(8, "Notes")});
            auto texts = e.explode_mtext(m);
            ASSERT_FALSE(texts.empty());
            for (const GroupList& t : texts) {
                EXPECT_EQ(drawing::text_or(t, 8, ""), "Notes");
                if (drawing::type_of(t) == "TEXT") {
                    EXPECT_GT(drawing::real_or(t, 40, 0), 0);
                }
            }
            EXPECT_TRUE(same_strokes(exploded_strokes(e, m), e.strokes(m), 1e-9));
        }
    // Colour and height of a run come with its text.
    auto texts = e.explode_mtext(mtext("plain {\\C1;\\H5;red}", 2.5, {Group(62, 3)}));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(drawing::int_or(texts[0], 62, 0), 3);
    EXPECT_EQ(drawing::int_or(texts[1], 62, 0), 1);
    EXPECT_EQ(drawing::real_or(texts[1], 40, 0), 5);
    EXPECT_EQ(drawing::text_or(texts[1], 1, ""), "red");
    // A font change picks the style that uses the font.
    auto styled = e.explode_mtext(mtext("{\\Fsimplex.shx;abc}", 2.5));
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(drawing::text_or(styled[0], 7, ""), "Simplex");
}

TEST(MTextExplode, TiltedPlane) {
    drawing::Drawing d;
    TextEngine e(d);
    GroupList m = mtext(
        "Tilted\\Pplane text", 2,
        {Group(10, Vec3{1, 2, 3}), Group(210, Vec3{0.3, -0.5, 0.8}), Group(11, Vec3{1, 1, 0})});
    auto texts = e.explode_mtext(m);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(drawing::find(texts[0], 210));
    EXPECT_TRUE(same_strokes(exploded_strokes(e, m), e.strokes(m), 1e-9));
}

} // namespace
} // namespace brisk::text::testing

namespace brisk::text::testing {
namespace {

// Broken codes and bytes draw what they can and never fail.
TEST(MText, BrokenContentIsDrawnAsFarAsItGoes) {
    drawing::Drawing d;
    TextEngine e(d);
    const char* contents[] = {"\\",        "\\S",    "\\S^",      "\\S1/",    "{{{a",
                              "}}}a",      "\\H;a",  "\\Hx;a",    "\\H-3;a",  "\\F;a",
                              "\\f|b1;a",  "%%",     "%%9999",    "\xff\xfe", "\\U+",
                              "\\U+ZZZZa", "^",      "\\M+1",     "\xe2\x82", "\\W0;a",
                              "\\Q90;a",   "\\T0;a", "\\pxi-3;a", "\\Cx;a",   "\\A9;a"};
    for (const char* c : contents) {
        SCOPED_TRACE(c);
        for (double width : {0.0, 1e-300, 1.0}) {
            GroupList m = mtext(c, 2, {Group(41, width)});
            auto s = e.strokes(m);
            for (const Stroke& st : s)
                for (const Vec3& p : st.points)
                    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            e.explode_mtext(m);
            e.frame(m);
            GroupList t = text(c, 2, {Group(72, 1), Group(11, Vec3{1, 1, 0})});
            e.strokes(t);
            e.update_alignment(t);
        }
    }
    // Values of the wrong kind or out of range fall back to the defaults.
    GroupList odd = text("abc", 2,
                         {Group(40, "tall"), Group(41, -1.0), Group(50, std::nan("")),
                          Group(72, 99), Group(71, 1000), Group(10, "here")});
    EXPECT_FALSE(e.strokes(odd).empty());
    EXPECT_TRUE(e.warnings().empty());
}

} // namespace
} // namespace brisk::text::testing
