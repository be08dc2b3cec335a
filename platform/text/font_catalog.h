// Finds the font a text style or an inline font code names. SHX names (and
// names without an extension) are served by LibreCAD's stroke fonts, which
// were drawn as stand-ins for the SHX fonts and carry the CAD symbols
// (degree, plus/minus, diameter); TrueType names are found through
// fontconfig and read with FreeType. A name that finds nothing is drawn with
// the default stroke font, and said once.
#pragma once

#include "font.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brisk::text {

class FontCatalog {
  public:
    FontCatalog();
    ~FontCatalog();
    FontCatalog(const FontCatalog&) = delete;
    FontCatalog& operator=(const FontCatalog&) = delete;

    // Font for a style's font file (group 3), e.g. "romans.shx", "txt",
    // "arial.ttf"; `user` names who asked, for the warning. Never null.
    Font* for_file(std::string_view file, std::string_view user);
    // Font for a TrueType family name ("Arial"), as R2007 styles and the
    // \f code give it. Never null.
    Font* for_family(std::string_view family, bool bold, bool italic, std::string_view user);
    Font* default_font();
    // The font of last resort for glyphs another font lacks: it lends each
    // character from the first font that has it, the default stroke font,
    // then LibreCAD's unicode.lff and the other stroke fonts, then the
    // installed TrueType fonts (fontconfig's order). Characters no font has
    // are named in one warning. Never null.
    Font* fallback();

    void warn_once(const std::string& key, std::string message);
    std::vector<std::string> take_warnings();

  private:
    Font* open(const std::string& path, bool outline, bool quiet = false);
    std::string find_stroke_font(const std::string& stem) const;
    std::string find_truetype_file(const std::string& file_name);
    std::string match_family(const std::string& family, bool bold, bool italic);
    Font* missing(const std::string& key, std::string_view name, std::string_view user);
    class Fallback;
    friend class Fallback;
    const Glyph* lend_glyph(char32_t c);
    std::vector<std::string> stroke_font_files() const;

    void* freetype_ = nullptr;   // FT_Library
    void* fontconfig_ = nullptr; // FcConfig*
    std::vector<std::string> stroke_dirs_;
    Font* default_ = nullptr;
    std::unordered_map<std::string, Font*> by_request_;
    std::unordered_map<std::string, std::unique_ptr<Font>> by_path_;
    std::unique_ptr<std::unordered_map<std::string, std::string>> truetype_files_;
    std::set<std::string> warned_;
    std::unique_ptr<Font> fallback_;
    std::vector<Font*> lenders_;    // stroke fonts asked in turn, once loaded
    bool lenders_loaded_ = false;
    void* sorted_fonts_ = nullptr;  // FcFontSet*, every TrueType font, best first
    bool sorted_loaded_ = false;
    std::set<char32_t> unfound_;    // characters no font has
    size_t unfound_reported_ = 0;
    std::vector<std::string> warnings_;
};

} // namespace brisk::text
