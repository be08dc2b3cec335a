// The host's own commands, one file each.
#pragma once

#include "prompts.h"
#include "session.h"

namespace brisk::commands {

void register_host_commands(Session& s);

Task<void> undo_command(CommandContext& ctx);
Task<void> u_command(CommandContext& ctx);
Task<void> redo_command(CommandContext& ctx);
Task<void> erase_command(CommandContext& ctx);
Task<void> redraw_command(CommandContext& ctx);
Task<void> regen_command(CommandContext& ctx);
Task<void> line_command(CommandContext& ctx);
Task<void> save_command(CommandContext& ctx);
Task<void> qsave_command(CommandContext& ctx);
Task<void> setvar_command(CommandContext& ctx);
Task<void> quit_command(CommandContext& ctx);
Task<void> copy_command(CommandContext& ctx);
Task<void> move_command(CommandContext& ctx);
Task<void> rotate_command(CommandContext& ctx);
Task<void> scale_command(CommandContext& ctx);
Task<void> explode_command(CommandContext& ctx);
Task<void> pline_command(CommandContext& ctx);
Task<void> circle_command(CommandContext& ctx);
Task<void> ucs_command(CommandContext& ctx);
Task<void> purge_command(CommandContext& ctx);
Task<void> trim_command(CommandContext& ctx);
Task<void> extend_command(CommandContext& ctx);
Task<void> offset_command(CommandContext& ctx);
Task<void> xclip_command(CommandContext& ctx);
Task<void> imageclip_command(CommandContext& ctx);

Task<void> help_command(CommandContext& ctx);
Task<void> list_commands_command(CommandContext& ctx);
Task<void> list_command(CommandContext& ctx);
Task<void> id_command(CommandContext& ctx);
Task<void> dist_command(CommandContext& ctx);
Task<void> area_command(CommandContext& ctx);
Task<void> layer_command(CommandContext& ctx);
Task<void> chprop_command(CommandContext& ctx);
Task<void> change_command(CommandContext& ctx);
Task<void> zoom_command(CommandContext& ctx);
Task<void> pan_command(CommandContext& ctx);

Task<void> save_drawing_to(CommandContext& ctx, const std::string& path);

// A new set of the pick-first selection's live members, using it up; 0 when
// there is none or none of it is live (then it is left as it was, or used up).
uint32_t take_pick_first_set(Session& s);

// The selection a command works on: the pick-first selection when there is
// one (it is used up), otherwise "Select objects:". Returns 0 when empty.
Task<uint32_t> command_selection(CommandContext& ctx);

}  // namespace brisk::commands
