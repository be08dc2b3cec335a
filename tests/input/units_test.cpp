/*
 * Checks the exact text that format_real and format_angle return, one table for each function. A
 * row gives a value, a mode, a precision and the expected string, and one loop runs the table and
 * prints the inputs of a row that fails. The checks are EXPECTs, so one bad row does not hide the
 * rows after it.
 */
#include "commands/units.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brisk::commands;

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(FormatReal, Table) {
    struct Case {
        double v;
        int lunits, prec;
        const char* out;
    };
    // In modes 3 and 4 the value is in inches: 18.5 is 12 + 6.5, so 1'-6.50". In modes 4 and 5
    // precision n allows denominators up to 2^n: 0.375 at precision 2 is 1.5 quarters, which
    // rounds to 2/4 and is reduced to 1/2. Rounding can carry into the feet, as 11.999 does.
    const Case cases[] = {
        // decimal: trailing zeros kept to the precision
        {3.5, 2, 2, "3.50"},
        {3.5, 2, 0, "4"},
        {-0.001, 2, 2, "0.00"},
        {-1.25, 2, 4, "-1.2500"},
        {1234567.891, 2, 3, "1234567.891"},
        {2, 2, 99, "2.0000000000000000"}, // decimal precision capped at 16
        {2, 2, 10, "2.0000000000"},
        {2, 5, 99, "2"},
        {2, 2, -3, "2"},
        // scientific
        {15.5, 1, 4, "1.5500E+01"},
        {-0.00123, 1, 2, "-1.23E-03"},
        {0, 1, 1, "0.0E+00"},
        // engineering: feet and decimal inches
        {18.5, 3, 2, "1'-6.50\""},
        {6.5, 3, 2, "0'-6.50\""},
        {12, 3, 0, "1'-0\""},
        {11.999, 3, 2, "1'-0.00\""},
        {-18.5, 3, 1, "-1'-6.5\""},
        // architectural: feet, inches and a fraction in powers of two
        {18.5, 4, 2, "1'-6 1/2\""},
        {18.5, 4, 0, "1'-7\""}, // rounds half away from zero
        {12.0625, 4, 4, "1'-0 1/16\""},
        {12.0625, 4, 3, "1'-0 1/8\""},
        {11.99, 4, 4, "1'-0\""},
        {0.75, 4, 2, "0'-0 3/4\""},
        {-30.25, 4, 3, "-2'-6 1/4\""},
        // fractional
        {18.5, 5, 2, "18 1/2"},
        {0.375, 5, 3, "3/8"},
        {0.375, 5, 2, "1/2"},
        {3, 5, 4, "3"},
        {-2.25, 5, 2, "-2 1/4"},
        {0.001, 5, 3, "0"},
        // unknown modes write decimals
        {1.5, 9, 1, "1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_real(c.v, c.lunits, c.prec), c.out)
            << c.v << " lunits " << c.lunits << " prec " << c.prec;
}

TEST(FormatAngle, Table) {
    struct Case {
        double deg;
        int aunits, prec;
        const char* out;
    };
    // Angles wrap into one turn after rounding too: 359.999 at two decimals would be 360.00 and is
    // written 0.00. Mode 4 measures from north or south, so 120 is 30 degrees past north towards
    // west.
    const Case cases[] = {
        {45, 0, 2, "45.00"},
        {-90, 0, 0, "270"},
        {359.999, 0, 2, "0.00"},
        {720 + 30, 0, 1, "30.0"},
        {45.5, 1, 0, "46d"},
        {45.5, 1, 2, "45d30'"},
        {45.50416666667, 1, 4, "45d30'15\""},
        {45.50416666667, 1, 6, "45d30'15.00\""},
        {45, 1, 4, "45d0'0\""},
        {359.9999, 1, 2, "0d0'"},
        {45, 2, 2, "50.00g"},
        {45, 3, 2, "0.79r"},
        {45, 4, 2, "N 45d0' E"},
        {120, 4, 2, "N 30d0' W"},
        {200, 4, 0, "S 70d W"},
        {300, 4, 4, "S 30d0'0\" E"},
        {0, 4, 2, "E"},
        {90, 4, 2, "N"},
        {180, 4, 2, "W"},
        {270, 4, 2, "S"},
        {89.9999, 4, 2, "N"}, // rounds onto the axis
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_angle(c.deg * kPi / 180, c.aunits, c.prec), c.out)
            << c.deg << " aunits " << c.aunits << " prec " << c.prec;
    EXPECT_EQ(format_angle(std::nan(""), 0, 1), "0.0");
}

} // namespace
