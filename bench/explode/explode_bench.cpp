// EXPLODE and OVERKILL of one LWPOLYLINE of 10k, 100k and 1M vertices (or
// up to the count given), every fourth segment an arc. Time per vertex should not grow
// with the polyline. Building the drawing is not timed.
//
//   explode_bench [largest vertex count]     (default 1000000)
#include "commands/editing.h"
#include "commands/session.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace brisk;
using drawing::Group;
using drawing::GroupList;
using Clock = std::chrono::steady_clock;

class QuietOutput : public commands::Output {
  public:
    void print(std::string_view) override {}
    void error(std::string_view text) override {
        std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    }
};

QuietOutput quiet;

// Seconds the script takes on a drawing holding one polyline of `n`
// vertices; `entities` is how many the drawing holds after it.
double time_script(int n, const std::string& command, size_t& entities) {
    app::HostOptions options;
    options.module_path = std::string(BRISK_BINARY_DIR) + "/lib/brisk/libbrisk_tools.so";
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    auto host = app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
        std::exit(1);
    }
    commands::Session& s = host->session();
    s.set_output(&quiet);
    GroupList g{Group(0, "LWPOLYLINE"), Group(8, "0"), Group(90, n), Group(70, 0)};
    for (int i = 0; i < n; ++i) {
        g.emplace_back(10, drawing::Vec3{double(i), double(i % 2), 0});
        if (i % 4 == 0) g.emplace_back(42, 0.25);
    }
    auto id = commands::make_entity(s, g, error);
    if (!id) {
        std::fprintf(stderr, "cannot make the polyline: %s\n", error.c_str());
        std::exit(1);
    }
    std::string handle = drawing::handle_text(s.drawing().handle_of(id));
    std::string text = command;
    text += "\n#";
    text += handle;
    text += command == "EXPLODE" ? "\n\n" : "\n\nclick OK\n";
    brisk::ui::ScriptInput script;
    script.set_text("bench.scr", text);
    script.set_output(&quiet);
    auto start = Clock::now();
    host->run(script);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    entities = 0;
    for (auto e = s.drawing().first_live(s.drawing().entities()); e; e = s.drawing().next_live(e))
        ++entities;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("%10s %10s %12s %14s %10s\n", "vertices", "command", "seconds", "us/vertex",
                "entities");
    for (int n = 10000;; n = std::min(largest, n * 10)) {
        for (const char* command : {"EXPLODE", "OVERKILL"}) {
            size_t entities = 0;
            double t = time_script(n, command, entities);
            std::printf("%10d %10s %12.3f %14.3f %10zu\n", n, command, t, t * 1e6 / n, entities);
            std::fflush(stdout);
        }
        if (n == largest) break;
    }
}
