// Answers read from a script: one answer per line, exactly as typed, "^C"
// for Esc, ';' comment lines skipped. The prompts and answers are echoed so
// the output reads like a session at the command line.
#pragma once

#include "commands/session.h"

#include <string>

namespace brisk::ui {

class ScriptInput : public commands::UserInput {
  public:
    // Longest line a script may hold; a longer one ends the script with an
    // error (a stream such as /dev/zero would otherwise fill the memory).
    static constexpr size_t kMaxLine = 64 * 1024;

    ScriptInput() = default;
    ~ScriptInput() override;
    ScriptInput(const ScriptInput&) = delete;
    ScriptInput& operator=(const ScriptInput&) = delete;

    // Opens a script file, a FIFO, or "-" for standard input; it is read
    // line by line as the answers are asked for. False with `error` when it
    // cannot be read (a folder, a device, missing).
    bool open(const std::string& path, std::string& error);
    void set_text(const std::string& name, const std::string& text);

    std::optional<std::string> read(const std::string& prompt) override;
    std::string where() const override;
    bool interactive() const override { return false; }
    void set_output(commands::Output* out) { out_ = out; }
    // The script could not be read to its end ("plan.scr:3: ..."), or "".
    const std::string& error() const { return error_; }

  private:
    // The next line without its end of line; false at the end or an error.
    bool next_line(std::string& line);
    bool fill();
    void close();

    std::string name_;
    int fd_ = -1;
    bool own_fd_ = false;
    bool ended_ = false;
    std::string buffer_; // read from the stream, not yet taken
    size_t taken_ = 0;   // of buffer_
    size_t line_ = 0;    // lines taken so far
    size_t current_line_ = 0; // 1-based number of the last answer read
    std::string error_;
    commands::Output* out_ = nullptr;
};

}  // namespace brisk::ui
