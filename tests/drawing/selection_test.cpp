/*
 * Checks the ordered sets of object ids and the SelectionSets that hand them out under ids of
 * their own. Small cases fix the answers for duplicates, freed sets and positions past the end,
 * and show that the previous selection outlasts the set it came from. Two larger runs cover a set
 * of 200000 members and 20000 mixed steps compared with a plain vector.
 */
#include "drawing/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace brisk::drawing;

namespace {

TEST(SelectionSets, KeepOrderWithoutDuplicates) {
    SelectionSets sets;
    SelectionId a = sets.create();
    EXPECT_TRUE(sets.valid(a));
    EXPECT_TRUE(sets.add(a, 7));
    EXPECT_TRUE(sets.add(a, 3));
    EXPECT_FALSE(sets.add(a, 7)); // already there
    EXPECT_TRUE(sets.add(a, 9));
    EXPECT_EQ(sets.length(a), 3u);
    EXPECT_EQ(sets.member(a, 0), 7u);
    EXPECT_EQ(sets.member(a, 1), 3u);
    EXPECT_EQ(sets.member(a, 2), 9u);
    // A position equal to the length is past the end and gives kNoObject, not an error.
    EXPECT_EQ(sets.member(a, 3), kNoObject);

    EXPECT_TRUE(sets.remove(a, 3));
    EXPECT_FALSE(sets.remove(a, 3));
    EXPECT_FALSE(sets.contains(a, 3));
    EXPECT_EQ(sets.member(a, 1), 9u); // the rest close up in order
    EXPECT_TRUE(sets.add(a, 3));      // and it may come back, at the end
    EXPECT_EQ(sets.member(a, 2), 3u);
    // kNoObject is the answer for no member, so it can't be one.
    EXPECT_FALSE(sets.add(a, kNoObject));
}

TEST(SelectionSets, FreedSetsAreGoneAndIdsAreNotReused) {
    SelectionSets sets;
    SelectionId a = sets.create();
    SelectionId b = sets.create();
    EXPECT_NE(a, b);
    EXPECT_NE(a, kNoSelection);
    sets.add(a, 1);
    EXPECT_TRUE(sets.free(a));
    EXPECT_FALSE(sets.free(a));
    // Calls with a freed id answer false, 0 or nullptr instead of reaching another set.
    EXPECT_FALSE(sets.valid(a));
    EXPECT_FALSE(sets.add(a, 1));
    EXPECT_EQ(sets.length(a), 0u);
    EXPECT_EQ(sets.get(a), nullptr);
    SelectionId c = sets.create();
    EXPECT_NE(c, a);
    EXPECT_EQ(sets.count(), 2u);
}

TEST(SelectionSets, PreviousOutlivesTheSet) {
    SelectionSets sets;
    SelectionId a = sets.create();
    sets.add(a, 4);
    sets.add(a, 5);
    // This has to come before free(), after which get(a) is nullptr.
    sets.set_previous(*sets.get(a));
    sets.free(a);
    EXPECT_EQ(sets.previous().length(), 2u);
    EXPECT_TRUE(sets.previous().contains(5));
}

TEST(SelectionSets, LargeSetKeepsMembership) {
    SelectionSet s;
    for (ObjectId id = 1; id <= 200000; ++id)
        s.add(id);
    for (ObjectId id = 1; id <= 200000; id += 2)
        s.add(id); // duplicates change nothing
    EXPECT_EQ(s.length(), 200000u);
    EXPECT_TRUE(s.contains(123457));
    EXPECT_EQ(s.member(199999), 200000u);
}

} // namespace

namespace {

// Removals interleaved with additions and reads by position, checked against
// a plain list doing the same.
TEST(SelectionSets, RemovalsKeepTheOrderOfWhatIsLeft) {
    SelectionSet set;
    std::vector<ObjectId> model;
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits, so the sequence is well defined and the same on each
    // run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 20000; ++step) {
        // Just 500 ids, so that adding one already held and removing one not held both come up.
        ObjectId id = ObjectId(next() % 500 + 1);
        switch (next() % 4) {
        case 0:
        case 1: {
            bool added = std::find(model.begin(), model.end(), id) == model.end();
            EXPECT_EQ(set.add(id), added);
            if (added) model.push_back(id);
            break;
        }
        case 2: {
            auto it = std::find(model.begin(), model.end(), id);
            EXPECT_EQ(set.remove(id), it != model.end());
            if (it != model.end()) model.erase(it);
            break;
        }
        default: {
            ASSERT_EQ(set.length(), model.size());
            // With an empty model the remainder would divide by zero, so position 0 is asked for
            // and must give kNoObject.
            size_t i = model.empty() ? 0 : next() % model.size();
            EXPECT_EQ(set.member(i), model.empty() ? kNoObject : model[i]);
        }
        }
        EXPECT_EQ(set.contains(id), std::find(model.begin(), model.end(), id) != model.end());
    }
    EXPECT_EQ(set.members(), model);
}

} // namespace
