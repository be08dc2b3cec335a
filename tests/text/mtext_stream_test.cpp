// A paragraph text is drawn a line at a time, never laid out whole: the
// strokes are exactly those of the whole layout, and of its pieces in order.
#include "text_test_util.h"

#include "text/font_catalog.h"
#include "text/mtext_layout.h"
#include "text/text_layout.h"

namespace brisk::text::testing {
namespace {

// The strokes of the whole layout: its runs in order, then its bars.
std::vector<Stroke> whole_layout_strokes(const GroupList& g, const std::string& style_font) {
    // The reference side finds its fonts and lays the text out without a TextEngine, so the tests
    // compare two separate routes to the same strokes. An empty style_font picks the catalog's
    // default font.
    FontCatalog fonts;
    Font* font = style_font.empty() ? fonts.default_font() : fonts.for_file(style_font, "test");
    MTextFonts mf{font, fonts.fallback(), &fonts, "MTEXT"};
    std::vector<Stroke> out;
    auto layout = layout_mtext(g, mf);
    if (!layout) return out;
    for (const PlacedRun& r : layout->runs)
        emit_run(r.chars, r.run, mf.fallback, layout->frame, r.u, r.v, out);
    const Frame& fr = layout->frame;
    // A bar is kept in the frame's own u and v, so both ends are mapped into the drawing as origin
    // + x * u + y * v. With the origin at (12, -7) and unrotated axes, a bar from u = 0 to 5 at v
    // = -2 runs from (12, -9) to (17, -9).
    for (const PlacedBar& b : layout->bars)
        out.push_back(
            {{fr.origin + fr.x * b.u0 + fr.y * b.v0, fr.origin + fr.x * b.u1 + fr.y * b.v1},
             false});
    return out;
}

// One case for the two tests that walk paragraphs(): the name goes into the failure trace, and
// extra holds the groups added to the MTEXT, such as its width (41) or attachment (71).
struct Paragraph {
    std::string name;
    std::string content;
    GroupList extra;
};

// The long word can be wider than a narrow column, and the taller word mixes heights within a
// line. The cases that share this text differ only in width and placement.
const std::string kWords = "Wrapped words in a column, some of them longer than others: "
                           "antidisestablishment of {\\H1.4x;taller} words and tiny ones";

std::vector<Paragraph> paragraphs() {
    std::vector<Paragraph> p = {
        {"formats",
         "{\\H2x;Big} \\W0.7;narrow \\Q15;slanted \\T1.5;tracked \\Lunder\\l \\Oover\\o "
         "\\Kstruck\\k {\\C1;red} {\\c255;blue} %%d %%p %%c 100%% \\U+00E9\\~x\tend",
         {}},
        {"stacked fractions, wrapped",
         "1\\S1/2; and \\S3#4; and \\Sx^y; then {\\A1;\\S12/25;} {\\A2;\\S+0.1^-0.2;} \\S1\\/2;",
         {Group(41, 40.0)}},
        {"wrapped", kWords, {Group(41, 60.0)}},
        {"a word wider than the column", kWords, {Group(41, 8.0)}},
        {"paragraphs", "one\\Ptwo is longer\\P\\P{\\H3;four}\nfive^Jsix\\Xseven", {Group(44, 1.5)}},
        {"fonts", "{\\Fsimplex.shx;simplex} {\\fDejaVu Sans|b1|i0;sans \\S1/2;} back", {}},
        {"rotated", kWords, {Group(41, 70.0), Group(50, 30.0), Group(71, 5)}},
        {"by direction", kWords, {Group(41, 70.0), Group(11, Vec3{1, 2, 0}), Group(71, 9)}},
        {"tilted plane", kWords, {Group(41, 70.0), Group(210, Vec3{0.3, -0.5, 0.8})}},
        {"format codes only", "{\\H2;}\\L", {}},
    };
    // Each attachment is tried with a column width and without one, where lines of different
    // lengths have to be aligned against each other. With the ten cases above, that makes 28
    // paragraphs.
    for (int a = 1; a <= 9; ++a) {
        std::string n = std::to_string(a);
        p.push_back({"attachment " + n, kWords, {Group(41, 80.0), Group(71, a)}});
        p.push_back({"lines of their own widths, attachment " + n,
                     "short\\Pa longer line\\P{\\H0.5x;small \\S1/2;}",
                     {Group(71, a)}});
    }
    return p;
}

TEST(MTextStream, DrawsTheStrokesOfTheWholeLayout) {
    for (const char* style_font : {"", "DejaVuSans.ttf"}) {
        drawing::Drawing d;
        // The engine reaches the font through a style that group 7 names, the reference through
        // the file name. Both must end at the same font for the strokes to agree.
        if (*style_font) add_style(d, "Standard2", style_font);
        TextEngine e(d);
        for (const Paragraph& p : paragraphs()) {
            SCOPED_TRACE(std::string(style_font) + " " + p.name);
            GroupList extra = p.extra;
            // An insertion point away from the origin in x, y and z shows up any offset that one
            // of the two routes leaves out.
            extra.emplace_back(10, Vec3{12, -7, 0.5});
            if (*style_font) extra.emplace_back(7, "Standard2");
            GroupList g = mtext(p.content, 2.5, extra);
            std::vector<Stroke> whole = whole_layout_strokes(g, style_font);
            // Two empty lists would match and prove nothing, so only the paragraph made of format
            // codes alone may have no strokes.
            ASSERT_FALSE(whole.empty() && p.content != "{\\H2;}\\L");
            EXPECT_TRUE(same_strokes(e.strokes(g), whole, 0));
        }
        EXPECT_TRUE(e.warnings().empty());
    }
}

// The pieces come as the whole layout lists them, and the layout's own
// box, lines and formats are those of its pieces.
TEST(MTextStream, HandsOverTheRunsAndBarsOfTheWholeLayout) {
    FontCatalog fonts;
    MTextFonts mf{fonts.default_font(), fonts.fallback(), &fonts, "MTEXT"};
    for (const Paragraph& p : paragraphs()) {
        SCOPED_TRACE(p.name);
        GroupList g = mtext(p.content, 2.5, p.extra);
        auto layout = layout_mtext(g, mf);
        ASSERT_TRUE(layout);
        std::vector<PlacedRun> runs;
        std::vector<PlacedBar> bars;
        bool bar_before_run = false;
        ASSERT_TRUE(each_mtext_piece(
            g, mf,
            [&](const Frame&, const PlacedRun& r) {
                // The flag stays set once a run arrives after any bar. All runs have to come
                // first, because that is the order in which whole_layout_strokes draws the layout.
                bar_before_run |= !bars.empty();
                runs.push_back(r);
            },
            [&](const Frame& fr, const PlacedBar& b) {
                EXPECT_EQ(fr.origin, layout->frame.origin);
                bars.push_back(b);
            }));
        EXPECT_FALSE(bar_before_run);
        ASSERT_EQ(runs.size(), layout->runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            const PlacedRun &a = runs[i], &b = layout->runs[i];
            // Positions are compared with ==, not within a tolerance: streaming has to reach the
            // very same numbers as the whole layout.
            EXPECT_TRUE(a.chars == b.chars && a.u == b.u && a.v == b.v && a.line == b.line &&
                        a.format == b.format && a.run.height == b.run.height)
                << "run " << i;
        }
        ASSERT_EQ(bars.size(), layout->bars.size());
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_TRUE(bars[i].u0 == layout->bars[i].u0 && bars[i].v1 == layout->bars[i].v1);
        int last_line = runs.empty() ? 0 : runs.back().line;
        EXPECT_GE(layout->lines, last_line + 1);
        EXPECT_FALSE(layout->formats.empty());
    }
}

// Each line draws as a TEXT of its words, aligned as the attachment says
// at its baseline: wrapped where the next word would pass the width,
// blanks at a break dropped, blanks that start a paragraph kept.
TEST(MTextStream, EachLineDrawsAsATextOfItsWords) {
    // standard.lff at height 9: H is 5 wide, letters 3 apart, a blank 6.75;
    // lines 15 apart.
    constexpr double kH = 9, kPitch = 15;
    struct Case {
        const char* content;
        double width;
        std::vector<std::string> lines;
    };
    // At width 40, "HHH H" takes 24 + 6.75 + 5 = 35.75 and fits, while adding " HH" makes 58.5 and
    // wraps. "HHHH H" would take 32 + 6.75 + 5 = 43.75, so its last H gets a line of its own. A
    // width of 0 turns wrapping off.
    const Case cases[] = {
        {"HHH H HH HHHH H", 40, {"HHH H", "HH", "HHHH", "H"}},
        {"H H H H H HHHHH", 30, {"H H", "H H", "H", "HHHHH"}}, // a wider word stands alone
        {"HHH   HHH", 30, {"HHH", "HHH"}},
        {"  HH\\P H\\P\\PHH H", 0, {"  HH", " H", "", "HH H"}},
        {"HHH\\PH\\PHH", 0, {"HHH", "H", "HH"}},
    };
    drawing::Drawing d;
    TextEngine e(d);
    for (const Case& c : cases)
        for (int a = 1; a <= 9; ++a) {
            SCOPED_TRACE(std::string(c.content) + ", attachment " + std::to_string(a));
            // Attachments run row by row from the top left: 6 gives column 2 and row 1, the middle
            // of the right side.
            int col = (a - 1) % 3, row = (a - 1) / 3;
            // Four lines make a block 9 + 3 * 15 = 54 high. Its top is then at 0, 27 or 54 for the
            // top, middle and bottom rows, as the insertion point is at 0.
            double height = kH + kPitch * double(c.lines.size() - 1);
            double top = row * height / 2;
            std::vector<Stroke> expected;
            for (size_t k = 0; k < c.lines.size(); ++k) {
                // Baselines are counted down from the top of the block. For four lines attached at
                // the bottom, the last is at 54 - 9 - 45 = 0.
                Vec3 at{0, top - kH - kPitch * double(k), 0};
                // Columns 0, 1 and 2 are also the values of group 72 for left, centred and right.
                // Points 10 and 11 are both set because left-aligned text is placed by 10 and the
                // others by 11.
                auto line =
                    e.strokes(text(c.lines[k], kH, {Group(10, at), Group(11, at), Group(72, col)}));
                expected.insert(expected.end(), line.begin(), line.end());
            }
            GroupList m = mtext(c.content, kH, {Group(41, c.width), Group(71, a)});
            EXPECT_TRUE(same_strokes(e.strokes(m), expected));
        }
}

TEST(MTextStream, NothingToShowHandsOverNothing) {
    FontCatalog fonts;
    MTextFonts mf{fonts.default_font(), fonts.fallback(), &fonts, "MTEXT"};
    // Besides empty content, an insertion point that is not a number and an entity without any
    // content group must also be turned down.
    const GroupList cases[] = {
        mtext("", 2.5),
        mtext("text", 2.5, {Group(10, Vec3{std::nan(""), 0, 0})}),
        {Group(0, "MTEXT"), Group(10, Vec3{}), Group(40, 2.5)},
    };
    for (const GroupList& g : cases) {
        int pieces = 0;
        // The return value and the count are checked apart: a refused text must not have called
        // either callback on the way.
        EXPECT_FALSE(each_mtext_piece(
            g, mf, [&](const Frame&, const PlacedRun&) { ++pieces; },
            [&](const Frame&, const PlacedBar&) { ++pieces; }));
        EXPECT_EQ(pieces, 0);
        EXPECT_FALSE(layout_mtext(g, mf));
    }
}

} // namespace
} // namespace brisk::text::testing
