/*
 * Keeps the drawing's changes in one ordered log and moves through it in both directions. Changes
 * come in through the sink call and are trimmed and appended; Begin and End entries around a run
 * of them make it one unit, and only the outermost open frame writes those. Undoing takes entries
 * off the end of the log, latest first, applies them backwards and stores them in log order as one
 * redo step; redoing applies that step forwards and appends it again. A Modify entry holds one
 * side only and swaps it at each pass, so entries have to be applied strictly in turn.
 */
#include "undo.h"

#include "sysvars.h"

#include <algorithm>
#include <cstring>

namespace brisk::drawing {

// The drawing is held by reference and used again in the destructor, so it must outlive the
// journal.
Journal::Journal(Drawing& drawing) : drawing_(drawing) {
    drawing_.set_sink(this);
}

Journal::~Journal() {
    // Another sink may have been set since construction; only our own registration is taken away.
    if (drawing_.sink() == this) drawing_.set_sink(nullptr);
}

// Leaves redo_ alone: marks and group bounds can be logged without losing what can be redone. Only
// record() clears it for a new change.
void Journal::push(Entry&& e) {
    log_.push_back(std::move(e));
}

namespace {

// The same down to the bits: -0 is not 0 here, a rotated normal keeps its sign.
bool same_bits(double a, double b) {
    // Comparing bytes also makes a NaN equal to an identical NaN, which == would report as a
    // difference.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const Group& a, const Group& b) {
    if (a.code != b.code || a.dims != b.dims || a.value.index() != b.value.index()) return false;
    if (a.is_real()) return same_bits(a.real(), b.real());
    if (a.is_point()) {
        const Vec3 &p = a.point(), &q = b.point();
        return same_bits(p.x, q.x) && same_bits(p.y, q.y) && same_bits(p.z, q.z);
    }
    return a.value == b.value;
}

} // namespace

// Called once the drawing already holds the new state: for a Modify, `before` is the old list and
// the record has the new one. While redo replays, reports are ignored, or they would clear redo_
// and log the change twice.
void Journal::record(Change&& change) {
    if (!enabled_ || replaying_) return;
    // Entries waiting for redo fit only the state the undo left behind, and this change has just
    // altered it.
    redo_.clear();
    Entry e;
    e.type = Entry::Type::Change;
    e.change = std::move(change);
    const Record* r = e.change.kind == Change::Kind::Modify ? drawing_.get(e.change.id) : nullptr;
    if (r && !e.change.in_place) {
        // An edit changes a group or two of many: only those are kept.
        const GroupList& now = r->groups;
        GroupList& before = e.change.before;
        // Example: 10 groups before and after, with only index 3 changed, give head 3 and tail 6.
        // One old group is kept, with at = 3 and span = 1.
        size_t common = std::min(now.size(), before.size());
        size_t head = 0;
        while (head < common && same(now[head], before[head]))
            ++head;
        size_t tail = 0;
        // The bound keeps the tail from counting groups the head already matched. Going from two
        // equal groups to three gives head 2 and tail 0: nothing to keep, span 1, and undo simply
        // takes that one group out.
        while (tail < common - head &&
               same(now[now.size() - 1 - tail], before[before.size() - 1 - tail]))
            ++tail;
        // Where most groups differ, the whole list is kept as it is: a copy
        // of most of it would only add to the memory it already takes.
        if (2 * (head + tail) >= before.size()) {
            GroupList middle(std::make_move_iterator(before.begin() + long(head)),
                             std::make_move_iterator(before.end() - long(tail)));
            e.change.in_place = true;
            e.change.at = uint32_t(head);
            // span counts groups in the new list, while `before` holds the old ones; the two
            // differ when the edit added or removed groups.
            e.change.span = uint32_t(now.size() - head - tail);
            before = std::move(middle);
        }
    }
    push(std::move(e));
}

// Counts redo steps as well, since undo moves entries there with their groups. Settings hold both
// sides, so both are counted.
size_t Journal::groups_held() const {
    auto held = [](const Entry& e) {
        const Change& c = e.change;
        const Change::Setting* s = c.setting.get();
        return c.before.size() + (s && s->before ? s->before->size() : 0) +
               (s && s->after ? s->after->size() : 0);
    };
    size_t n = 0;
    for (const Entry& e : log_)
        n += held(e);
    for (const auto& unit : redo_)
        for (const Entry& e : unit)
            n += held(e);
    return n;
}

void Journal::set_enabled(bool on) {
    enabled_ = on;
    if (!on) {
        log_.clear();
        redo_.clear();
    }
    // Open frames carry on; give the outermost a fresh start if recording resumes.
    if (on) reopen_frames();
}

void Journal::begin_group() {
    Frame f;
    f.description = "Group";
    if (frames_.empty()) {
        // SIZE_MAX is past any log index, so reopen_frames() sees that this frame has no Begin
        // entry yet.
        f.begin_entry = SIZE_MAX;
        if (enabled_) {
            push(Entry{Entry::Type::Begin, {}, f.description});
            f.begin_entry = log_.size() - 1;
        }
    }
    frames_.push_back(f);
}

void Journal::begin_command(std::string name) {
    Frame f;
    f.command = true;
    f.description = std::move(name);
    if (frames_.empty()) {
        if (enabled_) {
            push(Entry{Entry::Type::Begin, {}, f.description});
            f.begin_entry = log_.size() - 1;
        } else {
            f.begin_entry = SIZE_MAX;
        }
    }
    frames_.push_back(f);
}

bool Journal::end_group() {
    // A command frame on top is not closed here, so a program's group end cannot end the command
    // it runs in.
    if (frames_.empty() || frames_.back().command) return false;
    frames_.pop_back();
    if (frames_.empty() && enabled_ && !log_.empty()) {
        if (log_.back().type == Entry::Type::Begin)
            log_.pop_back(); // an empty group leaves nothing to undo
        else
            push(Entry{Entry::Type::End, {}, {}});
    }
    return true;
}

// Closes the innermost command. Without one, nothing happens, and groups opened outside it stay
// open.
void Journal::end_command() {
    auto it =
        std::find_if(frames_.rbegin(), frames_.rend(), [](const Frame& f) { return f.command; });
    if (it == frames_.rend()) return;
    // A reverse iterator's base() points one element further on; stepping it first gives the
    // command's own frame, which goes with everything above it.
    frames_.erase(std::next(it).base(), frames_.end());
    if (frames_.empty() && enabled_ && !log_.empty()) {
        if (log_.back().type == Entry::Type::Begin)
            log_.pop_back();
        else
            push(Entry{Entry::Type::End, {}, {}});
    }
}

// Makes sure the outermost open frame has a Begin in the log, so that the End written later has a
// partner. Needed wherever the log was cleared or cut while a frame was open; does nothing when
// the Begin is still in place.
void Journal::reopen_frames() {
    if (frames_.empty() || !enabled_) return;
    size_t b = frames_[0].begin_entry;
    if (b < log_.size() && log_[b].type == Entry::Type::Begin) return;
    push(Entry{Entry::Type::Begin, {}, frames_[0].description});
    frames_[0].begin_entry = log_.size() - 1;
}

void Journal::mark() {
    if (enabled_) push(Entry{Entry::Type::Mark, {}, {}});
}

bool Journal::has_mark() const {
    return std::any_of(log_.begin(), log_.end(),
                       [](const Entry& e) { return e.type == Entry::Type::Mark; });
}

size_t Journal::marks() const {
    return size_t(std::count_if(log_.begin(), log_.end(),
                                [](const Entry& e) { return e.type == Entry::Type::Mark; }));
}

// The last entry that is not a mark decides: a Change or an End can be undone, while a Begin means
// an open group with nothing left in it.
bool Journal::can_undo() const {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
        if (it->type == Entry::Type::Mark) continue;
        return it->type != Entry::Type::Begin;
    }
    return false;
}

// Runs one change backwards or forwards. Modify ignores `forward`, as its swap is its own inverse;
// the other kinds pick their side by it.
void Journal::apply(Entry& e, bool forward) {
    Change& c = e.change;
    switch (c.kind) {
    case Change::Kind::Create:
        if (forward) {
            drawing_.raw_set_life(c.id, Life::Live);
            drawing_.raw_link_after(c.id, c.after);
        } else {
            // The reverse of the forward order: the record leaves its place before it goes back to
            // unborn.
            drawing_.raw_unlink(c.id);
            drawing_.raw_set_life(c.id, Life::Unborn);
        }
        break;
    case Change::Kind::Modify: {
        // The entry keeps one side only: the groups it puts in place give
        // way to the ones there now, for the way back.
        const Record* r = drawing_.get(c.id);
        if (!c.in_place || !r || size_t(c.at) + c.span > r->groups.size()) {
            GroupList current = r ? r->groups : GroupList{};
            drawing_.raw_set_groups(c.id, std::move(c.before));
            c.before = std::move(current);
            c.in_place = false;
            break;
        }
        const GroupList& now = r->groups;
        auto from = now.begin() + long(c.at), to = from + long(c.span);
        GroupList next(now.begin(), from);
        next.reserve(now.size() - c.span + c.before.size());
        next.insert(next.end(), std::make_move_iterator(c.before.begin()),
                    std::make_move_iterator(c.before.end()));
        next.insert(next.end(), to, now.end());
        // The outgoing groups are copied before raw_set_groups() replaces the list that `from` and
        // `to` point into.
        GroupList current(from, to);
        // span must be taken before `before` is overwritten: it now measures the groups just put
        // in. With span 1 and two groups kept, the entry ends up with span 2 and one group.
        c.span = uint32_t(c.before.size());
        c.before = std::move(current);
        drawing_.raw_set_groups(c.id, std::move(next));
        break;
    }
    case Change::Kind::Life:
        drawing_.raw_set_life(c.id, forward ? c.life_after : c.life_before);
        break;
    case Change::Kind::Header:
        if (c.setting)
            drawing_.raw_set_header(c.setting->name,
                                    forward ? c.setting->after : c.setting->before);
        break;
    case Change::Kind::Variable:
        if (vars_ && c.setting)
            vars_->restore(c.setting->name, forward ? c.setting->after : c.setting->before);
        break;
    case Change::Kind::BlockCreate:
        drawing_.raw_set_block_life(c.block, forward ? Life::Live : Life::Unborn);
        break;
    case Change::Kind::BlockLife:
        drawing_.raw_set_block_life(c.block, forward ? c.life_after : c.life_before);
        break;
    }
}

namespace {

std::string describe(const Drawing& d, const Change& c) {
    auto type = [&](ObjectId id) {
        const Record* r = d.get(id);
        return r ? std::string(type_of(r->groups)) : std::string("record");
    };
    switch (c.kind) {
    case Change::Kind::Create:
        return "Create " + type(c.id);
    case Change::Kind::Modify:
        return "Modify " + type(c.id);
    case Change::Kind::Life:
        return (c.life_after == Life::Live ? "Restore " : "Erase ") + type(c.id);
    case Change::Kind::Header:
    case Change::Kind::Variable: {
        std::string n = c.setting ? c.setting->name : std::string();
        if (!n.empty() && n[0] == '$') n.erase(0, 1);
        return "Set " + n;
    }
    case Change::Kind::BlockCreate:
        return "Block " + d.block_name(c.block);
    case Change::Kind::BlockLife:
        return (c.life_after == Life::Live ? "Restore block " : "Erase block ") +
               d.block_name(c.block);
    }
    return "Change";
}

} // namespace

// Takes trailing marks along with the unit before them. A log ending in the Begin of an open group
// yields nothing, so undo cannot leave that group.
bool Journal::undo_unit(std::vector<Entry>& undone, std::string& what) {
    std::vector<Entry> taken;
    while (!log_.empty() && log_.back().type == Entry::Type::Mark) {
        taken.push_back(std::move(log_.back()));
        log_.pop_back();
    }
    bool ok = false;
    if (!log_.empty() && log_.back().type == Entry::Type::End) {
        size_t b = log_.size() - 1;
        // Nested frames write no bounds, so the nearest Begin going back is where this unit
        // starts.
        while (b > 0 && log_[b].type != Entry::Type::Begin)
            --b;
        what = log_[b].description;
        for (size_t i = log_.size(); i-- > b;) {
            if (log_[i].type == Entry::Type::Change) apply(log_[i], false);
            taken.push_back(std::move(log_[i]));
        }
        log_.resize(b);
        ok = true;
    } else if (!log_.empty() && log_.back().type == Entry::Type::Change) {
        // Described before undoing, so the record is read as the change left it; redo describes
        // after applying for the same reason.
        what = describe(drawing_, log_.back().change);
        apply(log_.back(), false);
        taken.push_back(std::move(log_.back()));
        log_.pop_back();
        ok = true;
    }
    if (!ok) {
        // Nothing to undo: put the marks back.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            log_.push_back(std::move(*it));
        return false;
    }
    std::reverse(taken.begin(), taken.end());
    // Later calls take earlier units, so each goes in front. For a log of C1, C2, Mark, undoing
    // two gives C2, Mark and then C1, C2, Mark.
    undone.insert(undone.begin(), std::make_move_iterator(taken.begin()),
                  std::make_move_iterator(taken.end()));
    return true;
}

UndoResult Journal::undo_last() {
    return undo(1);
}

// Stops early when units run out, and all units taken by one call form a single redo step.
UndoResult Journal::undo(int n) {
    UndoResult r;
    std::vector<Entry> undone;
    for (int i = 0; i < n; ++i) {
        std::string what;
        if (!undo_unit(undone, what)) break;
        r.what.push_back(std::move(what));
    }
    drawing_.names_changed();
    r.done = !r.what.empty();
    if (!r.done)
        r.message = group_open() ? "Everything has been undone back to the start of the group"
                                 : "Nothing to undo";
    else
        redo_.push_back(std::move(undone));
    return r;
}

UndoResult Journal::back() {
    UndoResult r;
    // Inside an open group (a command, or a program's UNDO BEgin) Back goes
    // no further than the group's start: it never undoes earlier commands.
    size_t floor = 0;
    // The frame's index is trusted only if a Begin really stands there. The floor lies just after
    // it, so the open group keeps its Begin.
    if (!frames_.empty() && frames_[0].begin_entry < log_.size() &&
        log_[frames_[0].begin_entry].type == Entry::Type::Begin)
        floor = frames_[0].begin_entry + 1;
    r.mark_found = std::any_of(log_.begin() + long(floor), log_.end(),
                               [](const Entry& e) { return e.type == Entry::Type::Mark; });
    std::vector<Entry> undone;
    bool open_end = false; // a group's End was taken back but not its Begin
    while (log_.size() > floor) {
        Entry& e = log_.back();
        if (e.type == Entry::Type::Mark && r.mark_found) {
            undone.push_back(std::move(e));
            log_.pop_back();
            break;
        }
        if (e.type == Entry::Type::Change) {
            apply(e, false);
            if (r.what.empty() || r.what.back() != "Back") r.what.push_back("Back");
        }
        if (e.type == Entry::Type::End) open_end = true;
        if (e.type == Entry::Type::Begin) open_end = false;
        undone.push_back(std::move(e));
        log_.pop_back();
    }
    std::reverse(undone.begin(), undone.end());
    // Example: from Begin, C1, Mark, C2, End the log keeps Begin, C1 and gets a new End, while the
    // redo step starts with the synthetic note. Had the mark come right after Begin, the bare
    // Begin would move to the redo step instead.
    if (open_end) {
        // The mark lay inside a closed group: close what is left of it.
        if (!log_.empty() && log_.back().type == Entry::Type::Begin) {
            undone.insert(undone.begin(), std::move(log_.back()));
            log_.pop_back();
        } else {
            push(Entry{Entry::Type::End, {}, {}});
            Entry note;
            note.type = Entry::Type::End;
            note.synthetic = true; // tells redo to take this End away first
            undone.insert(undone.begin(), std::move(note));
        }
    }
    reopen_frames();
    drawing_.names_changed();
    r.done = !undone.empty();
    if (!r.mark_found)
        r.message = floor ? "Everything has been undone back to the start of the group"
                          : "Everything has been undone";
    if (r.done) redo_.push_back(std::move(undone));
    return r;
}

UndoResult Journal::redo() {
    UndoResult r;
    if (redo_.empty()) {
        r.message = "Nothing to redo";
        return r;
    }
    std::vector<Entry> entries = std::move(redo_.back());
    redo_.pop_back();
    replaying_ = true;
    // A group reopened or closed by the undo is taken away before replaying.
    if (!entries.empty() && entries.front().type == Entry::Type::End && entries.front().synthetic) {
        if (!log_.empty() && log_.back().type == Entry::Type::End) log_.pop_back();
        entries.erase(entries.begin());
    }
    bool begins = std::any_of(entries.begin(), entries.end(),
                              [](const Entry& e) { return e.type == Entry::Type::Begin; });
    // The open frame's Begin is dropped if nothing follows it, since the replayed entries bring
    // their own and the two would nest.
    if (begins && !frames_.empty() && !log_.empty() && log_.back().type == Entry::Type::Begin &&
        frames_[0].begin_entry == log_.size() - 1)
        log_.pop_back();
    std::string what;
    for (Entry& e : entries) {
        if (e.type == Entry::Type::Change) {
            apply(e, true);
            if (what.empty()) what = describe(drawing_, e.change);
        }
        if (e.type == Entry::Type::Begin) {
            what = e.description;
            // The open frame now refers to the replayed Begin, so reopen_frames() finds it and
            // adds no second one.
            if (!frames_.empty()) frames_[0].begin_entry = log_.size();
        }
        log_.push_back(std::move(e));
    }
    replaying_ = false;
    reopen_frames();
    drawing_.names_changed();
    r.done = true;
    // A Begin's description replaces any earlier text, so the last group replayed names the step;
    // without one, the first change does. "Mark" is left for a step of marks alone.
    r.what.push_back(what.empty() ? "Mark" : what);
    return r;
}

} // namespace brisk::drawing
