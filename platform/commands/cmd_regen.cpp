// REGEN: the display is made afresh from the drawing; temporary vectors go.
#include "host_commands.h"

namespace brisk::commands {

Task<void> regen_command(CommandContext& ctx) {
    ctx.session.temp_vectors.clear();
    ctx.message("Regenerating model.\n");
    co_return;
}

}  // namespace brisk::commands
