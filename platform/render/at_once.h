// Work split across threads, for the renderer's parallel steps.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace brisk::render {

// The threads a step may use: the cores, at most 16.
inline size_t core_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

// Threads kept between steps: starting and ending fresh ones for each step
// took about a millisecond of every step's time. One step has them at a
// time; another that asks meanwhile (a second picture drawn at once, or a
// step within a step) starts threads of its own.
class Crew {
  public:
    static Crew& shared() {
        static Crew crew;
        return crew;
    }
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() {
        stop_.store(true, std::memory_order_relaxed);
        go_.fetch_add(1, std::memory_order_release);
        go_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    // f(1) .. f(n - 1), each on a thread of its own, and f(0) on this one, at
    // the same time; false, with nothing run, while another step has the
    // crew. f must not throw.
    bool run(size_t n, const std::function<void(size_t)>& f) {
        if (busy_.exchange(true, std::memory_order_acquire)) return false;
        job_ = &f;
        tasks_ = n;
        const uint32_t now = go_.load(std::memory_order_relaxed);
        while (threads_.size() + 1 < n)
            threads_.emplace_back(&Crew::serve, this, threads_.size() + 1, now);
        // Every thread answers, needed or not: none can then take the next
        // step's work for this one's.
        left_.store(uint32_t(threads_.size()), std::memory_order_relaxed);
        go_.fetch_add(1, std::memory_order_release);
        go_.notify_all();
        f(0);
        for (uint32_t left; (left = left_.load(std::memory_order_acquire)) != 0;)
            left_.wait(left, std::memory_order_acquire);
        job_ = nullptr;
        busy_.store(false, std::memory_order_release);
        return true;
    }

  private:
    void serve(size_t me, uint32_t seen) {
        for (;;) {
            go_.wait(seen, std::memory_order_acquire);
            seen = go_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed)) return;
            if (me < tasks_) (*job_)(me);
            if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) left_.notify_one();
        }
    }

    std::atomic<bool> busy_{false};
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t tasks_ = 0;
    std::atomic<uint32_t> go_{0}, left_{0};
    std::atomic<bool> stop_{false};
};

// run(0) .. run(n - 1) at the same time, each on a thread of its own and
// run(0) on this one: on the crew, or on threads started for them while
// another step has it. run must not throw.
inline void on_threads(size_t n, const std::function<void(size_t)>& run) {
    if (n == 0) return;
    if (n == 1) {
        run(0);
        return;
    }
    if (Crew::shared().run(n, run)) return;
    std::vector<std::thread> pool;
    for (size_t k = 1; k < n; ++k)
        pool.emplace_back(run, k);
    run(0);
    for (auto& t : pool)
        t.join();
}

// Runs f(0) .. f(n - 1) at the same time, each on a thread of its own and
// f(0) on this thread; the first failure is raised here once all have
// ended. Not for work that waits on a barrier: a part that fails would
// leave the others waiting.
template <class F> void at_once(size_t n, F f) {
    std::vector<std::exception_ptr> failed(n);
    on_threads(n, [&](size_t k) {
        try {
            f(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    });
    for (auto& e : failed)
        if (e) std::rethrow_exception(e);
}

// The same for work that meets at barriers: a failure ends the program, as
// it would in a thread started for it.
template <class F> void run_together(size_t n, F f) {
    on_threads(n, [&](size_t k) noexcept { f(int(k)); });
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
