// TXT2MTXT through the host: texts joined into one paragraph text from the
// highest one down, with inline codes where height, colour or font change.
#include "mtext_pieces.h"
#include "text_fixture.h"

#include "text/text_engine.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace brisk::testing {
namespace {

// Feeds TXT2MTXT scripted input lines and inspects the MTEXT record it leaves in the drawing. A
// test places TEXT entities, alters a few of their groups, runs the command over their handles and
// then reads the one new paragraph back. Contents are compared as stored, inline codes included,
// and in one test also as the characters shown. Sizes that depend on the source texts have to be
// measured before the run, because the command deletes the texts it joins.
constexpr double kPi = std::numbers::pi;

class Txt2mtxtTest : public TextCommandTest {
  protected:
    // Selects `ids` in this order and ends the selection.
    void txt2mtxt(const std::vector<drawing::ObjectId>& ids) {
        // One handle per line follows the command name, and the empty line ends the selection: two
        // ids give four lines. Without the empty line the script would stop inside the selection
        // prompt.
        std::vector<std::string> lines = {"txt2mtxt"};
        for (drawing::ObjectId id : ids)
            lines.push_back(handle(id));
        lines.push_back("");
        run(lines);
    }
    // Texts sit at x = 0, so only y tells them apart. With the default height and colour two
    // neighbours need no inline code between them; a negative colour leaves group 62 out, which
    // means by layer.
    drawing::ObjectId text_at(const std::string& contents, double y, double height = 2.5,
                              int colour = 1) {
        drawing::ObjectId id = add_text("TEXT", contents, 0, y);
        set_group(id, {40, height});
        if (colour >= 0) set_group(id, {62, int64_t(colour)});
        return id;
    }
    // The live paragraph texts, in drawing order.
    std::vector<drawing::ObjectId> paragraphs() {
        // Walks live entities only, so a paragraph erased earlier in the same test is not counted.
        std::vector<drawing::ObjectId> found;
        for (drawing::ObjectId e = drawing().first_live(drawing().entities()); e;
             e = drawing().next_live(e))
            if (drawing::type_of(drawing().get(e)->groups) == "MTEXT") found.push_back(e);
        return found;
    }
    // The one paragraph text the command made.
    drawing::ObjectId paragraph() {
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a method that returns a value.
        // On a wrong count the caller still gets the first paragraph, or kNoObject when there is
        // none.
        std::vector<drawing::ObjectId> found = paragraphs();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? drawing::kNoObject : found.front();
    }
    // Long contents are stored in several groups, so they are joined before a test compares them.
    std::string paragraph_contents(drawing::ObjectId id) { return joined_pieces(groups(id)); }
    // A text style record using `font`.
    void add_style(const std::string& name, const std::string& font) {
        drawing::GroupList g;
        g.emplace_back(0, "STYLE");
        g.emplace_back(100, "AcDbSymbolTableRecord");
        g.emplace_back(100, "AcDbTextStyleTableRecord");
        g.emplace_back(2, name);
        g.emplace_back(70, int64_t(0));
        // Height 0 means the style fixes no height, so a text keeps its own group 40.
        g.emplace_back(40, 0.0);
        g.emplace_back(41, 1.0);
        g.emplace_back(50, 0.0);
        g.emplace_back(71, int64_t(0));
        g.emplace_back(42, 2.5);
        g.emplace_back(3, font);
        g.emplace_back(4, "");
        // A failed ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE(drawing().append(drawing().table("STYLE")->container, std::move(g)));
        // The record went straight into the table's container, so the drawing is told afterwards
        // that its names changed.
        drawing().names_changed();
    }
    // The characters the host shows for a paragraph text, line by line.
    std::string shown(drawing::ObjectId id) {
        std::string text;
        // Exploding gives one group list per displayed line. The bar is added only when something
        // precedes it, so an empty first line leaves no mark.
        for (const drawing::GroupList& line : session().text().explode_mtext(groups(id))) {
            if (!text.empty()) text += '|';
            text += drawing::text_or(line, 1, "");
        }
        return text;
    }
    bool live(drawing::ObjectId id) { return drawing().is_live(id); }
};

TEST_F(Txt2mtxtTest, JoinsFromTheHighestTextDown) {
    drawing::ObjectId top = text_at("Ground", 20);
    drawing::ObjectId mid = text_at("floor", 15);
    drawing::ObjectId low = text_at("plan", 10);
    // The paragraph stays on the top text's layer, not the current one.
    set_group(top, {8, "NOTES"});
    set_group(mid, {8, "OTHER"});
    // The union of the three boxes is the width expected below. It is built before the run, as the
    // texts are gone afterwards.
    Box along{};
    for (drawing::ObjectId id : {top, mid, low}) {
        Box b = box(id);
        along = along.empty ? b
                            : Box{false, std::min(along.u0, b.u0), std::max(along.u1, b.u1),
                                  std::min(along.w0, b.w0), std::max(along.w1, b.w1)};
    }
    // Picked lowest first, so the expected order can come only from the heights, not from the
    // picking.
    txt2mtxt({low, mid, top});
    drawing::ObjectId m = paragraph();
    EXPECT_EQ(paragraph_contents(m), "Ground floor plan");
    EXPECT_NEAR(point(m, 10).x, 0, 1e-12);
    // A TEXT is placed by its baseline and this paragraph by its top left corner: baseline 20 plus
    // height 2.5 gives 22.5.
    EXPECT_NEAR(point(m, 10).y, 22.5, 1e-12);
    EXPECT_NEAR(real(m, 50), 0, 1e-12);
    EXPECT_EQ(real(m, 40), 2.5);
    EXPECT_NEAR(real(m, 41), along.width(), 1e-9);
    EXPECT_EQ(text(m, 7), "Standard");
    EXPECT_EQ(integer(m, 62), 1);
    EXPECT_EQ(text(m, 8), "NOTES");
    // Attachment 1 is top left, which is why the insertion point lies one text height above the
    // baseline.
    EXPECT_EQ(integer(m, 71), 1);
    EXPECT_EQ(integer(m, 72), 5);
    for (drawing::ObjectId id : {top, mid, low})
        EXPECT_FALSE(live(id));
}

TEST_F(Txt2mtxtTest, OneTextMakesAParagraphOfItsOwn) {
    drawing::ObjectId t = text_at("Alone", 4);
    txt2mtxt({t});
    EXPECT_EQ(paragraph_contents(paragraph()), "Alone");
    EXPECT_FALSE(live(t));
}

// A code is written only where a text differs from the one before it. In the first row b differs
// from a in both values and gets \H3.5;\C5;, while c equals b and gets nothing. In the second row
// b goes to by layer, \C256;, and c has to return with \C1;.
TEST_F(Txt2mtxtTest, WritesACodeWhereHeightOrColourChanges) {
    struct Next {
        double height;
        int colour; // -1: no group 62, by layer
    };
    struct Row {
        const char* name;
        std::vector<Next> next; // after a top text of 2.5, colour 1
        const char* expected;
    };
    const Row rows[] = {
        {"height and colour once", {{3.5, 5}, {3.5, 5}}, "t a \\H3.5;\\C5;b c"},
        {"by layer", {{2.5, -1}, {2.5, 1}}, "t a \\C256;b \\C1;c"},
        {"height only", {{2.25, 1}, {2.5, 1}}, "t a \\H2.25;b \\H2.5;c"},
    };
    for (const Row& row : rows) {
        std::vector<drawing::ObjectId> ids = {text_at("t", 30)};
        const char* words[] = {"a", "b", "c"};
        ids.push_back(text_at(words[0], 25));
        // The y values fall with the index, 20 for b and 15 for c, so the joined order is the
        // order of the row.
        for (size_t i = 0; i < row.next.size(); ++i)
            ids.push_back(text_at(words[i + 1], 20 - 5.0 * double(i), row.next[i].height,
                                  row.next[i].colour));
        txt2mtxt(ids);
        drawing::ObjectId m = paragraph();
        EXPECT_EQ(paragraph_contents(m), row.expected) << row.name;
        // Removes this row's paragraph, or paragraph() would find two in the next round.
        run({"_erase", handle(m), ""});
    }
}

// In architectural units at this precision 3.0625 would be shown to the nearest quarter inch, as
// 3". The code must hold the plain decimal with all four places.
TEST_F(Txt2mtxtTest, HeightCodesAreDecimalWhateverTheDrawingsUnits) {
    set_short("LUNITS", 4); // architectural
    set_short("LUPREC", 2);
    drawing::ObjectId a = text_at("a", 10);
    drawing::ObjectId b = text_at("b", 5, 3.0625);
    txt2mtxt({a, b});
    EXPECT_EQ(paragraph_contents(paragraph()), "a \\H3.0625;b");
}

// Only b uses the Roman style. The code before b stays in force, so c needs one of its own to get
// back to the font of the first style.
TEST_F(Txt2mtxtTest, WritesAFontCodeWhereTheStylesFontChanges) {
    add_style("Roman", "romans");
    drawing::ObjectId a = text_at("a", 10);
    drawing::ObjectId b = text_at("b", 5);
    set_group(b, {7, "Roman"});
    drawing::ObjectId c = text_at("c", 0);
    txt2mtxt({a, b, c});
    EXPECT_EQ(paragraph_contents(paragraph()), "a \\Fromans|c0;b \\Ftxt|c0;c");
}

TEST_F(Txt2mtxtTest, KeepsEveryCharacterOfLongContents) {
    std::vector<drawing::ObjectId> ids;
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "Line %02d of the long paragraph.", i);
        // Pins the length: 12 lines of 30 characters and 11 spaces make 371, more than the 250
        // characters one MTEXT group holds, so the contents must be split.
        ASSERT_EQ(std::strlen(line), 30u);
        ids.push_back(text_at(line, 100 - 5.0 * i));
        if (i) expected += ' ';
        expected += line;
    }
    txt2mtxt(ids);
    drawing::ObjectId m = paragraph();
    EXPECT_EQ(paragraph_contents(m), expected);
    EXPECT_GT(text_pieces(groups(m)).size(), 1u);
}

// Stored contents need backslashes and braces escaped. Unescaped, the \P in C:\Photos would be
// read as a paragraph break and the braces as a group.
TEST_F(Txt2mtxtTest, ShowsBackslashesAndBracesAsTyped) {
    drawing::ObjectId a = text_at("C:\\temp", 10);
    drawing::ObjectId b = text_at("C:\\Photos {x}", 5);
    txt2mtxt({a, b});
    drawing::ObjectId m = paragraph();
    EXPECT_EQ(paragraph_contents(m), "C:\\\\temp C:\\\\Photos \\{x\\}");
    EXPECT_EQ(shown(m), "C:\\temp|C:\\Photos {x}"); // wrapped as the texts were
}

TEST_F(Txt2mtxtTest, LeavesOutTextsAtAnotherRotation) {
    drawing::ObjectId a = text_at("a", 10);
    drawing::ObjectId b = text_at("b", 5);
    set_group(b, {50, 90.0});
    drawing::ObjectId c = text_at("c", 0);
    drawing::ObjectId d = text_at("d", -5);
    set_group(d, {50, 45.0});
    // Drops what was printed so far, so the search below sees the output of this command alone.
    take_printed();
    txt2mtxt({a, b, c, d});
    EXPECT_EQ(paragraph_contents(paragraph()), "a c");
    EXPECT_TRUE(live(b));
    EXPECT_TRUE(live(d));
    std::string printed = take_printed();
    EXPECT_NE(printed.find("2 texts at another rotation"), std::string::npos) << printed;
}

// The width is taken along the 30 degree baseline, not along the x axis, and the insertion point
// moves up at right angles to that baseline.
TEST_F(Txt2mtxtTest, RotatedTextsAreMeasuredAlongTheTopBaseline) {
    drawing::ObjectId a = add_text("TEXT", "First line", 0, 0);
    drawing::ObjectId b = add_text("TEXT", "and a longer second line", 1, -5);
    for (drawing::ObjectId id : {a, b})
        set_group(id, {50, 30.0});
    double r = 30 * kPi / 180;
    // Both boxes are measured from a's insertion point. Along the baseline b starts at 1·cos 30° -
    // 5·sin 30° = -1.63, left of a, so the width must come from both boxes.
    Box ba = box(a, point(a, 10), r), bb = box(b, point(a, 10), r);
    double width = std::max(ba.u1, bb.u1) - std::min(ba.u0, bb.u0);
    txt2mtxt({b, a});
    drawing::ObjectId m = paragraph();
    EXPECT_EQ(paragraph_contents(m), "First line and a longer second line");
    EXPECT_NEAR(real(m, 41), width, 1e-9);
    EXPECT_NEAR(real(m, 50), 30, 1e-9);
    // One text height of 2.5 along the turned up direction (-sin r, cos r) gives about (-1.25,
    // 2.17).
    EXPECT_NEAR(point(m, 10).x, -2.5 * std::sin(r), 1e-12);
    EXPECT_NEAR(point(m, 10).y, 2.5 * std::cos(r), 1e-12);
}

// Both texts lie at y = 0, so the selection order decides: b was picked first and leads although
// it stands to the right.
TEST_F(Txt2mtxtTest, TheFirstOfEqualHeightsLeads) {
    drawing::ObjectId a = add_text("TEXT", "left", 0, 0);
    drawing::ObjectId b = add_text("TEXT", "right", 20, 0);
    txt2mtxt({b, a});
    drawing::ObjectId m = paragraph();
    EXPECT_EQ(paragraph_contents(m), "right left");
    EXPECT_NEAR(point(m, 10).x, 20, 1e-12);
}

TEST_F(Txt2mtxtTest, JoinsOnlyTheTextsOfAPickFirstSelection) {
    drawing::ObjectId line = add_line({0, 0, 0}, {1, 1, 0});
    drawing::ObjectId note = add_text("MTEXT", "note", 0, 50);
    drawing::ObjectId a = text_at("a", 10);
    drawing::ObjectId b = text_at("b", 5);
    // The set also holds a line and an existing paragraph, which must stay as they are, and it
    // lists b before a, so the heights still have to set the order.
    uint32_t set = session().sets().create();
    for (drawing::ObjectId id : {line, note, b, a})
        session().sets().add(set, id);
    session().pickfirst = set;
    // No handles and no closing empty line: the selection comes from the pick-first set, and no
    // selection prompt may appear.
    run({"txt2mtxt"});
    std::vector<drawing::ObjectId> found = paragraphs();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], note);
    EXPECT_EQ(paragraph_contents(found[1]), "a b");
    EXPECT_TRUE(live(line));
    EXPECT_EQ(out.printed.find("Select objects"), std::string::npos) << out.printed;
}

// A single undo must take back both the new paragraph and the deletion of its sources.
TEST_F(Txt2mtxtTest, OneUndoBringsTheTextsBack) {
    drawing::ObjectId a = text_at("a", 10);
    drawing::ObjectId b = text_at("b", 5);
    txt2mtxt({a, b});
    ASSERT_EQ(paragraphs().size(), 1u);
    run({"u"});
    EXPECT_TRUE(paragraphs().empty());
    EXPECT_TRUE(live(a));
    EXPECT_TRUE(live(b));
}

TEST_F(Txt2mtxtTest, AnEmptySelectionChangesNothing) {
    // Set to a known value first, so the last check shows that the command leaves it at 1 even
    // when it finds no text to join.
    set_short("CMDECHO", 1);
    drawing::ObjectId line = add_line({0, 0, 0}, {10, 0, 0});
    take_printed();
    txt2mtxt({line});
    EXPECT_TRUE(paragraphs().empty());
    EXPECT_TRUE(live(line));
    std::string printed = take_printed();
    EXPECT_NE(printed.find("Select the single-line texts"), std::string::npos) << printed;
    std::optional<commands::VarValue> echo = session().get_var("CMDECHO");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->integer, 1);
}

} // namespace
} // namespace brisk::testing
