// OFFSET: a curve at a distance from another, on the side the user shows,
// or through a point. The distance is OFFSETDIST (negative: through mode),
// corners follow OFFSETGAPTYPE, and OFFSETERASE and OFFSETLAYER keep the
// Erase and Layer choices for the next call.
#include "curve_edit.h"
#include "editing.h"
#include "host_commands.h"
#include "input.h"
#include "units.h"

#include "drawing/selection.h"
#include "drawing/views/sub_entities.h"
#include "geometry/intersect.h"
#include "geometry/offset.h"

#include <algorithm>
#include <vector>

namespace brisk::commands {

namespace {

using drawing::ObjectId;

// Offsets curves one pick at a time, keeping the user's choices in system variables and the work
// done in a history. ask_offset_distance stores its answer in OFFSETDIST, which the command then
// reads to fix the distance for the whole run. Each pick goes through Offsetting::offset, which
// adds the new curves, applies the layer choice, erases the source if asked and records a Step.
// Undo takes the Steps back in reverse order and hands back the source, so the user can go on from
// it.
void set_short(Session& s, const char* name, int64_t value) {
    VarValue v;
    v.kind = VarValue::Kind::Short;
    v.integer = value;
    std::string error;
    s.set_var(name, v, error);
}

void set_real(Session& s, const char* name, double value) {
    VarValue v;
    v.kind = VarValue::Kind::Real;
    v.real = value;
    std::string error;
    s.set_var(name, v, error);
}

// The curve OFFSET can work on: planar polylines only.
std::optional<geometry::Curve> offsettable(Session& s, ObjectId id) {
    const drawing::Drawing& d = s.drawing();
    // This test has to come before the record is read.
    if (!d.is_live(id)) return std::nullopt;
    const drawing::GroupList& g = d.get(id)->groups;
    // One of these bits is enough to rule a POLYLINE out as not planar: a flag value of 9 (8 + 1)
    // is refused, while 1 goes on to entity_curve.
    if (drawing::iequals(drawing::type_of(g), "POLYLINE") &&
        (drawing::int_or(g, 70, 0) & (8 | 16 | 64)))
        return std::nullopt;
    return entity_curve(d, id);
}

// Gives `id` (and its vertices) the current layer and colour: the Layer
// option's Current choice makes the result a new entity of the current
// properties rather than a copy of the source's.
void to_current_properties(Session& s, ObjectId id) {
    std::string layer = s.var_text("CLAYER");
    int64_t color = s.var_int("CECOLOR", 256);
    // Sub-entities carry layer and colour groups of their own, so changing only the main entity
    // would leave them with the source's properties.
    std::vector<ObjectId> ids{id};
    for (ObjectId sub : views::sub_entity_ids(s.drawing(), id))
        ids.push_back(sub);
    for (ObjectId x : ids) {
        // The edit is made on a copy of the groups, and a second copy is kept to tell whether
        // anything changed.
        drawing::GroupList g = s.drawing().get(x)->groups;
        drawing::GroupList was = g;
        if (drawing::Group* at = drawing::find(g, 8)) *at = drawing::Group(8, layer);
        auto it =
            std::find_if(g.begin(), g.end(), [](const drawing::Group& q) { return q.code == 62; });
        if (color == 256) {
            // BYLAYER is what no colour group says.
            if (it != g.end()) g.erase(it);
        } else if (it != g.end()) {
            *it = drawing::Group(62, color);
        } else {
            g.emplace_back(62, color);
        }
        // An entity that already has the current properties is not modified at all.
        if (g == was) continue;
        std::string error;
        modify_entity(s, x, std::move(g), error);
    }
}

// One offset, to take back with the Undo option.
struct Step {
    // Filled by add_curve_like for each piece of the offset, and passed to revert() to take them
    // all back at once.
    CurveEdit edit;
    ObjectId erased = drawing::kNoObject; // the source, when Erase is on
    // Recorded even when the source is not erased, because undo() returns it as the object to go
    // on with.
    ObjectId source = drawing::kNoObject;
};

// Holds what one run of the command shares between picks. The distance is set once before the
// loop, and history is used as a stack with the newest Step at the back; only successful offsets
// are pushed.
struct Offsetting {
    Session& s;
    double distance = 0; // 0: through the point
    std::vector<Step> history;

    // Offsets `id` towards (or through) `p`; the last entity it made, or 0
    // with a message.
    ObjectId offset(CommandContext& ctx, ObjectId id, const drawing::Vec3& p, bool erase_source) {
        // Checked here as well as at the pick, because in Multiple mode the source is a piece made
        // by the offset before, which no pick has checked.
        auto c = offsettable(s, id);
        if (!c) {
            ctx.message("Cannot offset that object.\n");
            return drawing::kNoObject;
        }
        // The variable is forced into 0 to 2 before the cast, so a stored 5 acts as 2 and -1 as 0.
        auto gap = geometry::GapType(std::clamp<int64_t>(s.var_int("OFFSETGAPTYPE", 0), 0, 2));
        // One source can give several pieces, or none when the offset is impossible.
        std::vector<geometry::Curve> out = distance > 0
                                               ? geometry::offset_toward(*c, distance, p, gap)
                                               : geometry::offset_through(*c, p, gap);
        if (out.empty()) {
            ctx.message("That offset cannot be made.\n");
            return drawing::kNoObject;
        }
        Step step;
        step.source = id;
        ObjectId last = drawing::kNoObject;
        bool current = s.var_int("OFFSETLAYER", 0) == 1;
        // A piece that cannot be added is reported and skipped while the others are kept. All
        // pieces share step.edit, so one Undo removes them together.
        for (const geometry::Curve& piece : out) {
            std::string error;
            ObjectId made = add_curve_like(s, id, piece, step.edit, error);
            if (!made) {
                ctx.message("Cannot offset that object: " + error + ".\n");
                continue;
            }
            if (current) to_current_properties(s, made);
            last = made;
        }
        // Without a single piece there is nothing to record, so whatever the attempts left in the
        // edit is reverted and the history stays as it was.
        if (!last) {
            revert(s, step.edit);
            return drawing::kNoObject;
        }
        // The source goes only after at least one piece exists, so a failed offset never costs the
        // user the original. step.erased is set only when this step did the erasing, which tells
        // undo() whether there is a source to bring back.
        if (erase_source && s.drawing().is_live(id)) {
            erase_entity(s, id);
            step.erased = id;
        }
        history.push_back(std::move(step));
        return last;
    }

    // Takes back the last offset; the source it was made from, or 0.
    ObjectId undo(CommandContext& ctx) {
        if (history.empty()) {
            ctx.message("Nothing to undo.\n");
            return drawing::kNoObject;
        }
        Step step = std::move(history.back());
        history.pop_back();
        revert(s, step.edit);
        // toggle_erased switches the state, so the liveness test matters: without it, a source
        // that is already live again would be switched the wrong way.
        if (step.erased && !s.drawing().is_live(step.erased)) toggle_erased(s, step.erased);
        return step.source;
    }
};

// The distance prompt and its options; false when the user ends the command.
Task<bool> ask_offset_distance(CommandContext& ctx) {
    Session& s = ctx.session;
    for (;;) {
        // A negative value stands for through mode, and an unset variable falls back to that as
        // well.
        double current = s.var_real("OFFSETDIST", -1);
        std::string shown = current < 0 ? "Through"
                                        : format_real(current, int(s.var_int("LUNITS", 2)),
                                                      int(s.var_int("LUPREC", 4)));
        std::string prompt = "Specify offset distance or [Through/Erase/Layer] <" + shown + ">: ";
        PromptOptions o;
        // With zero and negative distances refused, typed input cannot be confused with the -1
        // that the Through option stores.
        o.flags = kNoZero | kNoNegative;
        o.keywords = "Through Erase Layer";
        Answer a = co_await ask_distance(ctx, prompt, nullptr, o);
        if (a.kind == Answer::Kind::Value) {
            set_real(s, "OFFSETDIST", a.real);
            co_return true;
        }
        // Enter accepts the value shown in the prompt, so OFFSETDIST is left untouched.
        if (a.kind == Answer::Kind::None) co_return true;
        if (a.text == "Through") {
            set_real(s, "OFFSETDIST", -1);
            co_return true;
        }
        if (a.text == "Erase") {
            bool on = s.var_int("OFFSETERASE", 0) == 1;
            PromptOptions yn;
            yn.keywords = "Yes No";
            std::string q = std::string("Erase source object after offsetting? [Yes/No] <") +
                            (on ? "Yes" : "No") + ">: ";
            Answer e = co_await ask_keyword(ctx, q, yn);
            // Enter leaves the variable as it was; either way the distance prompt comes back, now
            // with the new setting in force.
            if (e.kind == Answer::Kind::Keyword) set_short(s, "OFFSETERASE", e.text == "Yes");
            continue;
        }
        // Through and Erase are dealt with above, so what is left is treated as Layer.
        bool current_layer = s.var_int("OFFSETLAYER", 0) == 1;
        PromptOptions cs;
        cs.keywords = "Current Source";
        std::string q = std::string("Enter layer option for offset objects [Current/Source] <") +
                        (current_layer ? "Current" : "Source") + ">: ";
        Answer l = co_await ask_keyword(ctx, q, cs);
        if (l.kind == Answer::Kind::Keyword) set_short(s, "OFFSETLAYER", l.text == "Current");
    }
}

// The pick-first selection's first live entity, used up.
ObjectId take_pickfirst(Session& s) {
    drawing::SelectionSets& sets = s.sets();
    ObjectId found = drawing::kNoObject;
    if (s.pickfirst && sets.valid(s.pickfirst))
        for (size_t i = 0; i < sets.length(s.pickfirst) && !found; ++i)
            if (s.drawing().is_live(sets.member(s.pickfirst, i)))
                found = sets.member(s.pickfirst, i);
    // Cleared whether or not a live member was found, so the pick-first selection serves once
    // only.
    s.pickfirst = 0;
    return found;
}

} // namespace

Task<void> offset_command(CommandContext& ctx) {
    Session& s = ctx.session;
    // Taken before any prompt, so the selection is used up even if the command ends early.
    ObjectId preselected = take_pickfirst(s);
    ctx.message(std::string("Current settings: Erase source=") +
                (s.var_int("OFFSETERASE", 0) == 1 ? "Yes" : "No") +
                "  Layer=" + (s.var_int("OFFSETLAYER", 0) == 1 ? "Current" : "Source") +
                "  OFFSETGAPTYPE=" + std::to_string(s.var_int("OFFSETGAPTYPE", 0)) + "\n");
    if (!co_await ask_offset_distance(ctx)) co_return;
    Offsetting work{s, 0, {}};
    // The prompt answers through the variable, not through its return value. A stored 2.5 gives a
    // distance of 2.5, while -1 gives 0, which Offsetting reads as through mode.
    double d = s.var_real("OFFSETDIST", -1);
    work.distance = d > 0 ? d : 0;
    const bool through = work.distance == 0;
    const char* side_prompt = through ? "Specify through point or [Exit/Multiple/Undo] <Exit>: "
                                      : "Specify point on side to offset or [Exit/Multiple/Undo] "
                                        "<Exit>: ";
    const char* multiple_prompt = through ? "Specify through point or [Exit/Undo] <next object>: "
                                          : "Specify point on side to offset or [Exit/Undo] <next "
                                            "object>: ";
    ObjectId source = drawing::kNoObject;
    // A nonzero source at the top of a pass means the object is already chosen, as after an Undo,
    // and the object prompt is skipped.
    for (;;) {
        // The object: the pick-first selection once, else a pick.
        if (!source) {
            if (preselected) {
                source = preselected;
                preselected = drawing::kNoObject;
            } else {
                PromptOptions o;
                o.keywords = "Exit Undo";
                Answer a =
                    co_await ask_entity(ctx, "Select object to offset or [Exit/Undo] <Exit>: ", o);
                if (a.kind == Answer::Kind::None ||
                    (a.kind == Answer::Kind::Keyword && a.text == "Exit"))
                    co_return;
                if (a.kind == Answer::Kind::Keyword) {
                    work.undo(ctx);
                    continue;
                }
                if (!a.entity) continue; // a miss asks again
                source = a.entity;
            }
            // A preselected object that fails here has already been used up, so the next pass asks
            // for a pick.
            if (!offsettable(s, source)) {
                ctx.message("Cannot offset that object.\n");
                source = drawing::kNoObject;
                continue;
            }
        }
        PromptOptions o;
        o.keywords = "Exit Multiple Undo";
        Answer side = co_await ask_point(ctx, side_prompt, nullptr, o);
        if (side.kind == Answer::Kind::None ||
            (side.kind == Answer::Kind::Keyword && side.text == "Exit"))
            co_return;
        // One point makes one offset, and the source is dropped even if that offset failed, so the
        // next pass asks for another object.
        if (side.kind == Answer::Kind::Value) {
            work.offset(ctx, source, side.point, s.var_int("OFFSETERASE", 0) == 1);
            source = drawing::kNoObject;
            continue;
        }
        if (side.text == "Undo") {
            // After an Undo the object that was offset becomes the source again. With nothing to
            // undo the present source is kept.
            if (ObjectId back = work.undo(ctx); back && s.drawing().is_live(back)) source = back;
            continue;
        }
        // Multiple: each offset is made from the one before.
        bool erase = s.var_int("OFFSETERASE", 0) == 1;
        // Enter leaves only this inner loop and goes on to the next object, while Exit ends the
        // whole command.
        for (;;) {
            PromptOptions m;
            m.keywords = "Exit Undo";
            Answer p = co_await ask_point(ctx, multiple_prompt, nullptr, m);
            if (p.kind == Answer::Kind::None) break;
            if (p.kind == Answer::Kind::Keyword && p.text == "Exit") co_return;
            if (p.kind == Answer::Kind::Keyword) {
                if (ObjectId back = work.undo(ctx); back && s.drawing().is_live(back))
                    source = back;
                continue;
            }
            // The new piece becomes the source, so a distance of 2 towards the same side gives
            // curves at 2, 4 and 6 from the original. Erasing is switched off after the first
            // success, otherwise each offset would remove the curve made just before it. A failed
            // offset changes neither, and the user can try another point.
            if (ObjectId made = work.offset(ctx, source, p.point, erase)) {
                source = made;
                erase = false;
            }
        }
        source = drawing::kNoObject;
    }
}

} // namespace brisk::commands
