// Times reading the benchmark drawing into the database and writing it
// back, beside Debian's dxflib reading the same file (it builds no model),
// and measures the memory the loaded drawing takes.
//   dxf_bench [DRAWING] [RUNS] [read]   (read: the read alone, for profiles)
#include "dxf/dxf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef BRISK_HAVE_DXFLIB
#include <dl_creationadapter.h>
#include <dl_dxf.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Resident memory. (mallinfo2 sees only the main arena, and the reader
// allocates from several threads.)
size_t resident() {
    long pages = 0, rss = 0;
    // The second field of statm is the resident size in pages, hence the multiplication by the
    // page size. If the file cannot be opened or parsed, the result is 0.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return size_t(rss) * size_t(sysconf(_SC_PAGESIZE));
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. For an
// even count it returns the upper of the two middle values: of four, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

#ifdef BRISK_HAVE_DXFLIB
// Counts only lines, arcs, circles and texts. Other entities fall through to the adapter's empty
// handlers, so this number is not comparable with the record count of the loaded drawing.
struct Counter : DL_CreationAdapter {
    size_t entities = 0;
    void addLine(const DL_LineData&) override { ++entities; }
    void addArc(const DL_ArcData&) override { ++entities; }
    void addCircle(const DL_CircleData&) override { ++entities; }
    void addText(const DL_TextData&) override { ++entities; }
};
#endif

} // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : BRISK_BENCH_DRAWING;
    // At least one run is made, even for 0 or text that is no number, because the medians and the
    // minimum below need a value.
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // The word is looked for in third place only, so a run count must come before it.
    const bool read_only = argc > 3 && std::string(argv[3]) == "read";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "dxf_bench: cannot open '%s'\n", path.c_str());
        return 1;
    }
    const double mb = double(st.st_size) / 1e6;
    std::printf("drawing: %s (%.1f MB)\n", path.c_str(), mb);

    std::vector<double> reads, writes, saves, dxflib;
    size_t memory = 0, records = 0;
    std::string out_path = path + ".bench-out.dxf";
    for (int i = 0; i < runs; ++i) {
        // Taken before the read, while no drawing is loaded. The difference below is computed
        // while r still holds the drawing, so it covers the model and whatever memory the reader
        // has not given back.
        size_t before = resident();
        auto t = Clock::now();
        auto r = brisk::dxf::read_file(path);
        reads.push_back(seconds_since(t));
        if (!r.error.empty()) {
            std::fprintf(stderr, "dxf_bench: %s\n", r.error.c_str());
            return 1;
        }
        if (i == 0) // later runs reuse memory freed by the one before
            memory = resident() - before;
        records = r.drawing->record_count();
        // Skips the dxflib part as well as both writes, so that list stays empty and the
        // comparison at the end is not printed.
        if (read_only) continue;
        // The first timing formats into memory only, the second goes through to the file.
        // Comparing the two shows what the file itself costs.
        t = Clock::now();
        std::string text = brisk::dxf::write_string(*r.drawing);
        writes.push_back(seconds_since(t));
        t = Clock::now();
        // Each run writes to the same name beside the source drawing, so the directory must be
        // writable. The file is removed after the last run.
        std::string err = brisk::dxf::write_file(*r.drawing, out_path);
        saves.push_back(seconds_since(t));
        if (!err.empty()) {
            std::fprintf(stderr, "dxf_bench: %s\n", err.c_str());
            return 1;
        }
#ifdef BRISK_HAVE_DXFLIB
        t = Clock::now();
        // Made anew in each run, so the entity count starts from zero. It is printed for the first
        // run only.
        Counter counter;
        DL_Dxf dxf;
        if (!dxf.in(path, &counter)) {
            std::fprintf(stderr, "dxf_bench: dxflib cannot read '%s'\n", path.c_str());
            return 1;
        }
        dxflib.push_back(seconds_since(t));
        if (i == 0) std::printf("dxflib saw %zu entities\n", counter.entities);
#endif
    }
    std::remove(out_path.c_str());
    // In read-only mode nothing was written. The zeros give median a value to return, and the two
    // write lines then show 0.000.
    if (read_only) {
        writes.push_back(0);
        saves.push_back(0);
    }
    double read = median(reads), write = median(writes), save = median(saves);
    std::printf("brisk read into database: %.3f s (median of %d; best %.3f)\n", read, runs,
                *std::min_element(reads.begin(), reads.end()));
    std::printf("brisk write to memory:    %.3f s\n", write);
    std::printf("brisk save to file:       %.3f s (format, write, rename)\n", save);
    std::printf("loaded drawing: %zu records, %.1f MB resident = %.2f x file size\n", records,
                double(memory) / 1e6, double(memory) / double(st.st_size));
    if (!dxflib.empty()) {
        // The ratio is dxflib's median over brisk's: 3 s against 0.5 s prints 6.0, and a value
        // below 1 means brisk was slower.
        double d = median(dxflib);
        std::printf("dxflib read (no model):   %.3f s; brisk read is %.1f x faster\n", d, d / read);
    }
    return 0;
}
