// Command aliases: short names users type for commands ("L" for LINE). The
// file shipped with Brisk comes first; the user's own file adds to it and
// overrides it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::commands {

class Session;

using AliasTable = std::map<std::string, std::string>; // upper case -> command

// Reads alias lines into `table`: "ALIAS, *COMMAND" or "ALIAS COMMAND", one
// a line, ";" starting a comment. Lines that say nothing usable are named
// in `warnings` (`where` is the file's name).
void parse_aliases(std::string_view text, const std::string& where, AliasTable& table,
                   std::vector<std::string>& warnings);

// The user's alias file: $XDG_CONFIG_HOME/brisk/aliases.txt, or
// ~/.config/brisk/aliases.txt.
std::string user_alias_file();

// Loads resource_dir/aliases.txt and then the user's file into the session.
// Returns warnings for the user (a missing user file is no warning).
std::vector<std::string> load_aliases(Session& session, const std::string& resource_dir);

} // namespace brisk::commands
