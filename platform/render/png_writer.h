// PNG files of 24-bit pictures, compressed on every core: the image is cut
// into bands of rows deflated at the same time and joined into one zlib
// stream, as a single-threaded encoder would write it. Lossless, so the
// picture read back is the one drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brisk::render {

// Writes `height` rows of `width` pixels, each a native-endian 0x00RRGGBB
// word (cairo's RGB24), rows `stride` bytes apart. Empty on success, else
// why it failed.
std::string write_png_rgb24(const std::string& path, const unsigned char* data, int width,
                            int height, int stride);

// The same file, deflated piece by piece as the picture's rows are
// finished, by whichever threads have time while the rest is painted.
class PngPieces {
  public:
    PngPieces(const unsigned char* data, int width, int height, int stride);
    ~PngPieces();
    PngPieces(const PngPieces&) = delete;
    PngPieces& operator=(const PngPieces&) = delete;

    // Rows y0..y1 hold their last pixels.
    void rows_done(int y0, int y1);
    // Deflates one piece whose rows are done, waiting for one while some
    // are still to come; false once every piece is taken. Only for threads
    // whose rows are done while others still paint theirs. Without `wait`,
    // false at once when no piece is ready.
    bool deflate_one(bool wait = true);
    // Every row is done: deflates what is left on the cores and writes the
    // file. Empty on success, else why it failed.
    std::string write(const std::string& path);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace brisk::render
