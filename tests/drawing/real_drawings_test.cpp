// The services on real drawings: every entity of the librecad-data library
// read through complete(), normalize() and a filter by its own properties.
#include "drawing/filter.h"
#include "drawing/schema.h"
#include "dxf/dxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace brisk::drawing;

namespace {

const char* kLibrary = "/usr/share/librecad/library";

// Paths are sorted because a directory walk has no fixed order, so a failure is met at the same
// file on each run. An absent directory gives an empty list, which the test takes as a reason to
// skip.
std::vector<std::string> library_files() {
    std::vector<std::string> files;
    std::error_code ec;
    // The overload with an error code answers false for an absent path instead of throwing.
    if (!std::filesystem::is_directory(kLibrary, ec)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(kLibrary, ec))
        if (e.is_regular_file() && e.path().extension() == ".dxf")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// True when `part` appears in `whole` in the same order (not necessarily together).
bool is_subsequence(const GroupList& part, const GroupList& whole) {
    // j counts the groups of `part` met so far, and taking each at its first chance is enough:
    // codes 0 10 against 0 8 10 move j to 1, 1 and 2. An empty `part` passes at once.
    size_t j = 0;
    for (const Group& g : whole)
        if (j < part.size() && g == part[j]) ++j;
    return j == part.size();
}

std::string layout(const GroupList& g) {
    std::string s;
    for (const Group& x : g)
        s += std::to_string(x.code) + ' ';
    return s;
}

TEST(RealDrawings, EveryEntityCompletesAndNormalizes) {
    std::vector<std::string> files = library_files();
    if (files.empty()) GTEST_SKIP() << "librecad-data is not installed";
    size_t entities = 0, loaded = 0;
    std::map<std::string, size_t> seen;
    for (const std::string& file : files) {
        brisk::dxf::ReadResult r = brisk::dxf::read_file(file);
        if (!r.drawing) continue; // the reader's own tests deal with files it refuses
        ++loaded;
        const Drawing& d = *r.drawing;
        // Blocks keep their entities in containers of their own, so a walk of d.entities() alone
        // would miss them.
        std::vector<ContainerId> containers{d.entities()};
        for (const BlockDef& b : d.blocks())
            containers.push_back(b.container);
        for (ContainerId c : containers) {
            for (ObjectId id = d.first_live(c); id != kNoObject; id = d.next_live(id)) {
                const GroupList& stored = d.get(id)->groups;
                std::string type(type_of(stored));
                ++entities;
                ++seen[type];
                GroupList full = complete(stored, d.version);
                ASSERT_TRUE(is_subsequence(stored, full))
                    << file << ": " << type << " lost or reordered a group\n"
                    << layout(stored) << "\n"
                    << layout(full);
                ASSERT_EQ(complete(full, d.version), full) << file << ": " << type;
                // normalize() changes its argument in place, so it works on a copy and `full`
                // stays for the failure message and the filter.
                GroupList made = full;
                std::string error;
                if (!known_entity_type(type)) continue;
                ASSERT_TRUE(normalize(made, d.version, error)) << file << ": " << error;
                ASSERT_EQ(complete(made, d.version), made) << file << ": " << type << "\n"
                                                           << layout(full) << "\n"
                                                           << layout(made);

                // The entity answers a filter made of its own type, layer and colour.
                GroupList filter{Group(0, type), Group(8, text_or(full, 8, "0"))};
                // An entity without group 62 has the colour BYLAYER, 256, so the filter asks for
                // 256 and must match a stored list that doesn't hold the group at all.
                if (const Group* colour = find(full, 62))
                    filter.push_back(*colour);
                else
                    filter.push_back(Group(62, 256));
                ASSERT_TRUE(matches(stored, filter)) << file << ": " << type;
                // The conditions of a filter must all hold, so asking for the type and for not
                // that type leaves nothing that can match.
                filter.push_back(Group(-4, "<NOT"));
                filter.push_back(Group(0, type));
                filter.push_back(Group(-4, "NOT>"));
                ASSERT_FALSE(matches(stored, filter)) << file << ": " << type;
            }
        }
    }
    // Without these floors the test would pass even if the reader refused most files or the walk
    // found no entities.
    EXPECT_GT(loaded, files.size() / 2);
    EXPECT_GT(entities, 10000u);
    for (const char* t : {"LINE", "ARC", "CIRCLE", "INSERT"})
        EXPECT_GT(seen[t], 0u) << t;
}

} // namespace
