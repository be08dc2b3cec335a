#include "render.h"

#include "paint.h"
#include "png_writer.h"
#include "scene.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace brisk::render {

namespace {

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The image is cut into horizontal stripes drawn at the same time.
void paint_stripes(cairo_surface_t* surface, const PaintList& list, int width, int height) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    threads = std::clamp(height / 64, 1, threads);
    int rows = (height + threads - 1) / threads;
    auto stripe = [&](int k) {
        int y0 = k * rows, y1 = std::min(height, y0 + rows);
        if (y0 >= y1) return;
        cairo_surface_t* part = cairo_image_surface_create_for_data(
            data + size_t(y0) * size_t(stride), format, width, y1 - y0, stride);
        cairo_t* cr = cairo_create(part);
        cairo_translate(cr, 0, -y0);
        Raster raster{data, stride, width, y0, y1};
        paint(cr, list, y0, y1, format == CAIRO_FORMAT_RGB24 ? &raster : nullptr);
        cairo_destroy(cr);
        cairo_surface_flush(part);
        cairo_surface_destroy(part);
    };
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back(stripe, k);
    stripe(0);
    for (auto& t : pool)
        t.join();
    cairo_surface_mark_dirty(surface);
}

std::string replace_file(const std::string& tmp, const std::string& path) {
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return "cannot write " + path + ": " + ec.message();
    }
    return "";
}

} // namespace

RenderReport render_file_report(const drawing::Drawing& d, const std::string& path,
                                const RenderOptions& options) {
    RenderReport report;
    std::string ext = lower_extension(path);
    if (ext != ".png" && ext != ".svg") {
        report.error = path + ": the picture must be a .png or .svg file";
        return report;
    }
    if (options.width < 1 || options.height < 1 || options.width > 32767 ||
        options.height > 32767) {
        report.error = "picture size " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " is out of range (1 to 32767)";
        return report;
    }
    if (options.window) {
        const Window& w = *options.window;
        if (!(std::isfinite(w.x1) && std::isfinite(w.y1) && std::isfinite(w.x2) &&
              std::isfinite(w.y2)) ||
            w.x1 == w.x2 || w.y1 == w.y2) {
            report.error = "the window must have two different, finite corners";
            return report;
        }
    }
    Scene scene = build_scene(d, options);
    report.warnings = scene.warnings;
    View view = fit_view(scene, options);
    report.view_center = {view.cx, view.cy, 0};
    report.view_height = view.height / view.scale;
    auto list = prepare_paint(scene, view, options);
    std::string tmp = path + ".part";
    if (ext == ".png") {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            report.error = std::string("cannot make the picture: ") +
                           cairo_status_to_string(cairo_surface_status(surface));
            cairo_surface_destroy(surface);
            return report;
        }
        paint_stripes(surface, *list, view.width, view.height);
        cairo_surface_flush(surface);
        std::string why = write_png_rgb24(tmp, cairo_image_surface_get_data(surface), view.width,
                                          view.height, cairo_image_surface_get_stride(surface));
        cairo_surface_destroy(surface);
        if (!why.empty()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            report.error = "cannot write " + path + ": " + why;
            return report;
        }
    } else {
        cairo_surface_t* surface = cairo_svg_surface_create(tmp.c_str(), view.width, view.height);
        cairo_t* cr = cairo_create(surface);
        paint(cr, *list, 0, view.height);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_status_t st = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            report.error = "cannot write " + path + ": " + cairo_status_to_string(st);
            return report;
        }
    }
    report.error = replace_file(tmp, path);
    return report;
}

std::string render_file(const drawing::Drawing& d, const std::string& path,
                        const RenderOptions& options) {
    return render_file_report(d, path, options).error;
}

} // namespace brisk::render
