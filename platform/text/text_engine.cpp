/*
 * Turns TEXT, ATTRIB, ATTDEF and MTEXT group lists into strokes, box corners, refreshed alignment
 * values and exploded TEXT and LINE entities. An entity is first classified by kind_of and its
 * style resolved to a font by style_font; then single-line kinds go through place_text, and
 * paragraphs through the layout of mtext_layout.h. Both paths yield a frame in the world and
 * positions inside it, from which strokes, corners and new entities are computed. The calls share
 * one font catalogue and one style cache, so even a call that only measures may add cache entries
 * or raise warnings.
 */
#include "text_engine.h"

#include "font_catalog.h"
#include "mtext_layout.h"
#include "text_layout.h"

#include "geometry/coords.h"

#include <cmath>
#include <unordered_map>

namespace brisk::text {

using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;

namespace {

// NaN, infinity, zero and negative values all give the fallback, so a height or width factor taken
// from a damaged group still yields text of a usable size.
double positive_or(double v, double fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}
// The single-line kinds differ in their groups: a Definition shows group 2 where the others show
// group 1, and Text keeps its vertical alignment in 73 where attributes and definitions use 74.
enum class Kind { None, Text, Attribute, Definition, MText };

Kind kind_of(const GroupList& g) {
    std::string_view t = drawing::type_of(g);
    if (drawing::iequals(t, "TEXT")) return Kind::Text;
    if (drawing::iequals(t, "ATTRIB")) return Kind::Attribute;
    if (drawing::iequals(t, "ATTDEF")) return Kind::Definition;
    if (drawing::iequals(t, "MTEXT")) return Kind::MText;
    return Kind::None;
}

// A single-line text placed: its run of glyphs and where the run's
// baseline starts in the world.
struct TextPlace {
    // For Aligned and Fit this already holds the stretched height or width, and metrics belongs to
    // that final format.
    RunFormat format;
    std::u32string chars;
    Frame frame; // origin: the start of the baseline (the insertion point)
    Vec3 normal;
    // The frame's origin taken back to object coordinates, in the form group 10 stores it;
    // update_alignment writes it there.
    Vec3 insertion_ocs;
    double rotation = 0; // radians
    RunMetrics metrics;
};

// R2007 styles name a TrueType family in their ACAD extended data: a 1000
// group with the family and a 1071 group with the bold and italic flags.
struct StyleXdata {
    std::string family;
    bool bold = false, italic = false;
};
// A 1001 group opens the section of one application, so strings and flags count only between the
// ACAD one and the next 1001. The first non-empty 1000 string wins as the family.
StyleXdata style_xdata(const GroupList& g) {
    StyleXdata x;
    bool acad = false;
    for (const Group& gr : g) {
        if (gr.code == 1001)
            acad = gr.is_text() && drawing::iequals(gr.text(), "ACAD");
        else if (acad && gr.code == 1000 && gr.is_text() && x.family.empty())
            x.family = gr.text();
        else if (acad && gr.code == 1071 && gr.is_integer()) {
            // Each flag is one bit: 0x3000000 means bold and italic together.
            x.italic = (gr.integer() & 0x1000000) != 0;
            x.bold = (gr.integer() & 0x2000000) != 0;
        }
    }
    return x;
}

} // namespace

// The file is the one the font was resolved from; a null font marks an entry not resolved yet.
struct StyleCacheEntry {
    std::string file;
    Font* font = nullptr;
};

// Fonts of the text styles by upper-case style name, checked against the
// record's font file on each use, so that a changed style is seen.
struct StyleCache {
    std::unordered_map<std::string, StyleCacheEntry> styles;
};

TextEngine::TextEngine(const drawing::Drawing& d)
    : drawing_(d), fonts_(std::make_unique<FontCatalog>()),
      styles_(std::make_unique<StyleCache>()) {}

// Defined here because the unique_ptr to StyleCache needs the complete type to delete it, and that
// type exists only in this source file.
TextEngine::~TextEngine() = default;

std::vector<std::string> TextEngine::warnings() {
    return fonts_->take_warnings();
}

namespace {

// Resolves a style name to a font: the record's font file first, then the family in its extended
// data, then the default font. The result is cached under the upper-case style name, so names
// differing only in case share an entry.
Font* style_font(const drawing::Drawing& d, FontCatalog& fonts, StyleCache& state,
                 std::string_view style) {
    std::string name = style.empty() ? std::string("Standard") : std::string(style);
    drawing::ObjectId id = d.find_record("STYLE", name);
    if (!id) {
        // A drawing without a Standard record gets Standard's settings
        // unasked, as CAD programs give them.
        if (!drawing::iequals(name, "Standard"))
            fonts.warn_once("style:" + drawing::upper(name),
                            "text style \"" + name + "\" not found; using Standard");
        // From here on the name is Standard's, so every missing style shares Standard's cache
        // entry. With no Standard record either, the default font is returned and nothing is
        // cached.
        name = "Standard";
        id = d.find_record("STYLE", name);
        if (!id) return fonts.default_font();
    }
    const GroupList& g = d.get(id)->groups;
    const Group* file = drawing::find(g, 3);
    std::string_view file_name = file && file->is_text() ? std::string_view(file->text()) : "";
    StyleCacheEntry& entry = state.styles[drawing::upper(name)];
    // The null test matters for a new entry: its file is empty and would otherwise match a style
    // that names no file, returning null.
    if (entry.font && entry.file == file_name) return entry.font;
    entry.file = std::string(file_name);
    std::string user = "text style " + name;
    if (!entry.file.empty()) {
        entry.font = fonts.for_file(entry.file, user);
    } else {
        StyleXdata x = style_xdata(g);
        entry.font = x.family.empty() ? fonts.default_font()
                                      : fonts.for_family(x.family, x.bold, x.italic, user);
    }
    return entry.font;
}

// Places a single-line text in the order its values depend on each other: format, natural width,
// alignment, then the frame. Gives nothing for missing or empty content and for a non-finite first
// point. The font must not be null, as its descent is read for bottom alignment.
std::optional<TextPlace> place_text(const GroupList& g, Kind kind, Font* font, Font* fallback) {
    const Group* content = drawing::find(g, kind == Kind::Definition ? 2 : 1);
    if (!content || !content->is_text() || content->text().empty()) return std::nullopt;
    TextPlace t;
    t.chars = decode_text(content->text());
    if (t.chars.empty()) return std::nullopt;

    RunFormat& f = t.format;
    f.font = font;
    f.height = positive_or(drawing::real_or(g, 40, 1), 1);
    f.width = positive_or(drawing::real_or(g, 41, 1), 1);
    double oblique = geometry::finite_or(drawing::real_or(g, 51, 0), 0);
    // The tangent repeats every 180 degrees, so 175 counts as -5 and gives a slant of about
    // -0.087. Angles within 5 degrees of upright to the baseline's direction, such as 90, would
    // shear the glyphs without bound and leave the slant at its default.
    if (std::fabs(std::remainder(oblique, 180.0)) < 85)
        f.slant = std::tan(oblique * geometry::kDegree);
    t.rotation = geometry::finite_or(drawing::real_or(g, 50, 0), 0) * geometry::kDegree;
    int generation = int(drawing::int_or(g, 71, 0));
    int halign = int(drawing::int_or(g, 72, 0));
    int valign = int(drawing::int_or(g, kind == Kind::Text ? 73 : 74, 0));
    // Unknown codes fall back to left and baseline. Horizontal codes 3 to 5 settle the vertical
    // position themselves, so the vertical code is dropped for them.
    if (halign < 0 || halign > 5) halign = 0;
    if (valign < 0 || valign > 3) valign = 0;
    if (halign >= 3) valign = 0;

    Vec3 first = drawing::point_or(g, 10, {}), second = drawing::point_or(g, 11, {});
    if (!geometry::is_finite(first)) return std::nullopt;
    // With both points equal, Aligned and Fit find a distance of zero and keep their natural size,
    // and other alignments anchor at the first point.
    if (!geometry::is_finite(second)) second = first;

    t.metrics = measure_run(t.chars, f, fallback);
    double ax = 0, ay = 0;
    Vec3 anchor = first;
    if (halign == 3 || halign == 5) { // Aligned and Fit: between the two points
        double dx = second.x - first.x, dy = second.y - first.y, d = std::hypot(dx, dy);
        // A run of natural width 5 between points 10 apart is scaled by 2: Aligned doubles the
        // height, Fit doubles the width factor and keeps the height. Coincident points or a run
        // without width skip this, which avoids dividing by zero and keeps the stored rotation.
        if (d > 1e-12 && t.metrics.right > 1e-12) {
            t.rotation = std::atan2(dy, dx);
            if (halign == 3)
                f.height *= d / t.metrics.right;
            else
                f.width *= d / t.metrics.right;
            // The first measurement served only to find the scale; frame() needs the width of the
            // stretched text.
            t.metrics = measure_run(t.chars, f, fallback);
        }
    } else if (halign != 0 || valign != 0) {
        // All other alignments hang from the second point, so ax and ay are the anchor's position
        // inside the run, measured from the baseline's start. For a run 8 wide, ax is 4 when
        // centred and 8 when right-aligned.
        anchor = second;
        const double w = t.metrics.right, h = f.height;
        ax = halign == 1 || halign == 4 ? w / 2 : halign == 2 ? w : 0;
        // Code 4 centres on the ink itself, so the result depends on the characters; a run without
        // ink takes half the height instead.
        if (halign == 4)
            ay = t.metrics.has_ink ? (t.metrics.ymin + t.metrics.ymax) / 2 : h / 2;
        else
            ay = valign == 1 ? font->descent() * h : valign == 2 ? h / 2 : valign == 3 ? h : 0;
    }

    t.normal = geometry::normalized(drawing::point_or(g, 210, {0, 0, 1}));
    geometry::Axes axes = geometry::arbitrary_axis(t.normal);
    double c = std::cos(t.rotation), s = std::sin(t.rotation);
    // Backward and upside-down texts mirror about the anchor.
    Vec3 x = (axes.x * c + axes.y * s) * ((generation & 2) ? -1.0 : 1.0);
    Vec3 y = (axes.y * c - axes.x * s) * ((generation & 4) ? -1.0 : 1.0);
    // Stepping back along the already mirrored axes keeps the anchor fixed. With ax 4 and a
    // backward text along world x, the origin lands 4 to the right of the anchor and the glyphs
    // run left from it.
    Vec3 origin = geometry::ocs_to_world(t.normal, anchor) - x * ax - y * ay;
    t.frame = {origin, x, y};
    t.insertion_ocs = geometry::world_to_ocs(t.normal, origin);
    return t;
}

// Tells whether the group was added or altered. The tolerance grows with the value, about 1e-9 at
// 1000, so rounding in a recomputed value does not count as a change. A group that holds something
// other than a real is replaced even if the number is equal.
bool set_real(GroupList& g, int code, double v) {
    Group* gr = drawing::find(g, code);
    if (!gr) {
        g.emplace_back(code, v);
        return true;
    }
    if (gr->is_real() && std::fabs(gr->real() - v) <= 1e-12 * (1 + std::fabs(v))) return false;
    gr->value = v;
    return true;
}

} // namespace

// The points are copied because a sink may be handed a short-lived array, as each_stroke does for
// fraction bars.
std::vector<Stroke> TextEngine::strokes(const GroupList& g) {
    std::vector<Stroke> out;
    each_stroke(g, [&](const Vec3* p, size_t n, bool filled) {
        out.push_back({std::vector<Vec3>(p, p + n), filled});
    });
    return out;
}

void TextEngine::each_stroke(const GroupList& g, const StrokeSink& sink) {
    Kind kind = kind_of(g);
    if (kind == Kind::None) return;
    // Bit 1 of group 70 is tested for attributes alone; a definition with the same bit is still
    // drawn.
    if (kind == Kind::Attribute && (drawing::int_or(g, 70, 0) & 1)) return; // invisible
    StyleCache& state = *styles_;
    Font* font = style_font(drawing_, *fonts_, state, drawing::text_or(g, 7, "Standard"));
    Font* fallback = fonts_->fallback();
    if (kind != Kind::MText) {
        auto t = place_text(g, kind, font, fallback);
        if (t) emit_run(t->chars, t->format, fallback, t->frame, 0, 0, sink);
        return;
    }
    MTextFonts mf{font, fallback, fonts_.get(), "MTEXT"};
    // Pieces are drawn as they are placed, so a long paragraph is not held in memory as a full
    // layout.
    each_mtext_piece(
        g, mf,
        [&](const Frame& fr, const PlacedRun& r) {
            emit_run(r.chars, r.run, fallback, fr, r.u, r.v, sink);
        },
        [&](const Frame& fr, const PlacedBar& b) {
            // A bar becomes an open stroke of two points. The array lives only for the sink call,
            // so a sink that keeps points must copy them.
            Vec3 bar[2] = {fr.origin + fr.x * b.u0 + fr.y * b.v0,
                           fr.origin + fr.x * b.u1 + fr.y * b.v1};
            sink(bar, 2, false);
        });
}

// Recomputes the values that follow from the alignment point and the font, and writes them into
// the entity. Returns true only if a group was added or altered, so a caller can tell an entity
// that was already up to date.
bool TextEngine::update_alignment(GroupList& g) {
    Kind kind = kind_of(g);
    if (kind == Kind::None || kind == Kind::MText) return false;
    int halign = int(drawing::int_or(g, 72, 0));
    int valign = int(drawing::int_or(g, kind == Kind::Text ? 73 : 74, 0));
    // Left and baseline text is placed by group 10 itself, so there is nothing to derive.
    if (halign == 0 && valign == 0) return false;
    StyleCache& state = *styles_;
    Font* font = style_font(drawing_, *fonts_, state, drawing::text_or(g, 7, "Standard"));
    auto t = place_text(g, kind, font, fonts_->fallback());
    if (!t) return false;
    bool changed = false;
    Group* ins = drawing::find(g, 10);
    if (!ins || !ins->is_point()) {
        g.emplace_back(10, t->insertion_ocs);
        changed = true;
    } else if (geometry::distance(ins->point(), t->insertion_ocs) >
               1e-12 * (1 + geometry::length(t->insertion_ocs))) {
        ins->value = t->insertion_ocs;
        ins->dims = 3;
        changed = true;
    }
    // Aligned and Fit also derive their rotation and one size: Aligned stores the height in 40,
    // Fit the width factor in 41. The other alignments take these as input and must not have them
    // rewritten.
    if (halign == 3 || halign == 5) {
        double deg = geometry::normalize_angle(t->rotation) / geometry::kDegree;
        changed |= set_real(g, 50, deg);
        changed |=
            set_real(g, halign == 3 ? 40 : 41, halign == 3 ? t->format.height : t->format.width);
    }
    return changed;
}

// Corners run from the start of the bottom edge to its end, then back along the top. They follow
// the text's own axes, so a backward or upside-down text gives them mirrored in the world. The
// invisible flag of attributes is not consulted here.
std::optional<std::array<Vec3, 4>> TextEngine::frame(const GroupList& g) {
    Kind kind = kind_of(g);
    if (kind == Kind::None) return std::nullopt;
    StyleCache& state = *styles_;
    Font* font = style_font(drawing_, *fonts_, state, drawing::text_or(g, 7, "Standard"));
    Font* fallback = fonts_->fallback();
    auto corners = [](const Frame& f, double u0, double u1, double v0, double v1) {
        auto at = [&](double u, double v) { return f.origin + f.x * u + f.y * v; };
        return std::array<Vec3, 4>{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
    };
    if (kind != Kind::MText) {
        auto t = place_text(g, kind, font, fallback);
        if (!t) return std::nullopt;
        double h = t->format.height;
        // The box reaches from the font's descent to the full text height, whatever the
        // characters, so its height stays put while the content is edited.
        return corners(t->frame, 0, t->metrics.right, font->descent() * h, h);
    }
    MTextFonts mf{font, fallback, fonts_.get(), "MTEXT"};
    auto layout = layout_mtext(g, mf);
    if (!layout) return std::nullopt;
    return corners(layout->frame, layout->u0, layout->u1, layout->v0, layout->v1);
}

namespace {

// '%' signs that would read as a %% code are written as %%%.
std::string text_content(const PlacedRun& r, std::u32string_view chars) {
    std::string s;
    // These codes are switched on once and not off again, since a run has a single format and
    // becomes a text of its own.
    if (r.run.underline) s += "%%u";
    if (r.run.overline) s += "%%o";
    if (r.run.strike) s += "%%k";
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        // Both neighbours are checked so that each sign of a pair is escaped: "%%d" becomes
        // "%%%%%%d", while the sign in "50%" stays as it is.
        bool percent_pair = c == U'%' && ((i + 1 < chars.size() && chars[i + 1] == U'%') ||
                                          (i > 0 && chars[i - 1] == U'%'));
        if (percent_pair)
            s += "%%%";
        else
            append_utf8(s, c);
    }
    return s;
}

// Plain and no-break spaces count as blank, and so does an empty run.
bool only_blanks(std::u32string_view chars) {
    for (char32_t c : chars)
        if (c != U' ' && c != 0xA0) return false;
    return true;
}

} // namespace

// Makes one TEXT per run, or per character where tracking is used, and one LINE per fraction bar.
// The paragraph itself is left untouched, and an empty result means it is no MTEXT or shows
// nothing.
std::vector<GroupList> TextEngine::explode_mtext(const GroupList& g) {
    std::vector<GroupList> out;
    if (kind_of(g) != Kind::MText) return out;
    StyleCache& state = *styles_;
    std::string style = drawing::text_or(g, 7, "Standard");
    Font* font = style_font(drawing_, *fonts_, state, style);
    Font* fallback = fonts_->fallback();
    MTextFonts mf{font, fallback, fonts_.get(), "MTEXT"};
    auto layout = layout_mtext(g, mf);
    if (!layout) return out;

    // Groups that each piece inherits from the paragraph. Content, position and size are left out
    // because the pieces set their own; 62 and 420 may still be replaced by a run's colour.
    GroupList common;
    for (const Group& gr : g)
        switch (gr.code) {
        case 6:
        case 8:
        case 48:
        case 60:
        case 62:
        case 67:
        case 370:
        case 410:
        case 420:
        case 440:
            common.push_back(gr);
            break;
        default:
            break;
        }
    const Vec3 n = layout->normal;
    const bool plain_normal = geometry::is_default_extrusion(n);
    geometry::Axes axes = geometry::arbitrary_axis(n);
    const Frame& fr = layout->frame;
    // Group 50 of a TEXT is measured from the x axis of its object coordinates, so the frame's
    // direction is projected on those axes. A frame x equal to axes.y gives 90 degrees.
    double rotation = std::atan2(geometry::dot(fr.x, axes.y), geometry::dot(fr.x, axes.x));
    double rotation_deg = geometry::normalize_angle(rotation) / geometry::kDegree;

    // A style that draws with the run's font: the paragraph's own, else the
    // first in the table that uses it.
    std::unordered_map<Font*, std::string> style_of{{font, style}};
    // Works backwards from font to style by resolving the table's styles through style_font until
    // one yields the same font pointer. The answer is remembered per font, including the fallback
    // to the paragraph's style, so the table is scanned once for each font.
    auto style_for = [&](Font* f) -> std::string {
        if (auto it = style_of.find(f); it != style_of.end()) return it->second;
        std::string found;
        if (const drawing::Table* t = drawing_.table("STYLE"))
            for (drawing::ObjectId id = drawing_.first_live(t->container); id && found.empty();
                 id = drawing_.next_live(id)) {
                std::string name = drawing::text_or(drawing_.get(id)->groups, 2, "");
                if (!name.empty() && style_font(drawing_, *fonts_, state, name) == f) found = name;
            }
        if (found.empty()) {
            fonts_->warn_once("explode:" + f->name(), "no text style uses font " + f->name() +
                                                          "; exploded text keeps style " + style);
            found = style;
        }
        return style_of[f] = found;
    };
    // Must run after the common groups are in place: it replaces an inherited colour where there
    // is one, which keeps a second 62 or 420 out of the entity. A format without a colour leaves
    // the inherited one standing.
    auto colour_groups = [&](GroupList& t, const MFormat& m) {
        if (m.colour) {
            if (Group* c = drawing::find(t, 62))
                c->value = *m.colour;
            else
                t.emplace_back(62, *m.colour);
        }
        if (m.true_colour) {
            if (Group* c = drawing::find(t, 420))
                c->value = *m.true_colour;
            else
                t.emplace_back(420, *m.true_colour);
        }
    };
    // Takes u apart from the run because a tracked run calls this once per character, each with
    // its own pen position; the baseline height still comes from the run.
    auto add_text = [&](const PlacedRun& r, std::u32string_view chars, double u) {
        GroupList t{Group(0, "TEXT")};
        t.insert(t.end(), common.begin(), common.end());
        colour_groups(t, layout->formats[r.format]);
        Vec3 start = fr.origin + fr.x * u + fr.y * r.v;
        t.emplace_back(10, geometry::world_to_ocs(n, start));
        t.emplace_back(40, r.run.height);
        t.emplace_back(1, text_content(r, chars));
        t.emplace_back(50, rotation_deg);
        t.emplace_back(41, r.run.width);
        // The slant is a tangent, as place_text stores it, while group 51 holds degrees: 0.268
        // becomes about 15.
        t.emplace_back(51, std::atan(r.run.slant) / geometry::kDegree);
        t.emplace_back(7, style_for(r.run.font));
        if (!plain_normal) t.emplace_back(210, n);
        out.push_back(std::move(t));
    };
    for (const PlacedRun& r : layout->runs) {
        if (only_blanks(r.chars)) continue;
        if (r.run.tracking == 1) {
            add_text(r, r.chars, r.u);
            continue;
        }
        // A single-line text has no tracking: one text per character.
        double pen = r.u;
        for (size_t i = 0; i < r.chars.size(); ++i) {
            std::u32string_view one(&r.chars[i], 1);
            if (!only_blanks(one)) add_text(r, one, pen);
            // The pen moves on for blanks too, although they yield no text, so the characters
            // after them keep their places.
            pen += measure_run(one, r.run, fallback).advance;
        }
    }
    for (const PlacedBar& b : layout->bars) {
        GroupList line{Group(0, "LINE")};
        line.insert(line.end(), common.begin(), common.end());
        colour_groups(line, layout->formats[b.format]);
        // The end points of a LINE are world coordinates, so unlike the start of a TEXT they are
        // not converted to object coordinates.
        line.emplace_back(10, fr.origin + fr.x * b.u0 + fr.y * b.v0);
        line.emplace_back(11, fr.origin + fr.x * b.u1 + fr.y * b.v1);
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace brisk::text
