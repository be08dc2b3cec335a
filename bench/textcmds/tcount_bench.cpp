// Times TCOUNT sorting texts by x through the host, at 5,000, 10,000 and
// 20,000 texts, and how the time grows with the count. The texts are made
// in falling x, so the sort has the whole order to undo.
#include "commands/editing.h"
#include "commands/session.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace brisk;

class QuietOutput : public commands::Output {
  public:
    void print(std::string_view) override {}
    void error(std::string_view text) override {
        std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    }
};

// Seconds for one TCOUNT over `count` texts, or a negative value on failure.
double time_tcount(int count) {
    app::HostOptions options;
    options.module_path = std::string(BRISK_BINARY_DIR) + "/lib/brisk/libbrisk_tools.so";
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    std::unique_ptr<app::Host> host = app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
        return -1;
    }
    QuietOutput out;
    host->session().set_output(&out);
    for (int i = 0; i < count; ++i) {
        drawing::GroupList g;
        g.emplace_back(0, "TEXT");
        g.emplace_back(8, "0");
        g.emplace_back(10, drawing::Vec3{double(count - i), double(i % 37), 0});
        g.emplace_back(40, 2.5);
        g.emplace_back(1, "Room");
        if (!commands::make_entity(host->session(), std::move(g), error)) {
            std::fprintf(stderr, "cannot make a text: %s\n", error.c_str());
            return -1;
        }
    }
    ui::ScriptInput script;
    script.set_text("bench.scr", "tcount\nALL\n\nX\nAscending\n1\n1\nPrefix\n");
    script.set_output(&out);
    auto start = std::chrono::steady_clock::now();
    host->run(script);
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Sizes from 5,000 doubling up to the one given (20,000 by default).
    int largest = argc > 1 ? std::atoi(argv[1]) : 20000;
    double previous = 0;
    std::printf("%8s %10s %12s %8s\n", "texts", "seconds", "texts/s", "growth");
    for (int count = 5000; count <= largest; count *= 2) {
        double seconds = time_tcount(count);
        if (seconds < 0) return 1;
        std::printf("%8d %10.3f %12.0f", count, seconds, count / seconds);
        if (previous > 0)
            std::printf(" %7.2fx\n", seconds / previous);
        else
            std::printf(" %8s\n", "");
        previous = seconds;
    }
    return 0;
}
