// TRIM of many lines against 100 cutting edges: one fence across every line
// (each line is cut once and loses its middle), and single picks, at sizes
// doubling. Time per trimmed line should not grow with the drawing.
#include "commands/editing.h"
#include "commands/session.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using brisk::drawing::Group;
using brisk::drawing::GroupList;
using brisk::drawing::Vec3;
using Clock = std::chrono::steady_clock;

class QuietOutput : public brisk::commands::Output {
  public:
    void print(std::string_view) override {}
    // A string_view need not end in a zero byte, so its length is passed as the precision. Errors
    // go to stderr and stay out of the table on stdout.
    void error(std::string_view text) override {
        std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    }
};

// Seconds: fence is for the whole fence command, pick is the average for one pick. The zero
// defaults tell main that there is no earlier row to compare with.
struct Timing {
    double fence = 0, pick = 0;
    size_t lines_after = 0;
};

// Opens a new host for each size, so no geometry carries over from the size before. The fence runs
// first, and the picks then work on the pieces it left. Returns false only when the host cannot
// open.
bool trim(int lines, Timing& t) {
    brisk::app::HostOptions options;
    options.load_module = false;
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    auto host = brisk::app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    QuietOutput quiet;
    auto& s = host->session();
    s.set_output(&quiet);
    auto line = [&](Vec3 a, Vec3 b) {
        return brisk::commands::make_entity(
            s, GroupList{Group(0, "LINE"), Group(8, "0"), Group(10, a), Group(11, b)}, error);
    };
    // The lines lie 0.01 apart from y = 0, so 2500 lines give a height of 25. The edges run one
    // unit past both ends and so cross every line.
    const double height = lines * 0.01;
    std::string edges;
    for (int i = 0; i < 100; ++i) {
        // The edges stand at x = 0 to 99. Each handle is written as # and its text on its own
        // line, which lets the scripts select the edges without picking points.
        auto id = line({double(i), -1, 0}, {double(i), height + 1, 0});
        edges += '#';
        edges += brisk::drawing::handle_text(s.drawing().handle_of(id));
        edges += '\n';
    }
    for (int j = 0; j < lines; ++j)
        line({-1, j * 0.01, 0}, {100, j * 0.01, 0});
    auto run = [&](const std::string& text) {
        brisk::ui::ScriptInput script;
        script.set_text("bench.scr", text);
        script.set_output(&quiet);
        host->run(script);
    };
    auto start = Clock::now();
    // The fence at x = 0.5 passes between edges 0 and 1, so a line from -1 to 100 is left as -1 to
    // 0 and 1 to 100. Selecting the edges is part of the time.
    run("TRIM\n" + edges + "\nF\n0.5,-0.5\n0.5," + std::to_string(height + 0.5) + "\n\n\n");
    t.fence = std::chrono::duration<double>(Clock::now() - start).count();
    // The first pick after a load indexes the drawing once; warm it up.
    run("TRIM\n" + edges + "\n-50,-50\n\n");
    // 100 single picks between edges 50 and 51.
    std::string picks;
    for (int k = 0; k < 100; ++k)
        picks += "50.5," + std::to_string((k * (lines / 100)) * 0.01) + "\n";
    start = Clock::now();
    run("TRIM\n" + edges + "\n" + picks + "\n");
    t.pick = std::chrono::duration<double>(Clock::now() - start).count() / 100;
    t.lines_after = 0;
    // Counts every live entity, the 100 edges included. With 2500 lines, the fence leaves 5000
    // pieces and each pick adds one, so 5200 are expected.
    for (auto id = s.drawing().first_live(s.drawing().entities()); id;
         id = s.drawing().next_live(id))
        ++t.lines_after;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::printf("%8s %10s %12s %8s %12s %8s %10s\n", "lines", "fence s", "us/line", "growth",
                "ms/pick", "growth", "entities");
    Timing previous;
    // A largest size below 2500 prints the heading alone.
    for (int n = 2500; n <= largest; n *= 2) {
        Timing t;
        if (!trim(n, t)) return 1;
        std::printf("%8d %10.3f %12.1f", n, t.fence, t.fence / n * 1e6);
        if (previous.fence > 0)
            std::printf(" %7.2fx", t.fence / previous.fence);
        else
            std::printf(" %8s", "");
        std::printf(" %12.3f", t.pick * 1e3);
        if (previous.pick > 0)
            std::printf(" %7.2fx", t.pick / previous.pick);
        else
            std::printf(" %8s", "");
        std::printf(" %10zu\n", t.lines_after);
        previous = t;
    }
    return 0;
}
