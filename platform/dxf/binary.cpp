/*
 * Recognises binary drawing files and rewrites binary DXF as the ASCII form, one line for the
 * group code and one for the value. The conversion is a single forward pass in which the group
 * code decides how many bytes its value takes, so one misread code would shift everything after
 * it. It starts right behind the sentinel without checking it, so is_binary_dxf should have
 * accepted the data first.
 */
#include "binary.h"

#include "drawing/group.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace brisk::dxf {

namespace {

// A binary DXF file opens with a 22-byte sentinel; its tail is enough to
// know it by.
constexpr size_t kSentinelSize = 22;
// The length is given because the text ends in a NUL, which a plain C string constructor would
// drop.
constexpr std::string_view kSentinelTail("Binary DXF\r\n\x1a\0", 14);

} // namespace

bool is_binary_dxf(std::string_view data) {
    return data.size() >= kSentinelSize &&
           data.substr(kSentinelSize - kSentinelTail.size(), kSentinelTail.size()) == kSentinelTail;
}

// Expects AC and four digits or dots, as in AC1015, then a NUL somewhere in bytes 6 to 31.
bool is_dwg(std::string_view data) {
    if (data.size() < 8 || data.substr(0, 2) != "AC") return false;
    for (char c : data.substr(2, 4))
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    // ASCII DXF never begins "AC"; the NUL makes sure it is binary.
    return data.substr(6, 26).find('\0') != std::string_view::npos;
}

// Text is appended to out, and what was converted before an error stays there, so a caller must go
// by the result.
bool binary_to_ascii(std::string_view data, std::string& out, std::string& error) {
    using drawing::ValueType;
    size_t pos = kSentinelSize;
    // R12 writes one-byte group codes, later versions two: the first group
    // (0 SECTION) tells which.
    const bool wide = data.size() > pos + 1 && data[pos + 1] == 0;
    out.reserve(data.size() * 2);
    auto bad = [&](const char* what) {
        error = "offset " + std::to_string(pos) + ": " + what + " in binary DXF";
        return false;
    };
    // A failed read leaves pos alone, so the reported offset is where the missing item should
    // begin.
    auto take = [&](void* dst, size_t n) {
        if (pos + n > data.size()) return false;
        std::memcpy(dst, data.data() + pos, n);
        pos += n;
        return true;
    };
    char num[64];
    while (pos < data.size()) {
        int code = 0;
        if (wide) {
            int16_t c;
            if (!take(&c, 2)) return bad("a group code cut short");
            code = c;
        } else {
            uint8_t c = 0;
            if (!take(&c, 1)) return bad("a group code cut short");
            code = c;
            // In the one-byte form, 255 announces a two-byte code, which is how codes too large
            // for a byte are stored.
            if (c == 255) {
                int16_t w;
                if (!take(&w, 2)) return bad("a group code cut short");
                code = w;
            }
        }
        // Checked before the value is read, because the size of the value depends on the code.
        if (code < 0 || code > 1071) return bad("a group code out of range");
        auto r = std::to_chars(num, num + sizeof num, code);
        out.append(num, r.ptr);
        out += '\n';
        ValueType type = drawing::value_type_of(code);
        bool is_string = type == ValueType::Text || type == ValueType::Handle;
        if (code == 1004 || (code >= 310 && code <= 319)) {
            // A length byte precedes each chunk, and every byte becomes two hex digits: 79 is
            // written as 4F.
            uint8_t n;
            if (!take(&n, 1) || pos + n > data.size()) return bad("binary data cut short");
            static const char hex[] = "0123456789ABCDEF";
            for (size_t i = 0; i < n; ++i) {
                // Held as unsigned so that the shift gives an index from 0 to 15 for bytes above
                // 127 too.
                unsigned char b = data[pos + i];
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            pos += n;
        } else if (is_string) {
            const void* z = std::memchr(data.data() + pos, 0, data.size() - pos);
            if (!z) return bad("a text without its end");
            size_t end = size_t(static_cast<const char*>(z) - data.data());
            out.append(data.data() + pos, end - pos);
            // Steps over the NUL, which is not part of the text.
            pos = end + 1;
        } else if (type == ValueType::Real || type == ValueType::Point) {
            // A point takes one number here as well, since each coordinate has its own group code.
            double d;
            if (!take(&d, 8)) return bad("a number cut short");
            // Without a precision, to_chars writes the shortest form that reads back as the same
            // double, so no accuracy is lost.
            r = std::to_chars(num, num + sizeof num, d);
            out.append(num, r.ptr);
        } else {
            int64_t v = 0;
            if (type == ValueType::Bool) {
                uint8_t b;
                if (!take(&b, 1)) return bad("a number cut short");
                v = b;
            } else if (type == ValueType::Int16) {
                int16_t s;
                if (!take(&s, 2)) return bad("a number cut short");
                v = s;
            } else if (type == ValueType::Int32) {
                int32_t s;
                if (!take(&s, 4)) return bad("a number cut short");
                v = s;
            } else {
                if (!take(&v, 8)) return bad("a number cut short");
            }
            r = std::to_chars(num, num + sizeof num, v);
            out.append(num, r.ptr);
        }
        out += '\n';
    }
    return true;
}

} // namespace brisk::dxf
