// Runs of glyphs in one font and size, the piece single-line texts and
// paragraph lines are both made of, so that an exploded paragraph line
// draws exactly as it did inside the paragraph.
#pragma once

#include "drawing/group.h"
#include "font.h"
#include "text_engine.h"

#include <functional>
#include <string>
#include <string_view>

namespace brisk::text {

// Switches inside decoded text: %%u, %%o, %%k.
constexpr char32_t kToggleUnderline = 0x110001;
constexpr char32_t kToggleOverline = 0x110002;
constexpr char32_t kToggleStrike = 0x110003;
inline bool is_toggle(char32_t c) {
    return c >= kToggleUnderline && c <= kToggleStrike;
}

constexpr char32_t kDegree = 0x00B0, kPlusMinus = 0x00B1, kDiameter = 0x2300;

// Next code point of UTF-8 text; a byte that starts no valid sequence is
// taken as Latin-1, so that no input is lost.
char32_t next_utf8(std::string_view s, size_t& i);
using drawing::append_utf8;

// A single-line text's content with its %% codes and \U+XXXX applied.
std::u32string decode_text(std::string_view s);

struct RunFormat {
    Font* font = nullptr;
    double height = 1;
    double width = 1;                                         // width factor
    double slant = 0;                                         // tangent of the oblique angle
    double tracking = 1;                                      // advance factor
    bool underline = false, overline = false, strike = false; // at the run's start
};

struct RunMetrics {
    double right = 0;          // end of the last glyph's ink (the pen's end if there is none)
    double advance = 0;        // pen position after the run
    double ymin = 0, ymax = 0; // vertical ink
    bool has_ink = false;
};

// A glyph of `c` in `font`, else in `fallback` (FontCatalog::fallback(),
// which looks through every font there is), else the font's '?'.
struct GlyphChoice {
    const Glyph* glyph = nullptr;
    bool filled = false;
};
GlyphChoice choose_glyph(Font* font, Font* fallback, char32_t c);

RunMetrics measure_run(std::u32string_view chars, const RunFormat& f, Font* fallback);

// Where run coordinates go: world = origin + x * u + y * v.
struct Frame {
    drawing::Vec3 origin, x, y;
};

// Hands the run's strokes to `sink` one by one, the run starting at (u0, v0)
// of the frame, so that a long text is never held whole.
void emit_run(std::u32string_view chars, const RunFormat& f, Font* fallback, const Frame& frame,
              double u0, double v0, const StrokeSink& sink);
// Appends the run's strokes.
void emit_run(std::u32string_view chars, const RunFormat& f, Font* fallback, const Frame& frame,
              double u0, double v0, std::vector<Stroke>& out);

// Line positions of the decorations, in text heights above the baseline.
constexpr double kUnderlineAt = -0.2, kOverlineAt = 1.2, kStrikeAt = 0.5;

} // namespace brisk::text
