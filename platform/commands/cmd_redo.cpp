// REDO: redo what the last U or UNDO undid.
#include "drawing/undo.h"
#include "host_commands.h"

namespace brisk::commands {

Task<void> redo_command(CommandContext& ctx) {
    drawing::UndoResult r = ctx.session.journal().redo();
    for (const std::string& what : r.what) ctx.message(what + "\n");
    if (!r.message.empty()) ctx.message(r.message + "\n");
    co_return;
}

}  // namespace brisk::commands
