// brisk: the command-line host for the Brisk drawing tools.
#include "batch.h"
#include "commands/help.h"
#include "commands/runner.h"
#include "dxf/dxf.h"
#include "help_text.h"
#include "host_app.h"
#include "info.h"
#include "render/render.h"
#include "render_command.h"
#include "serve.h"
#include "web_session.h"
#include "ui/script_input.h"
#include "ui/terminal_input.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace help = brisk::app::help;

// `brisk --help`: every subcommand's usage lines, then a word on all.
std::string usage() {
    // The usage texts are joined with nothing between them, so each has to end its own last line.
    std::string out = "usage:\n";
    for (const help::Subcommand& c : help::kSubcommands)
        out += c.usage;
    return out + help::kUsageFooter;
}

// Text broken at blanks into lines of at most `width` columns, the ones
// after the first indented by `indent`.
std::string wrap(const std::string& text, size_t indent, size_t width) {
    std::string out, line;
    // The caller has already printed `indent` columns on the first line, so counting starts there
    // and not at 0.
    size_t column = indent;
    for (size_t at = 0; at < text.size();) {
        size_t blank = text.find(' ', at);
        // For the last word `blank` is npos, and substr() cuts the huge length down to what is
        // left.
        std::string word = text.substr(at, blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        // The 1 is the blank before the word. The test for an empty line lets a word wider than
        // the whole column stand alone, unbroken, instead of leaving an empty line before it.
        if (!line.empty() && column + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            column = indent;
        }
        column += (line.empty() ? 0 : 1) + word.size();
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

// `brisk COMMAND --help`: 0 when COMMAND is one, else -1.
int subcommand_help(int argc, char** argv) {
    if (argc < 3) return -1;
    // Only the word right after the command is looked at. In `brisk run a.dxf --help` this returns
    // -1 and the arguments go on to the ordinary parsing.
    std::string flag = argv[2];
    if (flag != "--help" && flag != "-h") return -1;
    for (const help::Subcommand& c : help::kSubcommands)
        if (argv[1] == std::string(c.name)) {
            std::printf("usage:\n%s\n%s\noptions:\n", c.usage, c.about);
            for (const help::Option& o : c.options) {
                // The blank is added only when the option takes a value, so a plain switch has no
                // trailing one. `value` must be "" and not null for such a switch, as it is
                // dereferenced here.
                std::string left = std::string(o.name) + (*o.value ? " " : "") + o.value;
                // The left part takes 2 + 24 + 1 = 27 columns, which is the indent given to
                // wrap(). Change the two together, or the continued lines no longer align.
                std::printf("  %-24s %s", left.c_str(), wrap(o.about, 27, 80).c_str());
            }
            std::printf("  %-24s %s\n", "--help, -h", "Says this.");
            return 0;
        }
    return -1;
}

// The command line of info, run and shell in one struct. `ok` false with an empty `error` means no
// command was given at all, and main() then prints just the usage.
struct Args {
    std::string command, drawing, script, output, trace, module, preview;
    bool has_output = false; // --output given, even as ""
    std::string preview_size;            // WxH
    bool entities = false, json = false; // brisk info --entities, --json
    bool strict = false;                 // an unknown command stops the script
    bool ok = true;
    std::string error;
};

// Reads the words after the command without regard to which command it is, so an option of one is
// accepted by the others too. Reading goes on after a mistake, and the last mistake found is the
// one reported.
Args parse(int argc, char** argv) {
    Args a;
    if (argc < 2) {
        a.ok = false;
        return a;
    }
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next word as the option's value and steps past it by moving the loop's own
        // `i`. The word is taken whatever it looks like, so a value may begin with a hyphen.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                a.ok = false;
                a.error = arg + " needs a value";
                return;
            }
            into = argv[++i];
        };
        if (arg == "--output" || arg == "-o") a.has_output = true; // even as ""
        if (arg == "--script") value(a.script);
        else if (arg == "--output" || arg == "-o") value(a.output);
        else if (arg == "--trace") value(a.trace);
        else if (arg == "--module") value(a.module);
        else if (arg == "--preview") value(a.preview);
        else if (arg == "--preview-size")
            value(a.preview_size);
        else if (arg == "--entities")
            a.entities = true;
        else if (arg == "--json")
            a.json = true;
        else if (arg == "--strict")
            a.strict = true;
        else if (!arg.empty() && arg[0] == '-') {
            a.ok = false;
            a.error = "unknown option " + arg;
        } else if (a.drawing.empty()) a.drawing = arg;
        else {
            a.ok = false;
            a.error = "unexpected argument " + arg;
        }
    }
    return a;
}

// Returns 1 so that a caller can report and leave in one statement. A wrong command line exits 2
// instead, from main().
int fail(const std::string& message) {
    std::fprintf(stderr, "brisk: %s\n", message.c_str());
    return 1;
}

int info(const Args& a) {
    if (a.drawing.empty()) return fail("info needs a drawing");
    brisk::dxf::ReadResult r = brisk::dxf::read_file(a.drawing);
    if (!r.drawing) return fail(r.error);
    // Warnings go to stderr, which keeps stdout a single JSON object when --json is given.
    for (const std::string& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    // The JSON replaces the summary and takes the entities inside it; as text, the entity list is
    // printed after the summary.
    if (a.json) {
        std::fputs(brisk::app::describe_drawing_json(*r.drawing, a.entities).c_str(), stdout);
        return 0;
    }
    std::fputs(brisk::app::describe_drawing(*r.drawing).c_str(), stdout);
    if (a.entities) std::fputs(brisk::app::entity_listing(*r.drawing).c_str(), stdout);
    return 0;
}

// `brisk run`: the script's answers, then the save to --output. Anything
// that loses the work (a script that cannot be read to its end, a failed
// save, edits never saved) is said on stderr, and all but the last exit 1.
int run_script(brisk::app::Host& host, brisk::ui::ScriptInput& script, const Args& a) {
    brisk::commands::Session& s = host.session();
    // The output is the drawing's file name: QSAVE writes there, never over
    // the input, and DWGNAME and DWGPREFIX name it.
    if (!a.output.empty()) s.set_path(a.output);
    int failed_saves = 0;
    auto save = s.save;
    // Counts failed saves made while the script runs, and still hands the reason back to the
    // caller. The lambda refers to this function's locals, so the plain function is put back right
    // after the run, ahead of every return.
    s.save = [&](const std::string& path) {
        std::string why = save(path);
        if (!why.empty()) ++failed_saves;
        return why;
    };
    script.set_output(&s.out());
    s.runner().set_strict(a.strict);
    host.run(script);
    s.save = save;
    // A script that could not be read takes precedence over a command stopped by --strict. Either
    // one skips the final save below, so a half-finished run is not written out by it.
    std::string stopped = script.error();
    if (stopped.empty()) stopped = s.runner().strict_error();
    if (!stopped.empty()) {
        return fail(stopped +
                    (a.output.empty() ? std::string() : "; " + a.output + " is not saved"));
    }
    if (!a.output.empty()) {
        std::string why = host.save(a.output);
        if (!why.empty()) return fail("cannot save " + a.output + ": " + why);
        std::printf("Saved %s\n", a.output.c_str());
    } else if (host.unsaved()) {
        std::fprintf(stderr,
                     "warning: the script's changes to %s are not saved (give --output "
                     "FILE, or end the script with QSAVE)\n",
                     a.drawing.c_str());
    }
    // Checked last, so a script whose own save failed exits 1 even when the final save to --output
    // worked.
    if (failed_saves > 0) return fail("a save in the script failed; see above");
    return 0;
}

// Common to `brisk run` and `brisk shell`. A script run must have a drawing and a script, and both
// are checked before anything is opened; the shell may start without a drawing, which gives a new
// one.
int run(const Args& a, bool interactive) {
    if (!interactive && a.drawing.empty()) return fail("run needs a drawing");
    if (!interactive && a.script.empty()) return fail("run needs --script FILE");
    // An empty `output` alone would look like no --output at all, and the work would end in a mere
    // warning; has_output tells the two apart.
    if (!interactive && a.has_output && a.output.empty()) return fail("--output needs a file name");
    // Said before the script runs rather than after its work is done.
    if (!interactive && !a.output.empty()) {
        std::string why = brisk::dxf::check_save_target(a.output);
        if (!why.empty()) return fail("cannot save " + a.output + ": " + why);
    }
    brisk::ui::ScriptInput script;
    std::string error;
    // The script is opened before the host, so a bad script path is reported without first reading
    // the drawing and loading the module.
    if (!interactive && !script.open(a.script, error)) return fail(error);
    brisk::app::HostOptions options;
    options.module_path = a.module;
    options.trace_path = a.trace;
    auto host = brisk::app::Host::open(a.drawing, options, error);
    if (!host) return fail(error);
    if (!a.preview.empty()) {
        // The picture is drawn afresh after every command, with the
        // temporary vectors the tools left on the display.
        brisk::commands::Session* s = &host->session();
        std::string preview = a.preview;
        int width = 1600, height = 1200;
        if (!a.preview_size.empty()) {
            char x = 0, extra = 0;
            // Exactly three conversions are wanted. "800x600" gives 3, "800" gives 1, and
            // "800x600px" gives 4 because `extra` catches the character left over.
            if (std::sscanf(a.preview_size.c_str(), "%d%c%d%c", &width, &x, &height, &extra) != 3 ||
                (x != 'x' && x != 'X') || width < 1 || height < 1 || width > 32767 ||
                height > 32767)
                return fail("--preview-size " + a.preview_size +
                            ": expected WxH in whole pixels, 1 to 32767");
        }
        // SCREENSIZE and VIEWSIZE then describe the view the preview shows.
        auto draw = [s, preview, width, height] {
            // The session keeps this function and calls it long after this block has ended, so
            // path and size are captured by value. The session pointer stays good because the
            // function is stored in that same session.
            brisk::render::RenderOptions o;
            o.width = width;
            o.height = height;
            o.lineweights = brisk::render::lineweight_display(s->drawing());
            // The view ZOOM and PAN chose, fitted to the picture's shape.
            if (const auto& v = s->view.current) {
                // The view's height is kept and its width follows the picture. A view 100 high at
                // 1600x1200 has half_h 50 and half_w 50 * 1600 / 1200 = 66.67, so the window is
                // 133.33 by 100. Starting with half_h keeps the division in floating point.
                double half_h = v->height / 2, half_w = half_h * width / height;
                o.window = brisk::render::Window{v->center.x - half_w, v->center.y - half_h,
                                                 v->center.x + half_w, v->center.y + half_h};
            }
            for (const auto& v : s->temp_vectors)
                o.temporary.push_back({v.from, v.to, v.color});
            brisk::render::RenderReport r =
                brisk::render::render_file_report(s->drawing(), preview, o);
            // A failed preview is reported but does not end the session, and the view variables
            // keep their earlier values.
            if (!r.error.empty()) {
                s->out().error("preview: " + r.error + "\n");
                return;
            }
            using brisk::commands::VarValue;
            VarValue screen;
            screen.kind = VarValue::Kind::Point2;
            screen.point = {double(o.width), double(o.height), 0};
            s->set_var_internal("SCREENSIZE", screen);
            VarValue size;
            size.kind = VarValue::Kind::Real;
            // The height comes from the report and not from the requested window, which is unset
            // until a view has been chosen.
            size.real = r.view_height;
            s->set_var_internal("VIEWSIZE", size);
            VarValue center;
            center.kind = VarValue::Kind::Point3;
            center.point = r.view_center;
            s->set_var_internal("VIEWCTR", center);
        };
        s->after_command = draw;
        // Drawn once at the start, so the picture and the view variables exist before the first
        // command runs.
        draw();
    }
    if (interactive) {
        std::printf("Brisk %s. Type a command (HELP or ? lists them), QUIT to leave.\n",
                    BRISK_VERSION);
        brisk::ui::TerminalInput terminal;
        // The terminal gets a function and not a finished list, so each call sees the commands and
        // aliases of that moment. It refers to `host`, which is declared earlier and so outlives
        // the terminal.
        terminal.set_command_names([&host] {
            std::vector<std::string> names = brisk::commands::available_commands(host->session());
            for (const auto& [alias, command] : host->session().aliases)
                names.push_back(alias);
            return names;
        });
        host->run(terminal);
    } else {
        return run_script(*host, script, a);
    }
    // Reached only by the shell, since a script run has returned above with its own save. With
    // --output the drawing is saved there after the command line ends.
    if (!a.output.empty()) {
        std::string why = host->save(a.output);
        if (!why.empty()) return fail("cannot save " + a.output + ": " + why);
        std::printf("Saved %s\n", a.output.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the dispatch below, so a command in the help tables answers --help from them
    // and its own parser never sees the option.
    if (int code = subcommand_help(argc, argv); code >= 0) return code;
    // The commands tested from here to session-host read their own options, so they get the words
    // after the command name and bypass parse(), which would reject options it does not know.
    if (argc >= 2 && std::string(argv[1]) == "render")
        return brisk::app::render_main(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && std::string(argv[1]) == "batch")
        return brisk::app::batch_main(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && std::string(argv[1]) == "serve")
        return brisk::app::serve_main(std::vector<std::string>(argv + 2, argv + argc));
    // Started by `brisk serve` for each browser session; not for users.
    if (argc >= 2 && std::string(argv[1]) == "session-host")
        return brisk::app::web_session_main(std::vector<std::string>(argv + 2, argv + argc));
    Args a = parse(argc, argv);
    // Tested before `ok`, so a request for help succeeds even with stray words behind it;
    // --version below works the same way.
    if (a.command == "--help" || a.command == "-h" || a.command == "help") {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (a.command == "--version" || a.command == "-V") {
        std::printf("brisk %s\n", BRISK_VERSION);
        return 0;
    }
    if (!a.ok) {
        if (!a.error.empty()) std::fprintf(stderr, "brisk: %s\n", a.error.c_str());
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    if (a.command == "info") return info(a);
    if (a.command == "run") return run(a, false);
    if (a.command == "shell") return run(a, true);
    std::fprintf(stderr, "brisk: unknown command %s\n", a.command.c_str());
    std::fputs(usage().c_str(), stderr);
    return 2;
}
