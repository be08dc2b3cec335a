// The entities family: reading, changing, making and deleting entities and
// stepping through the drawing and its tables.
#include "commands/editing.h"
#include "commands/xref.h"
#include "drawing/heap.h"
#include "host.h"

#include <map>

using namespace brisk;
using namespace brisk::sds;
using drawing::GroupList;
using drawing::ObjectId;

namespace {

// Edits land on the module's thread, whose heap would grow a page at a
// time: grown ahead in large steps, for some thousands of edits each.
void ready_for_edits() {
    // One counter for each thread, shared by sds_entget, sds_entmod and sds_entmakex, so reading
    // entities counts towards the next growth as well.
    thread_local unsigned calls = 0;
    // The test holds on the first call and then on calls 8193, 16385 and so on. Each time 16 MiB
    // is asked for, which spread over 8192 calls gives 2048 bytes a call.
    if (calls++ % 8192 == 0) drawing::grow_thread_heap(size_t(16) << 20);
}

// Describing a list costs more than most calls: only when tracing.
std::string list_args(const sds_resbuf* list) {
    return tracing() ? describe_list(list) : "";
}

// Block definition being made by entmake: BLOCK first, ENDBLK last.
struct PendingBlock {
    bool open = false;
    bool refused = false; // one of its entities was: the definition is abandoned
    GroupList header;
    std::vector<GroupList> entities;
};
// Kept between calls, because a module hands over one record per call. It lasts until the ENDBLK,
// or until another BLOCK record replaces it.
PendingBlock g_pending;

// Complex entity being made by entmake: the POLYLINE or INSERT header waits
// for its VERTEX or ATTRIB records and is made, whole, at the SEQEND.
struct PendingComplex {
    bool open = false;
    uint32_t drawing = 0; // serial of the drawing it was begun in
    GroupList header;
    std::vector<GroupList> subs;
};
// May be open while g_pending is open too: a POLYLINE inside a block definition gathers here first
// and moves to g_pending.entities at its SEQEND.
PendingComplex g_complex;

// The sub-entity type a header takes, or null when it is no complex header.
const char* sub_type_of(const GroupList& header) {
    std::string_view type = drawing::type_of(header);
    if (type == "POLYLINE") return "VERTEX";
    // An INSERT whose group 66 is absent or 0 takes no ATTRIB records, so it is made at once like
    // a simple entity.
    if (type == "INSERT" && drawing::int_or(header, 66, 0) != 0) return "ATTRIB";
    return nullptr;
}

// One step of a complex entity: begins it, adds to it or ends it. Returns
// false when `groups` is not part of a complex entity.
bool complex_step(commands::Session& s, GroupList& groups, int& status, ObjectId& made,
                  std::string& error) {
    // A header still waiting from another drawing is dropped without a message, so records meant
    // for this drawing cannot join it.
    if (g_complex.open && g_complex.drawing != s.drawing().serial()) g_complex = PendingComplex{};
    std::string type(drawing::type_of(groups));
    // With nothing open, only a complex header is taken here. A false return leaves groups
    // untouched, which matters because sds_entmakex goes on to use the same list.
    if (!g_complex.open) {
        if (type == "VERTEX" || type == "ATTRIB" || type == "SEQEND") {
            error = type + " cannot be made on its own: no POLYLINE or INSERT with attributes "
                           "was begun";
            status = RTERROR;
            return true;
        }
        if (!sub_type_of(groups)) return false;
        // An INSERT with attributes never reaches the self-reference test in sds_entmakex, so the
        // same test is needed here. Names compare without regard to case.
        std::string block = drawing::text_or(g_pending.header, 2, "");
        if (g_pending.open && type == "INSERT" &&
            drawing::iequals(drawing::text_or(groups, 2, ""), block)) {
            error = "block \"" + block + "\" cannot hold a reference of itself";
            status = RTERROR;
            return true;
        }
        // The check runs on a copy, so whatever it does to its argument stays out of the list that
        // is kept for the SEQEND.
        GroupList checked = groups;
        if (!commands::check_entity(s, checked, error)) {
            status = RTERROR;
            return true;
        }
        // Status stays RTNORM and made stays 0: the header is accepted, but there is no entity to
        // name until the SEQEND.
        g_complex = PendingComplex{true, s.drawing().serial(), std::move(groups), {}};
        return true;
    }
    // Cannot be null here, since only a header with a sub-entity type is ever stored in g_complex.
    std::string expected = sub_type_of(g_complex.header);
    // Copied out, because the messages below still need the type after g_complex has been emptied.
    std::string header(drawing::type_of(g_complex.header));
    if (type == expected) {
        GroupList checked = groups;
        if (!commands::check_entity(s, checked, error)) {
            // A refused sub-entity leaves the header open, so the module can send a corrected
            // VERTEX or ATTRIB. Inside a block definition the caller still marks the whole block
            // as refused.
            error = "the " + type + " is refused (the " + header +
                    " still waits for its SEQEND): " + error;
            status = RTERROR;
        } else {
            g_complex.subs.push_back(std::move(groups));
        }
        return true;
    }
    // Any other record closes the complex entity, whether or not it succeeds. The state is reset
    // before the work starts, so no return below can leave a half-made entity waiting.
    PendingComplex done = std::move(g_complex);
    g_complex = PendingComplex{};
    // The record that interrupts is used up as well: a LINE sent after a POLYLINE and its vertices
    // is refused, and so is a BLOCK, which then begins no definition.
    if (type != "SEQEND") {
        error = "the " + header + " begun before is discarded: " + expected +
                " or SEQEND was expected, not " + (type.empty() ? "a list without type" : type);
        if (g_pending.open) g_pending.refused = true;
        status = RTERROR;
        return true;
    }
    if (g_pending.open) {
        // Inside a block definition the whole entity waits for the ENDBLK.
        std::vector<GroupList> parts;
        // Order matters: header, sub-entities, then SEQEND, the order in which the records stand
        // in the definition.
        parts.push_back(std::move(done.header));
        for (GroupList& g : done.subs)
            parts.push_back(std::move(g));
        parts.push_back(std::move(groups));
        // All parts are checked before the first one is queued, so a refusal leaves nothing of
        // this entity in g_pending.entities. The SEQEND is checked here for the first time.
        for (GroupList& g : parts) {
            GroupList checked = g;
            if (!commands::check_entity(s, checked, error)) {
                g_pending.refused = true;
                status = RTERROR;
                return true;
            }
        }
        for (GroupList& g : parts)
            g_pending.entities.push_back(std::move(g));
        return true;
    }
    made = commands::make_complex_entity(s, std::move(done.header), std::move(done.subs),
                                         std::move(groups), error);
    if (!made) status = RTERROR;
    return true;
}

// Shared by sds_tblnext and sds_tblsearch under the upper-case table name. For BLOCK the number is
// a slot in blocks(), dead slots included; for other tables it counts live records only. Both
// functions must keep to the same meaning.
std::map<std::string, int> g_table_cursor; // table -> next index

// The id must name an existing record, as the result of get is used without a test. The list
// starts with the table's name as group 0 in place of the record's own first group, hence the loop
// from 1.
sds_resbuf* table_record_list(const drawing::Drawing& d, std::string_view table, ObjectId id) {
    const drawing::Record* r = d.get(id);
    GroupList out;
    out.emplace_back(0, std::string(drawing::upper(table)));
    bool in_reactors = false;
    for (size_t i = 1; i < r->groups.size(); ++i) {
        const drawing::Group& g = r->groups[i];
        if (g.code == 102) {
            // A 102 group with text such as "{ABC" opens a bracketed section and "}" closes it.
            // The brackets and everything between them are left out of the list.
            in_reactors = g.is_text() && !g.text().empty() && g.text()[0] == '{' && g.text() != "}";
            continue;
        }
        if (in_reactors) continue;
        // Handles, subclass markers and links to other objects are storage details of the record
        // and are not part of a table list.
        if (g.code == 5 || g.code == 105 || g.code == 100 || g.code == 330 || g.code == 360)
            continue;
        out.push_back(g);
    }
    return to_list(d, out, drawing::kNoObject);
}

// The index must be a valid slot in blocks(); callers test this first. Flags default to 0 and the
// base point to the origin when the head record lacks them, while group 1 appears only if present.
sds_resbuf* block_list(const drawing::Drawing& d, uint32_t index) {
    const drawing::BlockDef& b = d.blocks()[index];
    const drawing::Record* head = d.get(b.begin);
    GroupList out;
    out.emplace_back(0, "BLOCK");
    out.emplace_back(2, d.block_name(index));
    out.emplace_back(70, drawing::int_or(head->groups, 70, 0));
    out.emplace_back(10, drawing::point_or(head->groups, 10, {}));
    if (const drawing::Group* path = drawing::find(head->groups, 1)) out.push_back(*path);
    sds_resbuf* list = to_list(d, out, b.begin);
    // -2: the first entity of the definition.
    ObjectId first = d.next_live(b.begin);
    // In an empty definition the next live record is the end record itself, so the list then has
    // no -2 group.
    if (first && first != b.end) {
        sds_resbuf* rb = new_rb(-2);
        make_name(d, first, rb->resval.rlname);
        sds_resbuf* last = list;
        while (last->rbnext)
            last = last->rbnext;
        last->rbnext = rb;
    }
    return list;
}

} // namespace

extern "C" {

sds_resbuf* sds_entget(const int32_t entity[2]) {
    ready_for_edits();
    commands::Session* s = session();
    sds_resbuf* list = nullptr;
    if (s) {
        // A name that does not resolve, or an entity that is erased, gives a null list. No message
        // is printed.
        ObjectId id = name_to_id(s->drawing(), entity);
        // The list commands::entity_data gives, built straight into buffers.
        if (id && s->drawing().is_live(id)) list = entity_list(s->drawing(), id);
    }
    if (tracing()) trace_line("sds_entget", describe_name(entity), list ? list_args(list) : "nil");
    return list;
}

int sds_entmod(const sds_resbuf* list) {
    ready_for_edits();
    commands::Session* s = session();
    if (!s) return RTERROR;
    // Most edits hand back what sds_entget gave with a value or two changed:
    // those go in place without taking the list apart.
    static thread_local std::vector<drawing::Drawing::ValueChange> changes;
    // If the list does not qualify or modify_values declines, control falls through to the full
    // path below, which reads the list from the start.
    if (ObjectId id = stored_changes(s->drawing(), list, changes);
        id && commands::modify_values(*s, id, changes))
        return traced("sds_entmod", list_args(list), RTNORM);
    GroupList groups;
    ObjectId self = 0;
    std::string error;
    int status = RTNORM;
    // A null list fails without a message, because error is still empty when the status is
    // reported.
    if (!list || !from_list(s->drawing(), list, groups, self, error)) {
        status = RTERROR;
    } else if (!self || !s->drawing().is_live(self)) {
        error = "the list names no entity of the drawing (group -1)";
        status = RTERROR;
    } else if (!commands::modify_entity(*s, self, std::move(groups), error)) {
        status = RTERROR;
    }
    if (status != RTNORM && !error.empty()) s->out().error("sds_entmod: " + error + "\n");
    return traced("sds_entmod", list_args(list), status);
}

int sds_entmakex(const sds_resbuf* list, int32_t result[2]) {
    ready_for_edits();
    commands::Session* s = session();
    // Cleared before anything can fail. A caller that gets RTNORM with a zero name knows the
    // record was accepted but no entity exists yet, as with BLOCK, a VERTEX or an ENDBLK.
    if (result) result[0] = result[1] = 0;
    if (!s) return RTERROR;
    GroupList groups;
    ObjectId self = 0;
    std::string error;
    int status = RTNORM;
    ObjectId made = 0;
    // The entity named in the list, if any, lands in self and is not used: making goes by the
    // other groups alone.
    if (!list || !from_list(s->drawing(), list, groups, self, error)) {
        status = RTERROR;
    } else {
        std::string type(drawing::type_of(groups));
        // Asked first, so records of an open POLYLINE or INSERT reach it even inside a block
        // definition. BLOCK, LINE, ENDBLK shows the rest: the first call opens g_pending, the
        // second queues the line, and the third makes the definition.
        if (complex_step(*s, groups, status, made, error)) {
            if (status != RTNORM && g_pending.open) g_pending.refused = true;
        } else if (type == "BLOCK") {
            // Starts afresh even if a definition is open; what was gathered for the earlier one is
            // dropped.
            g_pending = PendingBlock{true, false, std::move(groups), {}};
        } else if (g_pending.open && type == "ENDBLK") {
            // After a refusal later entities are still checked and reported one by one, but the
            // ENDBLK fails, so no block is made with entities missing.
            if (g_pending.refused) {
                error = "the block definition is not made: one of its entities was refused";
                status = RTERROR;
            } else if (!commands::make_block(*s, g_pending.header, g_pending.entities, groups,
                                             error)) {
                status = RTERROR;
            }
            // Reset after success and failure alike, so the next record is no longer taken as part
            // of this block.
            g_pending = PendingBlock{};
        } else if (g_pending.open) {
            std::string block = drawing::text_or(g_pending.header, 2, "");
            if (type == "INSERT" && drawing::iequals(drawing::text_or(groups, 2, ""), block)) {
                error = "block \"" + block + "\" cannot hold a reference of itself";
                status = RTERROR;
            } else if (!commands::check_entity(*s, groups, error)) {
                status = RTERROR;
            } else {
                g_pending.entities.push_back(std::move(groups));
            }
            if (status != RTNORM) g_pending.refused = true;
        } else {
            made = commands::make_entity(*s, std::move(groups), error);
            if (!made) status = RTERROR;
        }
    }
    if (made && result) make_name(s->drawing(), made, result);
    if (status != RTNORM && !error.empty()) s->out().error("sds_entmake: " + error + "\n");
    return traced("sds_entmakex", list_args(list), status == RTNORM && made ? RTNORM : status);
}

int sds_entmake(const sds_resbuf* list) {
    int32_t name[2];
    return sds_entmakex(list, name);
}

int sds_entdel(const int32_t entity[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s) {
        ObjectId id = name_to_id(s->drawing(), entity);
        // No test for a live entity: the call toggles, so the name of an erased entity has to be
        // accepted for a second call to bring it back.
        if (id && commands::toggle_erased(*s, id)) status = RTNORM;
    }
    return traced("sds_entdel", tracing() ? describe_name(entity) : std::string(), status);
}

int sds_entupd(const int32_t entity[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s) {
        ObjectId id = name_to_id(s->drawing(), entity);
        // Nothing is redrawn or changed here; the status only tells whether the name stands for a
        // live entity.
        if (id && s->drawing().is_live(id)) status = RTNORM;
    }
    return traced("sds_entupd", tracing() ? describe_name(entity) : std::string(), status);
}

int sds_entlast(int32_t result[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s && result) {
        ObjectId id = s->last_entity();
        make_name(s->drawing(), id, result);
        if (id) status = RTNORM;
    }
    return traced("sds_entlast", "", status);
}

int sds_entnext(const int32_t entity[2], int32_t result[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s && result) {
        drawing::Drawing& d = s->drawing();
        ObjectId next = 0;
        if (is_null_name(entity)) {
            // A null name starts the walk at the first live record of the drawing's main entity
            // container.
            next = d.first_live(d.entities());
        } else if (ObjectId id = name_to_id(d, entity); id && d.get(id)) {
            next = d.next_live(id);
            // Past an erased record, go on from where it stands.
            if (!d.is_live(id) && d.get(id)->life == drawing::Life::Unborn) next = 0;
        }
        make_name(d, next, result);
        if (next) status = RTNORM;
    }
    return traced("sds_entnext", tracing() ? describe_name(entity) : std::string(), status);
}

sds_resbuf* sds_tblnext(const char* table, int rewind) {
    commands::Session* s = session();
    sds_resbuf* list = nullptr;
    if (s && table) {
        drawing::Drawing& d = s->drawing();
        std::string name = drawing::upper(table);
        // A table not stepped through before gets a cursor of 0, so the first call needs no
        // rewind.
        int& cursor = g_table_cursor[name];
        if (rewind) cursor = 0;
        if (name == "BLOCK") {
            const auto& blocks = d.blocks();
            // With slots live, erased, live, the first call returns slot 0 and leaves 1, the
            // second skips slot 1, returns 2 and leaves 3, and the third gives null. It stays null
            // at the end until a rewind, unless blocks are added.
            while (cursor < int(blocks.size()) && blocks[cursor].life != drawing::Life::Live)
                ++cursor;
            if (cursor < int(blocks.size())) list = block_list(d, uint32_t(cursor++));
        } else if (const drawing::Table* t = d.table(name)) {
            int index = 0;
            // Each call counts live records from the start up to the cursor, so a full pass costs
            // time with the square of the table's length.
            for (ObjectId id = d.first_live(t->container); id; id = d.next_live(id), ++index) {
                if (index == cursor) {
                    list = table_record_list(d, name, id);
                    ++cursor;
                    break;
                }
            }
        }
    }
    if (tracing())
        trace_line("sds_tblnext", quote(table ? table : "") + ", " + std::to_string(rewind),
                   list ? describe_list(list) : "nil");
    return list;
}

sds_resbuf* sds_tblsearch(const char* table, const char* name, int setnext) {
    commands::Session* s = session();
    sds_resbuf* list = nullptr;
    if (s && table && name) {
        drawing::Drawing& d = s->drawing();
        std::string tname = drawing::upper(table);
        if (tname == "BLOCK") {
            int index = d.find_block(name);
            if (index >= 0) {
                list = block_list(d, uint32_t(index));
                // Set one past the match, so the next sds_tblnext gives the record after it. When
                // nothing matches, the cursor keeps its old value.
                if (setnext) g_table_cursor[tname] = index + 1;
            }
        } else if (const drawing::Table* t = d.table(tname)) {
            int index = 0;
            for (ObjectId id = d.first_live(t->container); id; id = d.next_live(id), ++index) {
                if (drawing::iequals(drawing::text_or(d.get(id)->groups, 2, ""), name)) {
                    list = table_record_list(d, tname, id);
                    if (setnext) g_table_cursor[tname] = index + 1;
                    break;
                }
            }
        }
    }
    if (tracing())
        trace_line("sds_tblsearch",
                   quote(table ? table : "") + ", " + quote(name ? name : "") + ", " +
                       std::to_string(setnext),
                   list ? describe_list(list) : "nil");
    return list;
}

int sds_xref(int mode, const sds_resbuf* list) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s) {
        std::string error;
        if (mode != 1) {
            error = "only attaching (mode 1) is offered, not mode " + std::to_string(mode);
        } else {
            // Group 1 the file; 10 the point; 41-43 the scales; 50 the
            // rotation in radians.
            std::string path;
            drawing::Vec3 at{};
            double scale[3] = {1, 1, 1}, rotation = 0;
            // Groups may come in any order and unknown ones are ignored. If a code is repeated the
            // last one wins, and an absent group keeps its default: scale 1, rotation 0, point at
            // the origin.
            for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
                if (rb->restype == 1 && rb->resval.rstring)
                    path = rb->resval.rstring;
                else if (rb->restype == 10)
                    at = {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]};
                else if (rb->restype >= 41 && rb->restype <= 43)
                    scale[rb->restype - 41] = rb->resval.rreal;
                else if (rb->restype == 50)
                    rotation = rb->resval.rreal;
            }
            if (commands::attach_xref(*s, path, at, scale[0], scale[1], scale[2], rotation, error))
                status = RTNORM;
        }
        if (status != RTNORM)
            s->out().error("Cannot attach the external reference: " + error + "\n");
    }
    return traced("sds_xref", std::to_string(mode) + ", " + list_args(list), status);
}

} // extern "C"
