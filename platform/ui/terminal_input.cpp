#include "terminal_input.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

// readline() is used, not its callback interface: readline 8.2's callback
// mode crashes when a key pushed back by a search or a character search
// starts a key sequence (Ctrl-R Ctrl-X a, Ctrl-] Esc a), and it spins when
// the input ends inside a sequence. The bytes come from terminal_getc, which
// decides Ctrl-C, a lone Esc and the end of the input itself.

namespace brisk::ui {

namespace {
constexpr int kEsc = 0x1b;
constexpr int kAbort = 0x07; // Ctrl-G
// A key sequence's bytes follow its Esc at once (a terminal sends them in one
// write); an Esc with nothing after it for this long is the Esc key itself.
constexpr int kLoneEscMs = 80;
constexpr int kTimedOut = -2;
constexpr int kInterrupted = -3;

volatile std::sig_atomic_t g_interrupted = 0;
int g_wake[2] = {-1, -1}; // SIGINT writes a byte here, so a wait for a key ends
// The terminal opened again without blocking: Ctrl-C empties the terminal's
// input, so a read after poll said "readable" could otherwise wait for good.
int g_in = STDIN_FILENO;

std::string g_prompt; // the prompt being read, for completion
std::function<std::vector<std::string>()> g_command_names;
std::vector<std::string> g_matches;

char* next_match(const char*, int state) {
    if (state == 0) {
        std::string typed(rl_line_buffer, size_t(rl_point));
        size_t word = typed.find_last_of(" \t");
        typed = word == std::string::npos ? typed : typed.substr(word + 1);
        g_matches = completions(g_prompt, typed,
                                g_command_names ? g_command_names() : std::vector<std::string>());
    }
    if (size_t(state) >= g_matches.size()) return nullptr;
    return strdup(g_matches[size_t(state)].c_str());
}

char** complete(const char* text, int, int) {
    rl_attempted_completion_over = 1; // never file names
    return rl_completion_matches(text, next_match);
}

enum class Stop { None, Cancel, Closed };
Stop g_stop = Stop::None;
int g_stop_keys = 0;

void on_sigint(int) {
    g_interrupted = 1;
    if (g_wake[1] >= 0) {
        char b = 0;
        ssize_t n = write(g_wake[1], &b, 1);
        (void)n;
    }
}

void drain_wake() {
    char buf[64];
    while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
    }
}

// The next byte typed, kTimedOut after `timeout_ms` (-1: no limit),
// kInterrupted on Ctrl-C, EOF when the input has ended.
int next_byte(int timeout_ms) {
    for (;;) {
        if (g_interrupted) {
            g_interrupted = 0;
            return kInterrupted;
        }
        pollfd fds[2] = {{g_in, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        int r = poll(fds, g_wake[0] >= 0 ? 2 : 1, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return EOF;
        }
        if (r == 0) return kTimedOut;
        if (fds[1].revents) {
            drain_wake();
            continue;
        }
        unsigned char c;
        ssize_t n = ::read(g_in, &c, 1);
        if (n == 1) return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return EOF;
    }
}

// Makes readline return from wherever it is. Enter ends the line at the top
// level, in a search and after a numeric argument; inside a key sequence or
// a question (completions) Ctrl-G first takes readline back to the top level.
// At the end of the input every read is EOF, which readline ends on too.
int stop_key() {
    rl_done = 1;
    if (g_stop == Stop::Closed) return EOF;
    return g_stop_keys++ % 2 == 0 ? '\n' : kAbort;
}

int begin_stop(Stop why) {
    g_stop = why;
    if (why == Stop::Cancel && !RL_ISSTATE(RL_STATE_ISEARCH | RL_STATE_NSEARCH)) {
        // The line stays on the screen, marked as cancelled, like a CAD command line.
        rl_point = rl_end;
        rl_insert_text("^C");
        rl_redisplay();
    }
    return stop_key();
}

int terminal_getc(FILE*) {
    if (g_stop != Stop::None) return stop_key();
    int c = next_byte(-1);
    if (c == kEsc) {
        int next = next_byte(kLoneEscMs);
        if (next == kTimedOut || next == kInterrupted)
            c = kInterrupted;
        else if (next == EOF)
            c = EOF;
        else
            rl_stuff_char(next); // a key sequence: readline reads it next
    }
    if (c == kInterrupted) return begin_stop(Stop::Cancel);
    if (c == EOF) return begin_stop(Stop::Closed);
    return c;
}
} // namespace

TerminalInput::TerminalInput() {
    rl_catch_signals = 0;
    rl_getc_function = terminal_getc;
    if (pipe(g_wake) == 0) {
        for (int fd : g_wake) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        g_wake[0] = g_wake[1] = -1;
    }
    const char* tty = isatty(STDIN_FILENO) ? ttyname(STDIN_FILENO) : nullptr;
    int fd = tty ? open(tty, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    g_in = fd >= 0 ? fd : STDIN_FILENO;
    std::signal(SIGINT, on_sigint);
    rl_attempted_completion_function = complete;
    history_ = history_file();
    if (!history_.empty()) {
        stifle_history(1000);
        read_history(history_.c_str()); // none yet is fine
    }
}

void TerminalInput::set_command_names(std::function<std::vector<std::string>()> names) {
    g_command_names = std::move(names);
}

std::string history_file() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/brisk/history";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/brisk/history";
    return "";
}

std::vector<std::string> completions(const std::string& prompt, const std::string& typed,
                                     const std::vector<std::string>& command_names) {
    auto starts = [&](const std::string& word) {
        if (word.size() < typed.size()) return false;
        for (size_t i = 0; i < typed.size(); ++i)
            if (std::toupper((unsigned char)word[i]) != std::toupper((unsigned char)typed[i]))
                return false;
        return true;
    };
    bool lower = !typed.empty() && std::islower((unsigned char)typed[0]);
    std::vector<std::string> out;
    if (prompt == "Command: ") {
        for (std::string name : command_names)
            if (starts(name)) {
                // Typed in lower case, completed in lower case.
                if (lower)
                    for (char& c : name)
                        c = char(std::tolower((unsigned char)c));
                out.push_back(name);
            }
        return out;
    }
    size_t open = prompt.rfind('[');
    size_t close = open == std::string::npos ? std::string::npos : prompt.find(']', open);
    if (close == std::string::npos) return out;
    std::string list = prompt.substr(open + 1, close - open - 1);
    for (size_t at = 0; at <= list.size();) {
        size_t slash = list.find('/', at);
        std::string word =
            list.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!word.empty() && starts(word)) out.push_back(word);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

TerminalInput::~TerminalInput() {
    if (!history_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(history_).parent_path(), ec);
        if (write_history(history_.c_str()) != 0)
            std::fprintf(stderr, "warning: cannot keep the command history in %s\n",
                         history_.c_str());
    }
    rl_attempted_completion_function = nullptr;
    std::signal(SIGINT, SIG_DFL);
    rl_getc_function = rl_getc;
    if (g_in != STDIN_FILENO) close(g_in);
    g_in = STDIN_FILENO;
    for (int& fd : g_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

std::optional<std::string> TerminalInput::read(const std::string& prompt) {
    if (closed_) return std::nullopt;
    std::fflush(stdout);
    g_stop = Stop::None;
    g_stop_keys = 0;
    // A Ctrl-C typed while the last line was being worked on is kept: it
    // cancels this prompt, as a key typed ahead would answer it.
    drain_wake();
    // A prompt may start with line breaks; readline wants only the last line.
    std::string shown = prompt;
    size_t nl = shown.find_last_of('\n');
    if (nl != std::string::npos) {
        std::fwrite(shown.data(), 1, nl + 1, stdout);
        shown = shown.substr(nl + 1);
    }
    g_prompt = shown;
    char* raw = readline(shown.c_str());
    std::optional<std::string> line;
    if (raw) line = raw;
    std::free(raw);
    if (g_stop == Stop::Closed) closed_ = true;
    if (g_stop == Stop::Cancel) {
        // Ended elsewhere than by Enter at the top level (in a search), the
        // cursor is still on the prompt's line.
        if (rl_last_func != rl_newline) std::fputs("\n", stdout);
        return std::string("^C");
    }
    if (!line || closed_) {
        std::fputs("\n", stdout);
        return std::nullopt;
    }
    if (!line->empty()) add_history(line->c_str());
    return line;
}

} // namespace brisk::ui
