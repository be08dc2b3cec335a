// Single-line texts drawn with the LibreCAD stroke fonts and with TrueType
// fonts from Debian's font packages.
#include "text_test_util.h"

#include "geometry/coords.h"

#include "text/font.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace brisk::text::testing {
namespace {

// In standard.lff (the font for "txt") an H is two uprights 5 units apart
// on a 9-unit cap height, and letters are 3 units apart.
constexpr double kH = 9;

// At a text height of 9, one font unit is one drawing unit, so the font's own measures can be read
// off the box.
TEST(TextStrokes, StrokeFontGlyphsHaveTheirDrawnSize) {
    drawing::Drawing d;
    TextEngine e(d);
    Box one = box_of(e.strokes(text("H", kH)));
    EXPECT_NEAR(one.x0, 0, 1e-12);
    EXPECT_NEAR(one.x1, 5, 1e-12);
    EXPECT_NEAR(one.y0, 0, 1e-12);
    EXPECT_NEAR(one.y1, kH, 1e-12); // cap height is the text height
    // Two letters and the gap between them: 5 + 3 + 5 = 13. The gap after the last letter leaves
    // no ink and is not in the box.
    Box two = box_of(e.strokes(text("HH", kH)));
    EXPECT_NEAR(two.x1, 13, 1e-12);
    auto g = e.strokes(text("g", kH));
    EXPECT_NEAR(box_of(g).y0, -3, 1e-9); // descender
    for (const Stroke& s : g)
        EXPECT_FALSE(s.filled);
    EXPECT_TRUE(e.warnings().empty());
}

TEST(TextStrokes, NothingForOtherEntitiesOrEmptyText) {
    drawing::Drawing d;
    TextEngine e(d);
    // A LINE also has points 10 and 11, so it is the entity type that must decide, not the groups
    // present.
    EXPECT_TRUE(e.strokes({Group(0, "LINE"), Group(10, Vec3{}), Group(11, Vec3{1, 1, 0})}).empty());
    EXPECT_TRUE(e.strokes(text("", 2)).empty());
    EXPECT_TRUE(e.strokes(mtext("", 2)).empty());
    EXPECT_TRUE(e.strokes(text("   ", 2)).empty());
    EXPECT_FALSE(e.frame(text("", 2)));
}

TEST(TextStrokes, TrueTypeCapHeightIsTheTextHeight) {
    drawing::Drawing d;
    add_style(d, "Sans", "DejaVuSans.ttf");
    add_style(d, "Arial", "arial.ttf");
    TextEngine e(d);
    for (const char* style : {"Sans", "Arial"}) {
        SCOPED_TRACE(style);
        auto s = e.strokes(text("H", 10, {Group(7, style)}));
        ASSERT_FALSE(s.empty());
        Box b = box_of(s);
        EXPECT_NEAR(b.y0, 0, 0.05);
        EXPECT_NEAR(b.y1, 10, 0.05);
        for (const Stroke& st : s) {
            EXPECT_TRUE(st.filled);
            // The first point is repeated at the end of a contour, so even a triangle has four
            // points.
            ASSERT_GE(st.points.size(), 4u);
            EXPECT_EQ(st.points.front(), st.points.back()); // closed contour
        }
        // Curves are flattened: an O has many points.
        EXPECT_GT(point_count(e.strokes(text("O", 10, {Group(7, style)}))), 40u);
    }
    EXPECT_TRUE(e.warnings().empty()); // arial.ttf found as Liberation Sans
}

TEST(TextStrokes, WidthFactorStretchesAlongTheBaseline) {
    drawing::Drawing d;
    add_style(d, "Sans", "DejaVuSans.ttf");
    TextEngine e(d);
    for (const char* style : {"Standard", "Sans"}) {
        SCOPED_TRACE(style);
        // The right edge is measured from the insertion point at x = 0, so the space before the
        // first letter and the gaps between letters have to stretch along with the glyphs.
        Box b1 = box_of(e.strokes(text("Width", 2, {Group(7, style)})));
        Box b2 = box_of(e.strokes(text("Width", 2, {Group(7, style), Group(41, 2.0)})));
        Box b5 = box_of(e.strokes(text("Width", 2, {Group(7, style), Group(41, 0.5)})));
        EXPECT_NEAR(b2.x1 - 0, 2 * (b1.x1 - 0), 1e-9);
        EXPECT_NEAR(b5.x1, b1.x1 / 2, 1e-9);
        EXPECT_NEAR(b2.height(), b1.height(), 1e-9);
    }
}

TEST(TextStrokes, RotationTurnsTheTextAboutItsInsertionPoint) {
    drawing::Drawing d;
    TextEngine e(d);
    GroupList flat = text("HH", kH, {Group(10, Vec3{5, 7, 0})});
    GroupList up = text("HH", kH, {Group(10, Vec3{5, 7, 0}), Group(50, 90.0)});
    // A quarter turn takes (x, y) to (-y, x) about the insertion point. The flat box, 13 wide and
    // 9 high, becomes x from 5 - 9 = -4 to 5 and y from 7 to 20.
    Box b = box_of(e.strokes(up));
    EXPECT_NEAR(b.x0, 5 - kH, 1e-9);
    EXPECT_NEAR(b.x1, 5, 1e-9);
    EXPECT_NEAR(b.y0, 7, 1e-9);
    EXPECT_NEAR(b.y1, 7 + 13, 1e-9);
    // 30 degrees: every point is the flat text's point turned about (5, 7).
    GroupList turned = text("HH", kH, {Group(10, Vec3{5, 7, 0}), Group(50, 30.0)});
    auto a = e.strokes(flat), c = e.strokes(turned);
    // The loop below pairs points by index, which needs both texts to have the same strokes in the
    // same order.
    ASSERT_EQ(point_count(a), point_count(c));
    double r = 30 * geometry::kPi / 180;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < a[i].points.size(); ++k) {
            Vec3 p = a[i].points[k] - Vec3{5, 7, 0};
            Vec3 q = c[i].points[k];
            EXPECT_NEAR(q.x, 5 + p.x * std::cos(r) - p.y * std::sin(r), 1e-9);
            EXPECT_NEAR(q.y, 7 + p.x * std::sin(r) + p.y * std::cos(r), 1e-9);
        }
}

TEST(TextStrokes, ObliqueAndMirrorFlags) {
    drawing::Drawing d;
    TextEngine e(d);
    // At 45 degrees a point moves right by its own height. The top right corner of the H goes from
    // x = 5 to 5 + 9 = 14, and the baseline stays put.
    Box slanted = box_of(e.strokes(text("H", kH, {Group(51, 45.0)})));
    EXPECT_NEAR(slanted.x1, 5 + kH, 1e-9); // the top leans one height right
    // Group 71 mirrors about the insertion point: 2 turns x from 0..13 into -13..0, and 4 turns y
    // from 0..9 into -9..0.
    Box backward = box_of(e.strokes(text("HH", kH, {Group(71, 2)})));
    EXPECT_NEAR(backward.x0, -13, 1e-9);
    EXPECT_NEAR(backward.x1, 0, 1e-9);
    Box upside = box_of(e.strokes(text("HH", kH, {Group(71, 4)})));
    EXPECT_NEAR(upside.y0, -kH, 1e-9);
    EXPECT_NEAR(upside.y1, 0, 1e-9);
}

// Every justification puts the text's box in its place around point 11.
TEST(TextStrokes, JustificationPlacesTheBoxAtTheAlignmentPoint) {
    drawing::Drawing d;
    TextEngine e(d);
    const Vec3 p11{100, 50, 0};
    for (int h : {0, 1, 2})
        for (int v : {0, 1, 2, 3}) {
            // With both values 0 the text is placed by point 10 and not by point 11, so this pair
            // has no place in the test.
            if (h == 0 && v == 0) continue;
            SCOPED_TRACE("72=" + std::to_string(h) + " 73=" + std::to_string(v));
            Box b = box_of(e.strokes(
                text("HH", kH,
                     {Group(10, Vec3{-7, -7, 0}), Group(11, p11), Group(72, h), Group(73, v)})));
            double x = h == 0 ? b.x0 : h == 1 ? b.cx() : b.x1;
            EXPECT_NEAR(x, p11.x, 1e-9);
            // "HH" stands on the baseline and reaches the cap height.
            double baseline = b.y0;
            // The bottom is the descender line, a third of the height below the baseline, even
            // though HH has no descender. Around y = 50 the baselines are therefore 50 for
            // baseline, 53 for bottom, 45.5 for middle and 41 for top.
            double expect = v == 0   ? p11.y
                            : v == 1 ? p11.y + kH / 3
                            : v == 2 ? p11.y - kH / 2
                                     : p11.y - kH;
            EXPECT_NEAR(baseline, expect, 1e-9);
        }
    // Middle (72 = 4): the centre of the drawn text.
    Box m = box_of(e.strokes(text("HH", kH, {Group(11, p11), Group(72, 4)})));
    EXPECT_NEAR(m.cx(), p11.x, 1e-9);
    EXPECT_NEAR(m.cy(), p11.y, 1e-9);
    // Attributes take their vertical justification from 74.
    GroupList att{Group(0, "ATTRIB"), Group(10, Vec3{}), Group(40, kH),
                  Group(1, "HH"),     Group(2, "TAG"),   Group(11, p11),
                  Group(72, 2),       Group(73, 0),      Group(74, 3)};
    // Group 73 is set to 0 against 74's 3 on purpose. Were 73 used, the text would stand on the
    // baseline and its top would be at 59 instead of 50.
    Box a = box_of(e.strokes(att));
    EXPECT_NEAR(a.x1, p11.x, 1e-9);
    EXPECT_NEAR(a.y1, p11.y, 1e-9);
    // An attribute definition shows its tag.
    GroupList def{Group(0, "ATTDEF"), Group(10, Vec3{}),  Group(40, kH),
                  Group(1, ""),       Group(3, "Prompt"), Group(2, "HH")};
    // A right edge at 13 is that of the tag HH in group 2; the longer prompt in group 3 would
    // reach further.
    EXPECT_NEAR(box_of(e.strokes(def)).x1, 13, 1e-9);
}

TEST(TextStrokes, AlignedAndFitSpanTheTwoPoints) {
    drawing::Drawing d;
    TextEngine e(d);
    // The points are 26 apart, twice the natural width of 13, so both ways of spanning them need a
    // factor of exactly 2. Their direction, straight up, sets the rotation.
    GroupList base = text("HH", kH, {Group(10, Vec3{0, 0, 0}), Group(11, Vec3{0, 26, 0})});
    GroupList fit = base, aligned = base;
    fit.emplace_back(72, 5);
    aligned.emplace_back(72, 3);
    // As the text runs upwards, its length is the height of the box and its letter height is the
    // box's width.
    Box f = box_of(e.strokes(fit)); // vertical: the text runs up the y axis
    EXPECT_NEAR(f.y0, 0, 1e-9);
    EXPECT_NEAR(f.y1, 26, 1e-9);
    EXPECT_NEAR(f.width(), kH, 1e-9); // height kept
    Box a = box_of(e.strokes(aligned));
    EXPECT_NEAR(a.y1, 26, 1e-9);
    EXPECT_NEAR(a.width(), 2 * kH, 1e-9); // height grows with the length

    // update_alignment writes the derived values back into the entity: aligned text gets a new
    // height, 9 * 2 = 18, and the angle between the points, while fitted text gets a width factor
    // of 2. It returns whether anything changed, so a second call on the same text gives false.
    EXPECT_TRUE(e.update_alignment(aligned));
    EXPECT_NEAR(drawing::real_or(aligned, 40, 0), 2 * kH, 1e-9);
    EXPECT_NEAR(drawing::real_or(aligned, 50, 0), 90, 1e-9);
    EXPECT_TRUE(e.update_alignment(fit));
    EXPECT_NEAR(drawing::real_or(fit, 41, 0), 2, 1e-9);
    EXPECT_FALSE(e.update_alignment(fit)); // already placed
}

TEST(TextStrokes, PercentCodes) {
    drawing::Drawing d;
    TextEngine e(d);
    auto s = [&](const char* t) { return e.strokes(text(t, kH)); };
    // Three digits after %% are a decimal character code, and 65 is A.
    EXPECT_TRUE(same_strokes(s("%%065"), s("A")));
    EXPECT_TRUE(same_strokes(s("%%%"), s("%")));
    EXPECT_TRUE(same_strokes(s("%%d"), s("\xC2\xB0")));     // degree sign
    EXPECT_TRUE(same_strokes(s("%%p"), s("\xC2\xB1")));     // plus/minus
    EXPECT_TRUE(same_strokes(s("%%c"), s("\xE2\x8C\x80"))); // diameter
    EXPECT_TRUE(same_strokes(s("%%D"), s("%%d")));
    for (const char* code : {"%%d", "%%p", "%%c"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(s(code).empty());
        // code + 2 skips the two percent signs and leaves the bare letter, which is what a code
        // that was not understood might draw.
        EXPECT_FALSE(same_strokes(s(code), s(code + 2))); // not the letter
    }
    // %%u and %%o add a line under or over the text between the toggles.
    auto plain = s("HH"), under = s("%%uHH"), over = s("%%oH%%oH");
    ASSERT_EQ(under.size(), plain.size() + 1);
    // The underline comes after the strokes of the glyphs, so it is the last one.
    const Stroke& u = under.back();
    EXPECT_NEAR(u.points[0].y, u.points[1].y, 1e-12);
    EXPECT_LT(u.points[0].y, 0);
    EXPECT_NEAR(u.points[0].x, 0, 1e-12);
    EXPECT_GE(u.points[1].x, 13);
    ASSERT_EQ(over.size(), plain.size() + 1);
    // Over the first H and the space after it only.
    const Stroke& o = *std::find_if(over.begin(), over.end(), [](const Stroke& st) {
        // The strokes of an H end at the cap height, so a two-point stroke above it can only be
        // the overline.
        return st.points.size() == 2 && st.points[0].y > kH;
    });
    EXPECT_GT(o.points[0].y, kH);
    EXPECT_NEAR(o.points[0].x, 0, 1e-12);
    // The second toggle comes where the next letter would start, 5 + 3 = 8.
    EXPECT_NEAR(o.points[1].x, 8, 1e-12);
}

// TJUST sets 72/73, lets the host place the text, then moves 11 by the
// change of 10 and lets the host place it again: the strokes must not move.
TEST(TextAlignment, JustificationChangeKeepsStrokesInPlace) {
    drawing::Drawing d;
    add_style(d, "Sans", "DejaVuSans.ttf");
    TextEngine e(d);
    // Values of groups 72 and 73. Every pair is tried as the start and as the target, itself
    // included, so 13 * 13 changes are made in each of the two styles.
    const int pairs[][2] = {{0, 0}, {1, 0}, {4, 0}, {2, 0}, {0, 3}, {1, 3}, {2, 3},
                            {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
    for (const char* style : {"Standard", "Sans"})
        for (auto [from_h, from_v] : pairs)
            for (auto [h, v] : pairs) {
                SCOPED_TRACE(std::string(style) + " from " + std::to_string(from_h) + "/" +
                             std::to_string(from_v) + " to " + std::to_string(h) + "/" +
                             std::to_string(v));
                GroupList g = text("Jig 42", 2.5,
                                   {Group(7, style), Group(10, Vec3{5, 5, 0}), Group(50, 30.0),
                                    Group(41, 0.8), Group(72, from_h), Group(73, from_v),
                                    Group(11, Vec3{5, 5, 0})});
                // Points 10 and 11 start out equal, which suits only left-aligned text on the
                // baseline. This call moves 10 to where the starting justification wants it,
                // before the strokes are recorded.
                e.update_alignment(g);
                auto before = e.strokes(g);
                Vec3 old10 = drawing::point_or(g, 10, {});
                // Groups 72, 73 and 11 were all put into the text above, so find has something to
                // return for each and its result is used directly.
                drawing::find(g, 72)->value = int64_t(h);
                drawing::find(g, 73)->value = int64_t(v);
                // Point 11 is still the old one, so this placement shifts the text, and the shift
                // of point 10 is what has to be made good.
                e.update_alignment(g);
                Vec3 new10 = drawing::point_or(g, 10, {});
                Group* p11 = drawing::find(g, 11);
                Vec3 q = p11->point();
                // For a text 13 wide going from left to centred at (5, 5), point 10 moves to x =
                // -1.5. Point 11 then moves by 5 - (-1.5) = 6.5 to 11.5, and the next placement
                // brings 10 back to 5. When the target is 0/0, point 10 does not move and the
                // correction is zero.
                p11->value = Vec3{q.x + old10.x - new10.x, q.y + old10.y - new10.y, q.z};
                e.update_alignment(g);
                EXPECT_NEAR(drawing::point_or(g, 10, {}).x, old10.x, 1e-9);
                EXPECT_NEAR(drawing::point_or(g, 10, {}).y, old10.y, 1e-9);
                EXPECT_TRUE(same_strokes(e.strokes(g), before));
            }
}

TEST(TextAlignment, LeftOnBaselineNeedsNothing) {
    drawing::Drawing d;
    TextEngine e(d);
    // Without groups 72 and 73 the text is left-aligned on its baseline. Point 11 is then ignored,
    // and the entity must come back unchanged, not merely draw the same.
    GroupList g = text("abc", 1, {Group(11, Vec3{9, 9, 0})});
    GroupList copy = g;
    EXPECT_FALSE(e.update_alignment(g));
    EXPECT_EQ(g, copy);
    GroupList line{Group(0, "LINE"), Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})};
    EXPECT_FALSE(e.update_alignment(line));
}

TEST(TextAlignment, CentredTextGetsItsInsertionPointFromPoint11) {
    drawing::Drawing d;
    TextEngine e(d);
    GroupList g = text("HH", kH, {Group(11, Vec3{100, 0, 0}), Group(72, 1)});
    EXPECT_TRUE(e.update_alignment(g));
    // HH is 13 wide, so it starts half of that, 6.5, before the centre.
    EXPECT_NEAR(drawing::point_or(g, 10, {}).x, 100 - 6.5, 1e-9);
    EXPECT_FALSE(e.update_alignment(g));
}

TEST(TextStrokes, ExtrusionPutsTheTextInItsPlane) {
    drawing::Drawing d;
    TextEngine e(d);
    const Vec3 n{1, 0, 0}; // OCS x = world y, OCS y = world z
    GroupList g = text("HH", kH, {Group(10, Vec3{2, 3, 4}), Group(210, n)});
    auto s = e.strokes(g);
    ASSERT_FALSE(s.empty());
    geometry::Axes ax = geometry::arbitrary_axis(n);
    // Point 10 is given in the text's own axes: 2 along world y, 3 along world z and 4 along the
    // normal, which makes (4, 2, 3) in the world.
    Vec3 origin = geometry::ocs_to_world(n, {2, 3, 4});
    for (const Stroke& st : s)
        for (const Vec3& p : st.points) {
            EXPECT_NEAR(geometry::dot(p, n), 4, 1e-9); // elevation along the normal
            // Projecting onto the plane's axes gives back the flat text's coordinates, so the
            // strokes must lie in the usual box of 13 by 9.
            double u = geometry::dot(p - origin, ax.x), v = geometry::dot(p - origin, ax.y);
            EXPECT_GE(u, -1e-9);
            EXPECT_LE(u, 13 + 1e-9);
            EXPECT_GE(v, -1e-9);
            EXPECT_LE(v, kH + 1e-9);
        }
}

// A font file is read once for every engine that opens it, but read
// again once it changes on disk.
TEST(TextFonts, AChangedFontFileIsReadAgain) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("brisk-font-" + std::to_string(::getpid()) + ".lff");
    // The stream is local, so the file is flushed and closed by the time write returns and the
    // next load sees all of it. In the glyph, points are separated by semicolons and each line is
    // a polyline of its own.
    auto write = [&](const char* glyph) {
        std::ofstream f(path);
        f << "# LetterSpacing: 3\n\n[0041] A\n" << glyph << "\n";
    };
    // Each call opens the font anew by its path. The lines are returned as a copy, because the
    // glyph belongs to the font, which is gone when the lambda returns.
    auto strokes_of_a = [&] {
        std::string error;
        std::unique_ptr<Font> f = load_stroke_font(path.string(), error);
        EXPECT_TRUE(f) << error;
        const Glyph* g = f ? f->glyph(U'A') : nullptr;
        return g ? g->lines : std::vector<std::vector<P2>>{};
    };
    write("0,0;0,9");
    auto first = strokes_of_a();
    ASSERT_EQ(first.size(), 1u);
    // Glyph coordinates are stored in cap heights, so 9 font units read back as 1, and 4.5 units
    // as 0.5 further down.
    EXPECT_DOUBLE_EQ(first[0][1].y, 1);
    EXPECT_EQ(strokes_of_a().size(), 1u);
    // The new glyph has two polylines instead of one, so the stroke count alone tells whether the
    // old contents were served again.
    write("0,0;4.5,9;9,0\n0,4.5;9,4.5");
    auto second = strokes_of_a();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_DOUBLE_EQ(second[0][1].x, 0.5);
    std::filesystem::remove(path);
}

TEST(TextFonts, MissingFontFallsBackWithOneWarning) {
    drawing::Drawing d;
    add_style(d, "Lost", "nosuchfont.shx");
    add_style(d, "LostTT", "nosuchface.ttf");
    TextEngine e(d);
    auto expected = e.strokes(text("Fallback", 2));
    // Several rounds make sure that a font that stays missing is reported on its first use and not
    // on each text.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(same_strokes(e.strokes(text("Fallback", 2, {Group(7, "Lost")})), expected));
        EXPECT_TRUE(same_strokes(e.strokes(text("Fallback", 2, {Group(7, "LostTT")})), expected));
    }
    // Calling warnings() also empties the list, in which the messages stand in order of first use.
    // A font already reported is not reported again after that, as the last check shows.
    auto w = e.warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NE(w[0].find("nosuchfont.shx"), std::string::npos) << w[0];
    EXPECT_NE(w[1].find("nosuchface.ttf"), std::string::npos) << w[1];
    e.strokes(text("again", 2, {Group(7, "Lost")}));
    EXPECT_TRUE(e.warnings().empty());
}

TEST(TextFonts, ShxNamesPickMatchingStrokeFonts) {
    drawing::Drawing d;
    // The names vary in case, in having an extension and in carrying a Windows folder; each must
    // still lead to a stroke font.
    const char* names[] = {"txt",        "txt.shx",     "simplex.shx",
                           "ROMANS.SHX", "romand",      "isocp.shx",
                           "italic.shx", "gothice.shx", "C:\\Fonts\\romant.shx"};
    // The font name doubles as the style name, so group 7 can pick a font directly.
    for (const char* n : names)
        add_style(d, n, n);
    TextEngine e(d);
    auto standard = e.strokes(text("Ag", 2));
    auto simplex = e.strokes(text("Ag", 2, {Group(7, "simplex.shx")}));
    EXPECT_FALSE(same_strokes(standard, simplex));
    EXPECT_TRUE(same_strokes(e.strokes(text("Ag", 2, {Group(7, "txt.shx")})), standard));
    for (const char* n : names) {
        SCOPED_TRACE(n);
        auto s = e.strokes(text("Ag", 2, {Group(7, n)}));
        EXPECT_FALSE(s.empty());
        // Fonts are scaled by their own cap height, so an H is as high as the text in each of
        // them.
        EXPECT_NEAR(box_of(e.strokes(text("H", 2, {Group(7, n)}))).height(), 2, 0.05);
    }
    EXPECT_TRUE(e.warnings().empty());
    // A missing style draws with Standard, said once.
    e.strokes(text("x", 1, {Group(7, "NoStyle")}));
    e.strokes(text("x", 1, {Group(7, "NoStyle")}));
    EXPECT_EQ(e.warnings().size(), 1u);
}

TEST(TextFonts, TrueTypeFamilyFromStyleExtendedData) {
    drawing::Drawing d;
    // This style gives its typeface as a family name in extended data, the 1000 string after the
    // ACAD application name, where the style added below gives a file. Both must lead to the same
    // font.
    d.append(d.table("STYLE")->container,
             {Group(0, "STYLE"), Group(2, "Modern"), Group(70, 0), Group(40, 0.0), Group(41, 1.0),
              Group(3, ""), Group(1001, "ACAD"), Group(1000, "DejaVu Sans"),
              Group(1071, int64_t(34))});
    add_style(d, "File", "DejaVuSans.ttf");
    TextEngine e(d);
    auto by_family = e.strokes(text("Hi", 3, {Group(7, "Modern")}));
    ASSERT_FALSE(by_family.empty());
    EXPECT_TRUE(by_family[0].filled);
    EXPECT_TRUE(same_strokes(by_family, e.strokes(text("Hi", 3, {Group(7, "File")}))));
}

TEST(TextFrame, FrameSpansBaselineToCapsFromDescender) {
    drawing::Drawing d;
    TextEngine e(d);
    auto f = e.frame(text("HH", kH, {Group(10, Vec3{1, 2, 0})}));
    ASSERT_TRUE(f);
    // Corner 0 is the lower left and corner 2 the upper right. The frame reaches down to the
    // descender line, 9 / 3 = 3 below the baseline, though HH has no descender, so it spans y from
    // -1 to 11 and x from 1 to 1 + 13 = 14.
    EXPECT_NEAR((*f)[0].x, 1, 1e-9);
    EXPECT_NEAR((*f)[0].y, 2 - 3, 1e-9);
    EXPECT_NEAR((*f)[2].x, 14, 1e-9);
    EXPECT_NEAR((*f)[2].y, 2 + kH, 1e-9);
}

} // namespace
} // namespace brisk::text::testing
