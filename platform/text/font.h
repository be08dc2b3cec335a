// Fonts as lists of glyph strokes. Every font's coordinates are scaled so
// that its cap height is 1: a text of height h then draws glyphs at h
// times the stored coordinates, whatever the font's own units.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace brisk::text {

struct P2 {
    double x = 0, y = 0;
};

struct Glyph {
    std::vector<std::vector<P2>> lines; // polylines, or closed contours when filled
    double advance = 0;                 // pen movement after the glyph
    // Ink box; has_ink is false for blanks.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool has_ink = false;
    bool filled = false; // closed contours to fill (an outline font's), not strokes
    void finish(); // computes the ink box from the lines
};

class Font {
  public:
    virtual ~Font() = default;
    // The glyph for a code point, or null when the font has none.
    const Glyph* glyph(char32_t c);
    bool filled() const { return filled_; }
    double descent() const { return descent_; }       // below the baseline, negative
    const std::string& name() const { return name_; } // the file it came from
    double space_advance() { return glyph(U' ') ? glyph(U' ')->advance : 0.5; }

  protected:
    // Loads a glyph the font has not yet been asked for; false when absent.
    virtual bool load(char32_t c, Glyph& out) = 0;
    std::string name_;
    double descent_ = -1.0 / 3;
    bool filled_ = false;

  private:
    std::array<const Glyph*, 256> latin_{}; // fast path for the common codes
    std::array<bool, 256> latin_known_{};
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_; // null: absent
};

// LibreCAD font files (.lff): plain text, one glyph per "[hex] c" (or
// "[#hex]") block of
// polylines "x,y;x,y,Abulge;...", "Cxxxx" lines borrowing another glyph's
// strokes. Null when the file cannot be read or has no glyphs.
std::unique_ptr<Font> load_stroke_font(const std::string& path, std::string& error);

// A TrueType or OpenType font through FreeType; glyph outlines flattened
// into closed contours. `library` is an FT_Library.
std::unique_ptr<Font> load_outline_font(void* library, const std::string& path, std::string& error);

// Last resort when no font file at all can be read: a box per character,
// so that a text still shows where and how large it is.
std::unique_ptr<Font> make_box_font();

} // namespace brisk::text
