// What the text-tool benchmarks share: a host with the real module that
// prints nothing but errors, a clock and a count of entities.
#pragma once

#include "commands/session.h"
#include "host_app.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <string_view>

namespace brisk::bench {

using Clock = std::chrono::steady_clock;

class QuietOutput : public commands::Output {
  public:
    void print(std::string_view) override {}
    void error(std::string_view text) override {
        std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    }
};

inline app::HostOptions host_options() {
    app::HostOptions options;
    options.module_path = std::string(BRISK_BINARY_DIR) + "/lib/brisk/libbrisk_tools.so";
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    return options;
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline size_t count_of(drawing::Drawing& d, std::string_view type) {
    size_t n = 0;
    for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
        n += drawing::type_of(d.get(id)->groups) == type;
    return n;
}

// The best of three loads of `source` and saves of it to `copy`; false
// with a message on stderr when one fails.
inline bool time_load_and_save(const std::string& source, const std::string& copy,
                               commands::Output& out, double& load, double& save) {
    load = save = 1e9;
    std::string error;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        std::unique_ptr<app::Host> host = app::Host::open(source, host_options(), error);
        load = std::min(load, seconds_since(start));
        if (!host) {
            std::fprintf(stderr, "cannot load: %s\n", error.c_str());
            return false;
        }
        host->session().set_output(&out);
        start = Clock::now();
        error = host->save(copy);
        save = std::min(save, seconds_since(start));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot save: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

} // namespace brisk::bench
