/*
 * Collects the words of TEXT, MTEXT and ATTRIB entities set in TrueType styles and lays them as
 * nearly transparent text on a cairo page. truetype_texts walks one space or block and hands its
 * entities to a Collector, which filters by layer and style, turns the text engine's frame into a
 * baseline and appends a TextRun. show_searchable_text then maps the runs through a view and
 * stretches a generic sans-serif font to their length. The two halves share only the list of runs,
 * kept in drawing coordinates, so the view can be chosen after collecting.
 */
#include "pdf_text.h"

#include "drawing/group.h"
#include "drawing/wildcard.h"
#include "text/text_engine.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace brisk::render {

using drawing::GroupList;
using drawing::iequals;
using drawing::int_or;
using drawing::text_or;

namespace {

// The words of a single-line text: %% codes and \U+XXXX escapes decoded,
// underline and overline switches dropped.
std::string plain_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A code needs a third character, so a "%%" that ends the string is copied as it stands.
        // The letter's case does not matter: "45%%D" and "45%%d" both give 45 and a degree sign.
        // Unknown codes are kept whole.
        if (s.compare(i, 2, "%%") == 0 && i + 2 < s.size()) {
            char c = char(std::tolower((unsigned char)s[i + 2]));
            i += 2;
            if (c == 'd')
                drawing::append_utf8(out, 0xB0);
            else if (c == 'p')
                drawing::append_utf8(out, 0xB1);
            else if (c == 'c')
                drawing::append_utf8(out, 0x2300);
            else if (c == '%')
                out += '%';
            else if (c != 'u' && c != 'o')
                out += s.substr(i - 2, 3);
            continue;
        }
        // The escape is seven characters long, as in \U+00B0. It counts only if strtoul reads to
        // the end of the four after the plus; otherwise the backslash is copied and the rest is
        // read as ordinary text. The index moves by six and the loop adds the seventh.
        if ((s.compare(i, 3, "\\U+") == 0 || s.compare(i, 3, "\\u+") == 0) && i + 7 <= s.size()) {
            std::string hex = s.substr(i + 3, 4);
            char* end = nullptr;
            unsigned long c = std::strtoul(hex.c_str(), &end, 16);
            if (end && *end == 0) {
                drawing::append_utf8(out, uint32_t(c));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Holds references to the drawing and the options, so both must outlive it. The style cache and
// the layer filters last for one walk.
class Collector {
  public:
    Collector(const drawing::Drawing& d, const RenderOptions& o) : d_(d), o_(o), engine_(d) {
        for (const std::string& l : o.layers)
            if (!l.empty()) filters_.emplace_back(l, true);
    }

    void entity(const GroupList& g) {
        std::string type(drawing::type_of(g));
        bool text = iequals(type, "TEXT") || iequals(type, "ATTRIB");
        if (!(text || iequals(type, "MTEXT"))) return;
        if ((int_or(g, 70, 0) & 1) && iequals(type, "ATTRIB")) return; // invisible
        // A missing group 8 means layer "0". For MTEXT the layer is tested here once, on the whole
        // entity, and not again on its exploded pieces.
        if (!layer_shows(text_or(g, 8, "0"))) return;
        try {
            if (text) {
                line(g);
            } else {
                for (const GroupList& piece : engine_.explode_mtext(g))
                    if (iequals(drawing::type_of(piece), "TEXT")) line(piece);
            }
        } catch (...) { // a text the engine cannot lay out is only outlines
        }
    }

    std::vector<TextRun> runs;

  private:
    // A frozen name hides the layer whatever else holds; then, if there are filters, one of them
    // must match; last comes the layer's own state.
    bool layer_shows(const std::string& name) {
        for (const std::string& f : o_.frozen_layers)
            if (iequals(f, name)) return false;
        if (!filters_.empty()) {
            bool any = false;
            for (auto& f : filters_)
                any = any || f.matches(name);
            if (!any) return false;
        }
        drawing::ObjectId id = d_.find_record("LAYER", name);
        const drawing::Record* r = id == drawing::kNoObject ? nullptr : d_.get(id);
        // A negative colour (62) means the layer is off, and bit 1 of group 70 that it is frozen.
        // A layer without a record counts as shown.
        return !r || (int_or(r->groups, 62, 7) >= 0 && !(int_or(r->groups, 70, 0) & 1));
    }

    // A style whose font is TrueType: a font file that is not a shape file,
    // or a family named in its extended data.
    bool truetype(const std::string& style) {
        // Answers are remembered under the upper-cased name, since many texts share a style and
        // names differ only by case.
        auto it = truetype_.find(drawing::upper(style));
        if (it != truetype_.end()) return it->second;
        bool tt = false;
        drawing::ObjectId id = d_.find_record("STYLE", style);
        if (const drawing::Record* r = id == drawing::kNoObject ? nullptr : d_.get(id)) {
            std::string file = drawing::upper(text_or(r->groups, 3, ""));
            auto ends = [&](const char* ext) {
                size_t n = std::char_traits<char>::length(ext);
                return file.size() >= n && file.compare(file.size() - n, n, ext) == 0;
            };
            tt = ends(".TTF") || ends(".TTC") || ends(".OTF");
            for (const drawing::Group& gr : r->groups)
                tt = tt || (gr.code == 1071 && file.empty());
        }
        truetype_[drawing::upper(style)] = tt;
        return tt;
    }

    void line(const GroupList& g) {
        if (!truetype(text_or(g, 7, "Standard"))) return;
        std::string words = plain_text(text_or(g, 1, ""));
        if (words.find_first_not_of(' ') == std::string::npos) return;
        auto frame = engine_.frame(g);
        if (!frame) return;
        const auto& f = *frame; // bottom-left, bottom-right, top-right, top-left
        // The edge from bottom-left to top-left gives both the height and the up direction, so
        // rotated text needs no special case. For an upright frame 10 high, the baseline starts 2
        // above the bottom and the run is 8 high.
        P2 up{f[3].x - f[0].x, f[3].y - f[0].y};
        double h = std::hypot(up.x, up.y);
        // Written as a negated comparison so that NaN is turned away along with zero.
        if (!(h > 0) || !std::isfinite(h)) return;
        // The frame reaches down to the descender, about a fifth of it.
        TextRun run;
        run.utf8 = words;
        run.origin = {f[0].x + up.x * 0.2, f[0].y + up.y * 0.2};
        run.along = {f[1].x - f[0].x, f[1].y - f[0].y};
        run.height = h * 0.8;
        runs.push_back(std::move(run));
    }

    const drawing::Drawing& d_;
    const RenderOptions& o_;
    text::TextEngine engine_;
    std::vector<drawing::WildcardPattern> filters_;
    std::map<std::string, bool> truetype_;
};

} // namespace

std::vector<TextRun> truetype_texts(const drawing::Drawing& d, const RenderOptions& options) {
    Collector c(d, options);
    const std::string& block = options.space_block;
    // `space` is 0 for model space, 1 for paper space and -1 for no test, as inside a block's own
    // container. The two skipped ids are the block's begin and end records.
    auto each = [&](drawing::ContainerId container, int space, drawing::ObjectId skip0,
                    drawing::ObjectId skip1) {
        for (drawing::ObjectId id = d.first_live(container); id != drawing::kNoObject;
             id = d.next_live(id)) {
            const drawing::Record* r = d.get(id);
            if (!r || r->groups.empty() || id == skip0 || id == skip1) continue;
            if (space >= 0 && (int_or(r->groups, 67, 0) == 1) != (space == 1)) continue;
            c.entity(r->groups);
        }
    };
    if (block.empty()) {
        each(d.entities(), 0, drawing::kNoObject, drawing::kNoObject);
    } else if (iequals(block, "*Paper_Space")) {
        each(d.entities(), 1, drawing::kNoObject, drawing::kNoObject);
    } else if (int bi = d.find_block(block); bi >= 0) {
        const drawing::BlockDef& b = d.blocks()[size_t(bi)];
        each(b.container, -1, b.begin, b.end);
    }
    // A member is not moved implicitly on return, so without std::move the whole list would be
    // copied.
    return std::move(c.runs);
}

void show_searchable_text(cairo_t* cr, const std::vector<TextRun>& runs, const View& view) {
    if (runs.empty()) return;
    cairo_save(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // Seen by readers, not by eyes: the outlines under it are the picture.
    cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / 255);
    for (const TextRun& r : runs) {
        P2 o = view.to_device(r.origin);
        P2 e = view.to_device({r.origin.x + r.along.x, r.origin.y + r.along.y});
        double size = r.height * view.scale;
        double width = std::hypot(e.x - o.x, e.y - o.y);
        // Runs too small to matter, not finite or far off the page are skipped before they reach
        // cairo.
        if (!(size > 0.01) || !std::isfinite(size) || !std::isfinite(width) ||
            std::abs(o.x) > 1e6 || std::abs(o.y) > 1e6)
            continue;
        cairo_set_font_size(cr, size);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, r.utf8.c_str(), &ext);
        // The advance is a divisor below, so a string that has none is left out.
        if (!(ext.x_advance > 0)) continue;
        cairo_save(cr);
        cairo_translate(cr, o.x, o.y);
        // The angle is taken between two points already in device space, so it carries whatever
        // turn or flip the view applies.
        cairo_rotate(cr, std::atan2(e.y - o.y, e.x - o.x));
        // Stretches along the baseline only: a run 120 units wide whose words measure 100 in this
        // font is scaled by 1.2, so selections line up with the outlines. A zero width keeps scale
        // 1, because a singular matrix would put the cairo context into a lasting error state.
        cairo_scale(cr, width > 0 ? width / ext.x_advance : 1, 1);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, r.utf8.c_str());
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

} // namespace brisk::render
