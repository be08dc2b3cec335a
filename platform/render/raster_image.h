// The pictures IMAGE entities show: PNG and JPEG files decoded into cairo
// surfaces, and the file an image names found the way references find theirs.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace brisk::render {

struct RasterPicture {
    std::shared_ptr<cairo_surface_t> surface; // null when the file could not be read
    int width = 0, height = 0;
};

// Decodes a PNG or JPEG file, told apart by its first bytes. On failure the
// surface is null and `error` says why.
RasterPicture load_raster(const std::string& path, std::string& error);

// Where the image file `stored` is, for a drawing read from `drawing_path`:
// as stored (a relative name taken from the drawing's folder, then from the
// working folder), then its bare file name beside the drawing. "" when none
// of these exists.
std::string find_image_file(const std::string& drawing_path, const std::string& stored);

} // namespace brisk::render
