// HELP and ?: the list of commands, or what one command does.
#include "help.h"
#include "host_commands.h"
#include "runner.h"

namespace brisk::commands {

namespace {
// Prints either the names of the available commands in columns or the help text of one command.
// help_command asks for a name and sends Enter, an empty answer or "?" to the list, and other text
// to describe, which resolves aliases before it looks anything up. list_commands_command prints
// the same list without a question.
void list_commands(CommandContext& ctx) {
    std::vector<std::string> names = available_commands(ctx.session);
    std::string text = "Commands (HELP NAME says what one does):\n";
    size_t column = 0;
    for (const std::string& n : names) {
        std::string cell = "  " + n;
        // A name of up to 13 characters fills a cell of 16, so five such cells make a row of
        // exactly 80; a longer name keeps one blank after it.
        cell.resize(std::max<size_t>(cell.size() + 1, 16), ' ');
        if (column + cell.size() > 80) {
            text += "\n";
            column = 0;
        }
        text += cell;
        column += cell.size();
    }
    ctx.message(text + "\nAliases: " + std::to_string(ctx.session.aliases.size()) +
                " (L for LINE, CO for COPY, ...); HELP NAME lists a command's.\n");
}

void describe(CommandContext& ctx, const std::string& typed) {
    Session& s = ctx.session;
    std::string name = command_base_name(typed);
    // A host command wins over an alias of the same spelling, and an alias is followed one step
    // only.
    if (!s.find_host_command(name)) {
        auto alias = s.aliases.find(name);
        if (alias != s.aliases.end()) name = alias->second;
    }
    const CommandHelp* help = find_help(name);
    // Dash forms ("-TCASE") are the module's tools too.
    std::string tool = name.size() > 1 && name[0] == '-' ? name.substr(1) : name;
    // Being known does not depend on a help entry: a command without one is described as "(no
    // description)".
    bool known =
        s.find_host_command(name) || (s.module() && !s.module()->find_command(tool).empty());
    if (!known) {
        ctx.message("Unknown command \"" + name + "\".  Type HELP or ? for the list.\n");
        return;
    }
    std::string text = name + ": ";
    text += help ? std::string(help->summary) : std::string("(no description)");
    text += "\n";
    if (help && !help->options.empty()) text += "  Options: " + std::string(help->options) + "\n";
    std::string aliases;
    for (const auto& [alias, command] : s.aliases)
        if (command == name) aliases += (aliases.empty() ? "" : ", ") + alias;
    if (!aliases.empty()) text += "  Aliases: " + aliases + "\n";
    ctx.message(text);
}
} // namespace

Task<void> help_command(CommandContext& ctx) {
    Answer a = co_await ask_string(ctx, "Enter a command name or [?] <list>: ", false);
    if (a.kind != Answer::Kind::Value || a.text.empty() || a.text == "?") {
        list_commands(ctx);
        co_return;
    }
    describe(ctx, a.text);
}

Task<void> list_commands_command(CommandContext& ctx) {
    list_commands(ctx);
    co_return;
}

} // namespace brisk::commands
