// QUIT: leave the command line.
#include "host_commands.h"

namespace brisk::commands {

Task<void> quit_command(CommandContext& ctx) {
    ctx.session.quit = true;
    co_return;
}

}  // namespace brisk::commands
