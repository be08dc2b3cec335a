/*
 * Checks how an entity's group list is filled out, read with defaults and put in order, by calling
 * complete(), default_group() and normalize() on small lists built by hand. The table-driven cases
 * pass each result through layout(), which turns a list into a string of codes and marker names,
 * so they fix order and presence but not values. Separate tests then look at the values: defaults,
 * recounted vertices and knots, and directions that agree with rotations. Others call the
 * functions in sequence, feeding the output of one into the next, to show that a finished list is
 * left alone. The last test does the same with pseudo-random lists.
 */
#include "drawing/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>
#include <tuple>

using namespace brisk::drawing;

namespace {

// Codes of `g` with the subclass markers shown by their names.
std::string layout(const GroupList& g) {
    std::string s;
    // Codes are joined with single spaces and values are left out, so two lists that differ only
    // in a coordinate or a layer name give the same string. A test that cares about a value has to
    // read the group itself.
    for (const Group& x : g) {
        if (!s.empty()) s += ' ';
        // A marker is shown by name only if it holds text. A list with the integer 7 under code
        // 100 prints "100" there, and text() is not called on it.
        s += x.code == 100 && x.is_text() ? x.text() : std::to_string(x.code);
    }
    return s;
}

// One row of the table below. The version is not part of it, since the test passes R2018 for each
// row.
struct CompleteCase {
    GroupList stored;
    std::string expected; // layout() of complete()
};

// The suite prefix goes into the name googletest gives these cases (Types/Complete), which keeps
// them apart from the plain TEST(Complete, ...) cases further down.
class Complete : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(Complete, ShowsEveryGroupOfTheType) {
    // Completing for R2018 does not add subclass markers: the first row goes in without them and
    // is expected back without them. Adding markers is left to normalize().
    EXPECT_EQ(layout(complete(GetParam().stored, DxfVersion::R2018)), GetParam().expected);
}

// Used wherever only the presence of a point matters. As layout() hides values, start, end and
// centre can all share it.
const Vec3 kP{1, 2, 0};

// The place of an added group depends on the type. The first LINE holds 0 8 10 11 and gains 39
// before the start point and 210 after the end point, while a POINT gets 39 after its 10. When a
// row fails, compare the position as well as the presence of the code.
INSTANTIATE_TEST_SUITE_P(
    Types, Complete,
    ::testing::Values(
        // a LINE from an R12 file: no markers, no thickness, no extrusion
        CompleteCase{{Group(0, "LINE"), Group(8, "WALLS"), Group(10, kP), Group(11, kP)},
                     "0 8 39 10 11 210"},
        // from an R2018 file, with handle, owner, reactors and XDATA kept in place
        CompleteCase{{Group(0, "LINE"), Group(5, int64_t(0x2A)), Group(102, "{ACAD_REACTORS"),
                      Group(330, int64_t(0x40)), Group(102, "}"), Group(330, int64_t(0x1F)),
                      Group(100, "AcDbEntity"), Group(8, "0"), Group(62, 1), Group(100, "AcDbLine"),
                      Group(10, kP), Group(11, kP), Group(1001, "APP"), Group(1040, 2.0)},
                     "0 5 102 330 102 330 AcDbEntity 8 62 AcDbLine 39 10 11 210 1001 1040"},
        CompleteCase{{Group(0, "TEXT"), Group(10, kP), Group(40, 2.5), Group(1, "Hi")},
                     "0 8 39 10 40 1 50 41 51 7 71 72 11 210 73"},
        CompleteCase{{Group(0, "TEXT"), Group(100, "AcDbEntity"), Group(8, "0"),
                      Group(100, "AcDbText"), Group(10, kP), Group(40, 2.5), Group(1, "Hi"),
                      Group(72, 1), Group(11, kP), Group(100, "AcDbText"), Group(73, 2)},
                     "0 AcDbEntity 8 AcDbText 39 10 40 1 50 41 51 7 71 72 11 210 AcDbText 73"},
        CompleteCase{{Group(0, "CIRCLE"), Group(10, kP), Group(40, 3.0)}, "0 8 39 10 40 210"},
        CompleteCase{
            {Group(0, "ARC"), Group(10, kP), Group(40, 3.0), Group(50, 0.0), Group(51, 1.0)},
            "0 8 39 10 40 210 50 51"},
        CompleteCase{{Group(0, "INSERT"), Group(2, "DOOR"), Group(10, kP)},
                     "0 8 2 10 41 42 43 50 70 71 44 45 210"},
        CompleteCase{{Group(0, "POINT"), Group(10, kP)}, "0 8 10 39 210 50"},
        CompleteCase{{Group(0, "ELLIPSE"), Group(10, kP), Group(11, kP), Group(40, 0.5)},
                     "0 8 10 11 210 40 41 42"},
        CompleteCase{{Group(0, "SEQEND"), Group(8, "0")}, "0 8"},
        // vertices stay together; every vertex shows widths and bulge
        CompleteCase{
            {Group(0, "LWPOLYLINE"), Group(90, 2), Group(10, kP), Group(42, 0.5), Group(10, kP)},
            "0 8 90 70 38 39 10 40 41 42 10 40 41 42 210"},
        CompleteCase{{Group(0, "SOLID"), Group(10, kP), Group(11, kP), Group(12, kP)},
                     "0 8 10 11 12 13 39 210"},
        CompleteCase{{Group(0, "BLOCK"), Group(8, "0"), Group(2, "B"), Group(70, 0), Group(10, kP)},
                     "0 8 2 70 10 3 1"},
        CompleteCase{{Group(0, "ENDBLK"), Group(8, "0")}, "0 8"},
        CompleteCase{
            {Group(0, "MTEXT"), Group(10, kP), Group(40, 2.0), Group(3, "part "), Group(1, "end")},
            "0 8 10 40 41 71 72 3 1 7 210 11 50 73 44"},
        // a type the table does not know comes back as it was
        CompleteCase{{Group(0, "WIPEOUT"), Group(10, kP)}, "0 10"}));

TEST(Complete, FillsDefaultValues) {
    // The list has neither layer, style nor markers, so what is read below, apart from what is
    // given here, was filled in by complete().
    GroupList text = complete({Group(0, "TEXT"), Group(10, kP), Group(40, 2.5), Group(1, "Hi")},
                              DxfVersion::R2018);
    // The fallback passed to text_or, real_or and point_or differs from the expected value in
    // these checks. A group that was not filled in would return the fallback and fail, instead of
    // passing by chance.
    EXPECT_EQ(text_or(text, 7, ""), "Standard");
    EXPECT_EQ(real_or(text, 41, 0), 1.0);
    EXPECT_EQ(point_or(text, 210, {}), (Vec3{0, 0, 1}));
    EXPECT_EQ(text_or(text, 8, ""), "0");
    EXPECT_EQ(find(text, 62), nullptr); // colour stays BYLAYER by absence
    EXPECT_EQ(find(text, 6), nullptr);

    // Three different corners are used so that the check can tell which one was copied into 13.
    // With kP in all three places, any corner would pass.
    GroupList solid = complete({Group(0, "SOLID"), Group(10, Vec3{0, 0, 0}),
                                Group(11, Vec3{1, 0, 0}), Group(12, Vec3{1, 1, 0})},
                               DxfVersion::R2018);
    EXPECT_EQ(point_or(solid, 13, {}), (Vec3{1, 1, 0})); // a triangle repeats its third corner

    GroupList block = complete({Group(0, "BLOCK"), Group(2, "DOOR")}, DxfVersion::R2018);
    // Group 3 was not given, so it takes its text from the name in group 2 and not from a fixed
    // default.
    EXPECT_EQ(text_or(block, 3, ""), "DOOR");

    GroupList lw = complete({Group(0, "LWPOLYLINE"), Group(10, kP), Group(10, kP), Group(10, kP)},
                            DxfVersion::R2018);
    // No 90 is stored. The count comes from the three 10 groups, so this default is derived from
    // the rest of the list.
    EXPECT_EQ(int_or(lw, 90, 0), 3);
}

// The rotation is stored in degrees, as files hold it.
TEST(Complete, MtextDirectionAndRotationAgree) {
    // Only the rotation is given here, and the direction is worked out from it: 90 degrees gives
    // (cos 90, sin 90) = (0, 1).
    GroupList rotated =
        complete({Group(0, "MTEXT"), Group(10, kP), Group(40, 2.0), Group(1, "x"), Group(50, 90.0)},
                 DxfVersion::R2018);
    Vec3 dir = point_or(rotated, 11, {});
    // A tolerance is needed because the cosine of a right angle computed in floating point need
    // not be exactly zero.
    EXPECT_NEAR(dir.x, 0, 1e-12);
    EXPECT_NEAR(dir.y, 1, 1e-12);
    // The other way round: only the direction is given. (0, -1) points straight down, which must
    // come out as 270 and not as -90, so the derived angle is expected as a positive turn.
    GroupList directed = complete({Group(0, "MTEXT"), Group(10, kP), Group(40, 2.0), Group(1, "x"),
                                   Group(11, Vec3{0, -1, 0})},
                                  DxfVersion::R2018);
    EXPECT_NEAR(real_or(directed, 50, 0), 270, 1e-12);
}

TEST(Complete, IsStableWhenRepeated) {
    // The list carries an application group at its end, so the first pass has to add defaults to a
    // list with XDATA, and the second pass must find them where they were put.
    GroupList once = complete({Group(0, "INSERT"), Group(2, "B"), Group(10, kP), Group(66, 1),
                               Group(1001, "APP"), Group(1070, 3)},
                              DxfVersion::R2018);
    // This compares the lists themselves and not their layouts, so a default whose value changed
    // on the second pass would fail too.
    EXPECT_EQ(complete(once, DxfVersion::R2018), once);
}

// Lists of one type that differ only in what matching looks at (a marker's
// name, a brace, a marker that is not a text) each come out as they do
// alone, whatever list of the type came before.
TEST(Complete, EachShapeOfATypeAsItsOwn) {
    const Vec3 p{1, 2, 0};
    // The first two lists differ only in the name of the second marker, the next two only in the
    // opening brace of group 102. The fifth holds an integer in its first marker, and the last has
    // no markers but carries XDATA.
    const std::vector<GroupList> shapes = {
        {Group(0, "LINE"), Group(100, "AcDbEntity"), Group(8, "A"), Group(100, "AcDbLine"),
         Group(10, p), Group(11, p)},
        {Group(0, "LINE"), Group(100, "AcDbEntity"), Group(8, "A"), Group(100, "AcDbOther"),
         Group(10, p), Group(11, p)},
        {Group(0, "LINE"), Group(102, "{ACAD_REACTORS"), Group(8, "A"), Group(102, "}"),
         Group(10, p), Group(11, p)},
        {Group(0, "LINE"), Group(102, "ACAD_REACTORS"), Group(8, "A"), Group(102, "}"),
         Group(10, p), Group(11, p)},
        {Group(0, "LINE"), Group(100, int64_t(7)), Group(8, "A"), Group(100, "AcDbLine"),
         Group(10, p), Group(11, p)},
        {Group(0, "LINE"), Group(8, "A"), Group(10, p), Group(11, p), Group(1001, "APP"),
         Group(1070, 3)},
    };
    // Each alone, with the lists of another type in between.
    std::vector<GroupList> alone;
    for (const GroupList& g : shapes) {
        // The result is dropped on purpose. The call makes a CIRCLE the list completed just before
        // each LINE, so the reference results are not taken straight after another LINE shape.
        complete({Group(0, "CIRCLE"), Group(10, p), Group(40, 1.0)}, DxfVersion::R2018);
        alone.push_back(complete(g, DxfVersion::R2018));
    }
    // All ordered pairs are tried, including a shape after itself: six shapes give 36 pairs. Order
    // matters, because a result carried over from A to B need not show up from B to A.
    for (size_t i = 0; i < shapes.size(); ++i)
        for (size_t j = 0; j < shapes.size(); ++j) {
            // Only the fact that this call came first matters, so its result is ignored. If
            // complete() kept anything from it that did not fit shapes[i], the next line would
            // differ from the reference.
            complete(shapes[j], DxfVersion::R2018);
            EXPECT_EQ(complete(shapes[i], DxfVersion::R2018), alone[i])
                << layout(shapes[i]) << " after " << layout(shapes[j]);
        }
}

TEST(DefaultGroup, GivesWhatAReaderSees) {
    GroupList line{Group(0, "LINE"), Group(10, kP), Group(11, kP)};
    // Here an absent colour reads as 256, although complete() leaves 62 out of the list. The two
    // functions differ on purpose in the tests: one tells what absence means, the other what is
    // written out. The same goes for the linetype in group 6.
    EXPECT_EQ(default_group(line, 62)->integer(), 256);
    EXPECT_EQ(default_group(line, 8)->text(), "0");
    EXPECT_EQ(default_group(line, 6)->text(), "BYLAYER");
    EXPECT_EQ(default_group(line, 39)->real(), 0.0);
    // A LINE has no text, so there is no default to give and the result is empty, not an empty
    // string.
    EXPECT_FALSE(default_group(line, 1).has_value());
    // The same list needs no insertion point or block name for this: defaults are looked up
    // without the checks for required groups that normalize() makes.
    EXPECT_EQ(default_group({Group(0, "INSERT")}, 41)->real(), 1.0);
}

// ---- normalize ------------------------------------------------------------------

struct NormalizeCase {
    GroupList given;
    // Decides whether subclass markers belong in the result. The first two rows give the same LINE
    // and differ only in this: R2018 gets AcDbEntity and AcDbLine, R12 gets plain codes.
    DxfVersion version;
    std::string expected; // layout() after normalize, or the error text
    // Tells which meaning `expected` has in this row, so the two must be changed together.
    bool ok;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, ChecksAndOrders) {
    // normalize() works on the list in place, and the parameter is const and shared, so the test
    // takes a copy.
    GroupList g = GetParam().given;
    std::string error;
    bool ok = normalize(g, GetParam().version, error);
    // This has to stop the test on a mismatch, because the next line would otherwise compare a
    // layout with an error text, or the reverse.
    ASSERT_EQ(ok, GetParam().ok) << error;
    EXPECT_EQ(ok ? layout(g) : error, GetParam().expected);
}

// Unlike complete(), normalize() adds markers but no defaults: the first LINE comes out without 39
// or 210. Flags in group 70 choose the marker, as with 8 for a 3D polyline and 32 for its vertex.
// In the LWPOLYLINE row, 70 moves ahead of the vertices and 210 behind them, while 42 stays with
// the first vertex it followed. Error rows compare the whole message, so rewording one in the
// schema code means changing it here.
INSTANTIATE_TEST_SUITE_P(
    Lists, Normalize,
    ::testing::Values(
        NormalizeCase{{Group(0, "LINE"), Group(11, kP), Group(8, "A"), Group(10, kP)},
                      DxfVersion::R2018,
                      "0 AcDbEntity 8 AcDbLine 10 11",
                      true},
        NormalizeCase{{Group(0, "LINE"), Group(11, kP), Group(8, "A"), Group(10, kP)},
                      DxfVersion::R12,
                      "0 8 10 11",
                      true},
        // markers a R12 drawing cannot hold are dropped
        NormalizeCase{{Group(0, "LINE"), Group(100, "AcDbEntity"), Group(100, "AcDbLine"),
                       Group(10, kP), Group(11, kP)},
                      DxfVersion::R12,
                      "0 10 11",
                      true},
        // the type group may come anywhere; -1 is dropped
        NormalizeCase{{Group(-1, int64_t(7)), Group(10, kP), Group(0, "circle"), Group(40, 2.0)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDbCircle 10 40",
                      true},
        // unknown groups follow the group they followed; XDATA goes last
        NormalizeCase{{Group(0, "LINE"), Group(1001, "APP"), Group(1000, "x"), Group(10, kP),
                       Group(999, "note"), Group(11, kP)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDbLine 10 999 11 1001 1000",
                      true},
        NormalizeCase{
            {Group(0, "TEXT"), Group(73, 1), Group(1, "A"), Group(10, kP), Group(40, 1.0)},
            DxfVersion::R2018,
            "0 AcDbEntity AcDbText 10 40 1 AcDbText 73",
            true},
        NormalizeCase{{Group(0, "LWPOLYLINE"), Group(90, 7), Group(10, kP), Group(42, 1.0),
                       Group(10, kP), Group(210, Vec3{0, 0, 1}), Group(70, 1)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDbPolyline 90 70 10 42 10 210",
                      true},
        NormalizeCase{{Group(0, "POLYLINE"), Group(70, 8), Group(66, 1)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDb3dPolyline 66 70",
                      true},
        NormalizeCase{{Group(0, "VERTEX"), Group(10, kP), Group(70, 32)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDbVertex AcDb3dPolylineVertex 10 70",
                      true},
        // a 2D polyline turned 3D gets the marker that says so
        NormalizeCase{{Group(0, "POLYLINE"), Group(100, "AcDbEntity"), Group(100, "AcDb2dPolyline"),
                       Group(66, 1), Group(70, 8)},
                      DxfVersion::R2018,
                      "0 AcDbEntity AcDb3dPolyline 66 70",
                      true},
        // errors a user reads
        NormalizeCase{{Group(0, "LINE"), Group(10, kP)},
                      DxfVersion::R2018,
                      "LINE needs an end point (group 11)",
                      false},
        NormalizeCase{{Group(0, "LINE"), Group(11, kP)},
                      DxfVersion::R2018,
                      "LINE needs a start point (group 10)",
                      false},
        NormalizeCase{{Group(0, "CIRCLE"), Group(10, kP)},
                      DxfVersion::R2018,
                      "CIRCLE needs a radius (group 40)",
                      false},
        NormalizeCase{{Group(0, "CIRCLE"), Group(10, kP), Group(40, -1.0)},
                      DxfVersion::R2018,
                      "CIRCLE needs a radius of zero or more (group 40)",
                      false},
        NormalizeCase{{Group(0, "TEXT"), Group(10, kP), Group(40, 1.0)},
                      DxfVersion::R2018,
                      "TEXT needs a text (group 1)",
                      false},
        NormalizeCase{{Group(0, "INSERT"), Group(10, kP)},
                      DxfVersion::R2018,
                      "INSERT needs a block name (group 2)",
                      false},
        NormalizeCase{{Group(0, "LWPOLYLINE"), Group(90, 0)},
                      DxfVersion::R2018,
                      "LWPOLYLINE needs at least one vertex (group 10)",
                      false},
        NormalizeCase{{Group(0, "LINE"), Group(10, "0,0"), Group(11, kP)},
                      DxfVersion::R2018,
                      "Group 10 of LINE should hold a point, not a text",
                      false},
        NormalizeCase{{Group(0, "LINE"), Group(8, 5), Group(10, kP), Group(11, kP)},
                      DxfVersion::R2018,
                      "Group 8 of LINE should hold a text, not an integer",
                      false},
        NormalizeCase{{Group(0, "LINE"), Group(62, 70000), Group(10, kP), Group(11, kP)},
                      DxfVersion::R2018,
                      "Group 62 of LINE is out of range (70000)",
                      false},
        NormalizeCase{{Group(8, "0"), Group(10, kP)},
                      DxfVersion::R2018,
                      "The entity list has no type (group 0)",
                      false},
        // unknown types are only type-checked
        NormalizeCase{{Group(0, "WIPEOUT"), Group(10, kP), Group(8, "0")},
                      DxfVersion::R2018,
                      "0 10 8",
                      true}));

TEST(Normalize, CountsVerticesAndKnots) {
    // The stored count of 9 is wrong on purpose. It is not refused but replaced by the number of
    // 10 groups, which is 2.
    GroupList lw{Group(0, "LWPOLYLINE"), Group(90, 9), Group(10, kP), Group(10, kP)};
    std::string error;
    ASSERT_TRUE(normalize(lw, DxfVersion::R2018, error)) << error;
    EXPECT_EQ(int_or(lw, 90, 0), 2);

    // All three counts start at zero, so the values checked below can only come from counting the
    // groups added next.
    GroupList sp{Group(0, "SPLINE"), Group(70, 8), Group(71, 3),
                 Group(72, 0),       Group(73, 0), Group(74, 0)};
    // A curve of degree 3 with 4 control points needs 4 + 3 + 1 = 8 knots, so the list is
    // consistent as well as countable.
    for (double k : {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0})
        sp.push_back(Group(40, k));
    for (int i = 0; i < 4; ++i)
        sp.push_back(Group(10, Vec3{double(i), 0, 0}));
    ASSERT_TRUE(normalize(sp, DxfVersion::R2018, error)) << error;
    EXPECT_EQ(int_or(sp, 72, 0), 8);
    EXPECT_EQ(int_or(sp, 73, 0), 4);
    // There are no fit points in the list, so this count stays at zero and must not pick up the
    // control points.
    EXPECT_EQ(int_or(sp, 74, 0), 0);
}

// A hatch's boundary repeats codes of the fixed part (10, 92, 330); they stay
// in the boundary, while a colour added at the end joins the common part.
TEST(Normalize, KeepsRepeatedStructuresInPlace) {
    GroupList g{Group(0, "HATCH"),
                Group(5, int64_t(0x50)),
                Group(330, int64_t(0x1F)),
                Group(100, "AcDbEntity"),
                Group(8, "0"),
                Group(100, "AcDbHatch"),
                Group(10, Vec3{}),
                Group(210, Vec3{0, 0, 1}),
                Group(2, "SOLID"),
                Group(70, 1),
                Group(71, 1),
                Group(91, 1),
                Group(92, 7),
                Group(72, 0),
                Group(73, 1),
                Group(93, 3),
                Group(10, Vec3{0, 0, 0}),
                Group(10, Vec3{1, 0, 0}),
                Group(10, Vec3{1, 1, 0}),
                Group(97, 1),
                Group(330, int64_t(0x60)),
                Group(75, 0),
                Group(76, 1),
                Group(98, 0),
                Group(62, 1)};
    std::string error;
    ASSERT_TRUE(normalize(g, DxfVersion::R2018, error)) << error;
    // 62 moves from the very end to just behind the layer, ahead of AcDbHatch. The three boundary
    // points stay behind 93 and the second 330 stays behind 97, although both codes also occur
    // earlier in the list.
    EXPECT_EQ(layout(g), "0 5 330 AcDbEntity 8 62 AcDbHatch 10 210 2 70 71 91 92 72 73 93 10 10 10 "
                         "97 330 75 76 98");
    // Completing must not slip defaults into the boundary either: for this hatch the layout stays
    // exactly the same.
    EXPECT_EQ(layout(complete(g, DxfVersion::R2018)), layout(g));
}

TEST(Normalize, KeepsReactorBlocksWhole) {
    GroupList g{Group(0, "LINE"),
                Group(5, int64_t(0x30)),
                Group(102, "{ACAD_REACTORS"),
                Group(330, int64_t(0x99)),
                Group(102, "}"),
                Group(330, int64_t(0x1F)),
                Group(8, "0"),
                Group(10, kP),
                Group(11, kP)};
    std::string error;
    ASSERT_TRUE(normalize(g, DxfVersion::R2018, error)) << error;
    EXPECT_EQ(layout(g), "0 5 102 330 102 330 AcDbEntity 8 AcDbLine 10 11");
    // Both 330 groups look alike in a layout, so the string above cannot show whether they were
    // swapped. The value can: index 3 is the group inside the braces, after 0, 5 and the opening
    // 102.
    EXPECT_EQ(g[3].handle(), 0x99u); // the reactor, not taken for the owner
}

TEST(Normalize, WhatCompleteGivesIsAcceptedUnchanged) {
    GroupList stored{Group(0, "INSERT"), Group(100, "AcDbEntity"),
                     Group(8, "0"),      Group(100, "AcDbBlockReference"),
                     Group(2, "B"),      Group(10, kP)};
    // The stored INSERT has just a name and a position, so most of the full list is defaults.
    // normalize() must accept those values and agree with the order complete() gives them.
    GroupList full = complete(stored, DxfVersion::R2018);
    GroupList again = full;
    std::string error;
    ASSERT_TRUE(normalize(again, DxfVersion::R2018, error)) << error;
    EXPECT_EQ(again, full);
}

// Arbitrary lists of every type: nothing crashes, normalize loses no group,
// and what complete() gives of a normalized list normalizes to itself.
TEST(Schema, ArbitraryListsKeepTheirGroups) {
    // A fixed seed makes a failing round come up again on the next run with the same standard
    // library. How std::shuffle uses the generator is not fixed by the standard, so another
    // library may produce other lists.
    std::mt19937 rng(20240611);
    const char* types[] = {"LINE",      "POINT",  "CIRCLE", "ARC",    "ELLIPSE",    "TEXT",
                           "MTEXT",     "ATTDEF", "ATTRIB", "INSERT", "LWPOLYLINE", "POLYLINE",
                           "VERTEX",    "SEQEND", "SPLINE", "HATCH",  "SOLID",      "3DFACE",
                           "DIMENSION", "IMAGE",  "BLOCK",  "ENDBLK", "TRACE"};
    // Codes 0 and 330 are missing here because the loop adds them itself: the type goes first, and
    // 330 appears only inside a reactor block.
    const int some_codes[] = {1,  2,  3,   5,   6,   7,   8,   10,  11,  12,   13,   14,  39,
                              40, 41, 42,  43,  50,  51,  62,  66,  70,  71,   72,   73,  74,
                              90, 91, 100, 102, 210, 280, 340, 370, 999, 1001, 1000, 1070};
    auto sorted_groups = [](GroupList g) {
        // Markers are taken out before comparing because normalize() adds and replaces them.
        std::erase_if(g, [](const Group& x) { return x.code == 100; });
        std::sort(g.begin(), g.end(), [](const Group& a, const Group& b) {
            auto key = [](const Group& x) {
                Vec3 p = x.is_point() ? x.point() : Vec3{};
                // The value's kind comes before the value, so groups with the same code but
                // different kinds still sort in a fixed order, and each kind fills only its own
                // part of the key.
                return std::tuple(x.code, x.value.index(), x.is_text() ? x.text() : "",
                                  x.is_real() || x.is_integer() ? x.real() : 0.0, p.x, p.y, p.z);
            };
            return key(a) < key(b);
        });
        return g;
    };
    for (int round = 0; round < 3000; ++round) {
        GroupList g{Group(0, types[rng() % std::size(types)])};
        // Each code at most once (a list that names a group twice is ambiguous),
        // sometimes a reactor block.
        std::vector<int> pool(std::begin(some_codes), std::end(some_codes));
        std::shuffle(pool.begin(), pool.end(), rng);
        // Cutting the shuffled pool to between 0 and 13 codes gives a random choice without
        // repeats. Short lists often lack a required group, so the refusal path is exercised as
        // well.
        pool.resize(rng() % 14);
        for (int code : pool) {
            // Values follow the type of the code, so that lists are not refused just for holding,
            // say, a text where a point belongs. Reals run from 1 to 5, which keeps radii
            // positive.
            switch (value_type_of(code)) {
            case ValueType::Point:
                g.push_back(Group(code, Vec3{double(rng() % 9), 1, 0}));
                break;
            case ValueType::Real:
                g.push_back(Group(code, double(rng() % 5 + 1)));
                break;
            case ValueType::Text:
                if (code == 102) {
                    // A 102 is added as a whole block of three groups, since a lone brace would
                    // not be a reactor block.
                    g.push_back(Group(102, "{ACAD_REACTORS"));
                    g.push_back(Group(330, int64_t(rng() % 100 + 1)));
                    g.push_back(Group(102, "}"));
                } else {
                    g.push_back(Group(code, code == 100 ? "AcDbEntity" : "x"));
                }
                break;
            default:
                g.push_back(Group(code, int(rng() % 200)));
            }
        }
        // This runs on the raw list, before it is known whether normalize() accepts it, so
        // complete() must cope with lists that lack required groups.
        GroupList shown = complete(g, DxfVersion::R2018);
        ASSERT_FALSE(shown.empty());
        GroupList made = g;
        std::string error;
        // A refusal is a valid outcome, for example a LINE without an end point, but it must come
        // with a message. The remaining checks need an accepted list, so the round ends here.
        if (!normalize(made, DxfVersion::R2018, error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Only codes are compared, so normalize() may correct a value such as the vertex count in
        // 90, but a group that was lost, added or doubled shows up as a different string.
        EXPECT_EQ(layout(sorted_groups(made)), layout(sorted_groups(g)))
            << "round " << round << ": " << layout(g);
        GroupList full = complete(made, DxfVersion::R2018);
        GroupList again = full;
        ASSERT_TRUE(normalize(again, DxfVersion::R2018, error)) << error;
        // After normalizing the full list, a second complete() must find nothing to add or move.
        // The original list is printed with the round so that the case can be rebuilt by hand.
        EXPECT_EQ(layout(complete(again, DxfVersion::R2018)), layout(full))
            << "round " << round << ": " << layout(g);
    }
}

} // namespace
