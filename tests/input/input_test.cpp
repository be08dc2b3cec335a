/*
 * Checks how typed text becomes numbers, angles, points, keywords and finally prompt replies,
 * mostly through tables of text and expected result. The parsers come first, since the reply
 * functions add to them the null, zero and sign rules, the keyword list and the choice of error
 * message. Settings such as units, last point and base angle are passed in with each call, so the
 * tests share no state but constants and can run in any order. Angles are written in degrees in
 * the tables and compared in radians.
 */
#include "commands/input.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brisk::commands;
using brisk::drawing::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Multiply degrees by this to get radians; 1 / kDeg is one radian in degrees.
constexpr double kDeg = kPi / 180;

TEST(ParseReal, Accepts) {
    struct Case {
        const char* text;
        int lunits;
        double value;
    };
    // A foot counts 12, so 1'-6-1/2" is 12 + 6 + 0.5 = 18.5. A leading minus covers the whole
    // value: -1'-6" is -18, not -12 + 6. The hyphen inside 2-3/4 only separates the whole number
    // from its fraction, giving 2.75.
    const Case cases[] = {
        {"1.5", 2, 1.5},     {"1e3", 2, 1000},     {".5", 2, 0.5},          {"-2", 2, -2},
        {"+2", 2, 2},        {"5.", 2, 5},         {" 7 ", 2, 7},           {"1.5E-2", 2, 0.015},
        {"3/4", 2, 0.75},    {"2-3/4", 5, 2.75},   {"-1/2", 5, -0.5},       {"2 1/4", 5, 2.25},
        {"1'-6\"", 4, 18},   {"1'6\"", 4, 18},     {"1'6", 3, 18},          {"2'", 4, 24},
        {"6\"", 4, 6},       {"18", 4, 18},        {"1'-6-1/2\"", 4, 18.5}, {"1'6.5", 3, 18.5},
        {"-1'-6\"", 4, -18}, {"0'-1/2\"", 4, 0.5},
    };
    for (const auto& c : cases) {
        auto r = parse_real(c.text, c.lunits);
        // Stops the test on a refusal, because the next line dereferences the value.
        ASSERT_TRUE(r) << c.text;
        EXPECT_DOUBLE_EQ(*r.value, c.value) << c.text;
    }
}

TEST(ParseReal, Refuses) {
    struct Case {
        const char* text;
        int lunits;
    };
    // The words inf and nan and the hexadecimal 0x10 are forms that strtod would take, so they
    // need their own refusal. 1e999 does not fit a double, and 1/0 has no value. Feet and inches
    // are refused under units 2, though the same text is accepted under 4 in the test above.
    const Case cases[] = {
        {"", 2},      {"abc", 2},  {"1.2.3", 2}, {"1e", 2},     {"e5", 2},  {"inf", 2},
        {"nan", 2},   {"0x10", 2}, {"1,5", 2},   {"1'-6\"", 2}, {"1/0", 2}, {"--1", 2},
        {"1e999", 2}, {".", 2},    {"'", 4},     {"1'x", 4},    {"1 2", 2},
    };
    for (const auto& c : cases) {
        auto r = parse_real(c.text, c.lunits);
        EXPECT_FALSE(r) << c.text;
        EXPECT_EQ(r.error, "Requires numeric value.");
    }
}

TEST(ParseInteger, Table) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The range is that of a signed 16-bit integer, tested on both sides of each end. The last row
    // is too long even for 64 bits, so it must be refused rather than wrap round to some valid
    // number. 1e2 is refused although its value is whole.
    const Case cases[] = {
        {"12", true, 12},       {"-3", true, -3},         {"+4", true, 4},
        {"32767", true, 32767}, {"-32768", true, -32768}, {"32768", false, 0},
        {"-32769", false, 0},   {"1.5", false, 0},        {"1e2", false, 0},
        {"", false, 0},         {"x", false, 0},          {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        auto r = parse_integer(c.text);
        EXPECT_EQ(bool(r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r.value, c.value) << c.text;
        }
    }
    // A number out of range and a number that is not whole get different messages.
    EXPECT_EQ(parse_integer("40000").error, "Requires an integer between -32768 and 32767.");
    EXPECT_EQ(parse_integer("1.5").error, "Requires an integer value.");
}

TEST(ParseAngle, Units) {
    struct Case {
        const char* text;
        int aunits;
        double degrees;
        // True for a bearing, which names a direction by itself; false for an angle that still
        // depends on the base and the sense of rotation.
        bool absolute;
    };
    // A suffix outweighs the unit setting: 50g is 45 degrees even under units 0, and 1r is one
    // radian. Minutes and seconds are parts of 60, so 45d30'15" is 45 + 30/60 + 15/3600. Bearings
    // start at north or south and turn towards the last letter: N45d30'E is 90 - 45.5 = 44.5,
    // S45d30'W is 270 - 45.5 = 224.5, and S10E is 270 + 10 = 280.
    const Case cases[] = {
        {"45", 0, 45, false},
        {"-30", 0, -30, false},
        {"45d30'15\"", 0, 45.50416666666667, false},
        {"45d30'15\"", 1, 45.50416666666667, false},
        {"45d30'", 1, 45.5, false},
        {"45d30", 1, 45.5, false},
        {"45d", 1, 45, false},
        {"45\xC2\xB0", 0, 45, false},
        {"-10d30'", 1, -10.5, false},
        {"50g", 0, 45, false},
        {"50", 2, 45, false},
        {"1r", 0, 1 / kDeg, false},
        {"1", 3, 1 / kDeg, false},
        {"45", 4, 45, false},
        {"<45", 0, 45, false},
        {"N45d30'E", 4, 44.5, true},
        {"N45E", 4, 45, true},
        {"n 45 w", 4, 135, true},
        {"S45d30'W", 4, 224.5, true},
        {"S10E", 4, 280, true},
        {"E", 4, 0, true},
        {"N", 4, 90, true},
        {"W", 4, 180, true},
        {"S", 4, 270, true},
    };
    for (const auto& c : cases) {
        auto r = parse_angle(c.text, c.aunits);
        ASSERT_TRUE(r) << c.text;
        EXPECT_NEAR(r.value->radians, c.degrees * kDeg, 1e-12) << c.text;
        EXPECT_EQ(r.value->absolute, c.absolute) << c.text;
    }
    // Each of these must fail under surveyor's units and under plain degrees. N45 lacks its second
    // letter, N95E turns further than a quarter circle, and E45N starts from the wrong axis.
    for (const char* bad :
         {"", "abc", "45x", "N45", "N95E", "E45N", "45d30'15\"10", "d", "1.2.3r"}) {
        EXPECT_FALSE(parse_angle(bad, 4)) << bad;
        EXPECT_FALSE(parse_angle(bad, 0)) << bad;
    }
    EXPECT_FALSE(parse_angle("N45E", 0)); // bearings only in surveyor's units
}

TEST(ParseAngle, BaseAndDirection) {
    struct Case {
        AngleUnits units;
        // The direction is measured counterclockwise from the x axis; getangle is that direction
        // measured from the base.
        double typed, direction, getangle; // degrees
    };
    // Take base 90 with clockwise angles. Typing 30 points to 90 - 30 = 60. The getangle result
    // still counts counterclockwise from the base, so it is 60 - 90 = -30, brought into the full
    // circle as 330. The last row shows the same wrap for a negative entry: -90 becomes 270.
    const Case cases[] = {
        {{0, 0, false}, 30, 30, 30},    {{0, 90 * kDeg, false}, 30, 120, 30},
        {{0, 0, true}, 30, 330, 330},   {{0, 90 * kDeg, true}, 30, 60, 330},
        {{0, 0, false}, -90, 270, 270},
    };
    for (const auto& c : cases) {
        double dir = typed_angle_direction({c.typed * kDeg, false}, c.units);
        EXPECT_NEAR(dir, c.direction * kDeg, 1e-12);
        EXPECT_NEAR(getangle_result(dir, c.units), c.getangle * kDeg, 1e-12);
    }
    // Bearings are directions whatever ANGBASE and ANGDIR say.
    EXPECT_NEAR(typed_angle_direction({kPi / 2, true}, {4, 1.0, true}), kPi / 2, 1e-12);
}

TEST(ParsePoint, Notations) {
    PointInput in;
    // The last point's z differs from the elevation below, so the cases can tell which of the two
    // filled in a missing z.
    in.last = Vec3{10, 20, 5};
    in.elevation = 2;
    // Copied after the last point and elevation are set, so both variants differ from the plain
    // input in one setting only.
    PointInput arch = in;
    arch.lunits = 4;
    PointInput based = in;
    based.angles = {0, 90 * kDeg, true};
    struct Case {
        const char* text;
        const PointInput* in;
        Vec3 p;
        bool world;
    };
    // Both the sine and the cosine of 45 degrees.
    const double s = std::sqrt(0.5);
    // A missing z comes from the elevation for an absolute point, so 1,2 gives z 2. For a relative
    // one it comes from the last point, so @1,2 gives 11,22,5. In 2<0<90 the second angle lifts
    // the point off the plane: all of the length 2 goes into z. A leading star leaves the numbers
    // alone and sets the world flag.
    const Case cases[] = {
        {"1,2", &in, {1, 2, 2}, false},
        {"1,2,3", &in, {1, 2, 3}, false},
        {" -1.5 , .5 ", &in, {-1.5, 0.5, 2}, false},
        {"@1,2", &in, {11, 22, 5}, false},
        {"@1,2,-5", &in, {11, 22, 0}, false},
        {"@", &in, {10, 20, 5}, false},
        {"@0,0", &in, {10, 20, 5}, false},
        {"@5<90", &in, {10, 25, 5}, false},
        {"5<0", &in, {5, 0, 2}, false},
        {"2<45", &in, {2 * s, 2 * s, 2}, false},
        {"2<45,7", &in, {2 * s, 2 * s, 7}, false},
        {"2<0<90", &in, {0, 0, 2}, false},
        {"*3,4", &in, {3, 4, 2}, true},
        {"1'6\",2'", &arch, {18, 24, 2}, false},
        {"@1<0", &based, {10, 21, 5}, false}, // angbase 90, clockwise: 0 points up
        {"@1<90", &based, {11, 20, 5}, false},
    };
    for (const auto& c : cases) {
        auto r = parse_point(c.text, *c.in);
        ASSERT_TRUE(r) << c.text;
        EXPECT_NEAR(r.value->point.x, c.p.x, 1e-12) << c.text;
        EXPECT_NEAR(r.value->point.y, c.p.y, 1e-12) << c.text;
        EXPECT_NEAR(r.value->point.z, c.p.z, 1e-12) << c.text;
        EXPECT_EQ(r.value->world, c.world) << c.text;
    }
    // Covers empty and surplus parts, a comma pair mixed with an angle, a doubled @, and a
    // coordinate too large for a double.
    for (const char* bad : {"", "1", "1,", ",2", "1,2,3,4", "a,b", "1<", "<45", "1<2<3<4", "1,2<3",
                            "@@1,2", "1;2", "1e999,0"}) {
        auto r = parse_point(bad, in);
        EXPECT_FALSE(r) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
    // Has no last point, so there is nothing for @ to be relative to and the input is refused.
    PointInput none;
    EXPECT_FALSE(parse_point("@1,1", none));
}

TEST(Keywords, ParseList) {
    // The double blank counts as one separator, which is why six entries come out and not seven.
    auto k = parse_keywords("Rotate  Copy eXit LTYPE,LT 3point width");
    ASSERT_EQ(k.size(), 6u);
    EXPECT_EQ(k[0].abbrev, "R");
    EXPECT_EQ(k[0].required, 1u);
    EXPECT_EQ(k[2].abbrev, "X");
    // The number of letters to type from the start of the word, not the length of the
    // abbreviation: in eXit the capital is second, so ex is the shortest leading form.
    EXPECT_EQ(k[2].required, 2u);
    EXPECT_EQ(k[3].full, "LTYPE");
    EXPECT_EQ(k[3].abbrev, "LT");
    EXPECT_EQ(k[3].required, 2u);
    // A digit counts towards the abbreviation like a capital.
    EXPECT_EQ(k[4].abbrev, "3");
    // With no capital at all, the whole word is required.
    EXPECT_EQ(k[5].abbrev, "WIDTH");
    EXPECT_EQ(k[5].required, 5u);
    // Words after the lone underscore pair up by position with those before it, so four words make
    // two entries and Nein belongs to No.
    auto g = parse_keywords("Ja Nein _ Yes No");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1].global, "No");
}

TEST(Keywords, Matching) {
    struct Case {
        const char* typed;
        const char* list;
        // The spelling from the list, not what was typed; where the list has international forms,
        // it is that form.
        const char* result; // null: no match
    };
    // Two ways lead to a match: the abbreviation alone, or the start of the word as far as its
    // required length. So x and ex both find eXit, but e stops short of the capital. Case does not
    // matter, and blanks around the answer are dropped. Text that runs past the end of the word,
    // as rotatex does, matches nothing.
    const Case cases[] = {
        {"R", "Rotate Copy Undo eXit", "Rotate"},
        {"r", "Rotate Copy Undo eXit", "Rotate"},
        {"rot", "Rotate Copy Undo eXit", "Rotate"},
        {"ROTATE", "Rotate Copy Undo eXit", "Rotate"},
        {"rotatex", "Rotate Copy Undo eXit", nullptr},
        {"x", "Rotate Copy Undo eXit", "eXit"},
        {"ex", "Rotate Copy Undo eXit", "eXit"},
        {"exit", "Rotate Copy Undo eXit", "eXit"},
        {"e", "Rotate Copy Undo eXit", nullptr}, // the capital part is required
        {"q", "Rotate Copy Undo eXit", nullptr},
        {"", "Rotate Copy", nullptr},
        {"LT", "LType Layer", "LType"},
        {"L", "LType LAyer", nullptr}, // neither abbreviation is "L"
        {"la", "LType LAyer", "LAyer"},
        {"lt", "LTYPE,LT LAYER,LA", "LTYPE"},
        {"lty", "LTYPE,LT LAYER,LA", "LTYPE"},
        {"l", "LTYPE,LT LAYER,LA", nullptr},
        {"x", "EXIT,X", "EXIT"},
        {"ex", "EXIT,X", nullptr}, // abbreviation not leading: the full word or X
        {"exit", "EXIT,X", "EXIT"},
        {"Width", "width", "width"},
        {"wid", "width", nullptr},
        {"_Yes", "Ja Nein _ Yes No", "Yes"},
        {"_n", "Ja Nein _ Yes No", "No"},
        {"j", "Ja Nein _ Yes No", "Yes"}, // local answers give the international form
        {"_x", "Rotate eXit", "eXit"},    // no international forms: the local ones
        {"3", "3point Zaxis", "3point"},
        {"a", "Aa Ab", nullptr}, // two with the same abbreviation
        {"ab", "Aa Ab", "Ab"},   // an exact match settles it
        {" c ", "Rotate Copy", "Copy"},
    };
    for (const auto& c : cases) {
        auto r = match_keyword(c.typed, c.list);
        if (c.result) {
            ASSERT_TRUE(r) << c.typed << " in " << c.list;
            EXPECT_EQ(*r, c.result) << c.typed << " in " << c.list;
        } else {
            // Prints the keyword that was wrongly found, or nothing if there was none.
            EXPECT_FALSE(r) << c.typed << " in " << c.list << " gave " << r.value_or("");
        }
    }
}

using K = Reply::Kind;

// Shared by the distance, angle, real and keyword tests. The number counts only in rows that
// expect a value, so the 0 in other rows is a filler.
struct ReplyCase {
    const char* line;
    InitGet ig;
    K kind;
    double real;      // Value of a real, distance or angle (degrees for angles)
    const char* text; // keyword, or the error message
};

// A null text means that the text is not compared. With angle set, the expected number is turned
// from degrees into radians first.
void check(const Reply& r, const ReplyCase& c, bool angle = false) {
    EXPECT_EQ(r.kind, c.kind) << "'" << c.line << "' gave " << r.text;
    if (c.kind == K::Value) {
        EXPECT_NEAR(r.real, angle ? c.real * kDeg : c.real, 1e-9) << c.line;
    }
    if (c.text) {
        EXPECT_EQ(r.text, c.text) << c.line;
    }
}

TEST(Reply, Point) {
    PointInput in;
    in.last = Vec3{1, 1, 0};
    struct Case {
        const char* line;
        InitGet ig;
        K kind;
        const char* text;
    };
    // The same bad input gets another message once the list offers Undo, since a keyword would
    // then have been a valid answer too. With kArbitraryInput, text that is no point, such as bad
    // or the lone number 12, comes back as a Keyword reply holding the typed text.
    const Case cases[] = {
        {"3,4", {}, K::Value, nullptr},
        {"", {}, K::None, nullptr},
        {"", {kNoNull, ""}, K::Error, "Invalid point."},
        {"", {kNoNull, "Undo"}, K::Error, "Point or option keyword required."},
        {"u", {0, "Undo"}, K::Keyword, "Undo"},
        {"bad", {}, K::Error, "Invalid point."},
        {"bad", {0, "Undo"}, K::Error, "Point or option keyword required."},
        {"bad", {kArbitraryInput, ""}, K::Keyword, "bad"},
        {"12", {kArbitraryInput, ""}, K::Keyword, "12"},
    };
    for (const auto& c : cases) {
        Reply r = reply_point(c.line, c.ig, in);
        EXPECT_EQ(r.kind, c.kind) << c.line;
        if (c.text) {
            EXPECT_EQ(r.text, c.text) << c.line;
        }
    }
    // Relative to the last point 1,1,0 this is 1+2, 1+3.
    Reply r = reply_point("@2,3", {}, in);
    EXPECT_EQ(r.point, (Vec3{3, 4, 0}));
}

TEST(Reply, Distance) {
    PointInput in;
    in.last = Vec3{0, 0, 0};
    const Vec3 base{0, 0, 0};
    // A typed point answers with its distance from the base: 3,4 gives 5, and 3,4,12 gives 13.
    // kFlatDistance leaves z out, so the latter is 5 again. The zero rule applies to the measured
    // length as well, so 0,0 fails just like a typed 0. When zero and negative values are both
    // barred, one joint message replaces the two single ones.
    const ReplyCase cases[] = {
        {"2.5", {}, K::Value, 2.5, nullptr},
        {"3,4", {}, K::Value, 5, nullptr},
        {"3,4,12", {}, K::Value, 13, nullptr},
        {"3,4,12", {kFlatDistance, ""}, K::Value, 5, nullptr},
        {"@0,-2", {}, K::Value, 2, nullptr},
        {"0", {kNoZero, ""}, K::Error, 0, "Value must be nonzero."},
        {"-1", {kNoNegative, ""}, K::Error, 0, "Value must not be negative."},
        {"0", {kNoZero | kNoNegative, ""}, K::Error, 0, "Value must be positive and nonzero."},
        {"0,0", {kNoZero | kNoNegative, ""}, K::Error, 0, "Value must be positive and nonzero."},
        {"x", {}, K::Error, 0, "Requires numeric distance or two points."},
        {"", {}, K::None, 0, nullptr},
        {"", {kNoNull, ""}, K::Error, 0, "Requires numeric distance or two points."},
        {"m", {0, "Multiple"}, K::Keyword, 0, "Multiple"},
    };
    for (const auto& c : cases)
        check(reply_distance(c.line, c.ig, in, &base), c);
    // Without a base one point is not enough for a distance, so it is handed back as the first of
    // two. The caller asks for the second and passes both to distance_between.
    Reply first = reply_distance("3,4", {}, in, nullptr);
    EXPECT_EQ(first.kind, K::FirstPoint);
    EXPECT_EQ(first.point, (Vec3{3, 4, 0}));
    check(distance_between({0, 0, 0}, {0, 7, 0}, {}), {"", {}, K::Value, 7, nullptr});
}

TEST(Reply, Angle) {
    PointInput in;
    in.last = Vec3{0, 0, 0};
    in.angles = {0, 90 * kDeg, false}; // zero points north
    const Vec3 base{0, 0, 0};
    // Points are measured from the base point and then from the base angle: 0,1 lies at 90
    // degrees, and 90 - 90 = 0, while -1,0 gives 180 - 90 = 90. A point equal to the base point
    // has no direction, so it is an error rather than angle 0.
    const ReplyCase cases[] = {
        {"30", {}, K::Value, 30, nullptr}, // getangle: from ANGBASE
        {"0,1", {}, K::Value, 0, nullptr}, // north is ANGBASE
        {"-1,0", {}, K::Value, 90, nullptr},
        {"@1<0", {}, K::Value, 0, nullptr}, // typed polar follows ANGBASE too
        {"0", {kNoZero, ""}, K::Error, 0, "Value must be nonzero."},
        {"nope", {}, K::Error, 0, "Requires valid numeric angle or second point."},
        {"b", {0, "Base"}, K::Keyword, 0, "Base"},
        {"0,0", {}, K::Error, 0, "The two points coincide: they show no angle."},
    };
    for (const auto& c : cases)
        check(reply_angle(c.line, c.ig, in, &base), c, true);
    // sds_getorient answers with the direction itself.
    check(reply_angle("30", {}, in, &base, true), {"", {}, K::Value, 120, nullptr}, true);
    // As with distances, a point without a base point only starts the pair.
    EXPECT_EQ(reply_angle("1,1", {}, in, nullptr).kind, K::FirstPoint);
    // Surveyor's units: a keyword that looks like a bearing letter still wins.
    PointInput surveyor = in;
    // The base angle is zero here, so a bearing and a counted angle agree and only the order of
    // keyword and bearing is under test.
    surveyor.angles = {4, 0, false};
    check(reply_angle("E", {0, "Exit"}, surveyor, &base), {"", {}, K::Keyword, 0, "Exit"}, true);
    check(reply_angle("N", {}, surveyor, &base, true), {"", {}, K::Value, 90, nullptr}, true);
}

TEST(Reply, RealIntegerKeyword) {
    // Arbitrary input is the last resort: it returns x as typed only because x is neither a number
    // nor a listed keyword.
    const ReplyCase reals[] = {
        {"1.5", {}, K::Value, 1.5, nullptr},
        {"-2", {kNoNegative, ""}, K::Error, 0, "Value must not be negative."},
        {"1/2", {}, K::Value, 0.5, nullptr},
        {"x", {}, K::Error, 0, "Requires numeric value."},
        {"x", {0, "All"}, K::Error, 0, "Requires numeric value or option keyword."},
        {"a", {0, "All"}, K::Keyword, 0, "All"},
        {"x", {kArbitraryInput, "All"}, K::Keyword, 0, "x"},
    };
    for (const auto& c : reals)
        check(reply_real(c.line, c.ig), c);
    check(reply_real("1'6", {}, 4), {"", {}, K::Value, 18, nullptr});

    // Integers need their own row type and loop because the reply holds them in a separate member
    // from real.
    struct IntCase {
        const char* line;
        InitGet ig;
        K kind;
        int value;
        const char* text;
    };
    // The parser's precise messages, for a fraction and for the range, reach the user unchanged
    // when no keywords are offered.
    const IntCase ints[] = {
        {"7", {}, K::Value, 7, nullptr},
        {"0", {kNoZero, ""}, K::Error, 0, "Value must be nonzero."},
        {"1.5", {}, K::Error, 0, "Requires an integer value."},
        {"70000", {}, K::Error, 0, "Requires an integer between -32768 and 32767."},
        {"", {kNoNull, ""}, K::Error, 0, "Requires an integer value."},
        {"", {}, K::None, 0, nullptr},
        {"d", {0, "Default"}, K::Keyword, 0, "Default"},
    };
    for (const auto& c : ints) {
        Reply r = reply_integer(c.line, c.ig);
        EXPECT_EQ(r.kind, c.kind) << c.line;
        if (c.kind == K::Value) {
            EXPECT_EQ(r.integer, c.value);
        }
        if (c.text) {
            EXPECT_EQ(r.text, c.text) << c.line;
        }
    }

    // Arbitrary input lets an unlisted word through, but a null answer under kNoNull is still an
    // error.
    const ReplyCase words[] = {
        {"y", {0, "Yes No"}, K::Keyword, 0, "Yes"},
        {"maybe", {0, "Yes No"}, K::Error, 0, "Invalid option keyword."},
        {"maybe", {kArbitraryInput, "Yes No"}, K::Keyword, 0, "maybe"},
        {"", {0, "Yes No"}, K::None, 0, nullptr},
        {"", {kNoNull, "Yes No"}, K::Error, 0, "Invalid option keyword."},
    };
    for (const auto& c : words)
        check(reply_keyword(c.line, c.ig), c);
}

} // namespace
