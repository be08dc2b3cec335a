/*
 * Runs one script over many drawings, each in a child process made from this same executable.
 * parse and read_list turn the words into options and a list; Layout finds the folder common to
 * all of it, after which the shard is cut out and each drawing's output is named and checked for
 * clashes. The main loop then keeps up to the allowed number of workers going, collects their
 * standard error through pipes, and reaps them with wait4. Each outcome ends in a Record, which
 * feeds the progress display, the summary, the exit status and the JSON report.
 */
#include "batch.h"
#include "info.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace brisk::app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled by parse, whose checks the rest relies on. An empty string means the option was not
// given, so an explicit empty value counts as absent too.
struct Options {
    std::string script, output_dir, suffix, report, module, from_list;
    std::vector<std::string> drawings;
    int jobs = 0;         // 0: one per core
    double timeout = 300; // seconds; 0 for none
    bool in_place = false;
    bool strict = true;
    // Counted from 1, as typed; 1 of 1 is the whole list.
    int shard = 1, shards = 1;
};

// One drawing's run, as the report gives it.
struct Record {
    // The status goes from "waiting" to "running" to "done" or "failed"; a drawing refused while
    // outputs are named, or whose worker cannot be started, goes straight to "failed". A done
    // drawing may still carry a message: its warnings.
    std::string input, output, status = "waiting", message;
    double seconds = 0;
    long peak_memory_kb = 0;
};

// Hands back the exit status for a wrong command line, so a caller can report and leave in one
// return statement.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "brisk batch: %s\n", why.c_str());
    std::fputs(
        "usage: brisk batch --script FILE --output-dir DIR [--jobs N] [--suffix TEXT]\n"
        "                   [--in-place] [--timeout SEC] [--shard K/N] [--report FILE.json]\n"
        "                   [--no-strict] [--module PATH] DRAWING... | --from-list FILE\n",
        stderr);
    return 2;
}

// Takes digits only, so signs, spaces and fractions are refused. The limit of nine digits keeps
// the result at 999999999 or less, which is why std::stol cannot overflow here and callers may
// narrow the value to int.
std::optional<long> whole_number(const std::string& s) {
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit))
        return std::nullopt;
    return std::stol(s);
}

// "" when the options are usable, else what is wrong.
std::string parse(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        // Moves i on to the value, so the loop does not look at that word again. The value is
        // taken whatever it looks like: in "--suffix -new" the suffix is "-new", not an unknown
        // option.
        auto take = [&]() {
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (arg == "--in-place") {
            o.in_place = true;
        } else if (arg == "--strict" || arg == "--no-strict") {
            o.strict = arg == "--strict";
        } else if (arg == "--script" || arg == "--output-dir" || arg == "--suffix" ||
                   arg == "--report" || arg == "--module" || arg == "--from-list" ||
                   arg == "--jobs" || arg == "-j" || arg == "--timeout" || arg == "--shard") {
            if (!take()) return arg + " needs a value";
            if (arg == "--script")
                o.script = value;
            else if (arg == "--output-dir")
                o.output_dir = value;
            else if (arg == "--suffix")
                o.suffix = value;
            else if (arg == "--report")
                o.report = value;
            else if (arg == "--module")
                o.module = value;
            else if (arg == "--from-list")
                o.from_list = value;
            else if (arg == "--jobs" || arg == "-j") {
                auto n = whole_number(value);
                if (!n || *n < 1) return "--jobs needs a whole number of at least 1";
                o.jobs = int(*n);
            } else if (arg == "--timeout") {
                char* end = nullptr;
                o.timeout = std::strtod(value.c_str(), &end);
                // The whole word must be a number, so "30s" is refused. Writing !(x >= 0) instead
                // of x < 0 also catches NaN, for which every ordered comparison is false, and the
                // upper bound catches infinity.
                if (value.empty() || *end != 0 || !(o.timeout >= 0) || o.timeout > 1e9)
                    return "--timeout needs a number of seconds (0 for none)";
            } else if (arg == "--shard") {
                size_t slash = value.find('/');
                auto k = whole_number(value.substr(0, slash));
                // Without a slash there is no second number and the value is refused. "2/8" gives
                // k = 2 and n = 8; "2/" leaves an empty string, which whole_number refuses.
                auto n = slash == std::string::npos ? std::nullopt
                                                    : whole_number(value.substr(slash + 1));
                if (!k || !n || *k < 1 || *k > *n)
                    return "--shard needs K/N with 1 <= K <= N, such as 2/8";
                o.shard = int(*k);
                o.shards = int(*n);
            }
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option " + arg;
        } else {
            o.drawings.push_back(arg);
        }
    }
    if (o.script.empty()) return "--script FILE is needed";
    if (o.output_dir.empty() && !o.in_place)
        return "--output-dir DIR is needed (or --in-place to write over the drawings)";
    if (!o.from_list.empty() && !o.drawings.empty())
        return "give the drawings or --from-list, not both";
    return "";
}

// Appends one name per line to `into`, with inner and outer spaces kept as part of the name. "-"
// reads standard input. Carriage returns from CRLF files are taken off first, so that a line
// holding nothing else counts as empty and is skipped. An empty list is no error here; batch_main
// refuses it.
bool read_list(const std::string& path, std::vector<std::string>& into, std::string& error) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path);
        if (!file) {
            error = "cannot read the list " + path + ": " + std::strerror(errno);
            return false;
        }
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) into.push_back(line);
    }
    return true;
}

// Asks for the cores this process may run on, which can be fewer than the machine has, for example
// under taskset. Either way the answer is at least 1, as sysconf returns -1 when it fails and a
// count of 0 would start no worker.
int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

std::string self_executable() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
    return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

// The same file, or the same name once the folders are resolved.
std::string identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

// Where a drawing lies: its folder (resolved by Layout, so that "a/../b" and
// linked folders name the real place) and its own name as given.
struct Place {
    fs::path folder, name;
};

// Only the folder part is left for Layout to resolve; the name stays as typed, so a link to a
// drawing gives its output the link's name and not its target's. For a path such as /data/a/.. the
// last part names no file, so the whole path is resolved first: it becomes /data, giving folder /
// and name "data".
Place place_of(const std::string& input) {
    std::error_code ec;
    fs::path full = fs::absolute(input, ec);
    if (ec) full = fs::path(input);
    Place p{full.parent_path(), full.filename()};
    if (p.name.empty() || p.name == "." || p.name == "..") {
        // Not a file's name; the worker will say so, the output still gets one.
        fs::path whole = fs::weakly_canonical(full, ec);
        if (ec) whole = full;
        return {whole.parent_path(), whole.filename()};
    }
    return p;
}

// The deepest folder that holds every one of `folders` (all absolute).
fs::path common_folder(const std::vector<fs::path>& folders) {
    // Compares whole path components, not characters, so /p/ab and /p/ac share /p. With /p/a/x,
    // /p/a/y and /p/b the kept parts shrink from /, p, a, x to /, p, a and then to /, p. An empty
    // list gives an empty path, which is what --in-place ends up with.
    if (folders.empty()) return {};
    std::vector<fs::path> common(folders[0].begin(), folders[0].end());
    for (size_t i = 1; i < folders.size() && !common.empty(); ++i) {
        size_t n = 0;
        for (auto part = folders[i].begin(); part != folders[i].end() && n < common.size();
             ++part, ++n)
            if (*part != common[n]) break;
        common.resize(n);
    }
    fs::path root;
    for (const fs::path& part : common)
        root /= part;
    return root;
}

// The inputs' folders, each resolved once: a tree of a million drawings
// has far fewer folders, and a drawing costs one look-up of its folder's name.
class Layout {
  public:
    // The number of the folder `input` lies in.
    uint32_t add(const std::string& input) {
        // Looks the folder up in three steps, cheapest first: the spelling used last, then
        // spellings seen before, then the file system. Different spellings of one folder get the
        // same number, because intern compares resolved paths.
        size_t slash = input.rfind('/');
        std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return intern(place_of(input).folder);
        // Lists from find and globs hold a folder's drawings together.
        std::string_view given_view = slash == std::string::npos ? std::string_view(".")
                                      : slash == 0               ? std::string_view("/")
                                                   : std::string_view(input).substr(0, slash);
        // UINT32_MAX marks that nothing has been looked up yet; without that test an unset number
        // could be returned as if it were a folder's.
        if (last_id_ != UINT32_MAX && given_view == last_given_) return last_id_;
        std::string given(given_view);
        last_given_ = given;
        auto found = by_given_.find(given);
        if (found != by_given_.end()) return last_id_ = found->second;
        std::error_code ec;
        fs::path folder = fs::absolute(given, ec);
        if (ec) folder = given;
        uint32_t id = intern(folder);
        by_given_.emplace(std::move(given), id);
        return last_id_ = id;
    }
    const fs::path& folder(uint32_t id) const { return folders_[id]; }
    fs::path root() const { return common_folder(folders_); }

  private:
    // Gives a resolved folder its number, which is its index in folders_. The size is read before
    // the push, so a new folder's number is the slot it is about to fill; the two must stay in
    // step for folder() to work. If the path cannot be resolved it is used as it came.
    uint32_t intern(const fs::path& folder) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(folder, ec);
        if (ec || real.empty()) real = folder;
        real = real.lexically_normal();
        // weakly_canonical keeps a trailing separator when the tail is missing.
        if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
        auto [at, fresh] = by_real_.emplace(real.native(), uint32_t(folders_.size()));
        if (fresh) folders_.push_back(real);
        return at->second;
    }

    std::unordered_map<std::string, uint32_t> by_given_, by_real_;
    std::string last_given_;
    uint32_t last_id_ = UINT32_MAX;
    std::vector<fs::path> folders_; // resolved, each once
};

// `folder` below `root`, which holds it; empty when they are the same.
fs::path below(const fs::path& folder, const fs::path& root) {
    // Walks both paths side by side until the root is used up; what remains is the answer. Folder
    // /p/a/y with root /p gives a/y. The parts are not compared, so the caller must pass a root
    // that really is a prefix.
    auto part = folder.begin();
    for (auto r = root.begin(); r != root.end() && part != folder.end(); ++r, ++part) {
    }
    fs::path rest;
    for (; part != folder.end(); ++part)
        if (!part->empty()) rest /= *part;
    return rest;
}

// A plain value that closes and kills nothing when destroyed, so it can be copied into the running
// list and moved within it. The descriptor is closed by finish_worker, and the process reaped by
// the main loop.
struct Worker {
    size_t record = 0;
    pid_t pid = -1;
    int err = -1; // read end of the worker's standard error
    std::string stderr_text;
    Clock::time_point started;
    bool timed_out = false;
};

// Starts `brisk run INPUT --script S --output OUT --strict` with its
// standard output discarded and its standard error on a pipe.
bool start_worker(const std::string& exe, const Options& o, const Record& r, Worker& w,
                  std::string& error) {
    int fds[2];
    // Close-on-exec keeps the pipe's ends out of the programs started later. If another worker
    // held a copy of the write end, this worker's output would not reach its end until that one
    // had exited too. The copies made by dup2 in the child do not carry the flag, so its standard
    // error survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start a worker: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> words = {exe,      "run",      r.input, "--script",
                                      o.script, "--output", r.output};
    if (o.strict) words.push_back("--strict");
    if (!o.module.empty()) {
        words.push_back("--module");
        words.push_back(o.module);
    }
    // The pointers lead into `words`, so that vector must not change from here until execv. The
    // array ends with a null pointer, as execv requires.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start a worker: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The process group is set both here and in the parent, because either may run first after the
    // fork; whichever does, the group exists before the parent could signal it.
    if (pid == 0) {
        // A group of its own, so that a timeout ends everything it started;
        // and it ends with the batch, should the batch be killed.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal only covers a parent that dies after prctl has run. If it was gone
        // already, the parent's number has changed, and the child leaves instead of running on
        // alone.
        if (::getppid() != parent) ::_exit(127);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::execv(exe.c_str(), argv.data());
        // Reached only if execv failed. The reason goes down the pipe like any other worker
        // message, so it ends up in the drawing's record.
        std::string why = "cannot run " + exe + ": " + std::strerror(errno) + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, why.data(), why.size());
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    w.pid = pid;
    w.err = fds[0];
    w.started = Clock::now();
    return true;
}

// Reads what the worker wrote so far; false at the end of its output.
bool drain(Worker& w) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(w.err, buf, sizeof buf);
        if (n > 0) {
            // Only the end says why it failed; a runaway worker is not kept whole.
            w.stderr_text.append(buf, size_t(n));
            // Cutting to half the limit, not just to the limit, keeps the erase rare: at 68 KiB,
            // 36 KiB go at once, and another 32 KiB must arrive before the next cut.
            if (w.stderr_text.size() > 64 * 1024)
                w.stderr_text.erase(0, w.stderr_text.size() - 32 * 1024);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The worker's messages, one line each, "brisk: " taken off; with
// `errors_only`, warnings are left out unless nothing else was said.
std::string worker_message(const std::string& text, bool errors_only) {
    if (errors_only) {
        std::string errors;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            // The newline is kept with its line, so that the lines left over stay apart when they
            // are joined and split again.
            std::string line = text.substr(at, nl == std::string::npos ? nl : nl - at + 1);
            at = nl == std::string::npos ? text.size() : nl + 1;
            if (line.rfind("warning: ", 0) != 0) errors += line;
        }
        if (errors.find_first_not_of(" \r\n") != std::string::npos)
            return worker_message(errors, false);
    }
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (line.rfind("brisk: ", 0) == 0) line.erase(0, 7);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) continue;
        if (!out.empty()) out += "; ";
        out += line;
    }
    // Keeps the tail, since a program's last words are usually the ones that tell why it stopped.
    if (out.size() > 2000) out = "..." + out.substr(out.size() - 2000);
    return out;
}

// Returns "" on success, else the error text. The text is written to a ".part" file beside the
// target and renamed over it, so a reader does not meet a half-written report and a failed write
// leaves an earlier one alone. With no records the result is still valid JSON, an empty array.
std::string write_report(const std::string& path, const std::vector<Record>& records) {
    std::string text = "[\n";
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "\"seconds\": %.3f, \"peak_memory_kb\": %ld",
                      r.seconds, r.peak_memory_kb);
        text += "  {\"input\": " + json_string(r.input) + ", \"output\": " + json_string(r.output) +
                ", \"status\": " + json_string(r.status) +
                ", \"message\": " + json_string(r.message) + ", " + numbers + "}" +
                (i + 1 < records.size() ? ",\n" : "\n");
    }
    text += "]\n";
    std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the check, because buffered text may only reach the disk here, and a full
        // disk would otherwise go unnoticed.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return "cannot write the report " + path + ": " + std::strerror(errno);
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return "cannot write the report " + path + ": " + ec.message();
    }
    return "";
}

// Rounds before splitting, so 59.6 s gives "1:00" and not "0:60". 3725 s gives "1:02:05"; below an
// hour the hours are left out.
std::string clock_text(double seconds) {
    long s = long(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// The progress bar on a terminal; plain lines, one per drawing, otherwise.
class Progress {
  public:
    // Whether standard error is a terminal decides the form for the whole run: the bar goes to
    // standard error, the plain lines to standard output.
    Progress(size_t total) : total_(total), bar_(::isatty(STDERR_FILENO)), start_(Clock::now()) {}

    void finished(const Record& r) {
        ++(r.status == "done" ? done_ : failed_);
        std::string line = r.status == "done" ? "done   " + r.input + " -> " + r.output
                                              : "FAILED " + r.input + ": " + r.message;
        char secs[32];
        std::snprintf(secs, sizeof secs, " (%.2f s)", r.seconds);
        if (bar_) {
            // Failures stay on the screen above the bar; successes only count.
            if (r.status != "done") std::fprintf(stderr, "\r\033[K%s%s\n", line.c_str(), secs);
            // Redrawn at once after a failure, since printing the failure has just wiped the bar's
            // line; a success can wait for the next regular redraw.
            draw(r.status != "done");
        } else {
            std::printf("%s%s\n", line.c_str(), secs);
            std::fflush(stdout);
        }
    }

    // Redrawn at most ten times a second, unless `now`.
    void draw(bool now = false) {
        if (!bar_) return;
        if (!now && Clock::now() - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = Clock::now();
        size_t ended = done_ + failed_;
        double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        // Counts failures as well as successes, so drawings refused before the start raise the
        // rate too. With 10 ended in 20 s the rate is 0.5/s, and 30 left give "1:00" to go.
        double rate = elapsed > 0 ? double(ended) / elapsed : 0;
        const int width = 30;
        // Rounds down, so the bar is full only when all have ended: 5 of 20 fill 7 of the 30
        // places. An empty run shows a full bar and avoids dividing by zero.
        int filled = total_ ? int(double(width) * double(ended) / double(total_)) : width;
        std::string bar(size_t(filled), '#');
        bar.resize(width, '.');
        std::string to_go = rate > 0 ? clock_text(double(total_ - ended) / rate) : "--:--";
        std::fprintf(
            stderr, "\r\033[K[%s] %zu/%zu  done %zu  failed %zu  left %zu  %.1f/s  %s to go",
            bar.c_str(), ended, total_, done_, failed_, total_ - ended, rate, to_go.c_str());
        std::fflush(stderr);
    }

    void end() {
        if (bar_) std::fputs("\r\033[K", stderr);
    }

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  private:
    size_t total_, done_ = 0, failed_ = 0;
    bool bar_;
    Clock::time_point start_, drawn_;
};

// Turns a reaped worker into its record; call it once per worker, after wait4 has returned its
// status and usage. On Linux ru_maxrss is in kilobytes, as the record's field wants it.
void finish_worker(Worker& w, int status, const struct rusage& usage, Record& r) {
    while (drain(w)) {
    }
    ::close(w.err);
    w.err = -1;
    r.seconds = std::chrono::duration<double>(Clock::now() - w.started).count();
    r.peak_memory_kb = usage.ru_maxrss;
    bool ok = !w.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A failed worker's message leaves out its warnings if it said anything else; a successful one
    // keeps them.
    std::string said = worker_message(w.stderr_text, !ok);
    // Tested before the signal, because the batch ends a late worker with SIGKILL and the status
    // would otherwise read as a crash.
    if (w.timed_out) {
        r.status = "failed";
        char buf[64];
        std::snprintf(buf, sizeof buf, "timed out after %g s", r.seconds);
        r.message = buf;
    } else if (WIFSIGNALED(status)) {
        r.status = "failed";
        r.message = std::string("the worker crashed (") + ::strsignal(WTERMSIG(status)) + ")";
        if (!said.empty()) r.message += ": " + said;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.status = "done";
        r.message = said; // warnings, if any
    } else {
        r.status = "failed";
        r.message = said.empty() ? "the worker ended with status " +
                                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                                 : said;
    }
}

// The output's folder, made when first needed; a failure fails its drawing only.
bool make_folder_of(const std::string& output, std::string& error) {
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
    error = "cannot make the folder " + folder.string() + " for its output" +
            (ec ? ": " + ec.message() : ": a file of that name is in the way");
    return false;
}

} // namespace

int batch_main(const std::vector<std::string>& args) {
    Options o;
    std::string why = parse(args, o);
    if (!why.empty()) return usage_error(why);
    std::vector<std::string> inputs = o.drawings;
    if (!o.from_list.empty() && !read_list(o.from_list, inputs, why)) return usage_error(why);
    if (inputs.empty()) return usage_error("no drawings given");
    // Only a regular file will do, so a folder or a pipe is refused here, once, and not by every
    // worker in turn.
    struct stat st {};
    if (::stat(o.script.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return usage_error("cannot read the script " + o.script +
                           (errno ? std::string(": ") + std::strerror(errno) : ""));
    // The layout under the output folder starts at the deepest folder common
    // to the whole list, before it is split, so that every shard agrees.
    Layout layout;
    // Runs parallel to `inputs`, so the shard step below has to filter both alike. It stays empty
    // with --in-place, where no layout is needed.
    std::vector<uint32_t> folder_ids;
    if (!o.in_place) {
        folder_ids.reserve(inputs.size());
        for (const std::string& input : inputs)
            folder_ids.push_back(layout.add(input));
    }
    fs::path root = layout.root();
    if (o.shards > 1) {
        std::vector<std::string> mine;
        std::vector<uint32_t> my_ids;
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Deals the list out in turn: shard 2 of 8 takes indexes 1, 9, 17 and so on. A shard
            // beyond the end of a short list gets nothing, and the run then ends as a success with
            // 0 drawings.
            if (int(i % size_t(o.shards)) != o.shard - 1) continue;
            mine.push_back(inputs[i]);
            if (!o.in_place) my_ids.push_back(folder_ids[i]);
        }
        inputs.swap(mine);
        folder_ids.swap(my_ids);
    }
    if (!o.in_place) {
        std::error_code ec;
        fs::create_directories(o.output_dir, ec);
        if (ec || !fs::is_directory(o.output_dir))
            return usage_error("cannot make the output folder " + o.output_dir +
                               (ec ? ": " + ec.message() : ""));
    }
    std::string exe = self_executable();
    if (exe.empty()) return usage_error("cannot find the brisk executable itself");

    // Outputs are named before anything runs, so that none lands on an
    // input or on another drawing's output.
    std::vector<Record> records(inputs.size());
    // Keyed by resolved path, so that different spellings of one file meet. emplace keeps the
    // first index, and the messages name that drawing.
    std::map<std::string, size_t> input_ids, output_ids;
    for (size_t i = 0; i < inputs.size(); ++i)
        input_ids.emplace(identity(inputs[i]), i);
    for (size_t i = 0; i < inputs.size(); ++i) {
        Record& r = records[i];
        r.input = inputs[i];
        if (o.in_place) {
            r.output = r.input;
        } else {
            // Drawings /p/a/plan.dxf and /p/b/x/plan.dxf have the root /p, so with the output
            // folder out and the suffix -new they become out/a/plan-new.dxf and
            // out/b/x/plan-new.dxf. If all lie in one folder, the part below the root is empty and
            // the files go straight into out.
            fs::path out(o.output_dir);
            fs::path sub = below(layout.folder(folder_ids[i]), root);
            if (!sub.empty()) out /= sub;
            fs::path name = place_of(r.input).name;
            out /= name.stem().string() + o.suffix + name.extension().string();
            r.output = out.string();
        }
        std::string id = identity(r.output);
        auto over_input = input_ids.find(id);
        if (!o.in_place && over_input != input_ids.end()) {
            r.status = "failed";
            r.message = "its output " + r.output + " is the input " + inputs[over_input->second] +
                        "; give another --output-dir or a --suffix, or --in-place";
            continue;
        }
        auto [other, fresh] = output_ids.emplace(id, i);
        // Catches a drawing listed twice as well, also with --in-place, where two workers would
        // otherwise write one file. The first keeps the output and the later one fails.
        if (!fresh) {
            r.status = "failed";
            r.message = "its output " + r.output + " is also the output of " +
                        inputs[other->second] + "; give a --suffix or another --output-dir";
        }
    }

    int jobs = o.jobs > 0 ? o.jobs : cores();
    Progress progress(records.size());
    std::vector<size_t> queue;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].status == "failed")
            progress.finished(records[i]);
        else
            queue.push_back(i);
    }
    // Reversed so that pop_back, which is cheap on a vector, takes the drawings in list order.
    std::reverse(queue.begin(), queue.end());
    std::vector<Worker> running;
    progress.draw(true);
    while (!queue.empty() || !running.empty()) {
        // A drawing that cannot be started takes no slot: the loop goes on to the next one until
        // the slots are full or the queue is empty.
        while (!queue.empty() && int(running.size()) < jobs) {
            Worker w;
            w.record = queue.back();
            queue.pop_back();
            Record& r = records[w.record];
            std::string error;
            if (!o.in_place && !make_folder_of(r.output, error)) {
                r.status = "failed";
                r.message = error;
                progress.finished(r);
                continue;
            }
            if (!start_worker(exe, o, r, w, error)) {
                r.status = "failed";
                r.message = error;
                progress.finished(r);
                continue;
            }
            r.status = "running";
            running.push_back(w);
        }
        // The wait is cut off after 200 ms, so exits and timeouts are noticed even when no worker
        // writes anything.
        std::vector<pollfd> fds;
        for (Worker& w : running)
            fds.push_back({w.err, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 200);
        // Read on every round, not just at the end: a worker that filled its pipe would block in
        // its write and never exit.
        for (Worker& w : running)
            if (w.err >= 0) drain(w);
        for (size_t k = 0; k < running.size();) {
            Worker& w = running[k];
            int status = 0;
            struct rusage usage {};
            // wait4 and not waitpid, because it also gives the resource usage of this one child.
            // WNOHANG returns 0 while the worker still runs.
            pid_t got = ::wait4(w.pid, &status, WNOHANG, &usage);
            if (got == 0 && o.timeout > 0 && !w.timed_out &&
                std::chrono::duration<double>(Clock::now() - w.started).count() > o.timeout) {
                w.timed_out = true;
                ::kill(-w.pid, SIGKILL);
                ::kill(w.pid, SIGKILL);
                // May block, but briefly: SIGKILL cannot be caught or ignored. Reaping here lets
                // the code below finish the timed-out worker like any other.
                got = ::wait4(w.pid, &status, 0, &usage);
            }
            if (got == w.pid) {
                Record& r = records[w.record];
                finish_worker(w, status, usage, r);
                // Whatever the worker started goes with it.
                ::kill(-w.pid, SIGKILL);
                progress.finished(r);
                // The next worker slides into place k, so k is not advanced.
                running.erase(running.begin() + long(k));
                continue;
            }
            ++k;
        }
        progress.draw();
    }
    progress.draw(true);
    progress.end();

    size_t failed = 0;
    for (const Record& r : records)
        failed += r.status != "done";
    double elapsed = progress.elapsed();
    std::printf("%zu drawing%s: %zu done, %zu failed, in %.1f s (%.2f drawings/s, %d jobs)\n",
                records.size(), records.size() == 1 ? "" : "s", records.size() - failed, failed,
                elapsed, elapsed > 0 ? double(records.size()) / elapsed : 0.0, jobs);
    std::fflush(stdout);
    // The report is written even when drawings failed; if it cannot be written the exit status is
    // 1, though every drawing may be done.
    if (!o.report.empty()) {
        std::string error = write_report(o.report, records);
        if (!error.empty()) {
            std::fprintf(stderr, "brisk batch: %s\n", error.c_str());
            return 1;
        }
    }
    return failed > 0 ? 1 : 0;
}

} // namespace brisk::app
