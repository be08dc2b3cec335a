/*
 * Pins down the wildcard language with a table of text and pattern pairs, each of which runs as a
 * test of its own through one parameterized body. Two plain tests beside it cover what the table
 * does not: whether a parsed pattern is literal, and how broken UTF-8 is counted. The tests share
 * no state, so their order does not matter.
 */
#include "drawing/wildcard.h"

#include <gtest/gtest.h>

using brisk::drawing::wildcard_match;
using brisk::drawing::WildcardPattern;

namespace {

// The rows below fill this by position: text first, then pattern. Swapping the two still compiles,
// since both are C strings.
struct Case {
    const char* text;
    const char* pattern;
    bool ignore_case;
    bool expected;
};

class WildcardCase : public ::testing::TestWithParam<Case> {};

TEST_P(WildcardCase, Matches) {
    const Case& c = GetParam();
    EXPECT_EQ(wildcard_match(c.text, c.pattern, c.ignore_case), c.expected)
        << '"' << c.text << "\" against \"" << c.pattern << '"';
}

// An empty text matches "LINE," through the empty alternative after the comma, and TEXT matches
// "LINE,~ARC" since one matching alternative is enough. Case folding goes character by character,
// so "straße" does not match the longer "STRASSE".
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardCase,
    ::testing::Values(
        // plain text, case
        Case{"LINE", "LINE", false, true}, Case{"line", "LINE", false, false},
        Case{"line", "LINE", true, true}, Case{"LINES", "LINE", true, false},
        Case{"", "", false, true}, Case{"A", "", false, false},
        // * and ?
        Case{"", "*", false, true}, Case{"WALL-01", "WALL*", false, true},
        Case{"XWALL", "WALL*", false, false}, Case{"A1B2", "*B*", false, true},
        Case{"aXbXc", "a*b*c", false, true}, Case{"aXbXd", "a*b*c", false, false},
        Case{"ABC", "A?C", false, true}, Case{"AC", "A?C", false, false},
        Case{"mississippi", "*sip*", false, true}, Case{"abcabd", "*abd", false, true},
        // # @ .
        Case{"L12", "L##", false, true}, Case{"L1A", "L##", false, false},
        Case{"A1", "@#", false, true}, Case{"11", "@#", false, false},
        Case{"A-B", "A.B", false, true}, Case{"AxB", "A.B", false, false},
        Case{"A1B", "A.B", false, false}, Case{"A B", "A.B", false, true},
        // ~ negation, alternatives
        Case{"LINE", "~LINE", false, false}, Case{"ARC", "~LINE", false, true},
        Case{"ARC", "LINE,ARC", false, true}, Case{"CIRCLE", "LINE,ARC", false, false},
        Case{"TEXT", "LINE,~ARC", false, true}, Case{"ARC", "LINE,~ARC", false, false},
        Case{"", "LINE,", false, true}, Case{"~X", "`~X", false, true},
        // classes
        Case{"B", "[ABC]", false, true}, Case{"D", "[ABC]", false, false},
        Case{"D", "[~ABC]", false, true}, Case{"b", "[A-C]", true, true},
        Case{"b", "[A-C]", false, false}, Case{"7", "[0-9]", false, true},
        Case{"-", "[A-]", false, true}, Case{"]", "[]A]", false, true},
        Case{"L5x", "L[0-9]?", false, true}, Case{"[", "[", false, true},
        // backquote escape
        Case{"A*B", "A`*B", false, true}, Case{"AXB", "A`*B", false, false},
        Case{"#", "`#", false, true}, Case{"1", "`#", false, false},
        Case{"a,b", "a`,b", false, true}, Case{"a", "a`,b", false, false},
        Case{"`", "`", false, true},
        // UTF-8: one character each, letters beyond ASCII, case folding
        Case{"Ä", "?", false, true}, Case{"Привет", "??????", false, true},
        Case{"Привет", "?????", false, false}, Case{"ÄÖ", "@@", false, true},
        Case{"straße", "STRASSE", true, false}, Case{"ärger", "ÄRGER", true, true},
        Case{"ärger", "ÄRGER", false, false}, Case{"привет", "ПРИВЕТ", true, true},
        Case{"é", "[à-ë]", false, true}, Case{"°", ".", false, true}));

// An escaped star stands for itself, so "W`*" still counts as literal, while a comma makes
// alternatives and does not.
TEST(WildcardPattern, ReportsWhetherLiteral) {
    EXPECT_TRUE(WildcardPattern("WALLS", true).is_literal());
    EXPECT_TRUE(WildcardPattern("W`*", true).is_literal());
    EXPECT_FALSE(WildcardPattern("W*", true).is_literal());
    EXPECT_FALSE(WildcardPattern("A,B", true).is_literal());
}

TEST(WildcardPattern, MalformedUtf8CountsByteForByte) {
    // A lone continuation byte and a truncated sequence must not crash or swallow text.
    EXPECT_TRUE(wildcard_match("\x80", "?", false));
    // The lead byte has nothing after it, so it fills one ? by itself; the two bytes of a cut
    // three-byte sequence below need two.
    EXPECT_TRUE(wildcard_match("A\xC3", "A?", false));
    EXPECT_TRUE(wildcard_match("\xE2\x82", "??", false));
}

} // namespace
