/*
 * Converts texts between a drawing's code page and UTF-8 through two iconv descriptors, one per
 * direction, which the constructor opens and the destructor closes. Decoding runs the bytes
 * through iconv first and expands \U+XXXX escapes afterwards; encoding goes one character at a
 * time and falls back to an escape where iconv has no exact match. Both directions take a short
 * way out when the drawing is UTF-8 already or the text has neither high bytes nor backslashes.
 */
#include "codepage.h"

#include "drawing/group.h"

#include <cerrno>
#include <cstdint>

namespace brisk::dxf {

namespace {

// A backslash counts as not plain because it may open a \U+XXXX escape, which decode() must still
// look at.
bool plain_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || c == '\\') return false;
    return true;
}

// Length of the UTF-8 sequence at s[i] and its code point; 0 when invalid.
size_t get_utf8(std::string_view s, size_t i, uint32_t& cp) {
    unsigned char c = s[i];
    // The leading bits give the length. For C3 A9, C3 >> 5 is 6, so n is 2 and cp starts as 3; the
    // second byte makes it (3 << 6) | 0x29 = 0xE9.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = s[i + k];
        if ((d >> 6) != 2) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    return n;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// \U+XXXX escapes to UTF-8.
void unescape(std::string& s) {
    if (s.find("\\U+") == std::string::npos && s.find("\\u+") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // An escape is seven characters long, so a shorter tail is copied as it stands. "\U+00E9"
        // gives cp 0xE9, which goes out as the two bytes C3 A9.
        if (s[i] == '\\' && i + 7 <= s.size() && (s[i + 1] == 'U' || s[i + 1] == 'u') &&
            s[i + 2] == '+') {
            uint32_t cp = 0;
            bool ok = true;
            for (size_t k = 3; k < 7; ++k) {
                int d = hex_digit(s[i + k]);
                ok = ok && d >= 0;
                cp = cp * 16 + uint32_t(d < 0 ? 0 : d);
            }
            // Zero, surrogate halves and bad hex digits are not turned into characters; the escape
            // then stays in the text literally, copied from its backslash on.
            if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                drawing::append_utf8(out, cp);
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    s.swap(out);
}

} // namespace

std::string iconv_name(std::string_view cp) {
    std::string u;
    for (char c : cp)
        u += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (u.empty()) return "";
    // The input is in capitals by now, so "ansi_1252" and "ANSI_1252" both give "CP1252", and
    // "dos850" gives "CP850".
    if (u.rfind("ANSI_", 0) == 0) return "CP" + u.substr(5);
    if (u.rfind("DOS", 0) == 0) return "CP" + u.substr(3);
    if (u.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + u.substr(8);
    if (u == "UTF8" || u == "UTF-8") return "UTF-8";
    if (u == "BIG5" || u == "GB2312" || u == "KSC5601" || u == "JOHAB")
        return u == "KSC5601" ? "CP949" : u;
    if (u == "MAC-ROMAN") return "MACINTOSH";
    return "";
}

CodePage::CodePage(std::string_view dwg_code_page, bool utf8) : utf8_(utf8) {
    if (utf8_) return;
    std::string name = iconv_name(dwg_code_page);
    if (name.empty()) name = "CP1252";
    if (name == "UTF-8") {
        utf8_ = true;
        return;
    }
    // A failed iconv_open leaves iconv_t(-1), and the object still works: decode() then takes
    // high-byte text as Latin-1, and encode() writes escapes.
    to_utf8_ = iconv_open("UTF-8", name.c_str());
    from_utf8_ = iconv_open(name.c_str(), "UTF-8");
}

CodePage::~CodePage() {
    if (to_utf8_ != iconv_t(-1)) iconv_close(to_utf8_);
    if (from_utf8_ != iconv_t(-1)) iconv_close(from_utf8_);
}

bool CodePage::decode(std::string& text) {
    if (utf8_ || plain_ascii(text)) return true;
    bool ok = true;
    bool has_high = false;
    for (unsigned char c : text)
        has_high = has_high || c >= 0x80;
    if (has_high) {
        std::string out;
        out.reserve(text.size() * 2);
        size_t i = 0;
        while (i < text.size()) {
            char buf[256];
            char* in = text.data() + i;
            size_t in_left = text.size() - i;
            char* o = buf;
            size_t o_left = sizeof buf;
            size_t r =
                to_utf8_ == iconv_t(-1) ? size_t(-1) : iconv(to_utf8_, &in, &in_left, &o, &o_left);
            int err = errno;
            out.append(buf, size_t(o - buf));
            // iconv moves in_left past what it converted, so the loop resumes at the first unread
            // byte after a full buffer and after a bad byte alike.
            i = text.size() - in_left;
            if (r != size_t(-1)) break;
            if (to_utf8_ != iconv_t(-1) && err == E2BIG) continue;
            // A byte the code page does not define: keep it as Latin-1.
            if (to_utf8_ != iconv_t(-1)) iconv(to_utf8_, nullptr, nullptr, nullptr, nullptr);
            drawing::append_utf8(out, (unsigned char)text[i]);
            ++i;
            ok = false;
        }
        text.swap(out);
    }
    // This also runs for text without high bytes, since such text got past the early return only
    // by having a backslash.
    unescape(text);
    return ok;
}

void CodePage::encode(std::string_view text, std::string& out) {
    if (utf8_ || plain_ascii(text)) {
        out += text;
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t n = get_utf8(text, i, cp);
        // Copying the byte unchanged lets text that never was UTF-8 go out as it came in.
        if (n == 0) { // not UTF-8: a byte kept from the file
            out += char(c);
            ++i;
            continue;
        }
        char buf[16];
        char* in = const_cast<char*>(text.data() + i);
        size_t in_left = n;
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r =
            from_utf8_ == iconv_t(-1) ? size_t(-1) : iconv(from_utf8_, &in, &in_left, &o, &o_left);
        if (r != size_t(-1) && in_left == 0) {
            // iconv may transliterate rather than fail; a lossy count
            // (r > 0) means the character is not really there.
            if (r == 0) {
                out.append(buf, size_t(o - buf));
                i += n;
                continue;
            }
        }
        // A failed conversion can leave shift state in the descriptor, so it is reset before the
        // next character uses it.
        if (from_utf8_ != iconv_t(-1)) iconv(from_utf8_, nullptr, nullptr, nullptr, nullptr);
        static const char hex[] = "0123456789ABCDEF";
        // Four hex digits reach up to FFFF. For 0x20AC the shifts 12, 8, 4 and 0 pick 2, 0, A and
        // C, giving "\U+20AC".
        if (cp <= 0xFFFF) {
            out += "\\U+";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(cp >> shift) & 0xF];
        } else {
            out += '?';
        }
        i += n;
    }
}

} // namespace brisk::dxf
