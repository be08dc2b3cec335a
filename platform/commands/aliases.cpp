/*
 * Fills the session's alias table from two text files and gathers warnings on the way.
 * load_aliases reads the shipped file and then the user's, handing each to parse_aliases, which
 * writes into the same table. That order matters: a later entry replaces an earlier one of the
 * same name.
 */
#include "aliases.h"

#include "session.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brisk::commands {

namespace {
// The result is a view into `s`, so it lasts only as long as the text behind it. Dropping "\r"
// lets files with Windows line ends parse alike.
std::string_view trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// `text` is left as it was when the file cannot be opened, and replaced whole otherwise.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}
} // namespace

void parse_aliases(std::string_view text, const std::string& where, AliasTable& table,
                   std::vector<std::string>& warnings) {
    size_t number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Blank and comment lines count too, so a warning gives the line number an editor shows.
        ++number;
        // The comment is cut before the line is split, so commas or blanks inside it cannot be
        // taken for an alias.
        if (size_t semi = line.find(';'); semi != std::string_view::npos)
            line = line.substr(0, semi);
        line = trimmed(line);
        if (line.empty()) continue;
        // "L, *LINE" splits at the comma into "L" and "*LINE", and the star is dropped below. "L
        // LINE" splits at the blank and ends up the same.
        size_t split = line.find_first_of(", \t");
        std::string_view alias = trimmed(line.substr(0, split));
        std::string_view command =
            split == std::string_view::npos ? std::string_view() : trimmed(line.substr(split + 1));
        // "L , *LINE" splits at the blank before the comma, which leaves the comma at the front of
        // the command.
        if (!command.empty() && command.front() == ',') command = trimmed(command.substr(1));
        if (!command.empty() && command.front() == '*') command.remove_prefix(1);
        if (alias.empty() || command.empty() ||
            command.find_first_of(" \t,") != std::string_view::npos) {
            warnings.push_back(where + ":" + std::to_string(number) +
                               ": not an alias line (write ALIAS, *COMMAND)");
            continue;
        }
        table[drawing::upper(alias)] = drawing::upper(command);
    }
}

// A variable that is set but empty counts as unset. With neither one usable the result is empty,
// and load_aliases then skips the user's file.
std::string user_alias_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/brisk/aliases.txt";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/brisk/aliases.txt";
    return "";
}

std::vector<std::string> load_aliases(Session& session, const std::string& resource_dir) {
    std::vector<std::string> warnings;
    std::string text;
    std::string shipped = resource_dir + "/aliases.txt";
    if (read_file(shipped, text))
        parse_aliases(text, shipped, session.aliases, warnings);
    else
        warnings.push_back("cannot read " + shipped + "; command aliases are missing");
    std::string user = user_alias_file();
    if (!user.empty() && read_file(user, text))
        parse_aliases(text, user, session.aliases, warnings);
    return warnings;
}

} // namespace brisk::commands
