// U: undo the last command.
#include "drawing/undo.h"
#include "host_commands.h"

namespace brisk::commands {

Task<void> u_command(CommandContext& ctx) {
    drawing::UndoResult r = ctx.session.journal().undo_last();
    for (const std::string& what : r.what) ctx.message(what + "\n");
    if (!r.message.empty()) ctx.message(r.message + "\n");
    co_return;
}

}  // namespace brisk::commands
