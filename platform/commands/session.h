// One open drawing and everything the host keeps beside it while a user
// works on it: the undo journal, system variables, selection sets, the
// current UCS, temporary vectors, the command line and where input comes
// from and output goes to.
#pragma once

#include "aliases.h"
#include "drawing/drawing.h"
#include "task.h"
#include "view.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::drawing {
class Journal;
class SystemVariables;
class SelectionSets;
}  // namespace brisk::drawing

namespace brisk::text {
class TextEngine;
}

namespace brisk::commands {

class Session;
class PickIndex;
class CommandRunner;

// Where the user's answers come from: a script or a terminal.
class UserInput {
  public:
    virtual ~UserInput() = default;
    // The next answer to `prompt`, or nothing when the input has ended.
    virtual std::optional<std::string> read(const std::string& prompt) = 0;
    // Where the last answer came from ("cleanup.scr:12"), for messages.
    virtual std::string where() const = 0;
    virtual bool interactive() const = 0;

    // Told just before a prompt is read, for inputs that point: the kind of
    // answer it wants ("point", "entity", "select", "keyword", "text",
    // "number"), the base of its rubber band and the set being selected.
    virtual void expect(std::string_view kind, const drawing::Vec3* base = nullptr,
                        uint32_t building_set = 0) {
        (void)kind, (void)base, (void)building_set;
    }
    // The entity just picked (and, for a nested pick, its outline in world).
    virtual void picked(drawing::ObjectId id,
                        const std::vector<std::vector<drawing::Vec3>>& paths) {
        (void)id, (void)paths;
    }
    // While a drag waits for its point: moves the dragged set to a world
    // point (the callback's matrix, in UCS terms, goes to `matrix`). Null
    // when the drag ends.
    using DragStep = std::function<void(const drawing::Vec3& world, double matrix[4][4])>;
    virtual void dragging(const DragStep* step, uint32_t set) { (void)step, (void)set; }
};

// Tells the session's input what the next prompt wants (see UserInput::expect).
void expect_input(Session& s, std::string_view kind, const drawing::Vec3* base = nullptr,
                  uint32_t building_set = 0);

// Prompts and messages go to standard output, the host's errors to
// standard error; a trace (if any) gets every line too.
class Output {
  public:
    virtual ~Output() = default;
    virtual void print(std::string_view text);
    virtual void error(std::string_view text);
};

// The functions a loaded module registered with sds_defun ("c:tcase").
class ModuleFunctions {
  public:
    virtual ~ModuleFunctions() = default;
    // Registered name for a typed command ("TCASE" -> "c:tcase"), or "".
    virtual std::string find_command(std::string_view typed) const = 0;
    // Runs the function to completion; false when the module failed.
    virtual bool call(const std::string& name) = 0;
    // Tells the module the user pressed Esc while it waits in a host service.
    virtual void notify_escape() = 0;
};

struct TempVector {
    drawing::Vec3 from, to;
    int color = 7;
    bool highlight = false;
};

// What a running command uses: the session and the channel its answers
// arrive on.
struct CommandContext {
    Session& session;
    InputChannel& in;
    // Prints a message of this command, if its channel shows them.
    void message(std::string_view text) const;
};

// A system variable's value as the command line and the sds_ interface see it.
struct VarValue {
    enum class Kind { Short, Long, Real, Text, Point2, Point3 };
    Kind kind = Kind::Short;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    drawing::Vec3 point;
};

using HostCommand = std::function<Task<void>(CommandContext&)>;

struct HostCommandInfo {
    std::string name;  // international name, upper case
    HostCommand run;
    bool undoable = true;  // recorded as a command in the journal
};

class Session {
  public:
    explicit Session(std::unique_ptr<drawing::Drawing> drawing);
    ~Session();

    drawing::Drawing& drawing() { return *drawing_; }
    const drawing::Drawing& drawing() const { return *drawing_; }
    drawing::Journal& journal() { return *journal_; }
    drawing::SystemVariables& vars() { return *vars_; }
    drawing::SelectionSets& sets() { return *sets_; }
    CommandRunner& runner() { return *runner_; }
    // Lays out texts with real fonts; its warnings (missing fonts) are
    // passed on to the user.
    text::TextEngine& text();
    void report_text_warnings();

    // Typed access to system variables; throws nothing, falls back to `fallback`.
    int64_t var_int(std::string_view name, int64_t fallback = 0) const;
    double var_real(std::string_view name, double fallback = 0) const;
    std::string var_text(std::string_view name) const;
    drawing::Vec3 var_point(std::string_view name) const;
    // Sets a variable the host manages itself (read-only ones too).
    void set_var_internal(std::string_view name, const VarValue& value);
    // A variable's value (CMDACTIVE and other live ones computed), or nothing
    // for an unknown name.
    std::optional<VarValue> get_var(std::string_view name) const;
    // Sets a variable as a user or module does: refused, with `error`, when
    // unknown, read-only or out of range.
    bool set_var(std::string_view name, const VarValue& value, std::string& error);

    Output& out() { return *out_; }
    void set_output(Output* out) { out_ = out ? out : &default_out_; }
    UserInput* input() { return input_; }
    void set_input(UserInput* input) { input_ = input; }
    ModuleFunctions* module() { return module_; }
    void set_module(ModuleFunctions* module) { module_ = module; }

    // Host commands by international name.
    const HostCommandInfo* find_host_command(std::string_view name) const;
    void add_host_command(HostCommandInfo info);
    // Every host command's name, in order.
    std::vector<std::string> host_command_names() const;
    // Command aliases ("L" -> "LINE"), upper case.
    AliasTable aliases;

    // The pick-first selection (0 when none) and the previous selection.
    uint32_t pickfirst = 0;
    uint32_t previous = 0;
    std::vector<TempVector> temp_vectors;
    // Where the rubber band last pointed from its base (world, unit length):
    // a distance typed alone at a point prompt goes this way.
    std::optional<drawing::Vec3> pointed_direction;
    // What ZOOM and PAN chose to show.
    ViewState view;
    // Set while a tool runs in its dash form ("-TCASE"): its dialogs are
    // answered from command-line prompts.
    bool dialogs_from_prompts = false;

    // Where the drawing is saved by SAVE/QSAVE (the drawing's own file name,
    // which DWGNAME and DWGPREFIX read), and the save itself (the
    // application installs it so commands need not know the file format).
    const std::string& path() const { return drawing_->file_name; }
    void set_path(const std::string& p) { drawing_->file_name = p; }
    // The file the drawing was read from, which stays when it is to be saved
    // elsewhere: files named relative to it are still found.
    const std::string& opened_from() const { return opened_from_; }
    std::function<std::string(const std::string& path)> save;
    // Says why the drawing file `path` may not be read (an external
    // reference outside a served folder), or "" when it may; unset, all may.
    std::function<std::string(const std::string& path)> may_read;
    // Called after every command at the command prompt (live preview).
    std::function<void()> after_command;
    bool quit = false;

    // The last entity made (for "L" at selection prompts and sds_entlast).
    drawing::ObjectId last_entity() const;

    // Where the entities lie, for picks.
    PickIndex& pick_index() { return *pick_index_; }

  private:
    std::unique_ptr<drawing::Drawing> drawing_;
    std::unique_ptr<drawing::Journal> journal_;
    std::string opened_from_;
    std::unique_ptr<drawing::SystemVariables> vars_;
    std::unique_ptr<drawing::SelectionSets> sets_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<text::TextEngine> text_;
    std::unique_ptr<PickIndex> pick_index_;
    std::map<std::string, HostCommandInfo> host_commands_;
    Output default_out_;
    Output* out_ = &default_out_;
    UserInput* input_ = nullptr;
    ModuleFunctions* module_ = nullptr;
};

// Answers pulled from the user until `task` finishes (a module's sds_get*
// call, or a command typed at the command prompt). The end of the input
// counts as Esc.
template <class T> T run_blocking(Session& session, InputChannel& channel, Task<T> task);

Token token_from_line(const std::string& line);

}  // namespace brisk::commands

namespace brisk::commands {

template <class T> T run_blocking(Session& session, InputChannel& channel, Task<T> task) {
    task.start();
    while (!task.done()) {
        std::optional<std::string> line;
        if (session.input()) line = session.input()->read(channel.prompt());
        channel.feed(line ? token_from_line(*line) : Token::cancel());
    }
    return task.result();
}

}  // namespace brisk::commands
