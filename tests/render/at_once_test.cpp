// The renderer's steps on the cores: kept threads take each part once, all
// at the same time, also when steps come within steps or from two callers.
#include "render/at_once.h"

#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>

using namespace brisk::render;

namespace {

// Runs `rounds` steps of 2 .. the cores' parts, checking that every part
// ran once in each.
void steps_count_right(int rounds, bool meet) {
    const size_t most = std::max<size_t>(core_count(), 2);
    for (int round = 0; round < rounds; ++round) {
        const size_t n = 2 + size_t(round) % (most - 1);
        std::vector<std::atomic<int>> ran(n);
        if (meet) {
            // Parts that wait for each other finish only if none waits for a thread.
            std::barrier<> all{ptrdiff_t(n)};
            run_together(n, [&](int k) {
                all.arrive_and_wait();
                ran[size_t(k)]++;
                all.arrive_and_wait();
            });
        } else {
            at_once(n, [&](size_t k) { ran[k]++; });
        }
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ(ran[k].load(), 1) << "round " << round << ", part " << k << " of " << n;
    }
}

} // namespace

TEST(AtOnce, EveryPartRunsOnceAndAllTogether) {
    steps_count_right(300, true);
    steps_count_right(300, false);
}

TEST(AtOnce, StepsWithinStepsAndFromTwoCallers) {
    // A part that starts a step of its own, while the kept threads are busy.
    std::atomic<int> inner{0};
    at_once(3, [&](size_t) { at_once(4, [&](size_t) { inner++; }); });
    EXPECT_EQ(inner.load(), 12);
    // Two callers at once: one has the kept threads, the other starts its own.
    std::thread other([] { steps_count_right(200, true); });
    steps_count_right(200, true);
    other.join();
}

TEST(AtOnce, AFailureIsRaisedOnceEveryPartHasEnded) {
    std::atomic<int> ended{0};
    EXPECT_THROW(at_once(6,
                         [&](size_t k) {
                             if (k == 3) throw std::runtime_error("part 3");
                             ended++;
                         }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 5);
    // The kept threads are free again.
    steps_count_right(10, true);
}
