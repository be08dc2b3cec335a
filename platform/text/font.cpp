/*
 * Reads fonts of three kinds and hands out their glyphs as polylines scaled to a cap height of 1.
 * Font::glyph answers from its cache and calls the font's own load for a character it has not met,
 * remembering misses too. Stroke fonts build glyphs from a parsed file that several fonts may
 * share, so that file stays constant and the table of files is locked. Outline fonts own a
 * FreeType face and flatten its curves into closed contours. The glyph caches have no lock, so a
 * Font must stay with one thread.
 */
#include "font.h"

#include "geometry/bulge.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace brisk::text {

// The first point seeds the box, because starting from the zero defaults would stretch it to the
// origin: points from x 0.2 to 0.6 would report xmin 0.
void Glyph::finish() {
    has_ink = false;
    for (const auto& line : lines)
        for (const P2& p : line) {
            if (!has_ink) {
                xmin = xmax = p.x;
                ymin = ymax = p.y;
                has_ink = true;
            }
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
}

// Returned pointers last as long as the font: the map owns each glyph through a unique_ptr, so a
// rehash moves the pointers and not the glyphs.
const Glyph* Font::glyph(char32_t c) {
    if (c < 256) {
        // A null entry is a real answer, a character known to be absent, so a separate flag tells
        // it from one not asked for yet.
        if (latin_known_[c]) return latin_[c];
    } else if (auto it = glyphs_.find(c); it != glyphs_.end()) {
        return it->second.get();
    }
    auto g = std::make_unique<Glyph>();
    const Glyph* result = nullptr;
    if (load(c, *g))
        result = g.get();
    else
        g.reset();
    glyphs_[c] = std::move(g);
    if (c < 256) {
        latin_known_[c] = true;
        latin_[c] = result;
    }
    return result;
}

// ---- LibreCAD stroke fonts ------------------------------------------------

namespace {

// The fonts are drawn on a grid whose capitals stand 9 units tall.
constexpr double kLffCapHeight = 9;

// The bulge belongs to the segment that arrives at this vertex, not the one that leaves it.
struct LffVertex {
    double x, y, bulge;
};

struct LffGlyph {
    std::vector<std::vector<LffVertex>> lines;
    std::vector<char32_t> borrowed; // "Cxxxx": strokes of another glyph
};

// A font file as read: shared, never changed, by every font made from it.
struct LffFile {
    std::unordered_map<char32_t, LffGlyph> glyphs;
    double letter = 3, word = 6.75;
};

class StrokeFont : public Font {
  public:
    // file_ must be set before load is called, which reads it. The descent is measured on the
    // letter g: a lowest point at -3 on the grid gives -1/3, also the value kept when g does not
    // help.
    StrokeFont(std::string name, std::shared_ptr<const LffFile> file) : file_(std::move(file)) {
        name_ = std::move(name);
        Glyph g;
        descent_ = -1.0 / 3;
        if (load(U'g', g) && g.has_ink && g.ymin < 0) descent_ = g.ymin;
    }

  protected:
    bool load(char32_t c, Glyph& out) override {
        auto it = file_->glyphs.find(c);
        if (it == file_->glyphs.end()) {
            if (c == U' ' || c == 0xA0 || c == 0x2007 || c == 0x202F) {
                out.advance = file_->word / kLffCapHeight;
                return true;
            }
            return false;
        }
        add_lines(it->second, out, 0);
        out.finish();
        // A drawing wholly left of the origin counts as ending at 0. A right edge at 6 on the grid
        // with letter spacing 3 gives an advance of 6/9 + 3/9 = 1.
        double right = out.has_ink ? std::max(out.xmax, 0.0) : 0;
        out.advance =
            out.has_ink ? right + file_->letter / kLffCapHeight : file_->word / kLffCapHeight;
        return true;
    }

  private:
    // Borrowed strokes go in before the glyph's own, and a borrowed code the file lacks is
    // skipped. Lookup happens here, so a glyph may borrow from one further down the file.
    void add_lines(const LffGlyph& g, Glyph& out, int depth) {
        if (depth > 4) return; // a borrowing cycle in a broken file
        for (char32_t b : g.borrowed)
            if (auto it = file_->glyphs.find(b); it != file_->glyphs.end())
                add_lines(it->second, out, depth + 1);
        for (const auto& line : g.lines) {
            std::vector<P2> pts;
            for (size_t i = 0; i < line.size(); ++i) {
                const LffVertex& v = line[i];
                if (i > 0 && v.bulge != 0) add_arc(line[i - 1], v, pts);
                pts.push_back({v.x / kLffCapHeight, v.y / kLffCapHeight});
            }
            if (pts.size() == 1) pts.push_back(pts[0]); // a dot
            if (!pts.empty()) out.lines.push_back(std::move(pts));
        }
    }
    // Inner points of the arc from `a` to `b`; the end point is added by the caller.
    static void add_arc(const LffVertex& a, const LffVertex& b, std::vector<P2>& pts) {
        auto arc = geometry::bulge_arc({a.x, a.y, 0}, {b.x, b.y, 0}, b.bulge);
        if (!arc) return;
        double sweep = arc->sweep();
        // Steps of at most 15 degrees: a sweep of 100 degrees gives ceil(6.67) = 7 steps and 6
        // inner points.
        int steps = std::clamp(int(std::ceil(sweep / (geometry::kPi / 12))), 2, 48);
        for (int k = 1; k < steps; ++k) {
            double t = arc->start_angle + (arc->ccw ? 1 : -1) * sweep * k / steps;
            pts.push_back({(arc->centre.x + arc->radius * std::cos(t)) / kLffCapHeight,
                           (arc->centre.y + arc->radius * std::sin(t)) / kLffCapHeight});
        }
    }

    std::shared_ptr<const LffFile> file_;
};

// Moves s past the number only on success, so callers can test the next character directly.
// Infinities and NaN, which strtod accepts, count as failures.
bool parse_number(const char*& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return false;
    s = end;
    return true;
}

// "x,y;x,y,A0.5;..." into vertices; a vertex that does not parse ends the line.
std::vector<LffVertex> parse_polyline(const std::string& line) {
    std::vector<LffVertex> out;
    const char* s = line.c_str();
    while (*s) {
        LffVertex v{0, 0, 0};
        if (!parse_number(s, v.x) || *s != ',') break;
        ++s;
        if (!parse_number(s, v.y)) break;
        if (*s == ',') {
            ++s;
            if (*s == 'A' || *s == 'a') {
                ++s;
                if (!parse_number(s, v.bulge)) break;
            }
        }
        out.push_back(v);
        while (*s && *s != ';')
            ++s;
        if (*s == ';') ++s;
    }
    return out;
}

// Reads the number after the first colon that follows the key. read_lff passes the current value
// as the fallback, so a line without the key, or with a negative number, leaves the setting alone.
double header_value(const std::string& line, const char* key, double fallback) {
    size_t k = line.find(key);
    if (k == std::string::npos) return fallback;
    size_t colon = line.find(':', k);
    if (colon == std::string::npos) return fallback;
    const char* s = line.c_str() + colon + 1;
    double v;
    return parse_number(s, v) && v >= 0 ? v : fallback;
}

// `current` is the glyph being filled, or null while strokes are to be ignored. It survives later
// insertions, as an unordered_map does not move its elements.
std::shared_ptr<const LffFile> read_lff(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return nullptr;
    }
    auto file = std::make_shared<LffFile>();
    std::unordered_map<char32_t, LffGlyph>& raw = file->glyphs;
    LffGlyph* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            current = nullptr;
            continue;
        }
        if (line[0] == '#') {
            file->letter = header_value(line, "LetterSpacing", file->letter);
            file->word = header_value(line, "WordSpacing", file->word);
            continue;
        }
        if (line[0] == '[') { // "[0041] A", or "[#0041]" as converted TrueType fonts write it
            const char* hex = line.c_str() + (line.size() > 1 && line[1] == '#' ? 2 : 1);
            char* end = nullptr;
            unsigned long code = std::strtoul(hex, &end, 16);
            // Needs a ']' right after the digits and a code within Unicode's range; otherwise the
            // strokes up to the next header are dropped.
            current = (end && *end == ']' && code <= 0x10FFFF) ? &raw[char32_t(code)] : nullptr;
            if (current) *current = LffGlyph{};
            continue;
        }
        if (!current) continue;
        if (line[0] == 'C') {
            const char* hex = line.c_str() + (line.size() > 1 && line[1] == '#' ? 2 : 1);
            char* end = nullptr;
            unsigned long code = std::strtoul(hex, &end, 16);
            if (end != hex) current->borrowed.push_back(char32_t(code));
            continue;
        }
        auto pl = parse_polyline(line);
        if (!pl.empty()) current->lines.push_back(std::move(pl));
    }
    if (raw.empty()) {
        error = path + " holds no glyphs";
        return nullptr;
    }
    return file;
}

} // namespace

std::unique_ptr<Font> load_stroke_font(const std::string& path, std::string& error) {
    // Each text engine (one a thread drawing texts) opens its own fonts; a
    // file is read once while it stays as it was.
    struct Read {
        std::filesystem::file_time_type time;
        uintmax_t size = 0;
        std::shared_ptr<const LffFile> file;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Read> read;
    std::error_code ec;
    // Time and size are taken before the file is read: if it changes in between, the stored stamp
    // is the old one and the next call reads again.
    const auto time = std::filesystem::last_write_time(path, ec);
    const uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
    std::shared_ptr<const LffFile> file;
    if (!ec) {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = read.find(path);
            it != read.end() && it->second.time == time && it->second.size == size)
            file = it->second.file;
    }
    // Parsing runs without the lock, so a slow read holds up no other thread. Two threads may
    // parse the same file at once; the later entry replaces the earlier, whose fonts keep their
    // data through the shared_ptr.
    if (!file) {
        file = read_lff(path, error);
        if (!file) return nullptr;
        if (!ec) {
            std::lock_guard<std::mutex> lock(mutex);
            read[path] = {time, size, file};
        }
    }
    return std::make_unique<StrokeFont>(path, std::move(file));
}

// ---- TrueType through FreeType --------------------------------------------

namespace {

class OutlineFont : public Font {
  public:
    // Takes over the face. The cap height comes from the OS/2 table, else from the top of the H,
    // else as 0.7 of the em. A cap height of 1466 units and a descender of -434 give a descent_ of
    // about -0.296.
    OutlineFont(std::string name, FT_Face face) : face_(face) {
        name_ = std::move(name);
        filled_ = true;
        double cap = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->version >= 2 && os2->sCapHeight > 0)
            cap = os2->sCapHeight;
        if (cap <= 0) {
            FT_UInt h = FT_Get_Char_Index(face, 'H');
            if (h && FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
                FT_BBox box;
                FT_Outline_Get_CBox(&face->glyph->outline, &box);
                cap = double(box.yMax);
            }
        }
        if (cap <= 0) cap = 0.7 * (face->units_per_EM ? face->units_per_EM : 1000);
        scale_ = 1 / cap;
        descent_ = face->descender < 0 ? face->descender * scale_ : -0.25;
    }
    // The FreeType library must still be open here, so fonts have to be destroyed before it.
    ~OutlineFont() override { FT_Done_Face(face_); }

  protected:
    bool load(char32_t c, Glyph& out) override {
        FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
        if (index == 0 && c != U' ') return false;
        if (FT_Load_Glyph(face_, index,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return false;
        // The slot belongs to the face and the next FT_Load_Glyph overwrites it, so its points are
        // copied out here.
        FT_GlyphSlot slot = face_->glyph;
        out.filled = true;
        out.advance = double(slot->metrics.horiAdvance) * scale_;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            Flattener f{&out, scale_, {}};
            FT_Outline_Funcs funcs{};
            funcs.move_to = &Flattener::move_to;
            funcs.line_to = &Flattener::line_to;
            funcs.conic_to = &Flattener::conic_to;
            funcs.cubic_to = &Flattener::cubic_to;
            FT_Outline_Decompose(&slot->outline, &funcs, &f);
            // FreeType reports where a contour starts but not where it ends; move_to closes the
            // previous one, which leaves the last for this call.
            f.close();
        }
        out.finish();
        return true;
    }

  private:
    // Curves become chords about a fiftieth of the cap height long at most.
    struct Flattener {
        Glyph* g;
        double scale;
        P2 last;

        static Flattener& self(void* u) { return *static_cast<Flattener*>(u); }
        P2 at(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }
        void close() {
            if (g->lines.empty()) return;
            auto& c = g->lines.back();
            // Exact comparison is enough: at t = 1 a curve's other weights are zero, so its last
            // point equals the scaled end point.
            if (c.size() > 1 && (c.front().x != c.back().x || c.front().y != c.back().y))
                c.push_back(c.front());
        }
        // A length of 0.25 gives ceil(12.5) = 13 chords. Past a length of 0.48 the limit of 24
        // holds and the chords grow longer.
        static int steps(double len) { return std::clamp(int(std::ceil(len * 50)), 2, 24); }
        static int move_to(const FT_Vector* to, void* u) {
            Flattener& f = self(u);
            f.close();
            f.last = f.at(to);
            f.g->lines.push_back({f.last});
            return 0;
        }
        static int line_to(const FT_Vector* to, void* u) {
            Flattener& f = self(u);
            f.last = f.at(to);
            f.g->lines.back().push_back(f.last);
            return 0;
        }
        static int conic_to(const FT_Vector* control, const FT_Vector* to, void* u) {
            Flattener& f = self(u);
            P2 a = f.last, b = f.at(control), c = f.at(to);
            // The legs through the control point are at least as long as the curve, so the
            // estimate errs towards more chords.
            int n = steps(std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y));
            for (int k = 1; k <= n; ++k) {
                double t = double(k) / n, s = 1 - t;
                f.g->lines.back().push_back({s * s * a.x + 2 * s * t * b.x + t * t * c.x,
                                             s * s * a.y + 2 * s * t * b.y + t * t * c.y});
            }
            f.last = c;
            return 0;
        }
        static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                            void* u) {
            Flattener& f = self(u);
            P2 a = f.last, b = f.at(c1), c = f.at(c2), d = f.at(to);
            int n = steps(std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                          std::hypot(d.x - c.x, d.y - c.y));
            for (int k = 1; k <= n; ++k) {
                double t = double(k) / n, s = 1 - t;
                double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
                f.g->lines.back().push_back({w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x,
                                             w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y});
            }
            f.last = d;
            return 0;
        }
    };

    FT_Face face_;
    double scale_ = 1;
};

// Answers every character, so glyph() never returns null for this font. The boxes are strokes,
// with a gap of 0.2 between neighbours.
class BoxFont : public Font {
  public:
    BoxFont() { name_ = "(built-in boxes)"; }

  protected:
    bool load(char32_t c, Glyph& out) override {
        out.advance = 0.8;
        if (c != U' ' && c != 0xA0)
            out.lines.push_back({{0, 0}, {0.6, 0}, {0.6, 1}, {0, 1}, {0, 0}});
        out.finish();
        return true;
    }
};

} // namespace

std::unique_ptr<Font> load_outline_font(void* library, const std::string& path,
                                        std::string& error) {
    FT_Face face = nullptr;
    if (!library || FT_New_Face(static_cast<FT_Library>(library), path.c_str(), 0, &face) != 0) {
        error = "FreeType cannot read " + path;
        return nullptr;
    }
    // Bitmap-only fonts have no outlines to flatten. The face has no owner yet, so it must be
    // released by hand.
    if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
        FT_Done_Face(face);
        error = path + " is not a scalable font";
        return nullptr;
    }
    // The result is ignored: a font without a Unicode map stays on the one it had.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return std::make_unique<OutlineFont>(path, face);
}

std::unique_ptr<Font> make_box_font() {
    return std::make_unique<BoxFont>();
}

} // namespace brisk::text
