// Searchable text for PDF pages. The painter draws every text as outlines;
// over the outlines of TrueType texts a PDF page also carries their words
// as text a reader can find, select and copy (drawn all but transparent).
#pragma once

#include "render.h"
#include "scene.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace brisk::render {

// One line of text, placed in world (or sheet) coordinates.
struct TextRun {
    std::string utf8;
    P2 origin;     // start of the baseline
    P2 along;      // the baseline, start to end
    double height; // from the baseline up
};

// The TrueType texts of the space `options` draws (model space, or the
// sheet of options.space_block), on layers that show. Texts inside blocks
// are not among them.
std::vector<TextRun> truetype_texts(const drawing::Drawing& d, const RenderOptions& options);

// Draws the runs onto `cr` (whose user space is the view's device space),
// seen through `view`.
void show_searchable_text(cairo_t* cr, const std::vector<TextRun>& runs, const View& view);

} // namespace brisk::render
