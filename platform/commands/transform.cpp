/*
 * Maps entities through a matrix, either in place or as appended copies. Both routes read an
 * entity and its sub-entities into an EntityGroups, rewrite that with transform_groups, and let
 * check_entity see each of the entity's group lists before it goes into the drawing. A refusal
 * comes back as false or kNoObject with the reason in error. When block_transform is set, the
 * picture block a dimension names is copied under a new name as well. The selection functions run
 * the single-entity ones in a loop, turn each failure into a message and go on.
 */
#include "transform.h"

#include "drawing/selection.h"
#include "drawing/views/groups.h"
#include "editing.h"

namespace brisk::commands {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using geometry::Matrix;
using geometry::Vec3;

namespace {

// Removes the 102 {...} groups (extension dictionaries, reactors): a copy
// must not claim the original's objects.
void drop_application_groups(GroupList& g) {
    GroupList out;
    for (size_t i = 0; i < g.size(); ++i) {
        const Group& gr = g[i];
        if (gr.code == 102 && gr.is_text() && !gr.text().empty() && gr.text()[0] == '{') {
            // Stops on the closing "}" group, which the outer ++i then steps over. A list that
            // ends without one loses everything from the opening group on.
            while (i < g.size() && !(g[i].code == 102 && g[i].is_text() && g[i].text() == "}"))
                ++i;
            continue;
        }
        out.push_back(gr);
    }
    g = std::move(out);
}

} // namespace

// Gives copies of the group lists, so callers can rewrite them without touching the drawing. An id
// without a record leaves main empty.
EntityGroups read_entity(const drawing::Drawing& d, ObjectId id) {
    EntityGroups e;
    if (const drawing::Record* r = d.get(id)) e.main = r->groups;
    for (ObjectId sub : sub_entity_ids(d, id))
        e.subs.push_back(d.get(sub)->groups);
    return e;
}

namespace {

// A copy of the dimension's picture block mapped through `m`, under a new
// anonymous name.
bool remake_dimension_block(Session& s, GroupList& dim, const Matrix& m, std::string& error) {
    // Changes only the caller's group list `dim`, which gets the new block name in group 2; the
    // old block is read but not altered. The caller still has to store `dim` in the drawing.
    drawing::Drawing& d = s.drawing();
    std::string old_name = drawing::text_or(dim, 2, "");
    int index = old_name.empty() ? -1 : d.find_block(old_name);
    if (index < 0) return true; // no picture: its points alone
    const drawing::BlockDef& def = d.blocks()[size_t(index)];
    std::vector<GroupList> entities;
    // Walks the live records between the block's begin and end. Main entities and their
    // sub-entities go into one flat list in drawing order, the form make_block is given below.
    for (ObjectId id = d.next_live(def.begin); id && id != def.end;) {
        EntityGroups e = read_entity(d, id);
        std::vector<ObjectId> subs = sub_entity_ids(d, id);
        if (!transform_groups(e, m, error)) return false;
        drop_application_groups(e.main);
        entities.push_back(std::move(e.main));
        for (GroupList& sub : e.subs)
            entities.push_back(std::move(sub));
        // The sub-entities were already taken with their main entity, so the walk goes on after
        // the last of them; going on from `id` would meet them again as entities of their own.
        id = d.next_live(subs.empty() ? id : subs.back());
    }
    std::string name;
    // Takes the lowest free number: with *D1 and *D3 in use the copy becomes *D2.
    for (int n = 1;; ++n) {
        name = "*D" + std::to_string(n);
        if (d.find_block(name) < 0) break;
    }
    GroupList header;
    header.emplace_back(0, "BLOCK");
    header.emplace_back(8, "0");
    header.emplace_back(2, name);
    // Flag 1 in group 70 marks the block as anonymous, matching its *D name.
    header.emplace_back(70, 1);
    header.emplace_back(10, Vec3{});
    GroupList end;
    end.emplace_back(0, "ENDBLK");
    end.emplace_back(8, "0");
    if (!make_block(s, header, entities, end, error)) return false;
    views::set_group(dim, Group(2, name));
    return true;
}

} // namespace

bool transform_entity(Session& s, ObjectId id, const Matrix& m, std::string& error) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) {
        error = "the entity was deleted";
        return false;
    }
    EntityGroups e = read_entity(d, id);
    // read_entity fills e.subs from this same id list, so subs[i] is the entity whose groups are
    // in e.subs[i]. The write-back at the end relies on that pairing.
    std::vector<ObjectId> subs = sub_entity_ids(d, id);
    if (!transform_groups(e, m, error)) return false;
    GroupList main = e.main;
    if (!check_entity(s, main, error)) return false;
    std::vector<GroupList> checked;
    for (GroupList sub : e.subs) {
        if (!check_entity(s, sub, error)) return false;
        checked.push_back(std::move(sub));
    }
    if (e.block_transform) {
        // The old picture stays for undo; the moved one is a block of its own.
        e.block_transform = {};
        if (!remake_dimension_block(s, main, m, error)) return false;
        // Group 2 now names the new block, so the list checked above is no longer the one to be
        // stored and is checked again.
        if (!check_entity(s, main, error)) return false;
    }
    // The entity's own records are first written here, after the last step that can fail, so an
    // early return leaves the main entity and its sub-entities as they were.
    d.modify(id, std::move(main));
    for (size_t i = 0; i < subs.size() && i < checked.size(); ++i)
        d.modify(subs[i], std::move(checked[i]));
    return true;
}

// The order matters: the sub-entities are checked before the main entity is made, and the main
// entity is made before they are inserted, because they need its handle as owner and its place in
// the container.
ObjectId append_entity(Session& s, EntityGroups e, std::string& error) {
    drawing::Drawing& d = s.drawing();
    std::string type = drawing::upper(drawing::type_of(e.main));
    drop_application_groups(e.main);
    if (type == "IMAGE") // the reactor belongs to the original
        std::erase_if(e.main, [](const Group& g) { return g.code == 360; });
    GroupList main = e.main;
    if (!check_entity(s, main, error)) return drawing::kNoObject;
    std::vector<GroupList> subs;
    for (GroupList sub : e.subs) {
        drop_application_groups(sub);
        // Handle (5) and owner (330) still name the source's objects. The owner is added again
        // below once the new main entity has a handle.
        std::erase_if(sub, [](const Group& g) { return g.code == 5 || g.code == 330; });
        if (!check_entity(s, sub, error)) return drawing::kNoObject;
        subs.push_back(std::move(sub));
    }
    // Done before make_entity so that the new dimension is stored already naming its own picture.
    // Without block_transform it keeps the block name it came with.
    if (e.block_transform && !remake_dimension_block(s, main, *e.block_transform, error))
        return drawing::kNoObject;
    ObjectId id = make_entity(s, std::move(main), error);
    if (!id) return drawing::kNoObject;
    uint64_t owner = d.handle_of(id);
    ObjectId after = id;
    for (GroupList& sub : subs) {
        if (d.version != drawing::DxfVersion::R12 && owner) {
            // Position 1 puts the owner right behind the first group, which has to stay in front
            // because it names the entity type. R12 drawings get no owner group.
            sub.insert(sub.begin() + 1, Group(330, int64_t(owner)));
            if (!check_entity(s, sub, error)) return drawing::kNoObject;
        }
        // Moving `after` along keeps the sub-entities in their source order; inserting each one
        // behind `id` would reverse them.
        after = d.insert_after(d.get(id)->container, after, std::move(sub));
    }
    return id;
}

ObjectId copy_entity(Session& s, ObjectId id, const Matrix& m, std::string& error) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) {
        error = "the entity was deleted";
        return drawing::kNoObject;
    }
    EntityGroups e = read_entity(d, id);
    // An identity matrix skips the rewriting, except for a HATCH, which goes through
    // transform_groups on every copy.
    if (!m.is_identity() || drawing::type_of(e.main) == "HATCH")
        if (!transform_groups(e, m, error)) return drawing::kNoObject;
    return append_entity(s, std::move(e), error);
}

size_t transform_selection(CommandContext& ctx, uint32_t set, const Matrix& m) {
    Session& s = ctx.session;
    size_t changed = 0;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        ObjectId id = s.sets().member(set, i);
        std::string error;
        if (transform_entity(s, id, m, error))
            ++changed;
        else
            ctx.message("Cannot change " + describe_entity(s.drawing(), id) + ": " + error + ".\n");
    }
    return changed;
}

std::vector<ObjectId> copy_selection(CommandContext& ctx, uint32_t set, const Matrix& m) {
    Session& s = ctx.session;
    std::vector<ObjectId> made;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        ObjectId id = s.sets().member(set, i);
        std::string error;
        // A failed copy adds nothing to the result, so `made` can be shorter than the set and its
        // indexes need not match the set's.
        if (ObjectId copy = copy_entity(s, id, m, error))
            made.push_back(copy);
        else
            ctx.message("Cannot copy " + describe_entity(s.drawing(), id) + ": " + error + ".\n");
    }
    return made;
}

std::string describe_entity(const drawing::Drawing& d, ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r) return "entity";
    return std::string(drawing::type_of(r->groups)) + " #" + drawing::handle_text(d.handle_of(id));
}

} // namespace brisk::commands
