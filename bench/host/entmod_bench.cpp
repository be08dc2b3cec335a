// The sds_entget / sds_entmod round trip a tool makes for each entity it
// changes (TCASE's shape: read a text, change its contents, write it back),
// through the exported interface, at sizes doubling: microseconds per round
// trip should not grow with the drawing. LINEs (ten groups to a list, the
// name included) show the cost of a small entity, TEXTs that of a larger
// one. Each figure is the best of three runs; "entget" is a pass that only
// reads and releases the lists.
#include "commands/editing.h"
#include "host_app.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" sds_resbuf* sds_entget(const int32_t entity[2]);
extern "C" int sds_entmod(const sds_resbuf* list);
extern "C" int sds_relrb(sds_resbuf* list);

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double entget = 0;     // seconds for reading every list
    double round_trip = 0; // seconds for reading, changing and writing back every list
    size_t groups = 0;     // groups in all the lists of one pass
};

brisk::drawing::GroupList make_groups(bool line, int i) {
    brisk::drawing::GroupList g;
    brisk::drawing::Vec3 at{double(i % 1000) * 30, double(i / 1000) * 5, 0};
    g.emplace_back(0, line ? "LINE" : "TEXT");
    g.emplace_back(8, "0");
    g.emplace_back(10, at);
    if (line) {
        g.emplace_back(11, brisk::drawing::Vec3{at.x + 10, at.y + 2, 0});
    } else {
        g.emplace_back(40, 2.5);
        g.emplace_back(1, "some text " + std::to_string(i));
    }
    return g;
}

// A line's end point moves, a text's contents change: one group each.
void change(sds_resbuf* list) {
    for (sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        if (rb->restype == 1) {
            std::free(rb->resval.rstring);
            rb->resval.rstring = strdup("SOME TEXT");
        } else if (rb->restype == 11) {
            rb->resval.rpoint[1] += 1;
        }
    }
}

bool measure(bool line, int count, Figures& f) {
    brisk::app::HostOptions options;
    options.load_module = false;
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    auto host = brisk::app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto& s = host->session();
    std::vector<std::array<int32_t, 2>> names;
    for (int i = 0; i < count; ++i) {
        auto id = brisk::commands::make_entity(s, make_groups(line, i), error);
        if (!id) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        names.emplace_back();
        brisk::sds::make_name(s.drawing(), id, names.back().data());
    }
    f.groups = 0;
    auto start = Clock::now();
    for (const auto& name : names) {
        sds_resbuf* list = sds_entget(name.data());
        for (sds_resbuf* rb = list; rb; rb = rb->rbnext)
            ++f.groups;
        change(list);
        if (sds_entmod(list) != brisk::sds::RTNORM) {
            std::fprintf(stderr, "entmod failed\n");
            return false;
        }
        sds_relrb(list);
    }
    f.round_trip = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (const auto& name : names)
        sds_relrb(sds_entget(name.data()));
    f.entget = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 80000;
    std::string only = argc > 2 ? argv[2] : ""; // LINE or TEXT alone
    for (bool line : {true, false}) {
        if (!only.empty() && only != (line ? "LINE" : "TEXT")) continue;
        std::printf("%s\n%8s %10s %14s %12s %12s %8s\n", line ? "LINE" : "TEXT", "entities",
                    "seconds", "us/round trip", "us/entget", "groups/list", "growth");
        double previous = 0;
        for (int n = 10000; n <= largest; n *= 2) {
            Figures best;
            best.round_trip = best.entget = 1e9;
            for (int round = 0; round < 3; ++round) {
                Figures f;
                if (!measure(line, n, f)) return 1;
                best.round_trip = std::min(best.round_trip, f.round_trip);
                best.entget = std::min(best.entget, f.entget);
                best.groups = f.groups;
            }
            double t = best.round_trip;
            std::printf("%8d %10.3f %14.2f %12.2f %12.1f", n, t, t / n * 1e6, best.entget / n * 1e6,
                        double(best.groups) / n);
            if (previous > 0)
                std::printf(" %7.2fx\n", t / previous);
            else
                std::printf(" %8s\n", "");
            previous = t;
        }
    }
    return 0;
}
