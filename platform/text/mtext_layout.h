// Paragraph text (MTEXT): the inline format codes, word wrap at the
// reference width, line spacing and the attachment point, laid out into
// runs of one format each. Drawing and exploding both work from the runs.
#pragma once

#include "font_catalog.h"
#include "text_layout.h"

#include "drawing/group.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisk::text {

struct MFormat {
    RunFormat run;
    std::string font_request;           // as the \F or \f code gave it; empty: the style's font
    int align = 0;                      // \A: 0 bottom, 1 centre, 2 top (of stacked parts)
    std::optional<int64_t> colour;      // \C: colour number
    std::optional<int64_t> true_colour; // \c: 0x00RRGGBB
    friend bool operator==(const MFormat& a, const MFormat& b) {
        return a.run.font == b.run.font && a.run.height == b.run.height &&
               a.run.width == b.run.width && a.run.slant == b.run.slant &&
               a.run.tracking == b.run.tracking && a.run.underline == b.run.underline &&
               a.run.overline == b.run.overline && a.run.strike == b.run.strike &&
               a.align == b.align && a.colour == b.colour && a.true_colour == b.true_colour;
    }
};

struct PlacedRun {
    uint32_t format = 0; // index into MTextLayout::formats
    RunFormat run;       // the format, scaled for stacked parts
    std::u32string chars;
    double u = 0, v = 0; // start of the run's baseline in the block
    int line = 0;
};

struct PlacedBar {
    double u0, v0, u1, v1;
    uint32_t format = 0;
};

struct MTextLayout {
    std::vector<MFormat> formats;
    std::vector<PlacedRun> runs;
    std::vector<PlacedBar> bars; // fraction bars of stacked text
    Frame frame;                 // block coordinates to world
    drawing::Vec3 normal{0, 0, 1};
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0; // the block's box
    int lines = 0;
};

struct MTextFonts {
    Font* style_font = nullptr;
    Font* fallback = nullptr;
    FontCatalog* catalog = nullptr;
    std::string user; // who asks, for font warnings
};

// Null when the entity shows nothing (no content, or a bad insertion point).
std::optional<MTextLayout> layout_mtext(const drawing::GroupList& g, const MTextFonts& fonts);

// The runs of layout_mtext in its order, then its bars, each handed over as
// soon as it is placed: no line of a long text is kept, only the run being
// made. False when the entity shows nothing.
using MTextRunSink = std::function<void(const Frame&, const PlacedRun&)>;
using MTextBarSink = std::function<void(const Frame&, const PlacedBar&)>;
bool each_mtext_piece(const drawing::GroupList& g, const MTextFonts& fonts, const MTextRunSink& run,
                      const MTextBarSink& bar);

// The full contents: groups 3 in order, then group 1.
std::string mtext_contents(const drawing::GroupList& g);

} // namespace brisk::text
