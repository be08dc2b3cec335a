/*
 * Parses the `brisk serve` command line into web::ServerOptions, checks the root folder and the
 * drawings named, then builds a web::Server and runs it until it returns. Options are read in one
 * pass, and drawings are checked only afterwards, so --root applies to them wherever it stands on
 * the line. Wrong usage exits with 2, while failures past that point exit with 1 or with the
 * server's own status.
 */
#include "serve.h"

#include "web/root_files.h"
#include "web/server.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace brisk::app {

namespace {

const char* kServeUsage =
    "usage: brisk serve [DRAWING...] [--root DIR] [--port N] [--bind ADDR] [--max-sessions N]\n"
    "                   [--max-upload MB] [--grace SEC] [--module PATH]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "brisk serve: %s\n", message.c_str());
    return 1;
}

// A wrong command line exits 2, as every subcommand's does.
int usage_error(const std::string& message) {
    fail(message);
    return 2;
}

// Accepts a whole decimal number within low..high and nothing else. strtoll would skip a leading
// space and take a plus sign, so both are refused first; "12x" fails because parsing stops before
// the end of the string. `out` may be overwritten even when the result is false.
bool parse_whole(const std::string& s, long long low, long long high, long long& out) {
    if (s.empty() || s[0] == '+' || s[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == 0 && out >= low && out <= high;
}

// The running executable: each session host is another run of it.
std::string own_program() {
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so the string is built from the returned length. An
    // empty result means failure, which serve_main reports.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

} // namespace

int serve_main(const std::vector<std::string>& args) {
    web::ServerOptions options;
    std::string root = ".";
    std::vector<std::string> drawings;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        // Takes the next word as the option's value and moves `i` past it, so the loop does not
        // read it again as a drawing. It fails only when no word is left.
        auto value = [&] {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        long long n = 0;
        if (a == "--root") {
            if (!value() || v.empty()) return usage_error("--root needs a folder");
            root = v;
        } else if (a == "--port") {
            if (!value() || !parse_whole(v, 0, 65535, n))
                return usage_error("--port needs a port number, 0 to 65535 (0 picks a free one)");
            options.port = static_cast<unsigned short>(n);
        } else if (a == "--bind") {
            if (!value() || v.empty())
                return usage_error("--bind needs an address, e.g. 127.0.0.1 or 0.0.0.0");
            options.bind = v;
        } else if (a == "--max-sessions") {
            if (!value() || !parse_whole(v, 1, 1000, n))
                return usage_error("--max-sessions needs a number of sessions, 1 to 1000");
            options.max_sessions = int(n);
        } else if (a == "--max-upload") {
            if (!value() || !parse_whole(v, 1, 1 << 20, n))
                return usage_error("--max-upload needs a size in megabytes, 1 to 1048576");
            // Megabytes to bytes: 5 becomes 5242880. The cast comes before the shift because the
            // largest value, 1048576, gives 2^40, which 32 bits cannot hold.
            options.max_upload = static_cast<std::uint64_t>(n) << 20;
        } else if (a == "--grace") {
            if (!value() || !parse_whole(v, 0, 86400 * 7, n))
                return usage_error("--grace needs a number of seconds, 0 to 604800");
            options.grace_seconds = int(n);
        } else if (a == "--module") {
            if (!value() || v.empty()) return usage_error("--module needs the plug-in's path");
            std::error_code ec;
            fs::path module = fs::absolute(v, ec);
            if (ec || !fs::is_regular_file(module, ec))
                return usage_error("--module " + v + ": no such file");
            // Assigned rather than appended, so a repeated --module replaces the earlier one.
            options.extra_args = {"--module", module.string()};
        } else if (a == "--help" || a == "-h") {
            std::fputs(kServeUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fputs(kServeUsage, stderr);
            return usage_error("unknown option " + a);
        } else {
            drawings.push_back(a);
        }
    }

    std::optional<web::RootFiles> files;
    try {
        files.emplace(root);
    } catch (const std::exception&) {
        return usage_error("--root " + root + ": not a folder");
    }
    // Drawings of the command line are opened only under root, as the
    // page's are.
    for (const std::string& d : drawings) {
        std::error_code ec;
        fs::path given = fs::absolute(d, ec);
        // A relative name missing from the working folder may be one under root.
        if (fs::path(d).is_relative() && !fs::exists(given, ec)) given = files->root() / d;
        // Links and ".." are resolved before the containment test, which therefore looks at the
        // real location and not at the spelling.
        fs::path full = fs::weakly_canonical(given, ec);
        if (ec || !files->contains(full))
            return usage_error(d + " is not under the root " + files->root().string() +
                               " (give --root a folder that holds it)");
        std::string why;
        if (!files->drawing(full.lexically_relative(files->root()).string(), why))
            return fail("cannot serve " + d + ": " + why);
        // Each drawing named is checked, but the first one alone becomes the drawing to open.
        if (options.drawing.empty()) options.drawing = full;
    }

    options.root = files->root();
    options.program = own_program();
    if (options.program.empty()) return fail("cannot find its own executable in /proc/self/exe");
    try {
        web::Server server(options);
        std::printf("Brisk is serving %s at %s\n", server.root().c_str(), server.url().c_str());
        // run() does not return while serving, and piped output is buffered, so without the flush
        // a reader of the pipe could wait for the address indefinitely.
        std::fflush(stdout);
        return server.run();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace brisk::app
