// Times drawing the benchmark drawing to a PDF page (A1, fitted, and A1 at a
// plot scale) and reports the file's size. Usage: pdf_bench [DRAWING [OUT.pdf]].
#include "dxf/dxf.h"
#include "render/pdf.h"
#include "render/render.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using Clock = std::chrono::steady_clock;

// Reads the drawing once, then writes it to a page three times for each paper case and prints the
// fastest run with the size of the last file written. All runs share one output path, so the file
// left at the end is that of the last case. A failed read or render ends the program with exit
// code 1.
static double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : BRISK_BENCH_DRAWING;
    std::string out = argc > 2 ? argv[2] : "pdf_bench.pdf";
    auto t = Clock::now();
    auto r = brisk::dxf::read_file(path);
    if (!r.drawing) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    std::printf("read %s: %.3f s\n", path.c_str(), seconds_since(t));
    std::string why;
    struct Case {
        const char* name;
        const char* paper;
        // 0 goes with the fitted case; 1:500 is given as the ratio 0.002.
        double scale;
    } cases[] = {{"A1 fitted", "A1", 0}, {"A3 at 1:500", "A3", 1.0 / 500}};
    for (const Case& c : cases) {
        brisk::render::RenderOptions o;
        o.paper = brisk::render::parse_paper(c.paper, why);
        o.plot_scale = c.scale;
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            t = Clock::now();
            std::string error = brisk::render::render_file(*r.drawing, out, o);
            best = std::min(best, seconds_since(t));
            if (!error.empty()) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        std::error_code ec;
        // The overload with an error code does not throw, and a failure prints as 0.00 MB. A
        // megabyte here is 1e6 bytes.
        auto size = std::filesystem::file_size(out, ec);
        std::printf("%-12s best of 3: %.3f s, %.2f MB\n", c.name, best,
                    ec ? 0.0 : double(size) / 1e6);
    }
    return 0;
}
