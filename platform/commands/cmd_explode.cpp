// EXPLODE: replace each selected polyline or block reference by the
// entities it is drawn with. What was made becomes the previous selection.
// An entity name sent as the first answer is the whole selection: programs
// send one entity and expect the command to go on without an Enter.
#include "drawing/selection.h"
#include "editing.h"
#include "explode.h"
#include "host_commands.h"

namespace brisk::commands {

namespace {

// Hands the selection prompt the answers of the command's own channel, so
// that the first one can be looked at before the prompt takes it.
class Relay : public InputChannel {
  public:
    explicit Relay(InputChannel& outer) : outer_(outer) {}
    bool echo() const override { return outer_.echo(); }

  private:
    InputChannel& outer_;
};

Task<uint32_t> explode_selection(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::SelectionSets& sets = s.sets();
    if (s.pickfirst && sets.valid(s.pickfirst) && sets.length(s.pickfirst) > 0)
        co_return co_await command_selection(ctx);
    static const drawing::GroupList no_filter;
    Relay relay(ctx.in);
    CommandContext inner{s, relay};
    Task<uint32_t> selecting = ask_selection(inner, "Select objects: ", no_filter);
    selecting.start();
    bool first = true;
    while (!selecting.done()) {
        Token t = co_await ctx.in.next(relay.prompt());
        const bool one_entity = first && t.kind == Token::Kind::Entity;
        first = false;
        relay.feed(std::move(t));
        if (one_entity && !selecting.done() && relay.waiting()) relay.feed(Token::enter());
    }
    uint32_t set = selecting.result();
    if (set && sets.length(set) == 0) {
        sets.free(set);
        set = 0;
    }
    co_return set;
}

} // namespace

Task<void> explode_command(CommandContext& ctx) {
    Session& s = ctx.session;
    uint32_t set = co_await explode_selection(ctx);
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
    s.sets().free(set);
}

} // namespace brisk::commands
