// Paper sizes, plot scales and the PDF writer.
#pragma once

#include "paint.h"
#include "pdf_text.h"
#include "render.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::render {

// "A4", "A3-landscape", "Letter-portrait", "420x297mm", "11x17in" ... (case-
// insensitive). A name alone is turned to the drawing's aspect; a suffix or
// explicit WxH fixes the orientation. Sets `why` and returns nothing when the
// text is not a paper.
std::optional<RenderOptions::Paper> parse_paper(const std::string& text, std::string& why);

// "1:100", "2:1", "1/50" -> paper length over real length; "fit" -> 0.
std::optional<double> parse_plot_scale(const std::string& text, std::string& why);

// Millimetres in one drawing unit by $INSUNITS (unitless and unknown: 1).
double insunits_mm(const drawing::Drawing& d);

// One page of a PDF: the paint list of width x height device units on a
// page of width_pt x height_pt points.
struct PdfPage {
    std::shared_ptr<const PaintList> list;
    int width = 0, height = 0;
    double width_pt = 0, height_pt = 0;
    std::vector<TextRun> texts; // searchable, over the outlines
    View view;                  // maps the texts to device units
};

// Writes the pages to `path` (one PDF page each). Returns "" or the reason.
std::string write_pdf(const std::string& path, const std::vector<PdfPage>& pages,
                      const std::string& title);

} // namespace brisk::render
