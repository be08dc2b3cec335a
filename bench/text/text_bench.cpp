// Run: text_bench [--benchmark_filter=...]. The "texts/s" counter is the figure to watch.
#include "text/text_engine.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using brisk::drawing::Group;
using brisk::drawing::GroupList;
using brisk::drawing::Vec3;

// Makes a fixed set of texts in memory, then has the benchmark library time how fast one engine
// turns the whole set into strokes. Both benchmarks run the same code and differ only in the
// entity type they pass. The drawing, the engine and the texts are set up before the timed loop.
constexpr int kTexts = 100000;

std::vector<GroupList> make_texts(const char* type) {
    std::vector<GroupList> texts;
    texts.reserve(kTexts);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < kTexts; ++i) {
        std::string s;
        // Steps of 13 through 62 characters give ten different ones: text 0 starts A, N, a, n, 0,
        // then wraps to D.
        for (int k = 0; k < 10; ++k)
            s += letters[(i * 7 + k * 13) % letters.size()];
        texts.push_back({Group(0, type), Group(8, "0"), Group(10, Vec3{i * 0.5, i * 0.25, 0}),
                         Group(40, 2.5), Group(1, s), Group(50, double(i % 360)),
                         Group(7, "Standard")});
    }
    return texts;
}

void strokes_of(benchmark::State& state, const char* type) {
    brisk::drawing::Drawing d;
    brisk::text::TextEngine engine(d);
    auto texts = make_texts(type);
    size_t points = 0;
    for (auto _ : state) {
        for (const GroupList& t : texts) {
            auto s = engine.strokes(t);
            points += s.size();
            benchmark::DoNotOptimize(s);
        }
    }
    // The library divides a rate by the measured time, so 10 passes in 2 s show as 500000 texts/s.
    state.counters["texts/s"] =
        benchmark::Counter(double(state.iterations()) * kTexts, benchmark::Counter::kIsRate);
    state.counters["strokes/text"] = double(points) / (double(state.iterations()) * kTexts);
}

void BM_TextStrokes(benchmark::State& state) {
    strokes_of(state, "TEXT");
}
void BM_MTextStrokes(benchmark::State& state) {
    strokes_of(state, "MTEXT");
}

} // namespace

BENCHMARK(BM_TextStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MTextStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
