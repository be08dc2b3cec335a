// Characters a text's font lacks: lent by the next font that has them, the
// stroke fonts before TrueType, and '?' with one warning when none has them.
#include "text_test_util.h"

namespace brisk::text::testing {
namespace {

TEST(TextFallback, MissingGlyphsComeFromTheNextFontThatHasThem) {
    drawing::Drawing d;
    add_style(d, "Unicode", "unicode.lff");
    TextEngine e(d);
    auto question = e.strokes(text("?", 2));
    struct Case {
        const char* what;
        GroupList entity;
        bool outline;       // from TrueType
        const char* lender; // the style whose font draws the same, if known
    } cases[] = {
        {"Cyrillic as \\U+ in a TEXT", text("\\U+0416", 2), false, "Unicode"},
        {"Cyrillic as UTF-8", text("\xD0\x96", 2), false, "Unicode"},
        {"Cyrillic as \\U+ in an MTEXT", mtext("\\U+0416", 2), false, "Unicode"},
        {"a letter unicode.lff lacks, from the other stroke fonts", text("\\U+03A9", 2), false,
         nullptr},
        {"Hebrew, which no stroke font has, from TrueType", text("\\U+05D0", 2), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = e.strokes(c.entity);
        ASSERT_FALSE(s.empty());
        EXPECT_FALSE(same_strokes(s, question));
        EXPECT_EQ(s[0].filled, c.outline);
        EXPECT_GT(box_of(s).height(), 1); // about the size of the text
        EXPECT_LT(box_of(s).height(), 3);
        if (c.lender) {
            GroupList by_lender = c.entity;
            by_lender.push_back(Group(7, c.lender));
            EXPECT_TRUE(same_strokes(s, e.strokes(by_lender)));
        }
    }
    EXPECT_TRUE(e.warnings().empty());
}

TEST(TextFallback, CharactersNoFontHasAreQuestionMarksNamedInOneWarning) {
    drawing::Drawing d;
    TextEngine e(d);
    // U+0378 and U+0379 are unassigned: no font has them.
    auto question = e.strokes(text("?", 2));
    EXPECT_TRUE(same_strokes(e.strokes(text("\\U+0378", 2)), question));
    EXPECT_TRUE(same_strokes(e.strokes(mtext("\\U+0379\\U+0378", 2)), e.strokes(mtext("??", 2))));
    e.strokes(text("\\U+0378", 2));
    auto w = e.warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("U+0378, U+0379"), std::string::npos) << w[0];
    e.strokes(text("\\U+0379", 2));
    EXPECT_TRUE(e.warnings().empty()); // said already
}

} // namespace
} // namespace brisk::text::testing
