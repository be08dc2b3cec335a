// REGEN: the display is made afresh from the drawing; temporary vectors go,
// and texts are placed again from the groups that decide where they are.
#include "host_commands.h"
#include "regenerate.h"

namespace brisk::commands {

Task<void> regen_command(CommandContext& ctx) {
    ctx.session.temp_vectors.clear();
    regenerate_texts(ctx.session, true);
    ctx.message("Regenerating model.\n");
    co_return;
}

}  // namespace brisk::commands
