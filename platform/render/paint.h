// Painting a scene: the primitives in view mapped to device coordinates and
// gathered into batches (one cairo path per colour and pen), then drawn.
// Preparing is done once; drawing may run on several horizontal stripes of
// one image at a time, each with its own cairo context.
#pragma once

#include "scene.h"

#include <cairo.h>

#include <functional>
#include <memory>

namespace brisk::render {

struct PaintList;

// The primitives are prepared in `parts` at the same time (0: by the
// cores and the size of the scene), which changes nothing in the picture.
std::shared_ptr<const PaintList> prepare_paint(const Scene& s, const View& v,
                                               const RenderOptions& o, size_t parts = 0);
// The same list, straight from the parts a scene was built in (as
// build_scene_parts gives them).
std::shared_ptr<const PaintList> prepare_paint(const Scene& whole, const std::vector<Scene>& parts,
                                               const View& v, const RenderOptions& o);
// Pixels of an RGB24 image that thin solid lines are drawn into directly:
// cairo's antialiasing of hundreds of thousands of long hairlines is far
// slower than a line rasterizer's.
struct PaintTogether;
struct Raster {
    unsigned char* data = nullptr; // row 0 of the whole image
    int stride = 0, width = 0;
    int row0 = 0, row1 = 0; // the rows this call may touch
    // Set when bands of one image are painted at once: a long text is then
    // laid out and drawn once, over the whole image, while the bands wait.
    PaintTogether* together = nullptr;
    int height = 0; // of the whole image
};

// Draws everything (background included) onto `cr`, whose user space is the
// device space of the view; work is limited to rows y0..y1. With a raster,
// hairlines go straight into its pixels (cr must draw onto the same image).
void paint(cairo_t* cr, const PaintList& list, double y0, double y1,
           const Raster* raster = nullptr);

// Paints the whole of an image surface of the list's size on the cores at
// once: cairo draws in bands of rows, one a core, and thin solid lines go
// into tiles of rows of like work (`tiles` of them, or two a core), which a
// core with none left splits with the one that has the most work left.
// With `progress`, it is told which rows hold their last pixels as they are
// finished, and a core with no painting left gives `spare` its time until
// that says there is no more. spare(false) is asked first, for work that
// is ready now, while some painting could still be shared out.
struct PaintProgress {
    std::function<void(int y0, int y1)> rows_done;
    std::function<bool(bool wait)> spare;
};
void paint_image(cairo_surface_t* surface, const PaintList& list,
                 const PaintProgress* progress = nullptr, int tiles = 0);

} // namespace brisk::render
