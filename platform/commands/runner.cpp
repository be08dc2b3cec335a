#include "runner.h"

#include "drawing/undo.h"
#include "prompts.h"

#include <vector>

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
    // An alias names a command that is not one itself ("L" for LINE).
    if (!session_.find_host_command(name)) {
        auto alias = session_.aliases.find(name);
        if (alias != session_.aliases.end()) name = alias->second;
    }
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

namespace {
// At the command prompt a blank ends the command name as Enter does: the
// words after a host command's name answer its first prompts ("ZOOM E").
std::vector<std::string> split_answers(Session& session, std::string& line) {
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) return {};
    std::string name = command_base_name(line.substr(0, blank));
    auto alias = session.aliases.find(name);
    if (!session.find_host_command(name) && alias != session.aliases.end()) name = alias->second;
    if (!session.find_host_command(name)) return {};
    std::vector<std::string> words;
    for (size_t at = blank; at < line.size();) {
        size_t b = line.find_first_not_of(" \t", at);
        if (b == std::string::npos) break;
        size_t e = line.find_first_of(" \t", b);
        words.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        at = e == std::string::npos ? line.size() : e;
    }
    line.resize(blank);
    return words;
}
} // namespace

namespace {
// Whether the first word of `line` names a command, alias or dash form:
// only those are repeated by Enter.
bool known_command(Session& session, const std::string& line) {
    std::string name = command_base_name(line.substr(0, line.find_first_of(" \t")));
    if (auto alias = session.aliases.find(name); alias != session.aliases.end())
        if (!session.find_host_command(name)) name = alias->second;
    if (session.find_host_command(name)) return true;
    ModuleFunctions* m = session.module();
    if (!m) return false;
    if (!m->find_command(name).empty()) return true;
    return name.size() > 1 && name[0] == '-' && !m->find_command(name.substr(1)).empty();
}
} // namespace

void run_user_command(Session& session, const std::string& typed) {
    CommandRunner& runner = session.runner();
    std::string line = typed;
    std::vector<std::string> words = split_answers(session, line);
    size_t next_word = 0;
    std::string module_function;
    auto started = runner.start(line, false, &module_function);
    // "-TCASE": the tool without its dialog, which prompts answer instead.
    bool dash_form = false;
    if (started == CommandRunner::Start::Unknown && command_base_name(line).rfind('-', 0) == 0 &&
        session.module()) {
        std::string dashed = command_base_name(line);
        if (auto alias = session.aliases.find(dashed); alias != session.aliases.end())
            dashed = alias->second;
        std::string tool = dashed.substr(dashed.rfind('-', 0) == 0 ? 1 : 0);
        module_function = session.module()->find_command(tool);
        if (!module_function.empty() && !session.find_host_command(tool)) {
            started = CommandRunner::Start::Module;
            dash_form = true;
        }
    }
    switch (started) {
    case CommandRunner::Start::Unknown: {
        std::string where;
        if (session.input() && !session.input()->interactive())
            where = session.input()->where() + ": ";
        if (runner.strict()) {
            // A dialog action here means the dialog it was written for never
            // opened: the rest of the script would act on the wrong thing.
            std::string verb = drawing::upper(line.substr(0, line.find(' ')));
            bool action = verb == "CHECK" || verb == "UNCHECK" || verb == "TEXT" ||
                          verb == "CHOOSE" || verb == "CLICK";
            runner.fail_strict(where +
                               (action ? "the dialog action \"" + line + "\" meets no open dialog"
                                       : "unknown command \"" + command_base_name(line) + "\""));
            session.quit = true;
            return;
        }
        session.out().print(where + "Unknown command \"" + command_base_name(line) +
                            "\".  Type a command name, or QUIT.\n");
        return;
    }
    case CommandRunner::Start::Module: {
        // The whole call is one command for U, whatever groups it made.
        session.journal().begin_command(command_base_name(line));
        bool dialogs = session.dialogs_from_prompts;
        session.dialogs_from_prompts = dash_form;
        session.module()->call(module_function);
        session.dialogs_from_prompts = dialogs;
        session.journal().end_command();
        break;
    }
    case CommandRunner::Start::Started:
    case CommandRunner::Start::Finished: break;
    }
    // A host command left waiting (typed, or sent by the module and not
    // finished) goes on with the user's answers.
    while (runner.active() && runner.waiting()) {
        std::optional<std::string> answer;
        if (next_word < words.size())
            answer = words[next_word++];
        else if (session.input())
            answer = session.input()->read(runner.prompt());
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
            text = last; // Enter repeats the last command, and says which
            session.out().print(command_base_name(text) + "\n");
        }
        if (known_command(session, text)) last = text;
        run_user_command(session, text);
        if (session.after_command) session.after_command();
    }
    return true;
}

}  // namespace brisk::commands
