// ERASE: delete the selected entities.
#include "drawing/selection.h"
#include "editing.h"
#include "host_commands.h"

namespace brisk::commands {

// Erases the members of one selection by index, in the selection's order; a zero set ends the
// command with nothing erased.
Task<void> erase_command(CommandContext& ctx) {
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    drawing::SelectionSets& sets = ctx.session.sets();
    for (size_t i = 0; i < sets.length(set); ++i) erase_entity(ctx.session, sets.member(set, i));
}

}  // namespace brisk::commands
