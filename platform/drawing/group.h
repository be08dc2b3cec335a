// DXF groups: a code and one typed value. Entities, table records, objects and
// header variables are all held as lists of groups, in the shape the sds_
// interface hands out: a point is one group (10) carrying x, y and z, not
// three groups 10/20/30 as in the file.
#pragma once

#include "geometry/vec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brisk::drawing {

using Vec3 = geometry::Vec3;

// What a group code carries, by the DXF reference's code ranges.
enum class ValueType : uint8_t {
    Text,    // 0-9, 100-102, 300-309, 410-419, 430-439, 470-479, 999, 1000-1004
    Real,    // 38-59, 140-149, 460-469, 1040-1042 ...
    Point,   // 10-18, 110-112, 210, 1010-1013 (x; y and z are code+10, code+20)
    Int16,   // 60-79, 170-179, 270-289, 370-389, 400-409, 1060-1070
    Int32,   // 90-99, 420-429, 440-449, 1071
    Int64,   // 160-169, 450-459
    Bool,    // 290-299
    Handle,  // 5, 105 (own handle, hex text); 320-369, 390-399, 480-481, 1005 (reference)
    Binary,  // 310-319, 1004 (hex text)
};

ValueType value_type_of(int code);
bool is_point_code(int code);     // a code whose group carries x, y (and z)
bool is_handle_ref_code(int code);  // 320-369, 390-399, 480-481: names another object

// One group. `value` holds double for Real, Vec3 for Point, int64_t for the
// integer types, Bool and Handle, std::string for Text and Binary.
struct Group {
    int16_t code = 0;
    uint8_t dims = 3;  // Point: 2 when the file gave no z, 1 when it gave x alone
    std::variant<double, Vec3, int64_t, std::string> value;

    Group() = default;
    Group(int c, double d) : code(int16_t(c)), value(d) {}
    Group(int c, Vec3 p, uint8_t d = 3) : code(int16_t(c)), dims(d), value(p) {}
    Group(int c, int64_t i) : code(int16_t(c)), value(i) {}
    Group(int c, int i) : code(int16_t(c)), value(int64_t(i)) {}
    Group(int c, std::string s) : code(int16_t(c)), value(std::move(s)) {}
    Group(int c, const char* s) : code(int16_t(c)), value(std::string(s)) {}

    double real() const;  // Real, or an integer converted
    const Vec3& point() const { return std::get<Vec3>(value); }
    int64_t integer() const { return std::get<int64_t>(value); }
    uint64_t handle() const { return uint64_t(std::get<int64_t>(value)); }
    const std::string& text() const { return std::get<std::string>(value); }
    bool is_text() const { return std::holds_alternative<std::string>(value); }
    bool is_real() const { return std::holds_alternative<double>(value); }
    bool is_point() const { return std::holds_alternative<Vec3>(value); }
    bool is_integer() const { return std::holds_alternative<int64_t>(value); }

    // True when the value's kind is the one value_type_of(code) calls for.
    bool well_typed() const;
    friend bool operator==(const Group& a, const Group& b) {
        return a.code == b.code && a.value == b.value;
    }
};

using GroupList = std::vector<Group>;

// First group with `code`, or null.
const Group* find(const GroupList& groups, int code);
Group* find(GroupList& groups, int code);
// The type name (group 0) or "".
std::string_view type_of(const GroupList& groups);
std::string text_or(const GroupList& groups, int code, std::string_view fallback);
double real_or(const GroupList& groups, int code, double fallback);
int64_t int_or(const GroupList& groups, int code, int64_t fallback);
// The same for a group already found (or null).
double real_or(const Group* g, double fallback);
int64_t int_or(const Group* g, int64_t fallback);
Vec3 point_or(const GroupList& groups, int code, Vec3 fallback);

// Handles are written as upper-case hexadecimal without leading zeros.
std::string handle_text(uint64_t handle);
bool parse_handle(std::string_view text, uint64_t& handle);

// Upper case for ASCII letters only; DXF names compare without regard to case.
std::string upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// Appends code point `c` in UTF-8; one past Unicode's range as U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace brisk::drawing
