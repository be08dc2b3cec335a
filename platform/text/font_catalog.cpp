/*
 * Resolves requested font names to loaded fonts and lends glyphs that a font lacks. for_file and
 * for_family normalise the name, look in by_request_, find a path in the stroke font directories
 * or through fontconfig, and load it with open; if nothing fits, missing warns and puts the
 * default font in its place. fallback hands out a Font whose glyphs come from lend_glyph, which
 * searches the default font, the other stroke fonts and then the system's fonts. by_path_ owns the
 * loaded fonts, so the pointers given out are valid only while the catalog lives. Warnings collect
 * until take_warnings is called.
 */
#include "font_catalog.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

namespace brisk::text {

namespace {

constexpr const char* kDefaultStrokeFont = "standard";

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which bytes above 127 have where
    // char is signed.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // Text of blanks alone gives an empty string, which callers take as no name given.
    return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

// SHX fonts that ship with CAD hosts, by the stroke font that looks most
// like them. Names not listed are tried as <name>.lff.
struct ShxName {
    // Lower case and without extension, since it is compared with a lowered stem.
    const char* shx;
    const char* lff;
};
constexpr ShxName kShxNames[] = {
    {"txt", "standard"},
    {"monotxt", "standard"},
    {"simplex", "simplex"},
    {"romans", "romans"},
    {"romand", "romand"},
    {"romanc", "romanc"},
    {"romant", "romant"},
    {"italic", "romansi"},
    {"italicc", "italicc"},
    {"italict", "italict"},
    {"scripts", "scripts"},
    {"scriptc", "scriptc"},
    {"gothice", "gothgbt"},
    {"gothicg", "gothgrt"},
    {"gothici", "gothitt"},
    {"greeks", "greeks"},
    {"greekc", "greekc"},
    {"cyrillic", "cyrillic_ii"},
    {"cyriltlc", "cyrillic_ii"},
    {"syastro", "syastro"},
    {"symap", "symap"},
    {"symath", "symath"},
    {"symeteo", "symeteo"},
    {"symusic", "symusic"},
    {"iso", "iso"},
    {"isocp", "iso"},
    {"isocp2", "iso"},
    {"isocp3", "iso"},
    {"isoct", "iso"},
    {"isoct2", "iso"},
    {"isoct3", "iso"},
    {"isocteur", "iso"},
    {"isocpeur", "iso"},
    {"gdt", "iso"},
    {"amgdt", "iso"},
    {"iso3098", "iso3098"},
    {"gost", "OpenGostTypeA-Regular"},
    {"gost_common", "OpenGostTypeA-Regular"},
};

// TrueType file names of common Windows fonts, by family, for when the file
// itself is not installed (fontconfig then offers a metric twin).
struct TrueTypeName {
    const char* stem;
    const char* family;
    bool bold, italic;
};
constexpr TrueTypeName kTrueTypeNames[] = {
    {"arial", "Arial", false, false},           {"arialbd", "Arial", true, false},
    {"ariali", "Arial", false, true},           {"arialbi", "Arial", true, true},
    {"times", "Times New Roman", false, false}, {"timesbd", "Times New Roman", true, false},
    {"timesi", "Times New Roman", false, true}, {"timesbi", "Times New Roman", true, true},
    {"cour", "Courier New", false, false},      {"courbd", "Courier New", true, false},
    {"couri", "Courier New", false, true},      {"courbi", "Courier New", true, true},
    {"calibri", "Calibri", false, false},       {"calibrib", "Calibri", true, false},
    {"cambria", "Cambria", false, false},       {"verdana", "Verdana", false, false},
    {"tahoma", "Tahoma", false, false},         {"consola", "Consolas", false, false},
};

// Families that fontconfig may answer with a metric-compatible twin.
struct Twin {
    // Both names are in lower case, because family_accepts lowers its arguments before comparing.
    const char* family;
    const char* twin;
};
constexpr Twin kTwins[] = {
    {"arial", "liberation sans"},
    {"helvetica", "liberation sans"},
    {"times new roman", "liberation serif"},
    {"times", "liberation serif"},
    {"courier new", "liberation mono"},
    {"courier", "liberation mono"},
    {"calibri", "carlito"},
    {"cambria", "caladea"},
};

// fontconfig answers with its nearest font even when the family is not installed, so the answer
// has to be checked. "Arial" accepts "Liberation Sans" but no unrelated family, and the twins work
// in one direction only.
bool family_accepts(const std::string& wanted, const std::string& got) {
    std::string w = lower(wanted), g = lower(got);
    if (w == g) return true;
    for (const Twin& t : kTwins)
        if (w == t.family && g == t.twin) return true;
    return false;
}

} // namespace

FontCatalog::FontCatalog() {
    FT_Library lib = nullptr;
    // If FreeType fails to start, outline fonts cannot be opened but stroke fonts still work.
    if (FT_Init_FreeType(&lib) == 0) freetype_ = lib;
    // Listed first, so its fonts win over those of the same name in the system directory.
    if (const char* env = std::getenv("BRISK_STROKE_FONT_DIR"); env && *env)
        stroke_dirs_.emplace_back(env);
    stroke_dirs_.emplace_back("/usr/share/librecad/fonts");
}

// The fonts are cleared by hand because members are destroyed only after this body, when FreeType
// would already be gone and the faces could no longer be released.
FontCatalog::~FontCatalog() {
    fallback_.reset();
    by_path_.clear(); // faces before the library
    if (sorted_fonts_) FcFontSetDestroy(static_cast<FcFontSet*>(sorted_fonts_));
    if (freetype_) FT_Done_FreeType(static_cast<FT_Library>(freetype_));
    if (fontconfig_) FcConfigDestroy(static_cast<FcConfig*>(fontconfig_));
}

// The key alone decides: a second message under the same key is dropped even if its words differ.
void FontCatalog::warn_once(const std::string& key, std::string message) {
    if (warned_.insert(key).second) warnings_.push_back(std::move(message));
}

std::vector<std::string> FontCatalog::take_warnings() {
    // Characters are only ever added to unfound_, so a larger size means something new since the
    // last report. Calls in between add no message.
    if (unfound_.size() > unfound_reported_) {
        std::string list;
        for (char32_t c : unfound_) {
            char code[16];
            // At least four hex digits: 0x41 becomes U+0041 and 0x1F600 becomes U+1F600.
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            list += (list.empty() ? "" : ", ") + std::string(code);
        }
        std::string msg = "no font has ";
        msg += unfound_.size() == 1 ? "the character " : "the characters ";
        msg += list + "; drawn as ?";
        // A later text that lacks more says the whole list again.
        warnings_.push_back(std::move(msg));
        unfound_reported_ = unfound_.size();
    }
    std::vector<std::string> out;
    out.swap(warnings_);
    return out;
}

// `quiet` for fonts only looked through for a glyph: one that cannot be read
// is nobody's concern.
Font* FontCatalog::open(const std::string& path, bool outline, bool quiet) {
    // The path alone is the key, so `outline` matters only when a file is first loaded.
    if (auto it = by_path_.find(path); it != by_path_.end()) return it->second.get();
    std::string error;
    std::unique_ptr<Font> f =
        outline ? load_outline_font(freetype_, path, error) : load_stroke_font(path, error);
    if (!f) {
        // A failure is not cached: a later call tries the file again, but the warning appears
        // once.
        if (!quiet) warn_once("file:" + path, error);
        return nullptr;
    }
    Font* raw = f.get();
    by_path_[path] = std::move(f);
    return raw;
}

// Expects a lowered stem without extension. Each directory is tried with the substitute name and
// then the stem itself, so "txt" looks for standard.lff and txt.lff in one directory before going
// on to the next. Empty when nothing is found.
std::string FontCatalog::find_stroke_font(const std::string& stem) const {
    std::string name = stem;
    for (const ShxName& n : kShxNames)
        if (stem == n.shx) name = n.lff;
    std::error_code ec;
    for (const std::string& dir : stroke_dirs_) {
        for (const std::string& candidate : {name, stem}) {
            std::filesystem::path p = std::filesystem::path(dir) / (candidate + ".lff");
            // The error_code form returns false for an unreadable directory where the other form
            // would throw.
            if (std::filesystem::is_regular_file(p, ec)) return p.string();
        }
    }
    return {};
}

// Never returns null. A candidate that is found but cannot be loaded gives way to the next stem,
// and the boxes come last.
Font* FontCatalog::default_font() {
    if (default_) return default_;
    for (const char* stem : {kDefaultStrokeFont, "simplex", "romans", "iso"}) {
        std::string path = find_stroke_font(stem);
        if (!path.empty()) default_ = open(path, false);
        if (default_) return default_;
    }
    warn_once("default", "no stroke font found (LibreCAD fonts, package librecad-data); "
                         "texts are drawn as boxes");
    // Stored among the files under a made-up key so that by_path_ owns it like the other fonts.
    by_path_["(boxes)"] = make_box_font();
    default_ = by_path_["(boxes)"].get();
    return default_;
}

Font* FontCatalog::missing(const std::string& key, std::string_view name, std::string_view user) {
    Font* f = default_font();
    std::string msg = "font \"" + std::string(name) + "\"";
    if (!user.empty()) msg += " (" + std::string(user) + ")";
    msg += " not found; using " + std::filesystem::path(f->name()).filename().string();
    warn_once("font:" + key, std::move(msg));
    // Remembers the substitute, so later requests for this name skip the search.
    by_request_[key] = f;
    return f;
}

// The first call builds an index from lowered file name to path; later calls only look names up.
// If fontconfig cannot start, the index stays empty and is not built again.
std::string FontCatalog::find_truetype_file(const std::string& file_name) {
    if (!truetype_files_) {
        truetype_files_ = std::make_unique<std::unordered_map<std::string, std::string>>();
        if (!fontconfig_) fontconfig_ = FcInitLoadConfigAndFonts();
        if (fontconfig_) {
            FcPattern* pat = FcPatternCreate();
            FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
            FcFontSet* fs = FcFontList(static_cast<FcConfig*>(fontconfig_), pat, os);
            for (int i = 0; fs && i < fs->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                    // The string belongs to the font set, which is destroyed below, so it is
                    // copied.
                    std::string path = reinterpret_cast<const char*>(file);
                    // emplace keeps the first path when two directories hold a file of the same
                    // name.
                    truetype_files_->emplace(lower(std::filesystem::path(path).filename().string()),
                                             path);
                }
            }
            if (fs) FcFontSetDestroy(fs);
            FcObjectSetDestroy(os);
            FcPatternDestroy(pat);
        }
    }
    auto it = truetype_files_->find(lower(file_name));
    return it == truetype_files_->end() ? std::string() : it->second;
}

// Gives the path of the best match, or an empty string when fontconfig is unavailable, the family
// is empty or the match belongs to an unrelated family.
std::string FontCatalog::match_family(const std::string& family, bool bold, bool italic) {
    if (!fontconfig_) fontconfig_ = FcInitLoadConfigAndFonts();
    auto* config = static_cast<FcConfig*>(fontconfig_);
    if (!config || family.empty()) return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // fontconfig requires both substitutions before a match: the first applies the configured
    // rules, the second fills in the properties still unset.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::string path;
    if (match) {
        FcChar8 *file = nullptr, *got = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch &&
            family_accepts(family, reinterpret_cast<const char*>(got)))
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return path;
}

Font* FontCatalog::for_file(std::string_view file, std::string_view user) {
    std::string name = trim(file);
    // A blank name is no error, so the default font is used without a warning.
    if (name.empty()) return default_font();
    std::string key = lower(name);
    if (auto it = by_request_.find(key); it != by_request_.end()) return it->second;

    // "C:\Fonts\Arial.TTF" gives the base "Arial.TTF", the stem "arial" and the extension "ttf".
    // Both slashes count as separators, as names may come from Windows.
    std::string base = name.substr(name.find_last_of("/\\") + 1); // npos + 1 == 0
    std::string stem = lower(base), ext;
    if (size_t dot = stem.rfind('.'); dot != std::string::npos) {
        ext = stem.substr(dot + 1);
        stem.resize(dot);
    }
    Font* f = nullptr;
    if (ext == "ttf" || ext == "otf" || ext == "ttc") {
        // The exact file goes first. Failing that, "arialbd" is looked up as Arial bold, and a
        // stem outside the table serves as the family name itself.
        std::string path = find_truetype_file(base);
        if (path.empty()) {
            std::string family = stem;
            bool bold = false, italic = false;
            for (const TrueTypeName& t : kTrueTypeNames)
                if (stem == t.stem) {
                    family = t.family;
                    bold = t.bold;
                    italic = t.italic;
                }
            path = match_family(family, bold, italic);
        }
        if (!path.empty()) f = open(path, true);
    } else {
        // Other extensions, and names without one, mean a stroke font: "txt.shx" ends up at
        // standard.lff.
        std::string path = find_stroke_font(stem);
        if (!path.empty()) f = open(path, false);
        // A bare family name ("Arial") in an old style record.
        if (!f && ext.empty()) {
            path = match_family(name, false, false);
            if (!path.empty()) f = open(path, true);
        }
    }
    if (!f) return missing(key, name, user);
    by_request_[key] = f;
    return f;
}

Font* FontCatalog::for_family(std::string_view family, bool bold, bool italic,
                              std::string_view user) {
    std::string name = trim(family);
    if (name.empty()) return default_font();
    // The prefix keeps families apart from file names in the shared map, and the suffixes keep the
    // styles apart: bold italic Arial is "family:arial:b:i".
    std::string key = "family:" + lower(name) + (bold ? ":b" : "") + (italic ? ":i" : "");
    if (auto it = by_request_.find(key); it != by_request_.end()) return it->second;
    Font* f = nullptr;
    // Outline fonts go first here, while for_file tries stroke fonts first for a name without
    // extension.
    std::string path = match_family(name, bold, italic);
    if (!path.empty()) f = open(path, true);
    if (!f) {
        // Paragraph texts also name SHX fonts in \f codes.
        std::string stroke = find_stroke_font(lower(name));
        if (!stroke.empty()) f = open(stroke, false);
    }
    if (!f) return missing(key, name, user);
    by_request_[key] = f;
    return f;
}

// ---- glyphs from other fonts ----------------------------------------------

class FontCatalog::Fallback : public Font {
  public:
    // Inherits the glyph cache of Font, so lend_glyph runs once for each code, even one that no
    // font has.
    explicit Fallback(FontCatalog& c) : catalog_(c) { name_ = "(fallback fonts)"; }

  protected:
    bool load(char32_t c, Glyph& out) override {
        const Glyph* g = catalog_.lend_glyph(c);
        if (!g) return false;
        // A copy, since this font's cache owns its glyphs while the lender keeps its own.
        out = *g;
        return true;
    }

  private:
    FontCatalog& catalog_;
};

Font* FontCatalog::fallback() {
    if (!fallback_) fallback_ = std::make_unique<Fallback>(*this);
    return fallback_.get();
}

// unicode.lff first (it covers most scripts), then the others smallest
// first: the plain single-stroke fonts before outlines drawn as strokes.
std::vector<std::string> FontCatalog::stroke_font_files() const {
    std::vector<std::string> first;
    std::vector<std::pair<uintmax_t, std::string>> rest;
    std::error_code ec;
    for (const std::string& dir : stroke_dirs_) {
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::filesystem::path& p = it->path();
            // The suffix test ignores case, so FONT.LFF counts too.
            if (lower(p.extension().string()) != ".lff" || !it->is_regular_file(ec)) continue;
            if (lower(p.stem().string()) == "unicode")
                first.push_back(p.string());
            else
                rest.emplace_back(it->file_size(ec), p.string());
        }
    }
    // Pairs compare by size and then by path, so the order does not depend on how the directory
    // lists its files.
    std::stable_sort(rest.begin(), rest.end());
    for (auto& [size, path] : rest)
        first.push_back(std::move(path));
    return first;
}

// Tries the cheapest sources first; the font lists are built only when a character gets that far.
// Control characters return null without being counted as unfound.
const Glyph* FontCatalog::lend_glyph(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return nullptr; // controls
    Font* base = default_font();
    if (const Glyph* g = base->glyph(c)) return g;
    if (!lenders_loaded_) {
        // Set before the work, so the directories are read once even if they yield nothing.
        lenders_loaded_ = true;
        for (const std::string& path : stroke_font_files())
            if (Font* f = open(path, false, true); f && f != base) lenders_.push_back(f);
    }
    for (Font* f : lenders_)
        if (const Glyph* g = f->glyph(c)) return g;
    if (!sorted_loaded_) {
        sorted_loaded_ = true;
        if (!fontconfig_) fontconfig_ = FcInitLoadConfigAndFonts();
        if (auto* config = static_cast<FcConfig*>(fontconfig_)) {
            FcPattern* pat = FcPatternCreate();
            FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(config, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            // The sorted set is kept for later characters and freed in the destructor.
            sorted_fonts_ = FcFontSort(config, pat, FcFalse, nullptr, &result);
            FcPatternDestroy(pat);
        }
    }
    if (auto* set = static_cast<FcFontSet*>(sorted_fonts_)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* chars = nullptr;
            FcChar8* file = nullptr;
            // Asking the character set first avoids opening font files that do not cover the
            // character.
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, FcChar32(c)) ||
                FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // The file may fail to open or the glyph to load, and then the search goes on with the
            // next font.
            if (Font* f = open(reinterpret_cast<const char*>(file), true, true))
                if (const Glyph* g = f->glyph(c)) return g;
        }
    }
    // take_warnings reports these characters.
    unfound_.insert(c);
    return nullptr;
}

} // namespace brisk::text
