// Pictures of a drawing's model space or of its layouts, as PNG, SVG or PDF,
// drawn with cairo.
#pragma once

#include "drawing/drawing.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::render {

using drawing::Vec3;

// An area of world XY to show; corners in any order.
struct Window {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A temporary vector of the host (sds_grdraw): drawn on top, in an ACI colour
// (-1 draws it in the colour that contrasts with the background).
struct TempLine {
    Vec3 from, to;
    int color = 7;
};

struct RenderOptions {
    int width = 1600, height = 1200; // pixels (SVG: points)
    std::optional<Window> window;    // default: the drawing's extents
    bool black_background = false;
    std::vector<std::string> layers; // shown layers (wildcards allowed); empty: all
    std::vector<TempLine> temporary;
    // Lines as wide as their lineweights (group 370), as a plot draws them;
    // off, every line is one pixel wide.
    bool lineweights = true;
    double dpi = 96; // pixels per inch of the picture: lineweights scale by it
    // Layers hidden in this picture alone (names, case-insensitive), as a
    // viewport freezes them.
    std::vector<std::string> frozen_layers;
    // The block whose entities are drawn: "" for model space, a layout's
    // block (*Paper_Space, *Paper_Space0 ...) for a sheet.
    std::string space_block;
    // A sheet of paper, in millimetres; its size and `dpi` give the picture's
    // (a PDF page is the paper itself).
    struct Paper {
        double width_mm = 0, height_mm = 0;
        bool oriented = false; // false: turned to the drawing's aspect
    };
    std::optional<Paper> paper;
    // Plot scale with a paper: a length on paper over the real length (1:100
    // is 0.01), drawing units taken in $INSUNITS (none: millimetres); 0 fits
    // the drawing to the paper.
    double plot_scale = 0;
    // Draw this layout (by name, case-insensitive) instead of model space;
    // with all_layouts, every layout, one page each.
    std::string layout;
    bool all_layouts = false;
};

// Whether the drawing asks for lineweights on screen ($LWDISPLAY), as the
// preview of a drawing session shows them.
bool lineweight_display(const drawing::Drawing& d);

struct RenderReport {
    std::string error;                 // "" on success
    std::vector<std::string> warnings; // one per kind of thing that could not be drawn
    // The view drawn: its centre and height in drawing units, as VIEWCTR
    // and VIEWSIZE describe it.
    Vec3 view_center;
    double view_height = 0;
};

// Writes a PNG, SVG or PDF (chosen by the extension of `path`,
// case-insensitive).
// Returns "" or a message for the user.
std::string render_file(const drawing::Drawing& d, const std::string& path,
                        const RenderOptions& options);
RenderReport render_file_report(const drawing::Drawing& d, const std::string& path,
                                const RenderOptions& options);

// Colour of a colour index (ACI) entry as 0xRRGGBB (index 7 is white;
// out-of-range indices give white).
uint32_t aci_rgb(int index);

} // namespace brisk::render
