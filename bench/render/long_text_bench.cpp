// Peak memory and time of drawing one long text: a TEXT, an MTEXT wrapped
// into lines by its width, an MTEXT of many short paragraphs, and an MTEXT
// of one long line, each at 250k, 500k and 1M characters, the whole text in
// a 1000x1000 picture, PNG and SVG. Every case runs in a child process of
// its own, since the peak resident size of a process only grows. Peaks are
// above the loaded drawing.
//   long_text_bench                     all cases
//   long_text_bench KIND CHARS [OUT]    one case (KIND: text, mtext, lines,
//                                       line); the picture is kept when OUT
//                                       is given
#include "dxf/dxf.h"
#include "render/paint.h"
#include "render/render.h"
#include "render/scene.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0; // kilobytes on Linux
}

std::string content(const std::string& kind, size_t chars) {
    static const std::string words = "The quick brown fox jumps over the lazy dog 0123456789. ";
    std::string s;
    s.reserve(chars + chars / 40);
    for (size_t i = 0; i < chars; ++i) {
        if (kind == "lines" && i > 0 && i % 80 == 0) s += "\\P";
        s += words[i % words.size()];
    }
    return s;
}

std::string drawing_text(const std::string& kind, size_t chars) {
    std::string e = kind == "text" ? "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n"
                                   : "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n1\n";
    if (kind == "mtext") e += "41\n200\n"; // wrapped at 200 units: about 120 characters a line
    e += "1\n" + content(kind, chars) + "\n";
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n" +
           e + "0\nENDSEC\n0\nEOF\n";
}

int one_case(const std::string& kind, size_t chars, const std::string& out, bool keep) {
    auto r = brisk::dxf::read_memory(drawing_text(kind, chars), kind + ".dxf");
    if (!r.drawing) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    double base = peak_mb();
    brisk::render::RenderOptions o;
    o.width = o.height = 1000;
    auto t = Clock::now();
    size_t points = 0;
    {
        auto scene = brisk::render::build_scene(*r.drawing, o);
        points = scene.points.size();
    }
    double build_s = std::chrono::duration<double>(Clock::now() - t).count();
    double build_peak = peak_mb();
    t = Clock::now();
    auto report = brisk::render::render_file_report(*r.drawing, out, o);
    double render_s = std::chrono::duration<double>(Clock::now() - t).count();
    if (!report.error.empty()) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 1;
    }
    std::error_code ec;
    double file_mb = double(std::filesystem::file_size(out, ec)) / 1e6;
    if (!keep) std::filesystem::remove(out, ec);
    double extra = build_peak - base, render_extra = peak_mb() - base;
    // A long text is kept as its entity: the list holds few points.
    std::printf("%-6s %8zu chars  points %9zu  list peak +%7.1f MB (%5.0f B/char) %6.2f s   "
                "render %s peak +%7.1f MB (%5.0f B/char)  %6.2f s  file %6.1f MB\n",
                kind.c_str(), chars, points, extra, extra * 1048576 / chars, build_s,
                std::filesystem::path(out).extension().c_str(), render_extra,
                render_extra * 1048576 / chars, render_s, file_mb);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A fourth argument "-" (from the parent) says not to keep the picture.
    if (argc >= 3)
        return one_case(argv[1], std::strtoull(argv[2], nullptr, 10),
                        argc > 3 ? argv[3] : "long_text_bench.svg", argc == 4);
    int failed = 0;
    for (const char* kind : {"text", "mtext", "lines", "line"})
        for (size_t chars : {250'000, 500'000, 1'000'000})
            for (const char* out : {"long_text_bench.png", "long_text_bench.svg"}) {
                pid_t pid = fork();
                if (pid == 0) {
                    std::string n = std::to_string(chars);
                    execl("/proc/self/exe", argv[0], kind, n.c_str(), out, "-", (char*)nullptr);
                    _exit(127);
                }
                int st = 0;
                waitpid(pid, &st, 0);
                failed += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
            }
    return failed ? 1 : 0;
}
