// REDRAW: clear the temporary vectors from the display.
#include "host_commands.h"

namespace brisk::commands {

Task<void> redraw_command(CommandContext& ctx) {
    ctx.session.temp_vectors.clear();
    co_return;
}

}  // namespace brisk::commands
