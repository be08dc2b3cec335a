// QSAVE: save the drawing under its own name.
#include "host_commands.h"

namespace brisk::commands {

Task<void> qsave_command(CommandContext& ctx) {
    if (ctx.session.path().empty()) {
        co_await save_command(ctx);
        co_return;
    }
    co_await save_drawing_to(ctx, ctx.session.path());
}

}  // namespace brisk::commands
