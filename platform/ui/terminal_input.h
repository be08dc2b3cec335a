// Answers typed at a terminal, with line editing and history (GNU
// readline). Ctrl-C at a prompt is Esc; Ctrl-D ends the input.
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
};

}  // namespace brisk::ui
