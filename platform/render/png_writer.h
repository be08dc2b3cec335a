// PNG files of 24-bit pictures, compressed on every core: the image is cut
// into bands of rows deflated at the same time and joined into one zlib
// stream, as a single-threaded encoder would write it. Lossless, so the
// picture read back is the one drawn.
#pragma once

#include <cstdint>
#include <string>

namespace brisk::render {

// Writes `height` rows of `width` pixels, each a native-endian 0x00RRGGBB
// word (cairo's RGB24), rows `stride` bytes apart. Empty on success, else
// why it failed.
std::string write_png_rgb24(const std::string& path, const unsigned char* data, int width,
                            int height, int stride);

} // namespace brisk::render
