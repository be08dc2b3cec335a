// Times reading the benchmark drawing and drawing it to a 2000x2000 PNG:
// the whole render_file call, then its steps one by one. Ends with a
// checksum of the picture's pixels as read back from the file, to tell that
// a change about speed leaves the picture as it was.
#include "dxf/dxf.h"
#include "render/paint.h"
#include "render/png_writer.h"
#include "render/render.h"
#include "render/scene.h"

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using Clock = std::chrono::steady_clock;

// FNV-1a over the red, green and blue of every pixel.
static uint64_t pixel_checksum(cairo_surface_t* s) {
    // Cairo may still hold drawing back, so it must be flushed before the pixels are read directly
    // from memory.
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // A row can be longer than four bytes times the width, so rows are stepped by the stride.
    int stride = cairo_image_surface_get_stride(s);
    uint64_t x = 1469598103934665603ull;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            // The mask drops the top byte, which is unused in RGB24 and alpha in ARGB32, so
            // 0xFF102030 counts as 0x102030. Without it, equal colours could give different sums
            // for the painted surface and the one read back.
            uint32_t px;
            std::memcpy(&px, d + size_t(y) * size_t(stride) + size_t(i) * 4, 4);
            x = (x ^ (px & 0xFFFFFF)) * 1099511628211ull;
        }
    return x;
}

// User and system time of all threads so far.
static double cpu_seconds() {
    // The usage covers the whole process, so a difference of two calls can exceed the elapsed
    // time: four threads busy for 0.5 s add 2 s.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

static double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : BRISK_BENCH_DRAWING;
    std::string out = argc > 2 ? argv[2] : "render_bench.png";
    // Read and render compared on their first calls in the process, each on
    // fresh memory as a command line's one read and one render meet it, and
    // at their best of 3, when memory freed by a call before is reused.
    brisk::render::RenderOptions o;
    o.width = o.height = 2000;
    brisk::dxf::ReadResult r;
    double read = 1e9, read_first = 0, best = 1e9, first = 0;
    auto read_once = [&] {
        r = {};
        auto t = Clock::now();
        r = brisk::dxf::read_file(path);
        double took = seconds_since(t);
        if (read_first == 0) read_first = took;
        read = std::min(read, took);
        if (!r.drawing) std::fprintf(stderr, "%s\n", r.error.c_str());
        return r.drawing != nullptr;
    };
    auto render_once = [&] {
        auto t = Clock::now();
        auto report = brisk::render::render_file_report(*r.drawing, out, o);
        double took = seconds_since(t);
        if (first == 0) first = took;
        best = std::min(best, took);
        if (!report.error.empty()) std::fprintf(stderr, "%s\n", report.error.c_str());
        return report.error.empty();
    };
    if (!read_once() || !render_once()) return 1;
    for (int run = 1; run < 3; ++run)
        if (!read_once()) return 1;
    for (int run = 1; run < 3; ++run)
        if (!render_once()) return 1;
    auto t = Clock::now();
    // The display list built by the cores (best of 3), then by one thread.
    double build = 1e9, build_one = 1e9;
    brisk::render::Scene scene;
    for (int run = 0; run < 3; ++run) {
        t = Clock::now();
        scene = brisk::render::build_scene(*r.drawing, o);
        build = std::min(build, seconds_since(t));
    }
    for (int run = 0; run < 3; ++run) {
        t = Clock::now();
        brisk::render::Scene one = brisk::render::build_scene(*r.drawing, o, 1);
        build_one = std::min(build_one, seconds_since(t));
    }
    auto view = brisk::render::fit_view(scene, o);
    t = Clock::now();
    auto list = brisk::render::prepare_paint(scene, view, o);
    double prepare = seconds_since(t);
    double prepare_one = 1e9;
    for (int run = 0; run < 3; ++run) {
        t = Clock::now();
        auto one = brisk::render::prepare_paint(scene, view, o, 1);
        prepare_one = std::min(prepare_one, seconds_since(t));
    }
    double paint = 1e9, png = 1e9, paint_cpu = 1e9;
    uint64_t painted = 0;
    for (int run = 0; run < 3; ++run) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height);
        t = Clock::now();
        double c = cpu_seconds();
        brisk::render::paint_image(surface, *list);
        paint = std::min(paint, seconds_since(t));
        paint_cpu = std::min(paint_cpu, cpu_seconds() - c);
        t = Clock::now();
        std::string why = brisk::render::write_png_rgb24(
            out + ".steps.png", cairo_image_surface_get_data(surface), view.width, view.height,
            cairo_image_surface_get_stride(surface));
        png = std::min(png, seconds_since(t));
        painted = pixel_checksum(surface);
        cairo_surface_destroy(surface);
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
    }
    std::remove((out + ".steps.png").c_str());
    // The same painting by one thread over the whole image: the cost of the
    // work itself, apart from how the cores share it.
    double paint_one = 1e9;
    uint64_t painted_one = 0;
    for (int run = 0; run < 2; ++run) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height);
        t = Clock::now();
        cairo_t* cr = cairo_create(surface);
        cairo_surface_flush(surface);
        brisk::render::Raster raster{cairo_image_surface_get_data(surface),
                                     cairo_image_surface_get_stride(surface),
                                     view.width,
                                     0,
                                     view.height,
                                     nullptr,
                                     view.height};
        brisk::render::paint(cr, *list, 0, view.height, &raster);
        cairo_destroy(cr);
        paint_one = std::min(paint_one, seconds_since(t));
        painted_one = pixel_checksum(surface);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* back = cairo_image_surface_create_from_png(out.c_str());
    uint64_t sum = pixel_checksum(back);
    cairo_surface_destroy(back);
    std::printf("drawing: %s (%zu records)\n", path.c_str(), r.drawing->record_count());
    std::printf("read_file              %7.3f s (best of 3; first %.3f s)\n", read, read_first);
    std::printf("render 2000x2000 PNG   %7.3f s (best of 3; first %.3f s), of which\n", best,
                first);
    std::printf("  display list         %7.3f s (%zu primitives; best of 3)\n", build,
                scene.prims.size());
    std::printf("  batches in view      %7.3f s\n", prepare);
    std::printf("  drawing and PNG      %7.3f s\n", best - build - prepare);
    std::printf("display list, 1 thread %7.3f s (best of 3)\n", build_one);
    std::printf("batches, 1 thread      %7.3f s (best of 3)\n", prepare_one);
    std::printf("painting alone         %7.3f s (best of 3), %.3f s of the cores' time\n", paint,
                paint_cpu);
    std::printf("painting, 1 thread     %7.3f s (best of 2)%s\n", paint_one,
                painted_one == painted ? "" : ", pixels differ from the bands'");
    std::printf("PNG file alone         %7.3f s (best of 3)\n", png);
    std::printf("render / read          %7.2f (first calls: %.2f)\n", best / read,
                first / read_first);
    std::printf("pixels of %s: %016llx, painted alone: %016llx\n", out.c_str(),
                (unsigned long long)sum, (unsigned long long)painted);
    return 0;
}
