// Answers typed at a terminal, with line editing and history (GNU
// readline). Ctrl-C or a lone Esc at a prompt is Esc; Ctrl-D on an empty
// line ends the input. The history is kept between sessions in
// $XDG_STATE_HOME/brisk/history (~/.local/state/brisk/history); Tab
// completes command names at the command prompt and the keywords a prompt
// offers in its [A/B/C] list.
#pragma once

#include "commands/session.h"

#include <functional>
#include <string>
#include <vector>

namespace brisk::ui {

class TerminalInput : public commands::UserInput {
  public:
    TerminalInput();
    ~TerminalInput() override;
    std::optional<std::string> read(const std::string& prompt) override;
    std::string where() const override { return "terminal"; }
    bool interactive() const override { return true; }
    // The input itself has ended (closed, or a read error), not just Ctrl-D:
    // nothing more can be asked.
    bool closed() const { return closed_; }
    // The names Tab completes at the command prompt.
    void set_command_names(std::function<std::vector<std::string>()> names);

  private:
    bool closed_ = false;
    std::string history_; // the history file, "" when there is no home
};

// Where the history is kept: $XDG_STATE_HOME/brisk/history, else
// ~/.local/state/brisk/history; "" without either.
std::string history_file();

// The words Tab may complete at `prompt` from the user's `typed` start: the
// command names at "Command: ", else the keywords of the prompt's [A/B/C].
std::vector<std::string> completions(const std::string& prompt, const std::string& typed,
                                     const std::vector<std::string>& command_names);

} // namespace brisk::ui
