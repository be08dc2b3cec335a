// Answers read from a script: one answer per line, exactly as typed, "^C"
// for Esc, ';' comment lines skipped. The prompts and answers are echoed so
// the output reads like a session at the command line.
#pragma once

#include "commands/session.h"

#include <string>
#include <vector>

namespace brisk::ui {

class ScriptInput : public commands::UserInput {
  public:
    // False with `error` when the file cannot be read.
    bool open(const std::string& path, std::string& error);
    void set_text(const std::string& name, const std::string& text);

    std::optional<std::string> read(const std::string& prompt) override;
    std::string where() const override;
    bool interactive() const override { return false; }
    void set_output(commands::Output* out) { out_ = out; }
    bool finished() const { return next_ >= lines_.size(); }

  private:
    std::string name_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t current_line_ = 0;  // 1-based number of the last line read
    commands::Output* out_ = nullptr;
};

}  // namespace brisk::ui
