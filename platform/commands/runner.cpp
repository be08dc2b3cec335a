#include "runner.h"

#include "drawing/undo.h"
#include "prompts.h"

namespace brisk::commands {

std::string command_base_name(std::string_view typed) {
    size_t i = 0;
    while (i < typed.size() && (typed[i] == '_' || typed[i] == '.')) ++i;
    return drawing::upper(typed.substr(i));
}

CommandRunner::CommandRunner(Session& session) : session_(session) {}
CommandRunner::~CommandRunner() = default;

bool CommandRunner::echo() const {
    return !from_module_ || session_.var_int("CMDECHO", 1) != 0;
}

int CommandRunner::cmdactive() const {
    if (!active()) return 0;
    return from_module_ ? 33 : 1;
}

CommandRunner::Start CommandRunner::start(std::string_view typed, bool from_module,
                                          std::string* module_function) {
    std::string name = command_base_name(typed);
    if (name.empty()) return Start::Unknown;
    const HostCommandInfo* info = session_.find_host_command(name);
    if (!info) {
        if (ModuleFunctions* m = session_.module()) {
            std::string f = m->find_command(name);
            if (!f.empty()) {
                if (module_function) *module_function = f;
                return Start::Module;
            }
        }
        return Start::Unknown;
    }
    name_ = info->name;
    from_module_ = from_module;
    cancelled_ = false;
    context_ = std::make_unique<CommandContext>(CommandContext{session_, *this});
    if (info->undoable) session_.journal().begin_command(name_);
    task_ = info->run(*context_);
    task_.start();
    if (task_.done()) {
        finish();
        return Start::Finished;
    }
    return Start::Started;
}

void CommandRunner::finish() {
    try {
        task_.result();
    } catch (const CommandCancelled&) {
        cancelled_ = true;
        if (echo()) session_.out().print("*Cancel*\n");
    } catch (const AnswerRefused& refused) {
        // Shown whatever CMDECHO says: the module's script stops here.
        cancelled_ = true;
        session_.out().error(name_ + " cancelled: the answer \"" + answer_.describe() +
                             "\" sent by the module was refused: " + refused.message + "\n");
    } catch (const std::exception& e) {
        cancelled_ = true;
        session_.out().error(name_ + ": " + e.what() + "\n");
    }
    const HostCommandInfo* info = session_.find_host_command(name_);
    if (!info || info->undoable) session_.journal().end_command();
    task_ = Task<void>();
    forget();
    context_.reset();
}

bool CommandRunner::feed_answer(Token token, bool sent) {
    if (!active() || !waiting()) return true;
    // Described only when shown: modules send answers by the thousand.
    answer_ = token;
    if (sent && echo()) session_.out().print(prompt() + token.describe() + "\n");
    answer_sent_ = sent;
    feed(std::move(token));
    answer_sent_ = false;
    if (task_.done()) {
        finish();
        return !cancelled_;
    }
    return true;
}

void CommandRunner::cancel() {
    if (active() && waiting()) feed_answer(Token::cancel(), false);
}

void run_user_command(Session& session, const std::string& line) {
    CommandRunner& runner = session.runner();
    std::string module_function;
    auto started = runner.start(line, false, &module_function);
    switch (started) {
    case CommandRunner::Start::Unknown: {
        std::string where;
        if (session.input() && !session.input()->interactive())
            where = session.input()->where() + ": ";
        session.out().print(where + "Unknown command \"" + command_base_name(line) +
                            "\".  Type a command name, or QUIT.\n");
        return;
    }
    case CommandRunner::Start::Module:
        // The whole call is one command for U, whatever groups it made.
        session.journal().begin_command(command_base_name(line));
        session.module()->call(module_function);
        session.journal().end_command();
        break;
    case CommandRunner::Start::Started:
    case CommandRunner::Start::Finished: break;
    }
    // A host command left waiting (typed, or sent by the module and not
    // finished) goes on with the user's answers.
    while (runner.active() && runner.waiting()) {
        std::optional<std::string> answer;
        if (session.input()) answer = session.input()->read(runner.prompt());
        Token token = answer ? token_from_line(*answer) : Token::cancel();
        runner.feed_answer(std::move(token), false);
    }
}

bool run_command_line(Session& session) {
    std::string last;
    while (!session.quit) {
        std::optional<std::string> line;
        if (session.input()) line = session.input()->read("Command: ");
        if (!line) break;
        std::string text = *line;
        // Leading and trailing blanks mean nothing at the command prompt.
        size_t b = text.find_first_not_of(" \t");
        size_t e = text.find_last_not_of(" \t\r");
        text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
        if (text == "^C") continue;
        if (text.empty()) {
            if (last.empty()) continue;
            text = last;  // Enter repeats the last command
        }
        last = text;
        run_user_command(session, text);
        if (session.after_command) session.after_command();
    }
    return true;
}

}  // namespace brisk::commands
