// The selection family: selection sets, the pick-first selection and picks
// of single entities.
#include "commands/display.h"
#include "commands/editing.h"
#include "commands/nested_pick.h"
#include "commands/prompts.h"
#include "commands/ucs.h"
#include "drawing/selection.h"
#include "host.h"

#include <cstring>

using namespace brisk;
using namespace brisk::sds;
using drawing::GroupList;
using drawing::ObjectId;

namespace {

// Set numbers are stored negated: entity names are positive, so neither
// kind of name can be taken for the other.
void make_set_name(commands::Session& s, uint32_t set, int32_t name[2]) {
    // Set 3 in a drawing with serial 12 becomes {12, -3}, and set_of turns that back into 3. Set 0
    // gives {0, 0}.
    name[0] = set ? int32_t(s.drawing().serial()) : 0;
    name[1] = -int32_t(set);
}

uint32_t set_of(commands::Session& s, const int32_t name[2]) {
    // The serial ties a name to its drawing, so a set name kept from another drawing gives 0 here
    // instead of matching an unrelated set with the same number.
    if (!name || name[0] != int32_t(s.drawing().serial()) || name[1] >= 0) return 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    uint32_t id = uint32_t(-int64_t(name[1]));
    return s.sets().valid(id) ? id : 0;
}

// ERRNO tells a module why a pick gave nothing.
constexpr int64_t kErrnoMissed = 7;
constexpr int64_t kErrnoEnter = 52;

// Used where a pick returns RTERROR: pressing Enter and hitting nothing give the same status, and
// only this variable tells them apart.
void set_errno(commands::Session& s, int64_t code) {
    commands::VarValue v;
    v.kind = commands::VarValue::Kind::Short;
    v.integer = code;
    s.set_var_internal("ERRNO", v);
}

bool read_filter(commands::Session& s, const sds_resbuf* filter, GroupList& out,
                 std::string& error) {
    out.clear();
    // No filter is not an error; the list stays empty and the call succeeds.
    if (!filter) return true;
    ObjectId self = 0;
    return from_list(s.drawing(), filter, out, self, error, true);
}

// A new set with the members of `source` that pass `filter` and still live.
uint32_t filtered_copy(commands::Session& s, uint32_t source, const drawing::Filter& filter) {
    // Created even when the source is missing, so the result is never 0 for that reason and the
    // caller must free it if it stays empty. Copying also keeps the module's set apart from the
    // session's own, so adding or freeing does not alter the source.
    uint32_t set = s.sets().create();
    if (!source || !s.sets().valid(source)) return set;
    for (size_t i = 0; i < s.sets().length(source); ++i) {
        ObjectId id = s.sets().member(source, i);
        if (s.drawing().is_live(id) && commands::passes_filter(s, id, filter))
            s.sets().add(set, id);
    }
    return set;
}

} // namespace

extern "C" {

int sds_ssget(const char* mode, const void* point1, const void* point2, const sds_resbuf* filter,
              int32_t result[2]) {
    commands::Session* s = session();
    if (!s || !result) return RTERROR;
    // Cleared first, so every later failure leaves a null name with the caller.
    result[0] = result[1] = 0;
    GroupList f;
    std::string error;
    // A null mode becomes an empty string and so prompts the user, just like "" and ":S". Letters
    // are accepted in either case.
    std::string m = mode ? drawing::upper(mode) : "";
    std::string args;
    if (tracing())
        args = (mode ? quote(mode) : "nil") + ", " +
               describe_point(static_cast<const double*>(point1)) + ", " +
               describe_point(static_cast<const double*>(point2)) + ", " + describe_list(filter);
    // Read before the mode is looked at, so a bad filter fails before the user is prompted.
    if (!read_filter(*s, filter, f, error)) {
        s->out().error("sds_ssget: bad filter: " + error + "\n");
        return traced("sds_ssget", args, RTERROR);
    }
    // The non-prompting modes test entities against this form; the prompting one hands the plain
    // list to ask_selection instead.
    const drawing::Filter compiled(f);
    uint32_t set = 0;
    int status = RTNORM;
    if (m == "I") {
        set = filtered_copy(*s, s->pickfirst, compiled);
    } else if (m == "P") {
        set = filtered_copy(*s, s->previous, compiled);
    } else if (m == "X" || m == "A") {
        set = s->sets().create();
        drawing::Drawing& d = s->drawing();
        // The whole drawing: every layout, paper space included.
        for (drawing::ContainerId c : commands::layout_containers(d))
            for (ObjectId id = d.first_live(c); id; id = d.next_live(id))
                if (commands::in_a_layout(d, id) && commands::passes_filter(*s, id, compiled))
                    s->sets().add(set, id);
    } else if (m == "L") {
        set = s->sets().create();
        ObjectId last = s->last_entity();
        // If the last entity fails the filter the set stays empty and the call fails; no earlier
        // entity is tried.
        if (last && commands::passes_filter(*s, last, compiled)) s->sets().add(set, last);
    } else if (m.empty() || m == ":S") {
        auto select = [&](commands::CommandContext& c) {
            return commands::ask_selection(c, "Select objects: ", f);
        };
        // RTCAN is kept for a prompt that was broken off. A prompt that ends with nothing selected
        // goes on to the empty-set test below and gives RTERROR.
        if (!ask_user(*s, select, set)) return traced("sds_ssget", args, RTCAN);
    } else {
        s->out().error("sds_ssget: unknown selection mode \"" + m + "\"\n");
        return traced("sds_ssget", args, RTERROR);
    }
    if (!set || s->sets().length(set) == 0) {
        // An empty set is given back at once, since the module gets no name by which it could free
        // it.
        if (set) s->sets().free(set);
        status = RTERROR;
    } else {
        make_set_name(*s, set, result);
        // Only selections made by prompting become the previous one. The number is shared with the
        // module and not copied, so sds_ssadd and sds_ssdel on it also change what mode "P" finds.
        if (m.empty() || m == ":S") s->previous = set;
    }
    return traced("sds_ssget", args, status);
}

int sds_ssgetfirst(sds_resbuf** gripped, sds_resbuf** pickfirst) {
    commands::Session* s = session();
    if (!s) return RTERROR;
    // Each call builds a buffer of its own, so the two outputs never share one. The name inside
    // refers to the session's set itself, and an absent or freed set gives null.
    auto list_of = [&](uint32_t set) -> sds_resbuf* {
        if (!set || !s->sets().valid(set)) return nullptr;
        sds_resbuf* rb = new_rb(RTPICKS);
        make_set_name(*s, set, rb->resval.rlname);
        return rb;
    };
    if (gripped) *gripped = list_of(s->pickfirst);
    if (pickfirst) *pickfirst = list_of(s->pickfirst);
    return traced("sds_ssgetfirst", "", RTNORM);
}

int sds_sssetfirst(const int32_t gripped[2], const int32_t pickfirst[2]) {
    commands::Session* s = session();
    if (!s) return RTERROR;
    // No names clear the selection; a name that is not a live set is refused.
    int status = RTNORM;
    uint32_t set = 0;
    // The order decides which one is used: pickfirst wins if both are given, and gripped counts
    // when pickfirst is null. With pickfirst null and gripped naming set 4, the selection becomes
    // set 4.
    for (const int32_t* name : {pickfirst, gripped}) {
        if (is_null_name(name)) continue;
        uint32_t id = set_of(*s, name);
        if (!id) status = RTERROR;
        if (!set) set = id;
    }
    // One bad name refuses the whole call, and the current selection stays as it was.
    if (status == RTNORM) s->pickfirst = set;
    return traced("sds_sssetfirst", describe_name(gripped) + ", " + describe_name(pickfirst),
                  status);
}

int sds_sslength(const int32_t set[2], int32_t* length) {
    commands::Session* s = session();
    uint32_t id = s ? set_of(*s, set) : 0;
    int status = id ? RTNORM : RTERROR;
    // An empty but valid set gives 0 with RTNORM, while a bad name gives 0 with RTERROR, so the
    // status has to be read as well.
    if (length) *length = id ? int32_t(s->sets().length(id)) : 0;
    if (tracing())
        trace_line("sds_sslength", describe_name(set),
                   describe_status(status) + (id ? " " + std::to_string(*length) : ""));
    return status;
}

int sds_ssname(const int32_t set[2], int32_t index, int32_t result[2]) {
    commands::Session* s = session();
    uint32_t id = s ? set_of(*s, set) : 0;
    int status = RTERROR;
    if (result) result[0] = result[1] = 0;
    // Indexes start at 0: a set of three members accepts 0 to 2, and 3 gives RTERROR with a null
    // name. A module can therefore step upwards until the call fails.
    if (id && index >= 0 && size_t(index) < s->sets().length(id) && result) {
        make_name(s->drawing(), s->sets().member(id, size_t(index)), result);
        status = RTNORM;
    }
    return traced("sds_ssname",
                  tracing() ? describe_name(set) + ", " + std::to_string(index) : std::string(),
                  status);
}

int sds_ssadd(const int32_t entity[2], const int32_t set[2], int32_t result[2]) {
    commands::Session* s = session();
    if (!s || !result) return RTERROR;
    int status = RTNORM;
    // A null name means no entity, which is allowed; a name that is given but does not resolve to
    // a live entity is refused. The two cases must stay apart.
    ObjectId ent = is_null_name(entity) ? 0 : name_to_id(s->drawing(), entity);
    if (!is_null_name(entity) && (!ent || !s->drawing().is_live(ent))) {
        status = RTERROR;
    } else if (is_null_name(set)) {
        // Null for both names yields a new empty set, the one way in this family to hand out a set
        // without members.
        uint32_t created = s->sets().create();
        if (ent) s->sets().add(created, ent);
        make_set_name(*s, created, result);
    } else if (uint32_t id = set_of(*s, set)) {
        if (ent) s->sets().add(id, ent);
        // The same set is named again in result, not a copy. On failure result keeps what the
        // caller had in it.
        make_set_name(*s, id, result);
    } else {
        status = RTERROR;
    }
    return traced("sds_ssadd",
                  tracing() ? describe_name(entity) + ", " + describe_name(set) : std::string(),
                  status);
}

int sds_ssdel(const int32_t entity[2], const int32_t set[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s) {
        uint32_t id = set_of(*s, set);
        ObjectId ent = name_to_id(s->drawing(), entity);
        // Removing an entity that is not a member is an error. Whether the entity is live is not
        // asked, so an erased one can still be taken out.
        if (id && ent && s->sets().contains(id, ent)) {
            s->sets().remove(id, ent);
            status = RTNORM;
        }
    }
    return traced("sds_ssdel",
                  tracing() ? describe_name(entity) + ", " + describe_name(set) : std::string(),
                  status);
}

int sds_ssfree(int32_t set[2]) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s) {
        if (uint32_t id = set_of(*s, set)) {
            s->sets().free(id);
            // The session may hold this very number, through sds_sssetfirst or a prompted
            // sds_ssget. Both references are dropped, so neither is left pointing at a freed set.
            if (s->pickfirst == id) s->pickfirst = 0;
            if (s->previous == id) s->previous = 0;
            status = RTNORM;
        }
    }
    return traced("sds_ssfree", describe_name(set), status);
}

int sds_entsel(const char* prompt, int32_t result[2], double pick[3]) {
    // Taken before the early return, so options set up for this prompt are fetched even when the
    // call fails.
    InitGetOptions bound = take_initget();
    commands::Session* s = session();
    if (!s || !result) return RTERROR;
    result[0] = result[1] = 0;
    commands::PromptOptions options{bound.flags, bound.keywords};
    commands::Answer a;
    int status = RTERROR;
    auto pick_one = [&](commands::CommandContext& c) {
        return commands::ask_entity(c, prompt ? prompt : "Select object: ", options);
    };
    // The cases are tested in order: cancelled, keyword, Enter, nothing hit, entity. The entity is
    // looked at only after the other kinds of answer are ruled out.
    if (!ask_user(*s, pick_one, a)) {
        status = RTCAN;
    } else if (a.kind == commands::Answer::Kind::Keyword) {
        // The status only says that a keyword was given; its text is kept as the last input.
        set_last_input(a.text);
        status = RTKWORD;
    } else if (a.kind == commands::Answer::Kind::None) {
        set_errno(*s, kErrnoEnter);
    } else if (!a.entity) {
        set_errno(*s, kErrnoMissed);
    } else {
        make_name(s->drawing(), a.entity, result);
        if (s->input()) s->input()->picked(a.entity, {});
        // The pick point is optional and goes out in the current UCS, although the answer holds it
        // in world coordinates.
        if (pick) {
            drawing::Vec3 u = commands::world_to_ucs(*s, a.point);
            pick[0] = u.x, pick[1] = u.y, pick[2] = u.z;
        }
        status = RTNORM;
    }
    return traced("sds_entsel", prompt ? quote(prompt) : "nil", status);
}

// The matrix goes out as the module multiplies it, world = xform * p:
// xform[row][column], the translation in column 3, the last row 0 0 0 1.
int sds_nentselp(const char* prompt, int32_t result[2], double pick[3], int pick_flag,
                 double xform[4][4], sds_resbuf** references) {
    InitGetOptions bound = take_initget();
    commands::Session* s = session();
    // The optional outputs get harmless values before the first return: no references and an
    // identity matrix, which also suits an entity that is not nested.
    if (references) *references = nullptr;
    if (xform)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                xform[r][c] = r == c ? 1.0 : 0.0;
    if (!s || !result) return RTERROR;
    result[0] = result[1] = 0;
    const std::string args = prompt ? quote(prompt) : "nil";
    commands::NestedAnswer n;
    commands::Answer& a = n.answer;
    if (pick_flag) {
        // The caller gives the point (current UCS): no prompt.
        if (!pick) return traced("sds_nentselp", args, RTERROR);
        // Dressed up as an ordinary answer, so it passes the keyword and Enter tests below and
        // takes the same path to pick_nested as a prompted point.
        a.kind = commands::Answer::Kind::Value;
        a.point = commands::ucs_to_world(*s, {pick[0], pick[1], pick[2]});
    } else {
        commands::PromptOptions options{bound.flags, bound.keywords};
        auto pick_one = [&](commands::CommandContext& c) {
            return commands::ask_nested_entity(c, prompt ? prompt : "Select object: ", options);
        };
        if (!ask_user(*s, pick_one, n)) return traced("sds_nentselp", args, RTCAN);
    }
    if (a.kind == commands::Answer::Kind::Keyword) {
        set_last_input(a.text);
        return traced("sds_nentselp", args, RTKWORD);
    }
    if (a.kind == commands::Answer::Kind::None) {
        set_errno(*s, kErrnoEnter);
        return traced("sds_nentselp", args, RTERROR);
    }
    commands::NestedPick picked;
    // An entity given by name needs no search at a point, so only the entity is filled in and the
    // matrix and chain stay as a new NestedPick has them.
    if (n.by_name) {
        picked.entity = a.entity;
    } else {
        std::string error;
        std::optional<commands::NestedPick> hit = commands::pick_nested(*s, a.point, error);
        if (!error.empty()) s->out().error(error + "\n");
        if (!hit) {
            set_errno(*s, kErrnoMissed);
            return traced("sds_nentselp", args, RTERROR);
        }
        picked = std::move(*hit);
    }
    make_name(s->drawing(), picked.entity, result);
    if (s->input()) {
        // A pointing input shows the nested entity where it is drawn.
        std::vector<std::vector<drawing::Vec3>> outline;
        // The runs come in the coordinates of the entity's own definition, so every point goes
        // through the pick's transform before it is shown.
        for (commands::DisplayRun& run : commands::display_runs(*s, picked.entity)) {
            for (drawing::Vec3& p : run.points)
                p = picked.xform.apply(p);
            outline.push_back(std::move(run.points));
        }
        s->input()->picked(picked.entity, outline);
    }
    // With pick_flag set the point was the caller's input and is left alone.
    if (pick && !pick_flag) {
        drawing::Vec3 u = commands::world_to_ucs(*s, a.point);
        pick[0] = u.x, pick[1] = u.y, pick[2] = u.z;
    }
    if (xform)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                xform[r][c] = picked.xform.m[size_t(r)][size_t(c)];
    if (references && !picked.chain.empty()) {
        // Builds the list in the order of the chain: the first buffer goes into *references, later
        // ones behind the last. With an empty chain the caller keeps the null set at the start.
        sds_resbuf* last = nullptr;
        for (drawing::ObjectId ref : picked.chain) {
            sds_resbuf* rb = new_rb(RTENAME);
            make_name(s->drawing(), ref, rb->resval.rlname);
            (last ? last->rbnext : *references) = rb;
            last = rb;
        }
    }
    return traced("sds_nentselp", args, RTNORM);
}

} // extern "C"
