// Writes the brisk(1) man page from the help tables that `brisk --help`
// prints, at build time: brisk_manpage OUT.1
#include "help_text.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

namespace help = brisk::app::help;

// Plain text as roff: backslashes and hyphens escaped, and a line that would
// start with a control character kept as text.
std::string roff(const std::string& text) {
    // Example: "a-b", a line break and ".c" become "a\-b", the line break and "\&.c". The \&
    // prints nothing but stops the dot from being read as a request.
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // Updated after every character, so a dot or quote counts as leading only at the start of
        // the text or right after a line break.
        line_start = c == '\n';
    }
    return out;
}

// Help prose is wrapped for a terminal; the man page fills its own lines.
std::string unwrap(std::string text) {
    // Trailing line breaks go first, or the next loop would turn them into blanks at the end of
    // the text.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The tag line of one option. .BI sets its arguments in bold and italic by turns, so --output with
// FILE becomes .BI "\-\-output " "FILE"; the blank inside the first quotes keeps the two apart. An
// option without a value needs only .B.
std::string option_tag(const help::Option& o) {
    std::string tag = ".B " + roff(o.name);
    if (*o.value) tag = ".BI \"" + roff(o.name) + " \" \"" + roff(o.value) + "\"";
    return tag + "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brisk_manpage OUT.1\n");
        return 2;
    }
    std::string m;
    // The version is joined in by the compiler as a neighbouring string literal, so BRISK_VERSION
    // has to be a quoted string.
    m += ".TH BRISK 1 \"\" \"brisk " BRISK_VERSION "\" \"User Commands\"\n";
    m +=
        ".nh\n.SH NAME\nbrisk \\- edit, inspect and draw DXF drawings with CAD tools, from scripts "
        "or a command line\n";
    // .nf turns filling off so that each usage line keeps its own break; the .fi after the last of
    // them turns it on again for the prose.
    m += ".SH SYNOPSIS\n.nf\n";
    for (const help::Subcommand& c : help::kSubcommands) {
        std::string usage = c.usage;
        // The usage lines without their indent of two.
        for (size_t at = 0; at < usage.size();) {
            size_t nl = usage.find('\n', at);
            // Works with or without a final line break: on the last line `nl` is npos, substr()
            // stops at the end of the text, and `at` moves there to end the loop.
            std::string line = usage.substr(at, nl - at);
            at = nl == std::string::npos ? usage.size() : nl + 1;
            // Exactly two blanks are removed, and only when the line starts with them, so a deeper
            // continuation line keeps the rest of its indent.
            m += roff(line.substr(line.rfind("  ", 0) == 0 ? 2 : 0)) + "\n";
        }
    }
    m += "brisk \\-\\-help | \\-h\nbrisk \\-\\-version | \\-V\nbrisk COMMAND \\-\\-help\n.fi\n";
    // Text written out here is roff already and is added as it stands. Only what comes from the
    // help tables goes through roff(), since escaping this text would print its requests as words.
    m += ".SH DESCRIPTION\n"
         "Brisk is a headless CAD host with drawing-editing tools for text, blocks and "
         "references. It opens DXF drawings, runs the tools and its own commands from "
         "scripts or an interactive command line, and saves the drawings back.\n"
         ".PP\n" +
         roff(unwrap(help::kUsageFooter)) + "\n";
    m += ".PP\nA script holds one answer per line, exactly as typed at the command line and "
         "ended with Enter: a blank line is Enter, a line holding only ^C is Esc, and a line "
         "starting with ; is a comment. Points are x,y[,z], @dx,dy or @d<angle; #HANDLE names an "
         "entity wherever a pick or selection is asked for. While a dialog is open, lines are "
         "dialog actions: check ID, uncheck ID, text ID VALUE, choose ID ITEM and click ID.\n";
    m += ".SH COMMANDS\n";
    for (const help::Subcommand& c : help::kSubcommands) {
        m += ".SS brisk " + roff(c.name) + "\n" + roff(unwrap(c.about)) + "\n";
        for (const help::Option& o : c.options)
            m += ".TP\n" + option_tag(o) + roff(o.about) + "\n";
        // --help is not taken from the option tables but added for each command, as `brisk COMMAND
        // --help` does too.
        m += ".TP\n.BR \\-\\-help \", \" \\-h\nSays how to use brisk " + roff(c.name) + ".\n";
    }
    m += ".SH OPTIONS\n"
         ".TP\n.BR \\-\\-help \", \" \\-h\nPrints the usage of every command.\n"
         ".TP\n.BR \\-\\-version \", \" \\-V\nPrints the version.\n";
    m += ".SH EXIT STATUS\n";
    for (const help::ExitStatus& e : help::kExitStatuses)
        m += ".TP\n.B " + std::to_string(e.code) + "\n" + roff(e.about) + "\n";
    m += ".SH ENVIRONMENT\n"
         ".TP\n.B XDG_CONFIG_HOME\n"
         "Where brisk/aliases.txt adds command aliases and overrides them (~/.config by "
         "default).\n"
         ".TP\n.B XDG_STATE_HOME\n"
         "Where brisk shell keeps its history, in brisk/history (~/.local/state by default).\n";
    m += ".SH FILES\n"
         ".TP\n.I share/brisk/resources/aliases.txt\n"
         "The command aliases shipped with Brisk, one ALIAS, *COMMAND a line, beside the "
         "installation's bin folder.\n";
    // Binary mode keeps line ends as plain \n on every platform.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << m;
    // Closed before the test because buffered text may reach the disk only now; a full disk would
    // otherwise go unnoticed and the build would go on with a cut-off page.
    out.close();
    if (!out) {
        std::fprintf(stderr, "brisk_manpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
