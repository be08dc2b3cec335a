// Clip boundaries as DXF keeps them: a block reference's SPATIAL_FILTER
// (in its extension dictionary, under ACAD_FILTER and SPATIAL), and an
// image's clip in its own groups 71, 91 and 14, in pixel coordinates.
#pragma once

#include "drawing/drawing.h"
#include "geometry/matrix.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brisk::views {

using drawing::Vec3;
using geometry::Matrix;

// ---- dictionaries ---------------------------------------------------------------
// The extension dictionary a record names ({ACAD_XDICTIONARY 360}), or 0.
drawing::ObjectId extension_dictionary(const drawing::Drawing& d, const drawing::GroupList& g);
// The live record that entry `name` of a DICTIONARY names, or 0.
drawing::ObjectId dictionary_entry(const drawing::Drawing& d, drawing::ObjectId dictionary,
                                   std::string_view name);

// ---- references -----------------------------------------------------------------
struct ReferenceClip {
    drawing::ObjectId filter = drawing::kNoObject; // the SPATIAL_FILTER record
    std::vector<Vec3> boundary;                    // block coordinates, closed implicitly
    bool enabled = true;                           // group 71
};

// The clip of an INSERT, when its extension dictionary holds one with at
// least two boundary points (two make a rectangle).
std::optional<ReferenceClip> reference_clip(const drawing::Drawing& d,
                                            const drawing::GroupList& insert);

// The groups of a SPATIAL_FILTER owned by `owner`: the boundary in block
// coordinates, and the inverse of the reference's transform as DXF keeps it.
drawing::GroupList spatial_filter_groups(const std::vector<Vec3>& boundary,
                                         const Matrix& insert_matrix, bool enabled, uint64_t owner);

// ---- images ---------------------------------------------------------------------
// Where an IMAGE lies: `origin` is the lower-left corner, `u` and `v` the
// width and height of one pixel, `size` the image's size in pixels.
struct ImageFrame {
    Vec3 origin, u{1, 0, 0}, v{0, 1, 0};
    double width = 1, height = 1;
};
ImageFrame image_frame(const drawing::GroupList& image);

// Pixel coordinates (x along u, y downwards from the top row; pixel centres
// at whole numbers) to world, and back (null when u and v are parallel).
Vec3 pixel_to_world(const ImageFrame& f, double px, double py);
std::optional<Vec3> world_to_pixel(const ImageFrame& f, const Vec3& p);

// The polygon an image shows, in world: its clip boundary when clipping is
// on, else the whole frame.
std::vector<Vec3> image_clip_polygon(const drawing::GroupList& image);
bool image_clipped(const drawing::GroupList& image);

// Stores a clip boundary (pixel coordinates; two points make a rectangle)
// in groups 71, 91 and 14 and turns clipping on. An empty boundary resets
// the clip to the whole image and turns clipping off.
void set_image_clip(drawing::GroupList& image, std::vector<Vec3> pixels);

} // namespace brisk::views
