// The view a drawing is looked at through (what the preview draws): set by
// ZOOM and PAN, described by VIEWCTR and VIEWSIZE.
#pragma once

#include "drawing/group.h"

#include <optional>
#include <vector>

namespace brisk::commands {

class Session;

struct ViewRect {
    drawing::Vec3 center;
    double height = 0; // drawing units
};

struct ViewState {
    // Null: the drawing's extents, fitted afresh at every redraw.
    std::optional<ViewRect> current;
    // For ZOOM Previous, the views before each change, last on top.
    std::vector<std::optional<ViewRect>> previous;
};

// The view now shown: the chosen one, or what VIEWCTR and VIEWSIZE last said.
ViewRect shown_view(const Session& s);
// Makes `v` the view (null: the extents), remembering the old one for
// ZOOM Previous, and sets VIEWCTR and VIEWSIZE.
void change_view(Session& s, std::optional<ViewRect> v);

} // namespace brisk::commands
