// Opening a drawing as a user does: reading, then placing every justified
// text from its alignment point and adding missing text styles. Prints the
// read alone and the whole open for a drawing of N texts and of 2N, so
// that the growth per doubling shows.
#include "dxf/dxf.h"
#include "host_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// N texts, half middle-centred with a stale group 10, on `layers` layers,
// a quarter in a style the table lacks.
std::string drawing_text(int n, int layers) {
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
                    "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < n; ++i) {
        std::string x = std::to_string((i % 1000) * 30), y = std::to_string((i / 1000) * 5);
        s += "0\nTEXT\n8\nL" + std::to_string(i % layers) + "\n10\n" + x + "\n20\n" + y +
             "\n30\n0\n40\n2.5\n1\nLabel " + std::to_string(i) + "\n7\n" +
             (i % 4 == 0 ? "Missing" : "Standard") + "\n";
        if (i % 2) s += "72\n1\n11\n" + x + "\n21\n" + y + "\n31\n0\n73\n2\n";
    }
    return s + "0\nENDSEC\n0\nEOF\n";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    int layers = argc > 2 ? std::atoi(argv[2]) : 10;
    brisk::app::HostOptions options;
    options.load_module = false;
    std::fprintf(stderr, "(warnings about the missing style are expected)\n");
    double previous = 0;
    for (int size : {n, 2 * n}) {
        std::string path =
            (std::filesystem::temp_directory_path() / ("brisk_open_bench_" + std::to_string(size) +
                                                       ".dxf"))
                .string();
        std::ofstream(path, std::ios::binary) << drawing_text(size, layers);
        // The best of three runs of each, so that a warm-up does not count.
        double read_s = 1e9, open_s = 1e9;
        std::string error;
        std::unique_ptr<brisk::app::Host> host;
        for (int run = 0; run < 3; ++run) {
            auto t = std::chrono::steady_clock::now();
            auto read = brisk::dxf::read_file(path);
            read_s = std::min(read_s, seconds_since(t));
            host.reset();
            t = std::chrono::steady_clock::now();
            host = brisk::app::Host::open(path, options, error);
            open_s = std::min(open_s, seconds_since(t));
        }
        if (!host) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("%d texts, %d layers: read %.3f s, open %.3f s (regeneration %.3f s, %.2f us "
                    "a text)%s\n",
                    size, layers, read_s, open_s, open_s - read_s,
                    (open_s - read_s) / size * 1e6,
                    previous > 0 ? (" x" + std::to_string(open_s / previous) + " for the doubling")
                                       .c_str()
                                 : "");
        previous = open_s;
        std::filesystem::remove(path);
    }
    return 0;
}
