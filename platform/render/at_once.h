// Work split across threads, for the renderer's parallel steps.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace brisk::render {

// The threads a step may use: the cores, at most 16.
inline size_t core_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

// Runs f(0) .. f(n - 1) at the same time, f(0) on this thread; the first
// failure is raised here once all have ended. Not for work that waits on a
// barrier: a part that fails would leave the others waiting.
template <class F> void at_once(size_t n, F f) {
    std::vector<std::exception_ptr> failed(n);
    auto run = [&](size_t k) {
        try {
            f(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < n; ++k)
        pool.emplace_back(run, k);
    if (n > 0) run(0);
    for (auto& t : pool)
        t.join();
    for (auto& e : failed)
        if (e) std::rethrow_exception(e);
}

// Runs f(0) .. f(n - 1) on the cores, each core taking the next as it comes
// free: a core slowed down by others on the machine takes fewer. The first
// failure is raised here once all have ended.
template <class F> void each_at_once(size_t n, F f) {
    std::atomic<size_t> next{0};
    at_once(std::min(n, core_count()), [&](size_t) {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < n;)
            f(k);
    });
}

} // namespace brisk::render
