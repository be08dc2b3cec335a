// Answers typed at a terminal, with line editing and history (GNU
// readline). Ctrl-C or a lone Esc at a prompt is Esc; Ctrl-D on an empty
// line ends the input.
#pragma once

#include "commands/session.h"

#include <string>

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

  private:
    bool closed_ = false;
};

} // namespace brisk::ui
