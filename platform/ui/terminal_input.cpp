#include "terminal_input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <unistd.h>

namespace brisk::ui {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
bool g_have_line = false;
bool g_eof = false;
std::string g_line;

void on_sigint(int) { g_interrupted = 1; }

void on_line(char* line) {
    g_have_line = true;
    if (!line) {
        g_eof = true;
    } else {
        g_line = line;
        if (*line) add_history(line);
        std::free(line);
    }
    rl_callback_handler_remove();
}
}  // namespace

TerminalInput::TerminalInput() {
    rl_catch_signals = 0;
    std::signal(SIGINT, on_sigint);
}

TerminalInput::~TerminalInput() { std::signal(SIGINT, SIG_DFL); }

std::optional<std::string> TerminalInput::read(const std::string& prompt) {
    std::fflush(stdout);
    g_have_line = false;
    g_eof = false;
    g_interrupted = 0;
    // A prompt may start with line breaks; readline wants only the last line.
    std::string shown = prompt;
    size_t nl = shown.find_last_of('\n');
    if (nl != std::string::npos) {
        std::fwrite(shown.data(), 1, nl + 1, stdout);
        shown = shown.substr(nl + 1);
    }
    rl_callback_handler_install(shown.c_str(), on_line);
    while (!g_have_line) {
        if (g_interrupted) {
            // Show the line as it was, marked as cancelled, like a CAD command line.
            std::string typed = rl_line_buffer ? rl_line_buffer : "";
            rl_callback_handler_remove();
            std::fprintf(stdout, "\r%s%s^C\n", shown.c_str(), typed.c_str());
            return std::string("^C");
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(STDIN_FILENO, &fds);
        timeval tv{0, 100000};
        int r = select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv);
        if (r > 0) rl_callback_read_char();
    }
    if (g_eof) {
        std::fputs("\n", stdout);
        return std::nullopt;
    }
    return g_line;
}

}  // namespace brisk::ui
