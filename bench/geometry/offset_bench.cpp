// OFFSET of a closed polyline with bulges, in and out, at sizes doubling:
// the time and the vertices out, with the growth per doubling (about 2x
// for a pipeline that stays near n log n). Every vertex of the result is
// checked to lie at the distance from the source.
#include "geometry/offset.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace brisk::geometry;
using Clock = std::chrono::steady_clock;

// A wavy closed outline, every other segment an arc, its corners jittered
// by a fifth of the vertex spacing: many small corners and bends for the
// cleanup to work on, and no self-intersection. The spacing stays the same
// at every size (the circle grows with the count, radius 1000 at 10,000),
// so that a doubling doubles the work and nothing else.
Polyline outline(int n) {
    std::mt19937 rng(12345);
    const double spacing = kTwoPi * 1000 / 10000, radius = n * spacing / kTwoPi;
    std::uniform_real_distribution<> jitter(-0.2 * spacing, 0.2 * spacing), bulge(-0.3, 0.3);
    Polyline p;
    p.closed = true;
    for (int i = 0; i < n; ++i) {
        double a = kTwoPi * i / n;
        double r = radius + 20 * std::sin(a * 37 * radius / 1000) + jitter(rng);
        p.vertices.push_back({{r * std::cos(a), r * std::sin(a), 0}, i % 2 ? bulge(rng) : 0});
    }
    return p;
}

struct Run {
    double seconds = 0;
    size_t vertices = 0, pieces = 0;
    double worst = 0; // the largest miss of a vertex from the distance
};

Run offset(const Polyline& p, double d, bool check) {
    Run r;
    auto start = Clock::now();
    auto out = offset_polyline(p, d, GapType::Fillet);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.pieces = out.size();
    for (const Polyline& o : out) {
        r.vertices += o.vertices.size();
        for (const auto& v : o.vertices)
            if (check)
                r.worst =
                    std::max(r.worst, std::abs(distance_to_polyline(p, v.point) - std::abs(d)));
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 40000;
    const double d = 3;
    std::printf("%8s %4s %10s %8s %10s %7s %10s\n", "vertices", "side", "ms", "growth", "out",
                "loops", "worst miss");
    Run previous[2];
    for (int n = 5000; n <= largest; n *= 2) {
        Polyline p = outline(n);
        for (int k = 0; k < 2; ++k) {
            // The plain check is quadratic: only up to 10,000 vertices.
            Run r = offset(p, k == 0 ? d : -d, n <= 10000);
            std::printf("%8d %4s %10.1f", n, k == 0 ? "in" : "out", r.seconds * 1e3);
            if (previous[k].seconds > 0)
                std::printf(" %7.2fx", r.seconds / previous[k].seconds);
            else
                std::printf(" %8s", "");
            std::printf(" %10zu %7zu", r.vertices, r.pieces);
            if (n <= 10000)
                std::printf(" %10.2e\n", r.worst);
            else
                std::printf(" %10s\n", "-");
            previous[k] = r;
        }
    }
    return 0;
}
