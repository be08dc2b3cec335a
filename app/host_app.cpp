/*
 * Builds a working session around one drawing, runs user input through it and keeps track of
 * unsaved work. Host::open wires the pieces in a fixed order: drawing, session, module link,
 * resources, dialog presenter, change counter, trace and finally the tools module. Some of these
 * are registered in process-wide places, which the destructor clears again. Changes sits between
 * the drawing and its undo journal; run asks it through may_leave whether a terminal user may go,
 * and a successful save resets it.
 */
#include "host_app.h"

#include "commands/input.h"
#include "commands/regenerate.h"
#include "commands/runner.h"
#include "drawing/undo.h"
#include "dxf/dxf.h"
#include "presenter.h"
#include "sds/trace.h"
#include "ui/dialog_presenter.h"
#include "ui/terminal_input.h"

#include <climits>
#include <unistd.h>

namespace brisk::app {

namespace {
// The folder of the running program, so that the module and resources are found relative to it
// from any working folder. Falls back to "." when the link cannot be read.
std::string executable_dir() {
    char buf[PATH_MAX];
    // One byte less than the buffer is asked for; readlink adds no null, so the string is built
    // from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

std::string default_module_path() {
    return executable_dir() + "/" + BRISK_REL_LIB + "/libbrisk_tools.so";
}

std::string default_resource_dir() {
    return executable_dir() + "/" + BRISK_REL_SHARE + "/resources";
}

// Owns the form presenter, whose address the framework is given. It must therefore live until
// ~Host has set that registration back to null.
struct Host::Presenter {
    explicit Presenter(commands::Session& s) : form(s) {}
    ui::DialogFormPresenter form;
};

// What changed since the last save: the drawing's changes, counted on their
// way to the undo journal, and undo and redo, which record nothing but move
// the journal.
struct Host::Changes : drawing::ChangeSink {
    // The sink that was there before. Each change is passed on to it after being counted; without
    // that, the journal would miss it.
    drawing::ChangeSink* next = nullptr;
    uint64_t since_save = 0;
    size_t journal_at_save = 0;
    void record(drawing::Change&& change) override {
        ++since_save;
        if (next) next->record(std::move(change));
    }
    void saved(const drawing::Journal& j) {
        since_save = 0;
        journal_at_save = j.size();
    }
    bool unsaved(const drawing::Journal& j) const {
        // Saved at size 5 with nothing recorded since, a journal of size 4 reads as unsaved, and
        // back at 5 it reads as saved again.
        return since_save > 0 || j.size() != journal_at_save;
    }
};

Host::~Host() {
    if (link_) link_->unload();
    brisk::framework::set_dialog_presenter(nullptr);
    // Cleared only if it is still this host's link, so that another host's registration is left
    // alone.
    if (sds::current_link() == link_.get()) sds::set_current_link(nullptr);
    sds::close_trace();
}

std::unique_ptr<Host> Host::open(const std::string& drawing_path, const HostOptions& options,
                                 std::string& error) {
    std::unique_ptr<drawing::Drawing> d;
    // An empty path starts a new, blank drawing.
    if (drawing_path.empty()) {
        d = std::make_unique<drawing::Drawing>();
    } else {
        dxf::ReadResult r = dxf::read_file(drawing_path);
        if (!r.drawing) {
            error = r.error;
            return nullptr;
        }
        for (const std::string& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
        d = std::move(r.drawing);
    }
    // From here on, an early return destroys the host, and its destructor takes back what was
    // registered so far.
    std::unique_ptr<Host> host(new Host());
    host->session_ = std::make_unique<commands::Session>(std::move(d));
    for (const std::string& w : commands::prepare_opened_drawing(*host->session_))
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    Host* raw = host.get();
    // Saves made through the session go to Host::save, so they reset the unsaved count. The raw
    // pointer stays valid when the unique_ptr is moved, since the Host itself stays where it is.
    host->session_->save = [raw](const std::string& path) { return raw->save(path); };
    host->link_ = std::make_unique<sds::ModuleLink>(*host->session_);
    host->session_->set_module(host->link_.get());
    sds::set_current_link(host->link_.get());

    std::string resources = options.resource_dir.empty() ? default_resource_dir()
                                                         : options.resource_dir;
    brisk::framework::set_resource_directory(resources);
    for (const std::string& w : commands::load_aliases(*host->session_, resources))
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    host->presenter_ = std::make_unique<Presenter>(*host->session_);
    brisk::framework::set_dialog_presenter(&host->presenter_->form);

    // Every change is counted on its way to the undo journal, so that
    // leaving or ending a script knows whether work is unsaved.
    drawing::Drawing& drawing = host->session_->drawing();
    // Put in after the drawing is prepared and the aliases are loaded, so that opening alone does
    // not count as unsaved work, and before the module loads, so that later changes do.
    host->changes_ = std::make_unique<Changes>();
    host->changes_->next = drawing.sink();
    host->changes_->saved(host->session_->journal());
    drawing.set_sink(host->changes_.get());

    if (!options.trace_path.empty() && !sds::open_trace(options.trace_path, error)) return nullptr;

    if (options.load_module) {
        std::string module = options.module_path.empty() ? default_module_path()
                                                         : options.module_path;
        if (!host->link_->load(module, error)) return nullptr;
        // The module loads its resources at its first call; say now if it cannot.
        HINSTANCE probe = AfxLoadLibrary("vexares.dll");
        std::string why = probe ? "" : brisk::framework::last_resource_error();
        if (probe) AfxFreeLibrary(probe);
        // Missing resources give only a warning; the host is still returned.
        if (!why.empty())
            host->session_->out().error("warning: " + why +
                                        "; the tools' prompts and dialogs are missing\n");
    }
    return host;
}

void Host::run(commands::UserInput& input) {
    session_->set_input(&input);
    // Null for any input other than a terminal, and such input ends without a question.
    auto* terminal = dynamic_cast<ui::TerminalInput*>(&input);
    for (;;) {
        commands::run_command_line(*session_);
        // A script just ends; a terminal that is gone cannot be asked.
        if (!terminal || terminal->closed() || may_leave(*terminal)) break;
        // The user chose to stay, so the request to quit is withdrawn before the command line runs
        // again.
        session_->quit = false;
    }
    // A command still waiting when the input ends is cancelled.
    session_->runner().cancel();
    session_->set_input(nullptr);
}

// False until open has created the counter.
bool Host::unsaved() const { return changes_ && changes_->unsaved(session_->journal()); }

bool Host::may_leave(commands::UserInput& terminal) {
    if (!unsaved()) return true;
    const std::string prompt =
        "Save changes to " + session_->var_text("DWGNAME") + "? [Yes/No/Cancel] <Yes>: ";
    for (;;) {
        std::optional<std::string> line = terminal.read(prompt);
        if (!line || *line == "^C") return false; // Ctrl-D, Esc, Ctrl-C: back to work
        std::string typed = *line;
        size_t b = typed.find_first_not_of(" \t");
        // An empty or blank answer takes the default shown in the prompt.
        typed = b == std::string::npos ? "Yes" : typed.substr(b);
        std::optional<std::string> k = commands::match_keyword(typed, "Yes No Cancel");
        if (!k) {
            session_->out().print("Invalid option keyword.\n");
            continue;
        }
        if (*k == "No") return true;
        if (*k == "Cancel") return false;
        // A new drawing asks for its name; a failed or refused save stays.
        commands::run_user_command(*session_, "_.QSAVE");
        // Asks the counter again instead of assuming the save worked: if it was cancelled or
        // failed, the count stands and the user remains in the session.
        return !unsaved();
    }
}

std::string Host::save(const std::string& path) {
    std::string why = dxf::write_file(session_->drawing(), path);
    // A failed write leaves the count as it was. A successful one resets it whatever the path, so
    // saving under another name also counts as saved.
    if (why.empty() && changes_) changes_->saved(session_->journal());
    return why;
}

}  // namespace brisk::app
