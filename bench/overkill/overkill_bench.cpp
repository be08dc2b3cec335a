// Times OVERKILL through the host on drawings of 25k to 200k lines, a tenth
// of them duplicates or lying within others, plus a tenth as many arcs and
// circles. Loading the module and building the drawing are not timed.
//
//   overkill_bench [largest line count]     (default 200000)
#include "commands/editing.h"
#include "finder_bridge.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// Fills a host with a repeatable random drawing, runs the command on it through a script, and
// prints the time taken beside the number of entities still live. Each measurement builds its own
// drawing, because the command removes entities. The ids kept while building drive a separate pass
// that reads each entity before the command runs. A second part calls the finder directly, once on
// near pairs and once on every pair. One output object, which drops ordinary messages and passes
// errors on, serves the session and the script.
class QuietOutput : public commands::Output {
  public:
    void print(std::string_view) override {}
    void error(std::string_view text) override {
        // A string_view need not end in a zero byte, so the length is passed as the precision.
        std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    }
};

// The ids belong to the drawing inside this host and mean nothing once it is destroyed, so the two
// travel together.
struct Built {
    std::unique_ptr<app::Host> host;
    std::vector<drawing::ObjectId> ids;
};

// Sessions are given a pointer to this object, so it lives at namespace scope and outlasts every
// host built in main.
QuietOutput quiet;

Built build(int lines, int rounds, unsigned seed) {
    app::HostOptions options;
    options.module_path = std::string(BRISK_BINARY_DIR) + "/lib/brisk/libbrisk_tools.so";
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    Built b;
    b.host = app::Host::open("", options, error);
    if (!b.host) {
        std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
        std::exit(1);
    }
    commands::Session& s = b.host->session();
    s.set_output(&quiet);
    // The callers pass the same seed each time, so one size gives the same drawing again. Adding,
    // removing or reordering a draw from rng changes everything generated after it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> where(0, 1000), length(0.5, 8),
        turn(0, 6.283185307179586);
    // About 20 lines per 10 x 10 square, as in a dense plan.
    double side = std::sqrt(double(lines) / 20.0) * 10.0;
    auto make = [&](drawing::GroupList g) {
        drawing::ObjectId id = commands::make_entity(s, std::move(g), error);
        if (!id) std::fprintf(stderr, "%s\n", error.c_str());
        b.ids.push_back(id);
    };
    struct Seg {
        drawing::Vec3 a, b;
    };
    std::vector<Seg> drawn;
    for (int i = 0; i < lines; ++i) {
        Seg seg;
        if (i % 10 == 9 && !drawn.empty()) {
            // A copy, a reversed copy or a piece of a line drawn before.
            const Seg& o = drawn[rng() % drawn.size()];
            // t1 is 0, 0.25 or 0.5 and t2 is 1, 0.75 or 0.5, as fractions along the older line.
            // With 0 and 1 the result is a full copy; with 0.25 and 1 a line from (0,0) to (8,0)
            // gives the piece from (2,0) to (8,0).
            double t1 = (rng() % 3) * 0.25, t2 = 1 - (rng() % 3) * 0.25;
            drawing::Vec3 d{o.b.x - o.a.x, o.b.y - o.a.y, 0};
            seg = {{o.a.x + d.x * t1, o.a.y + d.y * t1, 0},
                   {o.a.x + d.x * t2, o.a.y + d.y * t2, 0}};
            if (rng() % 2) std::swap(seg.a, seg.b);
        } else {
            // The draw from 0 to 1000 is scaled to the side of the square, about 354 units for
            // 25000 lines, which keeps the density equal at all sizes.
            double x = where(rng) / 1000 * side, y = where(rng) / 1000 * side;
            double l = length(rng), a = turn(rng);
            // Plans are mostly square to the axes.
            if (rng() % 3) a = (rng() % 4) * 1.5707963267948966;
            seg = {{x, y, 0}, {x + l * std::cos(a), y + l * std::sin(a), 0}};
        }
        // This push may move the vector's storage, so the reference o taken above must not be used
        // after it.
        drawn.push_back(seg);
        make({{0, "LINE"}, {8, "0"}, {10, seg.a}, {11, seg.b}});
    }
    for (int i = 0; i < rounds; ++i) {
        drawing::Vec3 c{where(rng) / 1000 * side, where(rng) / 1000 * side, 0};
        double r = length(rng) / 2;
        // An index ending in 9 is odd, so these are all circles. Radius 1 and a centre rounded to
        // whole units, such as (12.4, 7.6) to (12, 8), let some of them coincide exactly.
        if (i % 10 == 9) c = {std::round(c.x), std::round(c.y), 0}, r = 1;
        if (i % 2)
            make({{0, "CIRCLE"}, {8, "0"}, {10, c}, {40, r}});
        else
            make({{0, "ARC"}, {8, "0"}, {10, c}, {40, r}, {50, turn(rng)}, {51, turn(rng)}});
    }
    return b;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t live_entities(commands::Session& s) {
    size_t n = 0;
    for (auto id = s.drawing().first_live(s.drawing().entities()); id;
         id = s.drawing().next_live(id))
        ++n;
    return n;
}

void run_script(app::Host& host, const std::string& text) {
    ui::ScriptInput script;
    script.set_text("bench.scr", text);
    script.set_output(&quiet);
    host.run(script);
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::printf("%-10s %-8s %-12s %-12s %-14s\n", "lines", "arcs", "OVERKILL s", "left",
                "host entget s");
    for (int lines : {25000, 50000, 100000, 200000}) {
        // The sizes ascend, so the first one above the limit ends the loop: a limit of 60000 runs
        // 25000 and 50000.
        if (lines > largest) break;
        int rounds = lines / 10;
        Built b = build(lines, rounds, 7);
        commands::Session& s = b.host->session();
        // What reading every entity once costs the module.
        auto t0 = std::chrono::steady_clock::now();
        // The sum is compared in the printf below so that the compiler cannot drop the reads as
        // unused.
        double sink = 0;
        for (drawing::ObjectId id : b.ids)
            sink += testing::entget_real(int32_t(s.drawing().serial()), int32_t(id), 40);
        double entget = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        // The script names the command, answers with ALL and an empty line, then clicks OK.
        // Starting and reading the script count in the time.
        run_script(*b.host, "overkill\nALL\n\nclick OK\n");
        double took = seconds_since(t0);
        std::printf("%-10d %-8d %-12.3f %-12zu %-14.3f%s\n", lines, rounds, took, live_entities(s),
                    entget, sink == 12345.678 ? " " : "");
        std::fflush(stdout);
    }
    // The plain pass over all pairs, in-process, beside the command's.
    for (bool every : {false, true}) {
        // Both passes get the same drawing from the same seed, so their counts of entities left
        // can be compared directly.
        Built b = build(25000, 2500, 7);
        testing::FinderRun run;
        run.every_pair = every;
        auto t0 = std::chrono::steady_clock::now();
        testing::run_finder(run);
        double took = seconds_since(t0);
        std::printf("25000 lines, finder alone, %s: %.3f s, %zu left\n",
                    every ? "every pair" : "near pairs", took, live_entities(b.host->session()));
        std::fflush(stdout);
    }
    return 0;
}
