// Times TCIRCLE framing 10,000 texts through the host, once per shape,
// counts the frames it makes, and reads each time against loading and
// saving the same drawing.
#include "bench_host.h"
#include "commands/editing.h"
#include "commands/session.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace brisk;
using namespace brisk::bench;

// Works in two stages. The first host builds the texts and saves them to `source`, then each run
// opens that file again and is timed by itself. The exit code is 0 only when each run made exactly
// kTexts entities of its type. A slow run does not fail the benchmark, since times are only
// printed.
int main() {
    constexpr int kTexts = 10000;
    namespace fs = std::filesystem;
    // The process id in the name keeps two benchmarks running at the same time out of each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("tcircle_bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "texts.dxf").string();
    const std::string copy = (dir / "copy.dxf").string();
    // Declared ahead of the hosts that are handed its address, so it is still there when they are
    // destroyed.
    QuietOutput out;
    std::string error;

    {
        std::unique_ptr<app::Host> host = app::Host::open("", host_options(), error);
        if (!host) {
            std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
            return 1;
        }
        host->session().set_output(&out);
        // Turned texts of two kinds, so the frames are fitted one by one.
        for (int i = 0; i < kTexts; ++i) {
            char contents[16];
            std::snprintf(contents, sizeof contents, "Room %05d", i);
            drawing::GroupList g;
            g.emplace_back(0, i % 4 == 0 ? "MTEXT" : "TEXT");
            g.emplace_back(8, "0");
            // A hundred texts to a row: text 257 goes to x = 57 * 30 = 1710, y = 2 * 6 = 12.
            g.emplace_back(10, drawing::Vec3{double(i % 100) * 30, double(i / 100) * 6, 0});
            g.emplace_back(40, 2.5);
            // The angle steps through 0, 15 and so on up to 90. As 7 and 4 share no factor, the
            // MTEXTs and the TEXTs both get all seven angles.
            g.emplace_back(50, double(i % 7) * 15);
            g.emplace_back(1, contents);
            if (!commands::make_entity(host->session(), std::move(g), error)) {
                std::fprintf(stderr, "cannot make a text: %s\n", error.c_str());
                return 1;
            }
        }
        error = host->save(source);
        if (!error.empty()) {
            std::fprintf(stderr, "cannot save: %s\n", error.c_str());
            return 1;
        }
    }

    // Loading and saving: the best of three of each.
    double load = 0, save = 0;
    if (!time_load_and_save(source, copy, out, load, save)) return 1;
    std::printf("texts %d\n", kTexts);
    std::printf("load            %8.3f s\n", load);
    std::printf("save            %8.3f s\n", save);

    struct Run {
        const char* label;
        const char* answers; // after the selection
        const char* made;    // entity type of the frames
    };
    const Run runs[] = {{"Rectangle", "0.35\nRectangle\nFitted\n", "LWPOLYLINE"},
                        {"Slot common", "0.35\nSlot\nCommon\nBoth\n", "LWPOLYLINE"},
                        {"Circle", "0.35\nCircle\nFitted\n", "CIRCLE"}};
    bool ok = true;
    for (const Run& run : runs) {
        // A fresh host for each run: the saved file holds only texts, so ALL cannot pick up frames
        // from the run before and the count below starts from zero.
        std::unique_ptr<app::Host> host = app::Host::open(source, host_options(), error);
        if (!host) {
            std::fprintf(stderr, "cannot load: %s\n", error.c_str());
            return 1;
        }
        host->session().set_output(&out);
        drawing::Drawing& d = host->session().drawing();
        ui::ScriptInput script;
        script.set_text("bench.scr", std::string("tcircle\nALL\n\n") + run.answers);
        script.set_output(&out);
        // The clock starts after the drawing is open and the script is set, so only running the
        // command is timed.
        auto start = Clock::now();
        host->run(script);
        double seconds = seconds_since(start);
        size_t made = count_of(d, run.made);
        std::printf("TCIRCLE %-12s %8.3f s  %zu frames made (%.2f per text)  / (load + save) = "
                    "%.1f\n",
                    run.label, seconds, made, double(made) / kTexts, seconds / (load + save));
        // One wrong count makes the result false for good, yet the remaining shapes are still run
        // and printed.
        ok = ok && made == size_t(kTexts);
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
