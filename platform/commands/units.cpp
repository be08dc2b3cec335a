/*
 * Turns lengths and angles in doubles into the text a user reads, in a form picked by a units code
 * and a precision. format_real and format_angle clamp the precision, deal with infinities and NaN,
 * and hand the number to a helper for the chosen form. The helpers round first and split into
 * feet, fractions, minutes or seconds afterwards, so a carry reaches the larger part.
 * suppress_zeros is a separate later step on text already formatted, and must get the same lunits
 * that produced it. No state is kept between calls.
 */
#include "units.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace brisk::commands {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Infinities and NaN take the snprintf branch and come out as words such as "inf". The buffer
// holds the largest double, 309 digits before the point, plus the 16 decimals that format_real
// allows at most.
std::string fixed(double v, int prec) {
    char buf[512];
    std::string s;
    // to_chars gives printf's digits, without its cost.
    if (auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
        std::isfinite(v) && ec == std::errc()) {
        s.assign(buf, end);
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", prec, v);
        s = buf;
    }
    // No "-0.00": a value that rounds to zero has no sign.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// "n/d" reduced, or "" when n is 0.
std::string fraction(long long n, long long d) {
    if (n == 0) return "";
    long long g = std::gcd(n, d);
    return std::to_string(n / g) + "/" + std::to_string(d / g);
}

std::string architectural(double v, int prec, bool feet) {
    // The precision is a power of two: 4 gives sixteenths, 8 gives 1/256. With 4, 15.5 becomes n =
    // 248; a foot is 192, leaving 56, which is 3 whole inches and 8/16, so the text is 1'-3 1/2".
    long long den = 1LL << std::clamp(prec, 0, 8);
    // Count in the smallest fraction so that carries (11 63/64" -> 1'-0") come out right.
    long long n = std::llround(std::abs(v) * double(den));
    // The sign depends on the rounded count, so a small negative length that rounds to nothing
    // prints without a minus.
    std::string sign = (n != 0 && v < 0) ? "-" : "";
    if (feet) {
        long long per_foot = 12 * den;
        long long ft = n / per_foot, rem = n % per_foot;
        std::string inches = std::to_string(rem / den);
        std::string frac = fraction(rem % den, den);
        if (!frac.empty()) inches += " " + frac;
        return sign + std::to_string(ft) + "'-" + inches + "\"";
    }
    long long whole = n / den;
    std::string frac = fraction(n % den, den);
    // Zero has no fraction and returns here as "0"; the next test can then drop a zero whole part,
    // giving "1/2" rather than "0 1/2".
    if (frac.empty()) return sign + std::to_string(whole);
    if (whole == 0) return sign + frac;
    return sign + std::to_string(whole) + " " + frac;
}

std::string engineering(double v, int prec) {
    double scale = std::pow(10.0, prec);
    // Round the whole length in inches first, then split, so 11.999 carries.
    double total = std::round(std::abs(v) * scale) / scale;
    // The small nudge keeps a quotient just below a whole number from losing a foot. The remainder
    // can then fall slightly below zero, which the max on the next line absorbs.
    double ft = std::floor(total / 12 + 1e-12);
    double inches = std::max(0.0, total - ft * 12);
    std::string sign = (v < 0 && total > 0) ? "-" : "";
    return sign + fixed(ft, 0) + "'-" + fixed(inches, prec) + "\"";
}

// Degrees as d, ' and ": precision 0 degrees, 1-2 minutes, 3-4 seconds,
// 5-8 seconds with decimals.
std::string dms(double degrees, int prec) {
    int decimals = prec >= 5 ? prec - 4 : 0;
    int level = prec <= 0 ? 0 : prec <= 2 ? 1 : 2;
    // The number of smallest shown units in a degree. At precision 4, 45.5042 degrees is 163815
    // seconds, which splits into 45d30'15".
    double unit = level == 0 ? 1 : level == 1 ? 60 : 3600 * std::pow(10.0, decimals);
    long long n = std::llround(degrees * unit);
    if (level == 0) return std::to_string(n) + "d";
    if (level == 1) return std::to_string(n / 60) + "d" + std::to_string(n % 60) + "'";
    long long per_sec = (long long)std::llround(std::pow(10.0, decimals));
    long long secs_total = n / per_sec, sub = n % per_sec;
    std::string s = std::to_string(secs_total / 3600) + "d" +
                    std::to_string((secs_total / 60) % 60) + "'" + std::to_string(secs_total % 60);
    if (decimals > 0) {
        std::string digits = std::to_string(sub);
        // Pads on the left: 5 hundredths of a second must read ".05", not ".5". Degrees must not
        // be negative here, or the digits would carry a minus sign.
        s += "." + std::string(size_t(decimals) - digits.size(), '0') + digits;
    }
    return s + "\"";
}

// Rounds degrees at the precision DMS shows, to spot the quadrant edges.
double rounded_dms_degrees(double degrees, int prec) {
    // Level and unit must match those in dms, or the edge tests would disagree with the text
    // printed.
    int decimals = prec >= 5 ? prec - 4 : 0;
    int level = prec <= 0 ? 0 : prec <= 2 ? 1 : 2;
    double unit = level == 0 ? 1 : level == 1 ? 60 : 3600 * std::pow(10.0, decimals);
    return std::round(degrees * unit) / unit;
}

} // namespace

std::string format_real(double v, int lunits, int luprec) {
    // Decimal and scientific forms take a program's finer precisions too;
    // fractions stop at 1/256.
    int prec = std::clamp(luprec, 0, (lunits == 1 || lunits == 2) ? 16 : 8);
    // Must come before the switch, since the fraction form rounds to an integer, which cannot hold
    // an infinity or NaN.
    if (!std::isfinite(v)) return fixed(v, prec);
    switch (lunits) {
    case 1: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*E", prec, v);
        return buf;
    }
    case 3:
        return engineering(v, prec);
    case 4:
        return architectural(v, prec, true);
    case 5:
        return architectural(v, prec, false);
    default:
        return fixed(v, prec);
    }
}

namespace {

// The decimal number in text[begin, end): its trailing zeros and leading
// zero removed as asked. Returns the new end.
size_t trim_number(std::string& text, size_t begin, size_t end, bool leading, bool trailing) {
    size_t point = text.find('.', begin);
    // Zeros go only after a decimal point inside the range, so "100" keeps its zeros. Trailing
    // zeros go before the leading one: "0.000" becomes "0" and stays, while the other order would
    // leave an empty string.
    if (trailing && point != std::string::npos && point < end) {
        size_t last = end;
        while (last > point + 1 && text[last - 1] == '0')
            --last;
        if (last == point + 1) --last; // no digits left after the point
        text.erase(last, end - last);
        end = last;
    }
    if (leading) {
        size_t digits = begin;
        if (digits < end && (text[digits] == '-' || text[digits] == '+')) ++digits;
        // "0.5" loses its zero; a bare "0" stays a number.
        if (digits + 1 < end && text[digits] == '0' && text[digits + 1] == '.') {
            text.erase(digits, 1);
            --end;
        }
    }
    return end;
}

} // namespace

std::string suppress_zeros(std::string text, int lunits, int dimzin) {
    // Bit 4 of dimzin drops the leading zero, bit 8 the trailing ones; other bits have no effect
    // here.
    const bool leading = dimzin & 4, trailing = dimzin & 8;
    if (!leading && !trailing) return text;
    switch (lunits) {
    case 1: { // mantissa only
        size_t e = text.find('E');
        if (e != std::string::npos) trim_number(text, 0, e, leading, trailing);
        return text;
    }
    case 2:
        trim_number(text, 0, text.size(), leading, trailing);
        return text;
    case 3: { // the inches after the feet: 1'-0.5000"
        size_t dash = text.find("'-");
        size_t inch = text.rfind('"');
        // Leading suppression is not passed on for the inches, so 1'-0.5000" becomes 1'-0.5" and
        // keeps its zero.
        if (dash != std::string::npos && inch != std::string::npos && inch > dash + 2)
            trim_number(text, dash + 2, inch, false, trailing);
        return text;
    }
    default:
        return text;
    }
}

std::string format_angle(double radians, int aunits, int auprec) {
    int prec = std::clamp(auprec, 0, 8);
    if (!std::isfinite(radians)) radians = 0;
    // fmod keeps the sign of its input, so -90 stays negative until the next line makes it 270.
    double deg = std::fmod(radians * 180 / kPi, 360.0);
    if (deg < 0) deg += 360;
    auto wrap = [](double d, double full) { return d >= full ? d - full : d; };
    switch (aunits) {
    case 1:
        return dms(wrap(rounded_dms_degrees(deg, prec), 360), prec);
    case 2: {
        double g = deg / 0.9;
        std::string s = fixed(g, prec);
        // Tests the rounded text, since a value just under a full turn can round up to 400 and
        // must then read as zero.
        if (std::stod(s) >= 400) s = fixed(0, prec);
        return s + "g";
    }
    case 3: {
        double r = deg * kPi / 180;
        std::string s = fixed(r, prec);
        // The rounded text decides again: just under a full turn, four decimals give 6.2832, which
        // passes 2 pi and becomes zero, while two give 6.28, which stays.
        if (std::stod(s) >= 2 * kPi) s = fixed(0, prec);
        return s + "r";
    }
    case 4: {
        // Rounding first lets the exact comparisons below work: 89.9999 at precision 0 becomes 90
        // and prints "N".
        double d = wrap(rounded_dms_degrees(deg, prec), 360);
        if (d == 0) return "E";
        if (d == 90) return "N";
        if (d == 180) return "W";
        if (d == 270) return "S";
        const char* ns = d < 180 ? "N" : "S";
        const char* ew = (d < 90 || d > 270) ? "E" : "W";
        // The angle from north or south towards east or west: 30 gives N 60d E, 200 gives S 70d W.
        double bearing = d < 90 ? 90 - d : d < 180 ? d - 90 : d < 270 ? 270 - d : d - 270;
        return std::string(ns) + " " + dms(bearing, prec) + " " + ew;
    }
    default: {
        std::string s = fixed(deg, prec);
        if (std::stod(s) >= 360) s = fixed(0, prec);
        return s;
    }
    }
}

} // namespace brisk::commands
