// The sds_entget / sds_entmod round trip a tool makes for each entity it
// changes (TCASE's shape: read a text, change its contents, write it back),
// through the exported interface, at sizes doubling: microseconds per round
// trip should not grow with the drawing.
#include "commands/editing.h"
#include "host_app.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" sds_resbuf* sds_entget(const int32_t entity[2]);
extern "C" int sds_entmod(const sds_resbuf* list);
extern "C" int sds_relrb(sds_resbuf* list);

namespace {

double round_trips(int count, size_t& groups) {
    brisk::app::HostOptions options;
    options.load_module = false;
    options.resource_dir = std::string(BRISK_BINARY_DIR) + "/share/brisk/resources";
    std::string error;
    auto host = brisk::app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    auto& s = host->session();
    std::vector<brisk::drawing::ObjectId> ids;
    for (int i = 0; i < count; ++i) {
        brisk::drawing::GroupList g;
        g.emplace_back(0, "TEXT");
        g.emplace_back(8, "0");
        g.emplace_back(10, brisk::drawing::Vec3{double(i % 1000) * 30, double(i / 1000) * 5, 0});
        g.emplace_back(40, 2.5);
        g.emplace_back(1, "some text " + std::to_string(i));
        ids.push_back(brisk::commands::make_entity(s, std::move(g), error));
    }
    groups = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto id : ids) {
        int32_t name[2];
        brisk::sds::make_name(s.drawing(), id, name);
        sds_resbuf* list = sds_entget(name);
        for (sds_resbuf* rb = list; rb; rb = rb->rbnext) {
            ++groups;
            if (rb->restype == 1) {
                std::free(rb->resval.rstring);
                rb->resval.rstring = strdup("SOME TEXT");
            }
        }
        if (sds_entmod(list) != brisk::sds::RTNORM) {
            std::fprintf(stderr, "entmod failed\n");
            return -1;
        }
        sds_relrb(list);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 80000;
    std::printf("%8s %10s %14s %12s %8s\n", "texts", "seconds", "us/round trip", "groups/text",
                "growth");
    double previous = 0;
    for (int n = 10000; n <= largest; n *= 2) {
        size_t groups = 0;
        double t = round_trips(n, groups);
        if (t < 0) return 1;
        std::printf("%8d %10.3f %14.2f %12.1f", n, t, t / n * 1e6, double(groups) / n);
        if (previous > 0)
            std::printf(" %7.2fx\n", t / previous);
        else
            std::printf(" %8s\n", "");
        previous = t;
    }
    return 0;
}
