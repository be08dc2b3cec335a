// ID: the coordinates of a point, in the current UCS.
#include "host_commands.h"
#include "inquiry.h"
#include "ucs.h"

namespace brisk::commands {

Task<void> id_command(CommandContext& ctx) {
    Answer a = co_await ask_point(ctx, "Specify point: ", nullptr);
    if (a.kind != Answer::Kind::Value) co_return;
    ctx.message(point_text(ctx.session, world_to_ucs(ctx.session, a.point)) + "\n");
}

} // namespace brisk::commands
