// Times reading the benchmark drawing and drawing it to a 2000x2000 PNG:
// the whole render_file call, then its steps one by one.
#include "dxf/dxf.h"
#include "render/paint.h"
#include "render/render.h"
#include "render/scene.h"

#include <chrono>
#include <cstdio>
#include <string>

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : BRISK_BENCH_DRAWING;
    std::string out = argc > 2 ? argv[2] : "render_bench.png";
    auto t = Clock::now();
    auto r = brisk::dxf::read_file(path);
    if (!r.drawing) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    double read = seconds_since(t);
    brisk::render::RenderOptions o;
    o.width = o.height = 2000;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        t = Clock::now();
        auto report = brisk::render::render_file_report(*r.drawing, out, o);
        best = std::min(best, seconds_since(t));
        if (!report.error.empty()) {
            std::fprintf(stderr, "%s\n", report.error.c_str());
            return 1;
        }
    }
    t = Clock::now();
    auto scene = brisk::render::build_scene(*r.drawing, o);
    double build = seconds_since(t);
    auto view = brisk::render::fit_view(scene, o);
    t = Clock::now();
    auto list = brisk::render::prepare_paint(scene, view, o);
    double prepare = seconds_since(t);
    std::printf("drawing: %s (%zu records)\n", path.c_str(), r.drawing->record_count());
    std::printf("read_file              %7.3f s\n", read);
    std::printf("render 2000x2000 PNG   %7.3f s (best of 3), of which\n", best);
    std::printf("  display list         %7.3f s (%zu primitives)\n", build, scene.prims.size());
    std::printf("  batches in view      %7.3f s\n", prepare);
    std::printf("  drawing and PNG      %7.3f s\n", best - build - prepare);
    return 0;
}
