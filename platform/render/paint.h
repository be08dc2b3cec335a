// Painting a scene: the primitives in view mapped to device coordinates and
// gathered into batches (one cairo path per colour and pen), then drawn.
// Preparing is done once; drawing may run on several horizontal stripes of
// one image at a time, each with its own cairo context.
#pragma once

#include "scene.h"

#include <cairo.h>

#include <memory>

namespace brisk::render {

struct PaintList;

std::shared_ptr<const PaintList> prepare_paint(const Scene& s, const View& v,
                                               const RenderOptions& o);
// Pixels of an RGB24 image that thin solid lines are drawn into directly:
// cairo's antialiasing of hundreds of thousands of long hairlines is far
// slower than a line rasterizer's.
struct Raster {
    unsigned char* data = nullptr; // row 0 of the whole image
    int stride = 0, width = 0;
    int row0 = 0, row1 = 0; // the rows this call may touch
};

// Draws everything (background included) onto `cr`, whose user space is the
// device space of the view; work is limited to rows y0..y1. With a raster,
// hairlines go straight into its pixels (cr must draw onto the same image).
void paint(cairo_t* cr, const PaintList& list, double y0, double y1,
           const Raster* raster = nullptr);

} // namespace brisk::render
