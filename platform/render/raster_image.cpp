/*
 * Decodes PNG and JPEG files into cairo surfaces and finds the file an image name refers to.
 * load_raster looks at the first bytes, then lets cairo read a PNG or decode_jpeg run libjpeg, and
 * checks the pixel count from the header before decoding. Failures come back as a null surface
 * with a text in `error`. Inside the JPEG path errors travel by longjmp, which governs how
 * decode_jpeg may be written.
 */
#include "raster_image.h"

#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace brisk::render {

namespace fs = std::filesystem;

namespace {

// Pictures beyond this many pixels would take gigabytes to decode.
constexpr double kMaxPixels = 1e8;

// Takes over the caller's reference; the last shared_ptr to go destroys the surface.
std::shared_ptr<cairo_surface_t> own(cairo_surface_t* s) {
    return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// `mgr` must stay the first member: libjpeg keeps a pointer to it, and jpeg_fail casts that back
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that an error handler does not return. The message is formatted before the
// jump, while the decompressor still holds its details.
void jpeg_fail(j_common_ptr info) {
    JpegError* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages, which would otherwise go to stderr; a file that causes only
// warnings still gives a picture.
void jpeg_quiet(j_common_ptr, int) {}

// libjpeg reports errors by longjmp; nothing with a destructor lives in
// this frame.
cairo_surface_t* decode_jpeg(std::FILE* f, std::string& error) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    // Volatile because it changes between setjmp and longjmp; without that its value after the
    // jump would be indeterminate and the cleanup could miss the surface.
    cairo_surface_t* volatile surface = nullptr;
    // Set before the decompressor is created, so an error in any later libjpeg call lands here.
    // The checks below that are not libjpeg's own use the same way out.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        error = err.message;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    if (double(info.image_width) * info.image_height > kMaxPixels) {
        std::snprintf(err.message, sizeof err.message, "%ux%u pixels are more than this host shows",
                      info.image_width, info.image_height);
        std::longjmp(err.jump, 1);
    }
    // Cairo's RGB24 pixels are B, G, R, unused, in memory on little-endian
    // machines, and X, R, G, B on big-endian ones.
    info.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(&info);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(info.output_width),
                                         int(info.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::snprintf(err.message, sizeof err.message, "the picture is too large");
        std::longjmp(err.jump, 1);
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    while (info.output_scanline < info.output_height) {
        // Rows are decoded straight into the surface at its own stride, without a buffer between;
        // each read advances output_scanline, which ends the loop.
        JSAMPROW row = data + size_t(info.output_scanline) * size_t(stride);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Tells cairo that the pixels were changed behind its back.
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

RasterPicture load_raster(const std::string& path, std::string& error) {
    RasterPicture pic;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "not a file";
        return pic;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return pic;
    }
    // 24 bytes reach just to the end of a PNG's size fields: 8 of signature, 4 of length, 4 of
    // type, then width at 16 and height at 20.
    unsigned char head[24] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::rewind(f);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    cairo_surface_t* s = nullptr;
    if (n >= 8 && std::memcmp(head, png, 8) == 0) {
        // Cairo opens the path itself; the null pointer keeps the common close below from running
        // again.
        std::fclose(f);
        f = nullptr;
        // The header chunk comes first: width and height, big-endian.
        auto word = [&](int at) {
            return double(uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 |
                          uint32_t(head[at + 2]) << 8 | uint32_t(head[at + 3]));
        };
        // The words are doubles, so the product cannot wrap as 32-bit integers could. A file too
        // short to hold the sizes goes on to cairo, which reports it.
        if (n == sizeof head && word(16) * word(20) > kMaxPixels) {
            error = "more pixels than this host shows";
            return pic;
        }
        s = cairo_image_surface_create_from_png(path.c_str());
        // Cairo returns an error surface and not null on failure, so the status decides, and the
        // surface must still be destroyed.
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            error =
                std::string("unreadable PNG: ") + cairo_status_to_string(cairo_surface_status(s));
            cairo_surface_destroy(s);
            s = nullptr;
        }
    } else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        s = decode_jpeg(f, error);
        if (!s) error = "unreadable JPEG: " + error;
    } else {
        error = "not a PNG or JPEG picture";
    }
    if (f) std::fclose(f);
    if (!s) return pic;
    pic.surface = own(s);
    pic.width = cairo_image_surface_get_width(s);
    pic.height = cairo_image_surface_get_height(s);
    return pic;
}

std::string find_image_file(const std::string& drawing_path, const std::string& stored) {
    if (stored.empty()) return "";
    // Names written on another system may use backslashes.
    std::string name = stored;
    for (char& c : name)
        if (c == '\\') c = '/';
    fs::path p(name);
    fs::path folder = drawing_path.empty() ? fs::path() : fs::path(drawing_path).parent_path();
    // Candidates in order of preference. For "img\logo.png" and a drawing /jobs/plan.dwg they are
    // /jobs/img/logo.png, img/logo.png from the working folder, and /jobs/logo.png.
    std::vector<fs::path> places;
    if (p.is_absolute()) {
        places.push_back(p);
    } else {
        if (!folder.empty()) places.push_back((folder / p).lexically_normal());
        places.push_back(p);
    }
    if (p.has_filename()) places.push_back(folder.empty() ? p.filename() : folder / p.filename());
    for (const fs::path& place : places) {
        // With an error code, an unreadable place counts as not found and does not throw.
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) return place.string();
    }
    return "";
}

} // namespace brisk::render
