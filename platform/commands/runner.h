// The command line: starts host commands by name and feeds them answers.
// A command that is still waiting when its caller's answers run out stays
// suspended; CMDACTIVE tells whether one is.
#pragma once

#include "session.h"

#include <string>
#include <string_view>

namespace brisk::commands {

class CommandRunner : public InputChannel {
  public:
    explicit CommandRunner(Session& session);
    ~CommandRunner() override;

    enum class Start { Started, Finished, Unknown, Module };
    // Starts the command `typed` ("_.copy", "LINE", "tcase"). Host commands
    // run until their first prompt. A module function is not run here:
    // Module is returned and `module_function` names it.
    Start start(std::string_view typed, bool from_module, std::string* module_function = nullptr);

    bool active() const { return task_.valid() && !task_.done(); }
    const std::string& active_name() const { return name_; }
    bool from_module() const { return from_module_; }

    // Hands the waiting command one answer; `sent` is for answers the module
    // sent rather than the user typed: their prompt and the answer are
    // echoed, and a prompt that refuses one cancels the command. Returns
    // false when that ended the command by cancelling it.
    bool feed_answer(Token token, bool sent);
    // Whether the answer being read was sent by the module.
    bool answer_sent() const { return answer_sent_; }

    // Cancels a waiting command (Esc).
    void cancel();

    // 0 when no command waits; 1 when one does, plus 32 when the module
    // started it.
    int cmdactive() const;

    bool echo() const override;

    // Strict scripts stop at an unknown command (a dialog action meeting no
    // dialog is one) instead of going on; the reason, with the script line,
    // is kept here.
    void set_strict(bool strict) { strict_ = strict; }
    bool strict() const { return strict_; }
    const std::string& strict_error() const { return strict_error_; }
    void fail_strict(std::string why) { strict_error_ = std::move(why); }

  private:
    void finish();  // after the command's coroutine ended
    Session& session_;
    Task<void> task_;
    std::unique_ptr<CommandContext> context_;
    std::string name_;
    bool from_module_ = false;
    bool cancelled_ = false;
    bool answer_sent_ = false;
    Token answer_; // the answer being read
    bool strict_ = false;
    std::string strict_error_;
};

// Strips the "_" (international) and "." (built-in) prefixes.
std::string command_base_name(std::string_view typed);

// The command prompt loop: reads commands from the session's input until it
// ends or QUIT. Returns false when a script stopped on an error.
bool run_command_line(Session& session);

// Runs one command typed at the prompt to completion with user input.
void run_user_command(Session& session, const std::string& line);

}  // namespace brisk::commands
