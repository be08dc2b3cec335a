/*
 * Ties each group code to the kind of value it carries, and reads typed values out of group lists
 * on that footing. Code ranges are turned into a lookup table on first use, and the check of a
 * group's stored value goes by that table. The readers with a fallback all start from a linear
 * search for the first group with a code, then test the kind held before touching it, so a missing
 * or mistyped group yields the fallback instead of an exception. Apart from the table, which does
 * not change once built, nothing is shared between calls.
 */
#include "group.h"

#include <array>
#include <charconv>

namespace brisk::drawing {

namespace {

// The tests up to 79 have no lower bound and lean on their order: 30 fails the test for 18 and
// lands in Real. From 90 on the ranges are closed, so a code in a gap, such as 85, falls through
// to Text.
ValueType type_by_range(int code) {
    if (code < 0) return code == -1 || code == -2 ? ValueType::Handle : ValueType::Text;
    if (code <= 9) return code == 5 ? ValueType::Handle : ValueType::Text;
    if (code <= 18) return ValueType::Point;
    if (code <= 59) return ValueType::Real; // 20-37 are y/z parts met on their own
    if (code <= 79) return ValueType::Int16;
    if (code >= 90 && code <= 99) return ValueType::Int32;
    if (code == 105) return ValueType::Handle;
    if (code >= 110 && code <= 112) return ValueType::Point;
    if (code >= 113 && code <= 149) return ValueType::Real;
    if (code >= 160 && code <= 169) return ValueType::Int64;
    if (code >= 170 && code <= 179) return ValueType::Int16;
    if (code == 210) return ValueType::Point;
    if (code >= 211 && code <= 239) return ValueType::Real;
    if (code >= 270 && code <= 289) return ValueType::Int16;
    if (code >= 290 && code <= 299) return ValueType::Bool;
    if (code >= 310 && code <= 319) return ValueType::Binary;
    if (code >= 320 && code <= 369) return ValueType::Handle;
    if (code >= 370 && code <= 389) return ValueType::Int16;
    if (code >= 390 && code <= 399) return ValueType::Handle;
    if (code >= 400 && code <= 409) return ValueType::Int16;
    if (code >= 420 && code <= 429) return ValueType::Int32;
    if (code >= 440 && code <= 449) return ValueType::Int32;
    if (code >= 450 && code <= 459) return ValueType::Int64;
    if (code >= 460 && code <= 469) return ValueType::Real;
    if (code >= 480 && code <= 481) return ValueType::Handle;
    if (code == 1004) return ValueType::Binary;
    if (code == 1005) return ValueType::Handle;
    if (code >= 1010 && code <= 1013) return ValueType::Point;
    if (code >= 1014 && code <= 1059) return ValueType::Real;
    if (code >= 1060 && code <= 1070) return ValueType::Int16;
    if (code == 1071) return ValueType::Int32;
    return ValueType::Text; // 100-102, 300-309, 410-419, 430-439, 470-479, 999, 1000-1003, unknown
}

} // namespace

// Asked for every group read, checked and handed out: looked up once.
ValueType value_type_of(int code) {
    // These bounds size the table and shift its index: code -5 is slot 0, code 0 is slot 5 and
    // 1071 is slot 1076. A code outside them goes through the range tests on each call.
    constexpr int kFirst = -5, kLast = 1071;
    static const auto table = [] {
        std::array<ValueType, kLast - kFirst + 1> types{};
        for (int c = kFirst; c <= kLast; ++c)
            types[size_t(c - kFirst)] = type_by_range(c);
        return types;
    }();
    if (code >= kFirst && code <= kLast) return table[size_t(code - kFirst)];
    return type_by_range(code);
}

// Must list the same ranges that type_by_range gives as Point, or the two would disagree on a
// group's shape.
bool is_point_code(int code) {
    return (code >= 10 && code <= 18) || (code >= 110 && code <= 112) || code == 210 ||
           (code >= 1010 && code <= 1013);
}

// Narrower than ValueType::Handle: 5, 105, 1005, -1 and -2 have that type too but give false here.
bool is_handle_ref_code(int code) {
    return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) ||
           (code >= 480 && code <= 481);
}

double Group::real() const {
    if (auto d = std::get_if<double>(&value)) return *d;
    if (auto i = std::get_if<int64_t>(&value)) return double(*i);
    return 0.0;
}

// Compares the kind held, not its range: code 70 holding 100000 passes, since integers, Bool and
// Handle all share int64_t.
bool Group::well_typed() const {
    switch (value_type_of(code)) {
    case ValueType::Text:
    case ValueType::Binary:
        return is_text();
    case ValueType::Real:
        return is_real();
    case ValueType::Point:
        return is_point();
    default:
        return is_integer();
    }
}

// When a code repeats, later groups are out of reach here. The pointer goes into the list, so
// adding or removing groups can leave it dangling.
const Group* find(const GroupList& groups, int code) {
    for (const Group& g : groups)
        if (g.code == code) return &g;
    return nullptr;
}

Group* find(GroupList& groups, int code) {
    for (Group& g : groups)
        if (g.code == code) return &g;
    return nullptr;
}

// The view points into the first group's string and lasts only as long as that string is left
// alone.
std::string_view type_of(const GroupList& groups) {
    if (!groups.empty() && groups[0].code == 0 && groups[0].is_text()) return groups[0].text();
    return {};
}

std::string text_or(const GroupList& groups, int code, std::string_view fallback) {
    const Group* g = find(groups, code);
    return g && g->is_text() ? g->text() : std::string(fallback);
}

double real_or(const GroupList& groups, int code, double fallback) {
    return real_or(find(groups, code), fallback);
}

int64_t int_or(const GroupList& groups, int code, int64_t fallback) {
    return int_or(find(groups, code), fallback);
}

// Integers are converted, but text or a point must be caught here, because real() would turn them
// into 0.0 and hide the fallback.
double real_or(const Group* g, double fallback) {
    return g && (g->is_real() || g->is_integer()) ? g->real() : fallback;
}

// A real is not rounded: a group holding 2.0 gives the fallback.
int64_t int_or(const Group* g, int64_t fallback) {
    return g && g->is_integer() ? g->integer() : fallback;
}

Vec3 point_or(const GroupList& groups, int code, Vec3 fallback) {
    const Group* g = find(groups, code);
    return g && g->is_point() ? g->point() : fallback;
}

std::string handle_text(uint64_t handle) {
    char buf[20];
    // 64 bits need at most 16 hex digits, so the buffer cannot run out. to_chars writes lower case
    // and no terminator, hence the loop and the end pointer: 687 becomes "2af", then "2AF". Zero
    // gives "0".
    auto r = std::to_chars(buf, buf + sizeof buf, handle, 16);
    for (char* p = buf; p != r.ptr; ++p)
        if (*p >= 'a' && *p <= 'f') *p = char(*p - 'a' + 'A');
    return std::string(buf, r.ptr);
}

bool parse_handle(std::string_view text, uint64_t& handle) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    // The length limit counts leading zeros too, so 17 digits are refused whatever their value.
    if (text.empty() || text.size() > 16) return false;
    uint64_t h = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), h, 16);
    // from_chars stops at the first character that is not a hex digit, so "1G" and "0x1F" are
    // caught by the end check. `handle` is left untouched on failure.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    handle = h;
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // The lead byte takes the high bits and each following byte six more: U+00E9 gives C3 A9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Bytes of 0x80 and above pass through, so UTF-8 text stays intact and the result does not depend
// on the locale.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Gives the same answer as comparing upper(a) with upper(b), without building either string.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

} // namespace brisk::drawing
