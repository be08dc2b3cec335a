/*
 * Decodes stored text into code points, picks a glyph for each, and measures or draws the
 * resulting run. The decoded string carries underline, overline and strike toggles as special
 * characters, which have no width and only switch decorations while drawing. measure_run and
 * emit_run choose glyphs and move the pen by the same rule; a change to one has to be made in the
 * other, or alignment and boxes no longer fit the strokes.
 */
#include "text_layout.h"

#include "geometry/vec.h"

#include <algorithm>
#include <cctype>

namespace brisk::text {

using drawing::Vec3;

// Needs i below s.size(). A stray lead byte, a cut-off sequence or a wrong continuation byte is
// returned as its own value and i moves by one, so the caller's loop still advances: 0xE9 before a
// space gives U+00E9.
char32_t next_utf8(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 1 || len == 0 || i + len > s.size()) {
        ++i;
        return c;
    }
    // The mask keeps the lead byte's payload. For C3 A9 the length is 2 and the mask 0x1F: 3
    // shifted by six, plus 0x29, is 0xE9.
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += len;
    return cp;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
} // namespace

// Codes are tried at each position, and whatever does not form a complete one falls through to
// next_utf8 and stays in the text as written.
std::u32string decode_text(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
            char k = char(std::tolower(static_cast<unsigned char>(s[i + 2])));
            char32_t code = 0;
            switch (k) {
            case 'c':
                code = kDiameter;
                break;
            case 'd':
                code = kDegree;
                break;
            case 'p':
                code = kPlusMinus;
                break;
            case '%':
                code = U'%';
                break;
            case 'u':
                code = kToggleUnderline;
                break;
            case 'o':
                code = kToggleOverline;
                break;
            case 'k':
                code = kToggleStrike;
                break;
            default:
                break;
            }
            if (code) {
                out += code;
                i += 3;
                continue;
            }
            // Takes at most three decimal digits: %%065 is an A, and in %%0650 the last 0 is
            // ordinary text.
            if (std::isdigit(static_cast<unsigned char>(k))) {
                size_t j = i + 2;
                unsigned v = 0;
                while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
                    v = v * 10 + unsigned(s[j++] - '0');
                out += char32_t(v);
                i = j;
                continue;
            }
        }
        if (s[i] == '\\' && i + 7 <= s.size() && (s[i + 1] == 'U' || s[i + 1] == 'u') &&
            s[i + 2] == '+') {
            int v = 0;
            bool ok = true;
            for (size_t k = i + 3; k < i + 7; ++k) {
                int h = hex_value(s[k]);
                ok = ok && h >= 0;
                v = v * 16 + h;
            }
            // A digit that is not hexadecimal makes v meaningless, so it is dropped and the
            // backslash is kept as a plain character.
            if (ok) {
                out += char32_t(v);
                i += 7;
                continue;
            }
        }
        out += next_utf8(s, i);
    }
    return out;
}

// The fill flag comes from the glyph, not the font asked for, since a fallback glyph may be of the
// other sort. With not even a question mark the choice is empty, and the character is skipped
// without moving the pen.
GlyphChoice choose_glyph(Font* font, Font* fallback, char32_t c) {
    if (const Glyph* g = font->glyph(c)) return {g, g->filled};
    if (c == kDiameter) { // fonts that lack the sign mostly have the empty-set sign or O-slash
        for (char32_t alt : {char32_t(0x2205), char32_t(0x00D8)})
            if (const Glyph* g = font->glyph(alt)) return {g, g->filled};
    }
    if (fallback && fallback != font)
        if (const Glyph* g = fallback->glyph(c)) return {g, g->filled};
    if (const Glyph* g = font->glyph(U'?')) return {g, g->filled};
    return {};
}

RunMetrics measure_run(std::u32string_view chars, const RunFormat& f, Font* fallback) {
    RunMetrics m;
    double sx = f.height * f.width, pen = 0;
    for (char32_t c : chars) {
        if (is_toggle(c)) continue;
        GlyphChoice g = choose_glyph(f.font, fallback, c);
        if (!g.glyph) continue;
        if (g.glyph->has_ink) {
            double right = pen + g.glyph->xmax * sx;
            double lo = g.glyph->ymin * f.height, hi = g.glyph->ymax * f.height;
            // The first ink sets the limits instead of widening them from zero; otherwise a lone
            // dash, well above the baseline, would get a lowest point of 0.
            if (!m.has_ink) {
                m.right = right;
                m.ymin = lo;
                m.ymax = hi;
                m.has_ink = true;
            }
            m.right = std::max(m.right, right);
            m.ymin = std::min(m.ymin, lo);
            m.ymax = std::max(m.ymax, hi);
        }
        pen += g.glyph->advance * sx * f.tracking;
    }
    m.advance = pen;
    // Trailing blanks do not count towards right, but a run of nothing else takes its advance as
    // its width.
    if (!m.has_ink) m.right = pen;
    return m;
}

void emit_run(std::u32string_view chars, const RunFormat& f, Font* fallback, const Frame& fr,
              double u0, double v0, const StrokeSink& sink) {
    const double sx = f.height * f.width, sy = f.height, shear = f.slant * f.height;
    double pen = u0;
    bool on[3] = {f.underline, f.overline, f.strike};
    double start[3] = {pen, pen, pen};
    constexpr double at[3] = {kUnderlineAt, kOverlineAt, kStrikeAt};
    auto world = [&](double u, double v) { return fr.origin + fr.x * u + fr.y * v; };
    auto decoration = [&](int k, double to) {
        if (to == start[k]) return;
        double v = v0 + at[k] * f.height;
        Vec3 line[2] = {world(start[k], v), world(to, v)};
        sink(line, 2, false);
    };
    std::vector<Vec3> points; // one stroke at a time, reused
    for (char32_t c : chars) {
        if (is_toggle(c)) {
            // Relies on the three toggle characters being consecutive, in the order of on, start
            // and at.
            int k = int(c - kToggleUnderline);
            if (on[k]) decoration(k, pen);
            on[k] = !on[k];
            start[k] = pen;
            continue;
        }
        GlyphChoice g = choose_glyph(f.font, fallback, c);
        if (!g.glyph) continue;
        // Glyph (gx, gy) lands at u = pen + gx * sx + gy * shear, v = v0 + gy * sy.
        Vec3 base = world(pen, v0);
        // The slant leans with height only: at height 2 and slant 0.5, a point 1 up the glyph
        // moves 1 along u and 2 along v.
        Vec3 ex = fr.x * sx, ey = fr.x * shear + fr.y * sy;
        for (const auto& line : g.glyph->lines) {
            points.clear();
            for (const P2& p : line)
                points.push_back({base.x + ex.x * p.x + ey.x * p.y,
                                  base.y + ex.y * p.x + ey.y * p.y,
                                  base.z + ex.z * p.x + ey.z * p.y});
            sink(points.data(), points.size(), g.filled);
        }
        pen += g.glyph->advance * sx * f.tracking;
    }
    // Decorations still switched on are drawn up to the final pen position.
    for (int k = 0; k < 3; ++k)
        if (on[k]) decoration(k, pen);
}

void emit_run(std::u32string_view chars, const RunFormat& f, Font* fallback, const Frame& fr,
              double u0, double v0, std::vector<Stroke>& out) {
    emit_run(chars, f, fallback, fr, u0, v0, [&](const Vec3* p, size_t n, bool filled) {
        out.push_back({std::vector<Vec3>(p, p + n), filled});
    });
}

} // namespace brisk::text
