// The command line's help texts: one source for `brisk --help`, `brisk
// COMMAND --help` and the brisk(1) man page, which app/manpage.cpp writes
// from these tables at build time, so the two cannot drift apart.
#pragma once

#include <span>

namespace brisk::app::help {

// One row of an option table. It has no field for a short form, so those that exist, such as -j
// for --jobs, are named in the text of `about`.
struct Option {
    const char* name;  // "--output"
    // A flag has an empty string here, not a null pointer, so code that prints it needs no null
    // check. A bar separates choices, as in "on|off". The sentence in `about` often uses this
    // word, as in "Listens on port N", so the two must be changed together.
    const char* value; // "OUT", or "" for a flag
    // One sentence or more without line breaks. Long texts are split into adjacent literals, which
    // the compiler joins with nothing between them, so each piece but the last has to end with its
    // own space.
    const char* about;
};

// Ties a command's texts to its option table. Arguments that are not options, such as DRAWING,
// appear only in `usage`, as the table has no place for them.
struct Subcommand {
    const char* name;
    // Laid out by hand: two spaces in front, further lines indented to stand under the first
    // option, and a newline at the end of each. It is not built from `options`, so a new option
    // has to be added in both places.
    const char* usage; // its lines of the usage text, as `brisk --help` prints them
    // Unlike an option's text, this one carries its own line breaks and ends with a newline.
    const char* about;
    // A view that owns nothing; it is safe to keep because the tables it points to are constants
    // that live as long as the program. The length comes from the array, so a table can grow
    // without a count to update.
    std::span<const Option> options;
};

// inline lets several source files include this header and still share one table. Each option
// table stands before kSubcommands, which refers to it by name.
inline constexpr Option kInfoOptions[] = {
    {"--entities", "", "Lists every entity with its handle, type, layer and position."},
    {"--json", "", "Prints the summary as JSON; with --entities the entity list too."},
};

// The batch command starts its workers through `brisk run` and spells --script, --output, --strict
// and --module out in start_worker, so renaming one of these means changing it there as well.
inline constexpr Option kRunOptions[] = {
    {"--script", "FILE", "The script to run; - reads it from standard input."},
    {"--output", "OUT",
     "Saves the drawing to OUT (also -o). A QSAVE in the script writes there, never over the "
     "input."},
    {"--strict", "",
     "Stops at a command the host does not know, or a dialog action when no "
     "dialog is open."},
    {"--trace", "FILE", "Logs every sds_ call of the tools to FILE."},
    {"--module", "PATH", "Loads another sds_ plug-in in place of Brisk's own."},
};

// These options are read by parse in app/batch.cpp, which compares the names as literals and does
// not look at this table. Its own short usage text in usage_error needs the same changes. The
// defaults told here, 300 seconds, one job per core and strict running, match the initial values
// of its Options struct. For --shard, K counts from 1: with 2/8 the drawings run are numbers 2,
// 10, 18 and so on.
inline constexpr Option kBatchOptions[] = {
    {"--script", "FILE", "The script to run on every drawing."},
    {"--output-dir", "DIR",
     "Saves each drawing into DIR under its own name, with the suffix, in the folders it has "
     "below the deepest folder common to all the drawings."},
    {"--jobs", "N", "Runs N drawings at a time (also -j); the number of cores by default."},
    {"--suffix", "TEXT", "Is added to each output's name before its extension."},
    {"--in-place", "", "Writes each drawing back over itself."},
    {"--timeout", "SEC", "Fails a drawing whose worker runs longer (300 by default, 0 for none)."},
    {"--shard", "K/N", "Runs only drawings K, K+N, K+2N, ... of the list: shard K of N."},
    {"--report", "FILE.json", "Writes each drawing's status, message, time and memory as JSON."},
    {"--no-strict", "",
     "Runs unknown commands and stray dialog actions as brisk run does (said and skipped) "
     "instead of failing the drawing; --strict is the default."},
    {"--module", "PATH", "Loads another sds_ plug-in in place of Brisk's own."},
    {"--from-list", "FILE", "Reads the drawings' names from FILE, one a line."},
};

// The defaults in these sentences are plain text, and nothing here ties them to the values the
// program uses; a changed default has to be changed in both.
inline constexpr Option kShellOptions[] = {
    {"--preview", "FILE.png", "Redraws FILE.png after each command, of the view ZOOM and PAN set."},
    {"--preview-size", "WxH", "The preview's size in pixels (1600x1200 by default)."},
    {"--output", "OUT", "Saves the drawing to OUT when the shell ends (also -o)."},
    {"--trace", "FILE", "Logs every sds_ call of the tools to FILE."},
    {"--module", "PATH", "Loads another sds_ plug-in in place of Brisk's own."},
};

// The table cannot say which options exclude each other. That --layout and --all-layouts are
// alternatives shows only in the usage line of render, where a bar stands between them; that line
// also shortens the value of --paper to P.
inline constexpr Option kRenderOptions[] = {
    {"--size", "WxH", "The picture's size in pixels."},
    {"--window", "x1,y1,x2,y2", "Draws this window of the drawing; its extents by default."},
    {"--background", "white|black", "The background colour (white by default)."},
    {"--layers", "a,b", "Draws these layers only."},
    {"--lineweights", "on|off", "Draws lines as wide as their lineweights (on by default)."},
    {"--dpi", "N", "Pixels per inch for the lineweights (96 by default)."},
    {"--paper", "A4|WxHmm",
     "The paper (A3-landscape, Letter ...): the page of a PDF (A4 by default), the "
     "picture's size at --dpi."},
    {"--scale", "1:N|fit", "Plots at this scale, units by $INSUNITS (fit by default)."},
    {"--layout", "NAME", "Draws this layout with its viewports, at its paper and scale."},
    {"--all-layouts", "", "Writes every layout to one PDF, a page each in tab order."},
};

// The units are part of the meaning of the bare numbers: --max-upload counts megabytes and --grace
// seconds, which the value words MB and SEC tell the reader.
inline constexpr Option kServeOptions[] = {
    {"--root", "DIR", "Serves only drawings under DIR (the working folder by default)."},
    {"--port", "N", "Listens on port N (8765 by default; 0 picks a free one)."},
    {"--bind", "ADDR", "Listens on ADDR (127.0.0.1 by default)."},
    {"--max-sessions", "N", "Runs at most N browser sessions at once (8 by default)."},
    {"--max-upload", "MB", "Refuses uploads larger than MB megabytes (64 by default)."},
    {"--grace", "SEC", "Keeps a closed tab's session this long for a reload (60 by default)."},
    {"--module", "PATH", "Loads another sds_ plug-in in place of Brisk's own."},
};

// One row per command, in the order name, usage, about, options; the fields are set by position,
// and three of them are of the same type, so the compiler would not notice two texts swapped. An
// optional argument is in square brackets: shell can start without a DRAWING, while info, run and
// render need one.
inline constexpr Subcommand kSubcommands[] = {
    {"info", "  brisk info DRAWING [--entities] [--json]\n",
     "Prints a summary of a drawing: DXF version, entity counts, layers, blocks and text\n"
     "styles. --entities lists every entity with its handle, type, layer and position\n"
     "(name one in a script as #HANDLE); --json prints it all as JSON.\n",
     kInfoOptions},
    {"run",
     "  brisk run DRAWING --script FILE [--output OUT] [--strict] [--trace FILE] [--module PATH]\n",
     "Runs a script on a drawing, one answer per line as typed at the command line, and\n"
     "saves to --output. --strict stops at an unknown command; --trace logs every sds_\n"
     "call of the tools; --module loads another sds_ plug-in.\n",
     kRunOptions},
    {"batch",
     "  brisk batch --script FILE --output-dir DIR [--jobs N] [--suffix TEXT] [--in-place]\n"
     "              [--timeout SEC] [--shard K/N] [--report FILE.json] [--no-strict]\n"
     "              [--module PATH] DRAWING... | --from-list FILE\n",
     "Runs one script on many drawings, each in a worker process of its own, each saved\n"
     "into --output-dir, in the same folders as the inputs below their common folder.\n"
     "A crash, a hang or a bad file fails that drawing only.\n",
     kBatchOptions},
    {"shell",
     "  brisk shell [DRAWING] [--preview FILE.png] [--preview-size WxH] [--output OUT]\n"
     "              [--trace FILE] [--module PATH]\n",
     "An interactive CAD command line (readline: history in\n"
     "$XDG_STATE_HOME/brisk/history, Tab completes commands and keywords). --preview\n"
     "redraws a PNG after each command, of the view ZOOM and PAN set, --preview-size\n"
     "pixels wide and high.\n",
     kShellOptions},
    {"render",
     "  brisk render DRAWING OUT.png|OUT.svg|OUT.pdf [--size WxH] [--window x1,y1,x2,y2]\n"
     "               [--background white|black] [--layers a,b] [--lineweights on|off]\n"
     "               [--dpi N] [--paper P] [--scale 1:N|fit] [--layout NAME | --all-layouts]\n",
     "Draws a drawing's model space or a layout to PNG, SVG or PDF. Lines are as wide\n"
     "as their lineweights at --dpi pixels per inch (96; in a PDF, millimetres on\n"
     "paper), unless --lineweights off. A layout shows model space through its\n"
     "viewports; --all-layouts writes one PDF page per layout.\n",
     kRenderOptions},
    {"serve",
     "  brisk serve [DRAWING...] [--root DIR] [--port N] [--bind ADDR] [--max-sessions N]\n"
     "              [--max-upload MB] [--grace SEC] [--module PATH]\n",
     "Serves the drawing window in a browser: prints a URL with an access token. Each\n"
     "browser session is a host process of its own; only drawings under --root are\n"
     "opened or saved.\n",
     kServeOptions},
};

// After the usage lines of `brisk --help`.
inline constexpr const char* kUsageFooter =
    "DRAWING is a DXF file. Scripts hold one answer per line, as typed at the command line;\n"
    "--script - reads them from standard input. brisk COMMAND --help says more of one;\n"
    "brisk --version (-V) prints the version.\n";

// One exit status with the cases that lead to it.
struct ExitStatus {
    int code;
    const char* about;
};

// For batch these follow batch_main: usage_error returns 2 for what is found wrong before any
// drawing runs, such as a list that cannot be opened, while a failed drawing or report gives 1. A
// new way to fail there belongs in the matching row here.
inline constexpr ExitStatus kExitStatuses[] = {
    {0, "Success: the command did its work (for brisk batch, every drawing is done)."},
    {1, "Failure: the drawing or script cannot be read or is not given, a command of the "
        "script fails under --strict, a save fails, or the picture cannot be written; for "
        "brisk batch, any "
        "drawing failed or the report cannot be written."},
    {2, "A wrong command line: an unknown command or option, or an option without its value; "
        "for brisk batch also a missing --script or --output-dir, no drawings, or a script, "
        "list or output folder that cannot be used."},
};

} // namespace brisk::app::help
