// -CHANGE: the command-line form of changing objects; this host changes
// their properties (the Properties option).
#include "host_commands.h"
#include "input.h"
#include "properties.h"

namespace brisk::commands {

Task<void> change_command(CommandContext& ctx) {
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    PromptOptions o;
    o.keywords = "Properties";
    o.flags = kNoNull;
    for (;;) {
        Answer a = co_await ask_keyword(ctx, "Specify change point or [Properties]: ", o);
        if (a.kind == Answer::Kind::Keyword) break;
        ctx.message("Only Properties can be changed here; type P.\n");
    }
    co_await change_properties(ctx, set);
}

} // namespace brisk::commands
