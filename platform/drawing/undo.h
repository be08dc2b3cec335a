// The undo journal. Attached to a drawing, it records every change the
// drawing reports, in units a user undoes at once: an undo group (UNDO
// BEgin/End), a host command (so U takes back a whole command, whatever
// groups it opened inside), or a single change made outside both. Marks
// (UNDO Mark) and Back undo to the last mark. Undo and redo restore records
// through the drawing's raw operations: the same ids, handles and groups, in
// the same place.
#pragma once

#include "drawing.h"

#include <deque>
#include <string>
#include <vector>

namespace brisk::drawing {

class SystemVariables;

struct UndoResult {
    bool done = false;             // something was undone (or redone)
    bool mark_found = true;        // back(): false when it went back to the start
    std::vector<std::string> what; // descriptions of the units, latest first ("LINE", "Group")
    std::string message;           // for the user when nothing was done
};

class Journal : public ChangeSink {
  public:
    explicit Journal(Drawing& drawing);
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void record(Change&& change) override;

    // Host-own variables are put back through these (SystemVariables::attach).
    void set_variables(SystemVariables* vars) { vars_ = vars; }

    // Off: nothing is recorded and what was recorded is dropped.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }

    // Only the outermost of nested begin/end pairs makes a unit.
    void begin_group();
    bool end_group(); // false when no group is open
    void begin_command(std::string name);
    void end_command(); // also closes groups the command left open
    bool group_open() const { return !frames_.empty(); }
    int depth() const { return int(frames_.size()); }

    void mark();
    bool has_mark() const;
    size_t marks() const;
    // Undoes back to the last mark (which goes too). With no mark, undoes
    // everything and says so (mark_found false); while a group or command
    // is open, only marks inside the outermost one count and Back stops at
    // its start.
    UndoResult back();
    UndoResult undo_last();
    UndoResult undo(int n);
    UndoResult redo(); // the last undo, back or U, when nothing changed since
    bool can_redo() const { return !redo_.empty(); }
    bool can_undo() const;

    size_t size() const { return log_.size(); } // entries held (for tests and limits)
    size_t groups_held() const;                 // groups the entries keep, for undo and for redo

  private:
    struct Entry {
        enum class Type : uint8_t { Change, Mark, Begin, End } type = Type::Change;
        Change change;
        std::string description; // Begin: command name or "Group"
        bool synthetic = false;  // an End that back() added to close a cut group
        // A Modify keeps only the groups that differ where it can
        // (change.in_place): those to put in place of the `span` groups at
        // `at`, the groups around them being the same on both sides.
    };
    struct Frame {
        bool command = false;
        size_t begin_entry = 0; // index of the Begin entry in log_ (outermost only)
        std::string description;
    };

    void push(Entry&& e);
    void apply(Entry& e, bool forward);
    // Pops the last unit from log_ and undoes it; appends its entries (in log
    // order) to `undone`. False when nothing can be undone.
    bool undo_unit(std::vector<Entry>& undone, std::string& what);
    void reopen_frames();

    Drawing& drawing_;
    SystemVariables* vars_ = nullptr;
    bool enabled_ = true;
    bool replaying_ = false;
    std::deque<Entry> log_; // grows without moving what it holds, as every edit lands here
    std::vector<Frame> frames_;
    std::vector<std::vector<Entry>> redo_; // each: the entries one undo call took back
};

} // namespace brisk::drawing
