// What each command does, for HELP and for completion at the command prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisk::commands {

class Session;

struct CommandHelp {
    std::string_view name;
    std::string_view summary; // one sentence
    std::string_view options; // what its prompts offer, or ""
};

// The description of `name` (upper case, no prefixes), or null.
const CommandHelp* find_help(std::string_view name);

// Every command the session can run: its host commands and the module's
// tools, sorted.
std::vector<std::string> available_commands(Session& session);

} // namespace brisk::commands
