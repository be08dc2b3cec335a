// EXPLODE: replace each selected polyline or block reference by the
// entities it is drawn with. What was made becomes the previous selection.
#include "drawing/selection.h"
#include "editing.h"
#include "explode.h"
#include "host_commands.h"

namespace brisk::commands {

Task<void> explode_command(CommandContext& ctx) {
    Session& s = ctx.session;
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    std::vector<drawing::ObjectId> made;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        drawing::ObjectId id = s.sets().member(set, i);
        std::vector<EntityGroups> pieces;
        std::string error;
        std::string what = describe_entity(s.drawing(), id);
        if (!explode_entity(s, id, pieces, error)) {
            ctx.message("Cannot explode " + what + ": " + error + ".\n");
            continue;
        }
        std::vector<drawing::ObjectId> these;
        for (EntityGroups& p : pieces) {
            drawing::ObjectId n = append_entity(s, std::move(p), error);
            if (!n) break;
            these.push_back(n);
        }
        if (these.size() != pieces.size()) {
            for (drawing::ObjectId n : these)
                erase_entity(s, n);
            ctx.message("Cannot explode " + what + ": " + error + ".\n");
            continue;
        }
        erase_entity(s, id);
        made.insert(made.end(), these.begin(), these.end());
    }
    uint32_t result = s.sets().create();
    for (drawing::ObjectId id : made)
        s.sets().add(result, id);
    s.previous = result;
}

} // namespace brisk::commands
