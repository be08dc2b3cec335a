// Layouts (paper space sheets): what the LAYOUT objects say of them, their
// viewports, and the scene of a sheet with model space seen through each
// viewport.
#pragma once

#include "pdf_text.h"
#include "scene.h"

#include <string>
#include <vector>

namespace brisk::render {

struct LayoutInfo {
    std::string name;
    std::string block; // *Paper_Space, *Paper_Space0 ...
    int tab_order = 0;
    // The sheet as it lies on the page (plot rotation applied), millimetres.
    double paper_width_mm = 0, paper_height_mm = 0;
    double margin_left_mm = 0, margin_bottom_mm = 0;
    double origin_x_mm = 0, origin_y_mm = 0; // plot origin from the margins' corner
    double mm_per_unit = 1;                  // plot scale; 0 fits the plot area to the paper
    int plot_type = 5; // 0 display, 1 extents, 2 limits, 3 view, 4 window, 5 layout
    Window window;     // the plot area of plot type 4
    Window limits;     // paper limits (plot type 2)
    bool centered = false;
    int viewports = 0; // viewports that show model space
};

// The paper space layouts in tab order ("Model" is not among them). A drawing
// with paper space entities but no LAYOUT objects has one, "Layout1".
std::vector<LayoutInfo> read_layouts(const drawing::Drawing& d);

// The layout named `name` (case-insensitive), or null.
const LayoutInfo* find_layout(const std::vector<LayoutInfo>& layouts, const std::string& name);

// "Layout1, Layout2" or "none".
std::string layout_names(const std::vector<LayoutInfo>& layouts);

struct ViewportInfo {
    P2 centre; // on the sheet, paper units
    double width = 0, height = 0;
    P2 view_centre;         // model space at the viewport's centre
    double view_height = 0; // model units across the viewport's height
    double twist = 0;       // radians
    std::vector<std::string> frozen_layers;
    bool on = true;
    drawing::ObjectId id = drawing::kNoObject;
};

std::vector<ViewportInfo> read_viewports(const drawing::Drawing& d, const LayoutInfo& layout);

// The sheet: model space through each viewport, clipped to it and without its
// frozen layers, then the paper space entities over it. `options` are those
// of the picture (layers, lineweights, background).
Scene build_layout_scene(const drawing::Drawing& d, const LayoutInfo& layout,
                         const RenderOptions& options);

// The TrueType texts of the sheet and of its viewports, in sheet units.
std::vector<TextRun> layout_texts(const drawing::Drawing& d, const LayoutInfo& layout,
                                  const RenderOptions& options);

// The part of the sheet a page shows, in paper units, and the page size in
// millimetres.
struct SheetArea {
    Window area;
    double width_mm = 0, height_mm = 0;
};
SheetArea sheet_area(const LayoutInfo& layout, const Scene& scene);

} // namespace brisk::render
