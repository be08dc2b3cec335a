// A PNG read back into its pixels, for tests that check what was drawn.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brisk::testing {

struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // cairo's pixels as read, row by row; empty when unreadable
    uint32_t rgb(size_t i) const { return px[i] & 0xFFFFFF; }
    uint32_t at(int x, int y) const { return rgb(size_t(y * w + x)); }
    int count(uint32_t colour) const {
        int n = 0;
        for (size_t i = 0; i < px.size(); ++i)
            n += rgb(i) == colour;
        return n;
    }
};

inline Image load_png(const std::string& path) {
    Image img;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        img.w = cairo_image_surface_get_width(s);
        img.h = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        img.px.resize(size_t(img.w) * size_t(img.h));
        for (int y = 0; y < img.h; ++y)
            std::memcpy(&img.px[size_t(y) * size_t(img.w)], data + y * stride,
                        size_t(img.w) * sizeof(uint32_t));
    }
    cairo_surface_destroy(s);
    return img;
}

} // namespace brisk::testing
