#include "drawing/drawing.h"

#include <gtest/gtest.h>

using namespace brisk::drawing;

namespace {

ObjectId add_line(Drawing& d, uint64_t handle) {
    GroupList g{Group(0, "LINE"), Group(5, int64_t(handle)), Group(8, "0"),
                Group(10, Vec3{0, 0, 0}), Group(11, Vec3{1, 1, 0})};
    return d.raw_append(d.entities(), std::move(g));
}

// Handles in order, with gaps, far above the rest and at the top of the
// range all find their records, before and after the index grows past them.
TEST(HandleIndex, FindsEveryHandleHoweverNumbered) {
    auto d = Drawing::make_bare();
    const uint64_t handles[] = {0x20,         0x21, 0x1F,   0x400, 0x100000,
                                0xFFFFFFFFFF, 0x22, 0x5000, 0x23,  UINT64_MAX >> 1};
    std::vector<ObjectId> ids;
    for (uint64_t h : handles)
        ids.push_back(add_line(*d, h));
    for (uint64_t h = 0x24; h < 0x24 + 20000; ++h)
        add_line(*d, h);
    for (size_t i = 0; i < std::size(handles); ++i) {
        EXPECT_EQ(d->by_handle(handles[i]), ids[i]) << std::hex << handles[i];
        EXPECT_EQ(d->handle_of(ids[i]), handles[i]);
    }
    EXPECT_EQ(d->by_handle(0x24 + 19999), ObjectId(d->record_count()));
    for (uint64_t h : {uint64_t(0x1E), uint64_t(0x24 + 20000), uint64_t(0xFFFFFFFFFE)})
        EXPECT_EQ(d->by_handle(h), kNoObject) << std::hex << h;
}

// A record's handle changed by hand leaves its old one free; the index says
// who holds a handle now, and a fresh handle comes above every one in use.
TEST(HandleIndex, FollowsChangedHandles) {
    Drawing d;
    ObjectId a = d.append(d.entities(), {Group(0, "LINE"), Group(5, int64_t(0x7000)),
                                         Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})});
    ObjectId b = d.append(d.entities(), {Group(0, "LINE"), Group(5, int64_t(0xABCDEF12345)),
                                         Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})});
    ASSERT_EQ(d.by_handle(0x7000), a);
    ASSERT_EQ(d.by_handle(0xABCDEF12345), b);
    GroupList g = d.get(a)->groups;
    *find(g, 5) = Group(5, int64_t(0x7001));
    d.raw_set_groups(a, g);
    EXPECT_EQ(d.by_handle(0x7000), kNoObject);
    EXPECT_EQ(d.by_handle(0x7001), a);
    d.raw_set_handle_index(kNoObject, 0xABCDEF12345);
    EXPECT_EQ(d.by_handle(0xABCDEF12345), kNoObject);
    d.raw_set_handle_index(b, 0xABCDEF12345);
    EXPECT_EQ(d.by_handle(0xABCDEF12345), b);
    // A record given a handle in use gets a fresh one instead.
    ObjectId c = d.append(d.entities(), {Group(0, "LINE"), Group(5, int64_t(0x7001)),
                                         Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})});
    EXPECT_NE(d.handle_of(c), 0x7001u);
    EXPECT_EQ(d.by_handle(d.handle_of(c)), c);
    EXPECT_EQ(d.by_handle(0x7001), a);
}

} // namespace

// Records out of id order (inserted between others), erased ones and a
// container's first record erased: the one-pass list is the walk's.
TEST(LiveIds, FollowTheContainersOrder) {
    auto d = Drawing::make_bare();
    std::vector<ObjectId> ids;
    for (uint64_t h = 0x30; h < 0x30 + 40; ++h)
        ids.push_back(add_line(*d, h));
    GroupList g{Group(0, "LINE"), Group(8, "0"), Group(10, Vec3{}), Group(11, Vec3{1, 0, 0})};
    ObjectId between = d->insert_after(d->entities(), ids[3], g);
    d->insert_after(d->entities(), between, g);
    d->insert_after(d->entities(), ids.back(), g);
    for (size_t i : {size_t(0), size_t(7), size_t(8), size_t(39)})
        d->set_life(ids[i], Life::Erased);
    std::vector<ObjectId> walked;
    for (ObjectId id = d->first_live(d->entities()); id != kNoObject; id = d->next_live(id))
        walked.push_back(id);
    EXPECT_EQ(d->live_ids(d->entities()), walked);
    EXPECT_EQ(walked.size(), 39u);
    EXPECT_EQ(walked[3], between);
    EXPECT_TRUE(d->live_ids(d->objects()).empty());
}
