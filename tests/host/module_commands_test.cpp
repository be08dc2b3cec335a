// Host rules as a module meets them, driven through the sds_ calls.
#include "drawing/selection.h"
#include "host_fixture.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"

extern "C" {
int sds_command(int type, ...);
int sds_getvar(const char* name, sds_resbuf* result);
int sds_ssget(const char* mode, const void* point1, const void* point2, const sds_resbuf* filter,
              int32_t result[2]);
int sds_sslength(const int32_t set[2], int32_t* length);
int sds_ssname(const int32_t set[2], int32_t index, int32_t result[2]);
int sds_ssfree(int32_t set[2]);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;
using drawing::ObjectId;

class ModuleCommandsTest : public HostTest {
  protected:
    int cmdactive() {
        sds_resbuf rb{};
        EXPECT_EQ(sds_getvar("CMDACTIVE", &rb), RTNORM);
        return rb.resval.rint;
    }
    std::vector<ObjectId> live(const std::string& type) {
        std::vector<ObjectId> ids;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            if (drawing::type_of(drawing().get(id)->groups) == type) ids.push_back(id);
        return ids;
    }
    void name_of(ObjectId id, int32_t name[2]) { make_name(drawing(), id, name); }
    // The previous selection's members, or nothing when sds_ssget("P") finds none.
    std::optional<std::vector<ObjectId>> previous() {
        int32_t set[2] = {};
        if (sds_ssget("P", nullptr, nullptr, nullptr, set) != RTNORM) return std::nullopt;
        int32_t n = 0;
        EXPECT_EQ(sds_sslength(set, &n), RTNORM);
        std::vector<ObjectId> ids;
        for (int32_t i = 0; i < n; ++i) {
            int32_t e[2] = {};
            EXPECT_EQ(sds_ssname(set, i, e), RTNORM);
            ids.push_back(name_to_id(drawing(), e));
        }
        sds_ssfree(set);
        return ids;
    }
};

// An entity name at EXPLODE's first selection prompt is the whole selection.
TEST_F(ModuleCommandsTest, ExplodeOfOneNamedEntityEndsAndItsPiecesArePrevious) {
    struct Case {
        const char* name;
        size_t pieces;
    };
    for (Case c : {Case{"INSERT", 2}, Case{"LWPOLYLINE", 3}}) {
        SCOPED_TRACE(c.name);
        host.reset();
        open(std::string(BRISK_TEST_DATA) + "/dxf/two_line_block.dxf");
        run({"pline", "0,0", "4,0", "4,3", "0,3", ""});
        ObjectId target = live(c.name).at(0);
        size_t lines_before = live("LINE").size();
        int32_t e[2];
        name_of(target, e);
        EXPECT_EQ(sds_command(RTSTR, "_explode", RTENAME, e, RTNONE), RTNORM);
        EXPECT_EQ(cmdactive(), 0);
        EXPECT_FALSE(drawing().is_live(target));
        std::vector<ObjectId> lines = live("LINE");
        ASSERT_EQ(lines.size(), lines_before + c.pieces);
        std::vector<ObjectId> made(lines.end() - long(c.pieces), lines.end());
        EXPECT_EQ(previous(), made);
    }
}

TEST_F(ModuleCommandsTest, ExplodeThatMakesNothingLeavesNoPreviousSelection) {
    open();
    ObjectId line = add_line({0, 0, 0}, {1, 1, 0});
    run({"erase", handle(line), "", "u"}); // the line is the previous selection now
    ASSERT_TRUE(previous().has_value());
    int32_t e[2];
    name_of(line, e);
    EXPECT_EQ(sds_command(RTSTR, "_explode", RTENAME, e, RTNONE), RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_TRUE(drawing().is_live(line));
    EXPECT_EQ(previous(), std::nullopt);
}

// In the multiple mode, Enter at the first second point ends the copy
// without copying; a typed single copy still takes the base point as the
// displacement.
TEST_F(ModuleCommandsTest, CopyEnterAtTheFirstSecondPoint) {
    open();
    ObjectId line = add_line({0, 0, 0}, {1, 0, 0});
    int32_t e[2];
    name_of(line, e);
    double base[3] = {2, 3, 0};
    EXPECT_EQ(sds_command(RTSTR, "_copy", RTENAME, e, RTSTR, "", RTSTR, "_m", RT3DPOINT, base,
                          RTSTR, "", RTNONE),
              RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_EQ(live("LINE").size(), 1u);

    run({"copy", handle(line), "", "2,3", ""});
    std::vector<ObjectId> lines = live("LINE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(drawing::point_or(drawing().get(lines[1])->groups, 10, {}), (drawing::Vec3{2, 3, 0}));
}

// Back with no mark in the open group goes to the group's start, not into
// the commands before it.
TEST_F(ModuleCommandsTest, UndoBackStopsAtTheStartOfTheOpenGroup) {
    open();
    run({"line", "0,0", "1,0", "", "line", "0,1", "1,1", ""});
    ASSERT_EQ(live("LINE").size(), 2u);
    EXPECT_EQ(sds_command(RTSTR, "_undo", RTSTR, "_begin", RTNONE), RTNORM);
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,2", RTSTR, "1,2", RTSTR, "", RTNONE), RTNORM);
    ASSERT_EQ(live("LINE").size(), 3u);
    EXPECT_EQ(sds_command(RTSTR, "_undo", RTSTR, "_back", RTNONE), RTNORM);
    std::vector<ObjectId> lines = live("LINE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(drawing::point_or(drawing().get(lines[1])->groups, 10, {}), (drawing::Vec3{0, 1, 0}));
    // The group is still open and goes on recording.
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,3", RTSTR, "1,3", RTSTR, "", RTNONE), RTNORM);
    EXPECT_EQ(sds_command(RTSTR, "_undo", RTSTR, "_end", RTNONE), RTNORM);
    run({"u"});
    EXPECT_EQ(live("LINE").size(), 2u);
}

} // namespace
} // namespace brisk::testing
