// Changing every text of a drawing, the way sds_entmod does, with few and
// with many layers: the time per change must not grow with the tables.
#include "commands/editing.h"
#include "host_app.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Opens a fresh host for each of three layer counts, fills the layer table and then the texts, and
// times only the loop that reads each text's groups, replaces its contents and writes them back.
// The number of texts stays the same from row to row, so the us/change column shows what the size
// of the table alone costs. A host that fails to open or a change that is refused ends the run
// with exit code 1.
int main(int argc, char** argv) {
    int texts = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::printf("%8s %8s %10s %12s\n", "layers", "texts", "seconds", "us/change");
    for (int layers : {2, 2000, 8000}) {
        brisk::app::HostOptions options;
        options.load_module = false;
        std::string error;
        auto host = brisk::app::Host::open("", options, error);
        if (!host) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        auto& s = host->session();
        using brisk::drawing::Group;
        using brisk::drawing::GroupList;
        auto layer_name = [](int i) {
            std::string name = "L";
            name += std::to_string(i);
            return name;
        };
        for (int i = 0; i < layers; ++i) {
            GroupList g{Group(0, "LAYER"), Group(2, layer_name(i)), Group(70, 0), Group(62, 7),
                        Group(6, "Continuous")};
            s.drawing().append(s.drawing().ensure_table("LAYER").container, std::move(g));
        }
        // The layer records went straight into the table, so the drawing is told of the new names
        // before the texts below refer to them.
        s.drawing().names_changed();
        std::vector<brisk::drawing::ObjectId> ids;
        for (int i = 0; i < texts; ++i) {
            std::string words = "some text ";
            words += std::to_string(i);
            // Texts use only L0 and L1 however large the table is, so the added layers are never
            // referred to. Positions form rows of 100: text 250 lands at x = 50 * 30 = 1500, y = 2
            // * 5 = 10.
            GroupList g{Group(0, "TEXT"), Group(8, layer_name(i % 2)),
                        Group(10, brisk::drawing::Vec3{double(i % 100) * 30, double(i / 100) * 5, 0}),
                        Group(40, 2.5), Group(1, words)};
            ids.push_back(brisk::commands::make_entity(s, std::move(g), error));
        }
        auto start = std::chrono::steady_clock::now();
        for (auto id : ids) {
            GroupList g = brisk::commands::entity_data(s, id);
            const std::string title = "Some Text";
            for (Group& x : g)
                if (x.code == 1) x.value = title;
            if (!brisk::commands::modify_entity(s, id, std::move(g), error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 0.5 s for 20000 texts prints as 25.00 us.
        std::printf("%8d %8d %10.3f %12.2f\n", layers, texts, seconds, seconds / texts * 1e6);
    }
    return 0;
}
