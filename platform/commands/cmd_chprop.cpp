// CHPROP: the layer, colour, linetype and lineweight of selected objects.
#include "host_commands.h"
#include "properties.h"

namespace brisk::commands {

Task<void> chprop_command(CommandContext& ctx) {
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    co_await change_properties(ctx, set);
}

} // namespace brisk::commands
