/*
 * Checks entity filters, which are group lists matched against the group list of an entity. Four
 * fixed entities are run through a table of well-formed filters, and each row states the expected
 * answer for all four, so a filter that selects too much fails as surely as one that selects too
 * little. A second table holds malformed filters and pins the exact error text for each. The
 * entities are shared by all rows, so adding or changing a group in one of them can alter the
 * answer of rows that seem unrelated.
 */
#include "drawing/filter.h"

#include <gtest/gtest.h>

using namespace brisk::drawing;

namespace {

// The one entity here with a colour of its own and with extended data. The others have no group
// 62, which a filter reads as 256, BYLAYER.
const GroupList kLine{Group(0, "LINE"),         Group(8, "Walls"),        Group(62, 3),
                      Group(10, Vec3{1, 2, 0}), Group(11, Vec3{5, 6, 0}), Group(1001, "BRISK"),
                      Group(1000, "tagged")};
// Has no group 11, yet the "second point" row selects it, because the origin (0, 0, 0) is below
// (6, 7, 1) in each coordinate. The z of 1 matters there, as 0 < 0 would fail.
const GroupList kText{Group(0, "TEXT"), Group(8, "Notes"),    Group(10, Vec3{3, 3, 0}),
                      Group(40, 2.5),   Group(1, "Room 101"), Group(7, "Standard"),
                      Group(70, 0)};
// Its negative x tells the point tests apart: ">,>,*" against (0, 1, 0) takes the LINE, where 1 >
// 0 and 2 > 1, but not this one, where -4 > 0 fails.
const GroupList kCircle{Group(0, "CIRCLE"), Group(8, "0"), Group(10, Vec3{-4, 0, 0}),
                        Group(40, 10.0)};
// Flag 70 is 5, bits 4 and 1. "&" with 4 needs one shared bit and matches; "&=" needs all the bits
// given, so 5 matches and 7 fails for want of bit 2.
const GroupList kInsert{Group(0, "INSERT"),  Group(8, "Doors"),        Group(66, 1),
                        Group(2, "DOOR-90"), Group(10, Vec3{0, 0, 0}), Group(70, 5)};

struct FilterCase {
    const char* name;
    GroupList filter;
    bool line, text, circle, insert; // expected for each entity
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FilterCase.
// Failures then show the row's name instead of the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, Selects) {
    const FilterCase& c = GetParam();
    Filter f(c.filter);
    // Stops the row here if the filter is rejected, so that its false expectations are not met
    // merely because nothing could match.
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f.matches(kLine), c.line) << "LINE";
    EXPECT_EQ(f.matches(kText), c.text) << "TEXT";
    EXPECT_EQ(f.matches(kCircle), c.circle) << "CIRCLE";
    EXPECT_EQ(f.matches(kInsert), c.insert) << "INSERT";
}

// Group -4 carries an operator. The bracketing ones, such as "<OR" and "OR>", enclose the tests
// between them, while a relational one such as ">" applies to the group right after it.
Group op(const char* s) {
    return Group(-4, s);
}

// A plain group tests for equality, or for a wildcard pattern in text: "~*T" means not ending in
// T, so it takes LINE and CIRCLE but neither TEXT nor INSERT. An absent group can still match
// through its default, as thickness 0 does for three of the entities, though not for the INSERT.
// The "*" operator accepts any value, even where the entity has no such group.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTable,
    ::testing::Values(
        FilterCase{"empty", {}, true, true, true, true},
        FilterCase{"type", {Group(0, "LINE")}, true, false, false, false},
        FilterCase{"type ignores case", {Group(0, "line")}, true, false, false, false},
        FilterCase{"type list", {Group(0, "TEXT,MTEXT,ATTDEF")}, false, true, false, false},
        FilterCase{"type pattern", {Group(0, "~*T")}, true, false, true, false},
        FilterCase{"layer ignores case", {Group(8, "WALLS")}, true, false, false, false},
        FilterCase{"layer pattern", {Group(8, "[DN]*")}, false, true, false, true},
        FilterCase{"block name", {Group(2, "DOOR*")}, false, false, false, true},
        FilterCase{"text is case-sensitive", {Group(1, "room*")}, false, false, false, false},
        FilterCase{"text pattern", {Group(1, "Room ###")}, false, true, false, false},
        FilterCase{"colour given", {Group(62, 3)}, true, false, false, false},
        FilterCase{"colour BYLAYER by absence", {Group(62, 256)}, false, true, true, true},
        FilterCase{
            "layer 0 by absence", {Group(0, "CIRCLE"), Group(8, "0")}, false, false, true, false},
        FilterCase{"thickness default", {Group(39, 0.0)}, true, true, true, false},
        FilterCase{"and of two", {Group(0, "LINE"), Group(8, "Walls")}, true, false, false, false},
        FilterCase{"or",
                   {op("<OR"), Group(0, "LINE"), Group(0, "CIRCLE"), op("OR>")},
                   true,
                   false,
                   true,
                   false},
        FilterCase{"not", {op("<NOT"), Group(0, "LINE"), op("NOT>")}, false, true, true, true},
        FilterCase{"xor",
                   {op("<XOR"), Group(8, "Walls"), Group(0, "CIRCLE"), op("XOR>")},
                   true,
                   false,
                   true,
                   false},
        FilterCase{"nested",
                   {op("<OR"), op("<AND"), Group(0, "TEXT"), Group(8, "Notes"), op("AND>"),
                    op("<AND"), Group(0, "INSERT"), op("<NOT"), Group(2, "WINDOW"), op("NOT>"),
                    op("AND>"), op("OR>")},
                   false,
                   true,
                   false,
                   true},
        FilterCase{"radius greater", {op(">"), Group(40, 5.0)}, false, false, true, false},
        FilterCase{"radius at most", {op("<="), Group(40, 2.5)}, false, true, false, false},
        FilterCase{"not equal /=", {op("/="), Group(8, "Walls")}, false, true, true, true},
        FilterCase{"not equal <>", {op("<>"), Group(0, "LINE")}, false, true, true, true},
        FilterCase{"not equal !=", {op("!="), Group(62, 256)}, true, false, false, false},
        FilterCase{"anything", {op("*"), Group(40, 0.0)}, true, true, true, true},
        FilterCase{"point per coordinate",
                   {op(">,>,*"), Group(10, Vec3{0, 1, 0})},
                   true,
                   true,
                   false,
                   false},
        FilterCase{"point equal x only",
                   {op("=,*,*"), Group(10, Vec3{-4, 99, 99})},
                   false,
                   false,
                   true,
                   false},
        FilterCase{"point one operator for all",
                   {op(">="), Group(10, Vec3{1, 2, 0})},
                   true,
                   true,
                   false,
                   false},
        FilterCase{"point plain", {Group(10, Vec3{3, 3, 0})}, false, true, false, false},
        // a TEXT's alignment point reads as the origin when left out
        FilterCase{"second point", {op("<"), Group(11, Vec3{6, 7, 1})}, true, true, false, false},
        FilterCase{"bits any", {op("&"), Group(70, 4)}, false, false, false, true},
        FilterCase{"bits all", {op("&="), Group(70, 5)}, false, false, false, true},
        FilterCase{"bits all missing one", {op("&="), Group(70, 7)}, false, false, false, false},
        FilterCase{
            "xdata application", {Group(-3, ""), Group(1001, "brisk")}, true, false, false, false},
        FilterCase{"operators in lower case",
                   {op("<or"), Group(0, "TEXT"), Group(0, "INSERT"), op("or>")},
                   false,
                   true,
                   false,
                   true}));

struct BadFilter {
    const char* name;
    GroupList filter;
    const char* error;
};

void PrintTo(const BadFilter& c, std::ostream* os) {
    *os << c.name;
}

class BadFilters : public ::testing::TestWithParam<BadFilter> {};

TEST_P(BadFilters, AreReported) {
    std::string error;
    EXPECT_FALSE(check_filter(GetParam().filter, error));
    EXPECT_EQ(error, GetParam().error);
    // Several of these filters hold a plain LINE test that kLine would pass, so the false result
    // shows that a malformed filter selects nothing, rather than being applied as far as it can be
    // read.
    EXPECT_FALSE(matches(kLine, GetParam().filter));
}

// The messages quote the operator as the filter wrote it and, for a wrong number of tests, give
// the count found. Comma-separated parts stand for coordinates, so ">,>" is refused for group 40,
// which is a single number, though the same form is valid on a point.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadFilters,
    ::testing::Values(BadFilter{"unclosed",
                                {op("<OR"), Group(0, "LINE")},
                                "Filter operator \"<OR\" is not closed by \"OR>\""},
                      BadFilter{"closer alone",
                                {Group(0, "LINE"), op("AND>")},
                                "Filter operator \"AND>\" closes nothing"},
                      BadFilter{"wrong closer",
                                {op("<OR"), Group(0, "LINE"), op("AND>")},
                                "Filter operator \"<OR\" is closed by \"AND>\""},
                      BadFilter{"not of two",
                                {op("<NOT"), Group(0, "LINE"), Group(8, "0"), op("NOT>")},
                                "\"<NOT\" takes exactly one test, not 2"},
                      BadFilter{"xor of one",
                                {op("<XOR"), Group(0, "LINE"), op("XOR>")},
                                "\"<XOR\" takes exactly two tests, not 1"},
                      BadFilter{"empty and", {op("<AND"), op("AND>")}, "\"<AND\" holds no test"},
                      BadFilter{"unknown logical",
                                {op("<NAND"), Group(0, "LINE"), op("NAND>")},
                                "Unknown filter operator \"<NAND\""},
                      BadFilter{"unknown relational",
                                {op("=="), Group(40, 1.0)},
                                "Unknown filter operator \"==\""},
                      BadFilter{"test with nothing after",
                                {Group(0, "LINE"), op(">")},
                                "Filter test \">\" has no group to test"},
                      BadFilter{"bits on a real",
                                {op("&"), Group(40, 1.0)},
                                "Filter test \"&\" needs an integer group, not group 40"},
                      BadFilter{"too many parts",
                                {op(">,>"), Group(40, 1.0)},
                                "Filter test \">,>\" has too many parts for group 40"}));

TEST(Filter, OkFilterPassesCheck) {
    // Starts with text in it so that the check below proves a successful call clears the old
    // message.
    std::string error = "stale";
    EXPECT_TRUE(check_filter({op("<OR"), Group(0, "LINE"), Group(0, "ARC"), op("OR>")}, error));
    EXPECT_EQ(error, "");
}

} // namespace
