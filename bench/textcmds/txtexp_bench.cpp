// Times TXTEXP on 10,000 texts of ten characters through the host, counts
// the entities it makes, and reads the time against loading and saving the
// same drawing.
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

// Makes the texts in one host, saves them, and explodes them in a second host that has loaded the
// file. The counts before and after come from that second drawing, and they alone decide the exit
// code once the files have been made, loaded and saved.
int main() {
    constexpr int kTexts = 10000;
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("txtexp_bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "texts.dxf").string();
    const std::string copy = (dir / "copy.dxf").string();
    // Must outlive both hosts, which hold its address; being declared first, it is destroyed after
    // them.
    QuietOutput out;
    std::string error;

    {
        std::unique_ptr<app::Host> host = app::Host::open("", host_options(), error);
        if (!host) {
            std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
            return 1;
        }
        host->session().set_output(&out);
        for (int i = 0; i < kTexts; ++i) {
            char contents[16];
            std::snprintf(contents, sizeof contents, "Room %05d", i); // ten characters
            drawing::GroupList g;
            g.emplace_back(0, "TEXT");
            g.emplace_back(8, "0");
            // A hundred texts to a row, rows 4 apart: text 257 goes to x = 1710, y = 8.
            g.emplace_back(10, drawing::Vec3{double(i % 100) * 30, double(i / 100) * 4, 0});
            g.emplace_back(40, 2.5);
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
    // On failure there are no times to divide by, so the benchmark ends here.
    if (!time_load_and_save(source, copy, out, load, save)) return 1;

    std::unique_ptr<app::Host> host = app::Host::open(source, host_options(), error);
    if (!host) {
        std::fprintf(stderr, "cannot load: %s\n", error.c_str());
        return 1;
    }
    host->session().set_output(&out);
    drawing::Drawing& d = host->session().drawing();
    // Taken before the script runs, because the command removes texts; it is also the divisor for
    // the polylines per text.
    size_t before = count_of(d, "TEXT");
    ui::ScriptInput script;
    // The empty line after ALL ends the selection.
    script.set_text("bench.scr", "txtexp\nALL\n\n");
    script.set_output(&out);
    auto start = Clock::now();
    host->run(script);
    double explode = seconds_since(start);
    // The saved file holds no LWPOLYLINE, so each one found now was made by the command.
    size_t made = count_of(d, "LWPOLYLINE");
    size_t left = count_of(d, "TEXT");
    // What is printed below uses numbers already taken, so the files can go first.
    fs::remove_all(dir);

    std::printf("texts %zu, left %zu\n", before, left);
    std::printf("TXTEXP     %8.3f s  %zu polylines made (%.1f per text)\n", explode, made,
                double(made) / double(before));
    std::printf("load       %8.3f s\n", load);
    std::printf("save       %8.3f s\n", save);
    std::printf("TXTEXP / (load + save) = %.1f\n", explode / (load + save));
    // The number of polylines depends on the shapes of the letters, so no exact figure is asked
    // for: no text may be left and at least one polyline must exist.
    return left == 0 && made > 0 ? 0 : 1;
}
