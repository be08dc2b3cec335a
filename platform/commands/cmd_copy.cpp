// COPY: copies of the selection, by a base point and second points (one, or
// as many as the user gives in the multiple mode), or by a displacement.
// The copies follow the selection's order, so the last one made is the copy
// of the selection's last member.
#include "drawing/undo.h"
#include "editing.h"
#include "host_commands.h"
#include "transform.h"

namespace brisk::commands {

namespace {

// The mode a user chose with mOde lives in COPYMODE (0 multiple, 1 single).
bool multiple_mode(Session& s) { return s.var_int("COPYMODE", 0) == 0; }

void set_copy_mode(Session& s, bool multiple) {
    VarValue v;
    v.kind = VarValue::Kind::Short;
    v.integer = multiple ? 0 : 1;
    std::string error;
    s.set_var("COPYMODE", v, error);
}

} // namespace

Task<void> copy_command(CommandContext& ctx) {
    Session& s = ctx.session;
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    bool multiple = multiple_mode(s);
    // Programs that ask for the multiple mode by its older name end the
    // copy with Enter, also before the first copy.
    bool asked_multiple = false;
    drawing::Vec3 base;
    for (;;) {
        const std::string current = multiple ? "Current settings:  Copy mode = Multiple\n"
                                             : "Current settings:  Copy mode = Single\n";
        ctx.message(current);
        PromptOptions o;
        // Multiple and Vector are the older names some programs still send.
        o.keywords = "Displacement mOde Multiple Vector";
        Answer a = co_await ask_point(
            ctx, "Specify base point or [Displacement/mOde] <Displacement>: ", nullptr, o);
        if (a.kind == Answer::Kind::Keyword && a.text == "mOde") {
            PromptOptions m;
            m.keywords = "Single Multiple";
            const std::string question =
                multiple ? "Enter a copy mode option [Single/Multiple] <Multiple>: "
                         : "Enter a copy mode option [Single/Multiple] <Single>: ";
            Answer k = co_await ask_keyword(ctx, question, m);
            if (k.kind == Answer::Kind::Keyword) {
                multiple = k.text == "Multiple";
                set_copy_mode(s, multiple);
            }
            continue;
        }
        if (a.kind == Answer::Kind::Keyword && a.text == "Multiple") {
            multiple = true;
            asked_multiple = true;
            continue;
        }
        if (a.kind != Answer::Kind::Value) { // Displacement, Vector or Enter
            Answer d = co_await ask_point(ctx, "Specify displacement <0,0,0>: ", nullptr);
            drawing::Vec3 v =
                d.kind == Answer::Kind::Value ? typed_displacement(s, d.point) : drawing::Vec3{};
            copy_selection(ctx, set, geometry::Matrix::translate(v));
            co_return;
        }
        base = a.point;
        break;
    }
    Answer first = co_await ask_point(
        ctx, "Specify second point or <use first point as displacement>: ", &base);
    if (first.kind != Answer::Kind::Value) {
        if (multiple && asked_multiple) co_return;
        copy_selection(ctx, set, geometry::Matrix::translate(typed_displacement(s, base)));
        co_return;
    }
    std::vector<std::vector<drawing::ObjectId>> made;
    made.push_back(copy_selection(ctx, set, geometry::Matrix::translate(first.point - base)));
    if (!multiple) co_return;
    for (;;) {
        PromptOptions o;
        o.keywords = "Exit Undo";
        Answer next =
            co_await ask_point(ctx, "Specify second point or [Exit/Undo] <Exit>: ", &base, o);
        if (next.kind == Answer::Kind::None) co_return;
        if (next.kind == Answer::Kind::Keyword && next.text == "Exit") co_return;
        if (next.kind == Answer::Kind::Keyword) { // Undo the last copies
            if (made.empty()) {
                ctx.message("Nothing to undo.\n");
                continue;
            }
            for (drawing::ObjectId id : made.back())
                erase_entity(s, id);
            made.pop_back();
            continue;
        }
        made.push_back(copy_selection(ctx, set, geometry::Matrix::translate(next.point - base)));
    }
}

} // namespace brisk::commands
