// The finder skips pairs whose boxes lie too far apart; on random drawings
// full of duplicates, overlaps and near misses it must leave exactly the
// drawing the plain pass over all pairs leaves, and so must the command.
#include "overkill_fixture.h"

#include <random>

namespace brisk::testing {
namespace {

using drawing::Vec3;

std::vector<Shape> random_drawing(unsigned seed, int count, bool polylines) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto coord = [&] { return pick(9) * 1.5; };
    std::vector<Shape> shapes;
    // Lines are cut from a few carrier lines, so that many lie on one line.
    std::vector<std::pair<Vec3, Vec3>> carriers;
    for (int i = 0; i < 6; ++i) {
        Vec3 a{coord(), coord(), 0}, b{coord(), coord(), 0};
        if (i == 0) b.x = a.x; // vertical
        if (i == 1) b.y = a.y; // horizontal
        if (a == b) b.x += 3;
        carriers.push_back({a, b});
    }
    const drawing::GroupList looks[] = {{}, {{62, 1}}, {{8, "A"}}, {{370, 30}}};
    for (int i = 0; i < count; ++i) {
        drawing::GroupList look = pick(5) == 0 ? looks[pick(4)] : drawing::GroupList{};
        int what = pick(10);
        if (what < 6) {
            auto [a, b] = carriers[size_t(pick(int(carriers.size())))];
            double t1 = pick(9) * 0.25 - 0.5, t2 = pick(9) * 0.25 - 0.5;
            // Now and then a little off the carrier, inside or outside a
            // tolerance of 0.01.
            double off = pick(6) == 0 ? (pick(2) ? 0.004 : 0.05) : 0.0;
            Vec3 p{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1 + off, 0};
            Vec3 q{a.x + (b.x - a.x) * t2, a.y + (b.y - a.y) * t2, 0};
            shapes.push_back(line(p, q, look));
        } else if (what < 7) {
            shapes.push_back(line({coord(), coord(), 0}, {coord(), coord(), 0}, look));
        } else {
            Vec3 c{pick(3) * 4.0, pick(2) * 4.0, 0};
            double r = 1 + pick(2) + (pick(8) == 0 ? 0.005 : 0.0);
            if (what == 7)
                shapes.push_back(circle(c, r, look));
            else
                shapes.push_back(arc(c, r, pick(13) * 0.5, pick(13) * 0.5, look));
        }
        if (polylines && pick(25) == 0) {
            auto [a, b] = carriers[size_t(pick(int(carriers.size())))];
            shapes.push_back(polyline({{a.x, a.y, 0}, {b.x, b.y, pick(2) * 0.5}, {b.x + 2, b.y, 0}},
                                      pick(2) == 0));
        }
    }
    return shapes;
}

class PairOrderTest : public OverkillTest {
  protected:
    using Snapshot = std::vector<std::pair<uint64_t, drawing::GroupList>>;

    // A new drawing holding `shapes`, changed by `work`.
    template <typename Work> Snapshot result(const std::vector<Shape>& shapes, Work work) {
        host.reset();
        open();
        add(shapes);
        work();
        return snapshot();
    }
};

struct OptionRow {
    const char* name;
    FinderRun run;
    std::vector<std::string> dialog;
};

TEST_F(PairOrderTest, NearPairsGiveTheDrawingEveryPairGives) {
    bool polylines = host_has_command("COPY") && host_has_command("EXPLODE");
    FinderRun loose;
    loose.tolerance = 0.01;
    FinderRun ignoring;
    ignoring.ignore_color = ignoring.ignore_layer = true;
    FinderRun separate;
    separate.combine_overlaps = false;
    const OptionRow rows[] = {
        {"starting options", FinderRun{}, {}},
        {"tolerance 0.01", loose, {"text 60810 0.01"}},
        {"colour and layer ignored", ignoring, {"check 60830", "check 60822"}},
        {"no combining", separate, {"uncheck 60840"}},
    };
    for (const OptionRow& row : rows) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::vector<Shape> shapes = random_drawing(seed, 150, polylines);
            FinderRun every = row.run, near = row.run;
            every.every_pair = true;
            Snapshot all = result(shapes, [&] { run_finder(every); });
            Snapshot some = result(shapes, [&] { run_finder(near); });
            ASSERT_EQ(some, all) << row.name << ", seed " << seed;
            std::vector<std::string> lines = {"overkill", "ALL", ""};
            lines.insert(lines.end(), row.dialog.begin(), row.dialog.end());
            lines.push_back("click OK");
            Snapshot command = result(shapes, [&] { run(lines); });
            ASSERT_EQ(command, all) << row.name << ", seed " << seed;
            // The drawings did change: the rows test something.
            if (seed == 1) {
                EXPECT_LT(all.size(), shapes.size()) << row.name;
            }
        }
    }
}

} // namespace
} // namespace brisk::testing
