// PURGE: remove block definitions that nothing uses. A block used only
// inside another unused block becomes unused once that one is gone, so the
// search repeats until it finds nothing new.
#include "drawing/wildcard.h"
#include "host_commands.h"

#include <set>

namespace brisk::commands {

namespace {

// Blocks the drawing needs whether referenced or not.
bool is_layout_block(const std::string& name) {
    // Only the start of the name is compared, so numbered ones such as *Paper_Space0 are kept too.
    std::string u = drawing::upper(name);
    return u.rfind("*MODEL_SPACE", 0) == 0 || u.rfind("*PAPER_SPACE", 0) == 0;
}

// Upper-case names of the blocks that live references name: in model and
// paper space and inside live block definitions.
std::set<std::string> used_blocks(const drawing::Drawing& d) {
    std::set<std::string> used;
    // Walks one container and notes the block named in group 2 of each INSERT and DIMENSION. Names
    // go in as upper case, because the caller looks them up that way.
    auto scan = [&](drawing::ObjectId first) {
        for (drawing::ObjectId id = first; id; id = d.next_live(id)) {
            const drawing::GroupList& g = d.get(id)->groups;
            std::string_view type = drawing::type_of(g);
            if (type == "INSERT" || type == "DIMENSION")
                used.insert(drawing::upper(drawing::text_or(g, 2, "")));
        }
    };
    scan(d.first_live(d.entities()));
    // Erased definitions are left out, and the repeated search depends on it: once an outer block
    // is erased, its inserts no longer keep the inner blocks in use.
    for (const drawing::BlockDef& b : d.blocks())
        if (b.life == drawing::Life::Live) scan(d.first_live(b.container));
    // Arrowheads and other blocks named by handle (dimension styles,
    // overrides) or by name in the header ($DIMBLK ...).
    std::set<uint64_t> handles;
    // Gathers every handle these entities refer to, whatever it points at. The loop over the
    // blocks below then picks out those that are block records.
    auto refs = [&](drawing::ObjectId first) {
        for (drawing::ObjectId id = first; id; id = d.next_live(id))
            for (const drawing::Group& g : d.get(id)->groups)
                if ((drawing::is_handle_ref_code(g.code) || g.code == 1005) && g.is_integer())
                    handles.insert(g.handle());
    };
    refs(d.first_live(d.entities()));
    for (const drawing::Table& t : d.tables())
        if (drawing::iequals(t.name, "DIMSTYLE")) refs(d.first_live(t.container));
    for (uint32_t i = 0; i < d.blocks().size(); ++i)
        if (d.blocks()[i].block_record && handles.count(d.handle_of(d.blocks()[i].block_record)))
            used.insert(drawing::upper(d.block_name(i)));
    for (const char* var : {"$DIMBLK", "$DIMBLK1", "$DIMBLK2", "$DIMLDRBLK"})
        if (const drawing::GroupList* v = d.header_var(var))
            for (const drawing::Group& g : *v)
                if (g.is_text() && !g.text().empty()) {
                    // Both spellings are kept, since the header may name an arrowhead without its
                    // leading underscore: "Dot" protects DOT as well as _DOT.
                    used.insert(drawing::upper(g.text()));
                    used.insert("_" + drawing::upper(g.text()));
                }
    return used;
}

} // namespace

Task<void> purge_command(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::Drawing& d = s.drawing();
    PromptOptions o;
    o.flags = 1;
    o.keywords = "Blocks";
    Answer kind = co_await ask_keyword(ctx, "Enter type of unused objects to purge [Blocks]: ", o);
    if (kind.kind != Answer::Kind::Keyword) co_return;
    Answer names = co_await ask_string(ctx, "Enter name(s) to purge <*>: ", false);
    // Enter alone means every name.
    std::string pattern = names.text.empty() ? std::string("*") : names.text;
    drawing::WildcardPattern match(pattern, true);
    // Holds the indexes of blocks the user chose to keep, so that later passes do not ask about
    // them again.
    std::set<uint32_t> declined;
    size_t purged = 0;
    // The set of used names is worked out once a pass and not updated within it. If A contains the
    // only insert of B, the first pass can purge A, the second finds B free, and a third that
    // purges nothing ends the loop.
    for (bool again = true; again;) {
        again = false;
        std::set<std::string> used = used_blocks(d);
        for (uint32_t i = 0; i < d.blocks().size(); ++i) {
            if (d.blocks()[i].life != drawing::Life::Live || declined.count(i)) continue;
            std::string name = d.block_name(i);
            if (name.empty() || is_layout_block(name) || !match.matches(name) ||
                used.count(drawing::upper(name)))
                continue;
            PromptOptions yn;
            yn.keywords = "Yes No";
            const std::string question = "Purge block \"" + name + "\"? [Yes/No] <N>: ";
            Answer a = co_await ask_keyword(ctx, question, yn);
            // Anything but a clear Yes keeps the block, Enter included.
            if (a.kind != Answer::Kind::Keyword || a.text != "Yes") {
                declined.insert(i);
                continue;
            }
            const std::string deleting = "Deleting block \"" + name + "\".\n";
            ctx.message(deleting);
            // The block is marked as erased and keeps its place in the list, so the loop index and
            // the indexes in declined still point at the right blocks.
            d.set_block_life(i, drawing::Life::Erased);
            d.names_changed();
            ++purged;
            // Each purge asks for another pass, because it may have freed blocks nested in this
            // one.
            again = true;
        }
    }
    if (purged == 0)
        ctx.message("No unreferenced blocks found.\n");
    else
        ctx.message(std::to_string(purged) + (purged == 1 ? " block" : " blocks") + " deleted.\n");
}

} // namespace brisk::commands
