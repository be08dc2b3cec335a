// sds_dispobjs on many single-line texts, through the exported interface the
// module calls: texts per second.
#include "commands/editing.h"
#include "host_app.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"

#include <chrono>
#include <cstdio>

extern "C" int sds_dispobjs(const int32_t entity[2], sds_dobj** list, int mode);
extern "C" int sds_freedispobjs(sds_dobj* list);

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    brisk::app::HostOptions options;
    options.load_module = false;
    std::string error;
    auto host = brisk::app::Host::open("", options, error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto& s = host->session();
    std::vector<brisk::drawing::ObjectId> ids;
    for (int i = 0; i < count; ++i) {
        brisk::drawing::GroupList g;
        g.emplace_back(0, "TEXT");
        // Lays the texts out in rows of 1000, 30 apart along x and 5 along y. Text 2345 lands at x
        // = 345 * 30 = 10350, y = 2 * 5 = 10.
        g.emplace_back(10, brisk::drawing::Vec3{double(i % 1000) * 30, double(i / 1000) * 5, 0});
        g.emplace_back(40, 2.5);
        // The number runs from 10000 to 99999, so every text has ten characters, as the report
        // says. The contents repeat after 90000 texts.
        g.emplace_back(1, "Text " + std::to_string(10000 + i % 90000));
        ids.push_back(brisk::commands::make_entity(s, std::move(g), error));
    }
    // Summing the points makes the loop visit each returned object, and the total in the report
    // shows whether two runs produced the same amount of geometry.
    size_t points = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto id : ids) {
        int32_t name[2];
        brisk::sds::make_name(s.drawing(), id, name);
        sds_dobj* list = nullptr;
        sds_dispobjs(name, &list, 0);
        // The list must be walked before it is freed. Both steps, and making the name, count
        // towards the time.
        for (sds_dobj* o = list; o; o = o->next) points += size_t(o->npts);
        sds_freedispobjs(list);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sds_dispobjs: %d texts of ten characters in %.3f s = %.0f texts/s (%zu points)\n",
                count, seconds, count / seconds, points);
    return 0;
}
