/*
 * Ties command names to the coroutines that carry them out, and gives those commands a common way
 * to get the objects they work on. A selection made beforehand is used first and consumed; only
 * without one is the user asked. Both ways yield a set id, with 0 meaning there is nothing to work
 * on.
 */
#include "host_commands.h"

#include "drawing/selection.h"

namespace brisk::commands {

void register_host_commands(Session& s) {
    s.add_host_command({"UNDO", undo_command, false});
    s.add_host_command({"U", u_command, false});
    s.add_host_command({"REDO", redo_command, false});
    s.add_host_command({"ERASE", erase_command, true});
    s.add_host_command({"REDRAW", redraw_command, false});
    s.add_host_command({"REGEN", regen_command, false});
    s.add_host_command({"LINE", line_command, true});
    s.add_host_command({"SAVE", save_command, false});
    s.add_host_command({"QSAVE", qsave_command, false});
    s.add_host_command({"SETVAR", setvar_command, true});
    s.add_host_command({"COPY", copy_command, true});
    s.add_host_command({"MOVE", move_command, true});
    s.add_host_command({"ROTATE", rotate_command, true});
    s.add_host_command({"SCALE", scale_command, true});
    s.add_host_command({"EXPLODE", explode_command, true});
    s.add_host_command({"PLINE", pline_command, true});
    s.add_host_command({"CIRCLE", circle_command, true});
    s.add_host_command({"UCS", ucs_command, true});
    s.add_host_command({"PURGE", purge_command, true});
    s.add_host_command({"TRIM", trim_command, true});
    s.add_host_command({"EXTEND", extend_command, true});
    s.add_host_command({"OFFSET", offset_command, true});
    s.add_host_command({"XCLIP", xclip_command, true});
    s.add_host_command({"IMAGECLIP", imageclip_command, true});
    s.add_host_command({"HELP", help_command, false});
    s.add_host_command({"?", list_commands_command, false});
    s.add_host_command({"LIST", list_command, false});
    s.add_host_command({"ID", id_command, false});
    s.add_host_command({"DIST", dist_command, false});
    s.add_host_command({"AREA", area_command, false});
    s.add_host_command({"-LAYER", layer_command, true});
    s.add_host_command({"CHPROP", chprop_command, true});
    s.add_host_command({"-CHANGE", change_command, true});
    s.add_host_command({"ZOOM", zoom_command, false});
    s.add_host_command({"PAN", pan_command, false});
    s.add_host_command({"QUIT", quit_command, false});
    // EXIT is a second name for QUIT and runs the same function.
    s.add_host_command({"EXIT", quit_command, false});
}

uint32_t take_pick_first_set(Session& s) {
    drawing::SelectionSets& sets = s.sets();
    if (!s.pickfirst || !sets.valid(s.pickfirst) || sets.length(s.pickfirst) == 0) return 0;
    // Members may have been erased since they were picked, so the live ones are copied to a new
    // set. If none is left, that set is freed again before 0 is returned.
    uint32_t set = sets.create();
    for (size_t i = 0; i < sets.length(s.pickfirst); ++i) {
        drawing::ObjectId id = sets.member(s.pickfirst, i);
        if (s.drawing().is_live(id)) sets.add(set, id);
    }
    s.pickfirst = 0;
    if (sets.length(set) > 0) return set;
    sets.free(set);
    return 0;
}

// A caller must check for 0 before using the set.
Task<uint32_t> command_selection(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::SelectionSets& sets = s.sets();
    if (uint32_t set = take_pick_first_set(s)) co_return set;
    static const drawing::GroupList no_filter;
    uint32_t set = co_await ask_selection(ctx, "Select objects: ", no_filter);
    if (set && sets.length(set) == 0) {
        sets.free(set);
        set = 0;
    }
    // Only a selection made at the prompt is remembered as the previous one; the pick-first path
    // has returned by now, and an empty set was freed above.
    if (set) s.previous = set;
    co_return set;
}

}  // namespace brisk::commands
