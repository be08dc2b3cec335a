/*
 * Makes, changes, erases and restores entities held as DXF group lists, and defines blocks from
 * them. New and rewritten lists go through the same steps: check_entity_in normalizes them and
 * tests the names they refer to, ensure_layer adds a missing layer, drop_identity strips handle
 * and owner, and only then is the drawing written. Checks come before the first write, so a
 * refused list leaves no layer or half-made entity behind. modify_values is a shorter way for
 * plain value edits and turns down whatever needs those steps. A complex entity is a header
 * followed in its container by sub-entities up to SEQEND, and erasing and restoring rely on that
 * order.
 */
#include "editing.h"

#include "drawing/schema.h"
#include "drawing/undo.h"
#include "geometry/coords.h"
#include "regenerate.h"
#include "text/text_engine.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;

namespace {

// MTEXT is left out on purpose: its direction is reconciled separately in modify_entity, and
// modify_values refuses it.
bool is_single_line_text(std::string_view type) {
    return type == "TEXT" || type == "ATTDEF" || type == "ATTRIB";
}

// The owner link is the 330 before the first subclass marker; other 330s
// (a hatch's boundary objects, reactors) are the entity's data.
int owner_index(const GroupList& groups) {
    // For 0, 5, 330, 100, 330 the result is index 2; the 330 after the marker is never reached. A
    // list without any 100 is searched to its end.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].code == 100) break;
        if (groups[i].code == 330) return int(i);
    }
    return -1;
}

// Angles come back from the interface in radians: one that was not
// changed comes back as its stored value within rounding, and keeps that.
bool same_angle(const Group& stored, const Group& now) {
    // Only the angle codes 50 to 53 qualify, and both values must be reals.
    if (now.code < 50 || now.code > 53 || !now.is_real() || !stored.is_real()) return false;
    // The tolerance grows with the stored value but never falls below 1e-9: a stored 90 accepts a
    // difference up to 9e-8, a stored 0.5 up to 1e-9.
    return std::fabs(stored.real() - now.real()) <= 1e-9 * std::max(1.0, std::fabs(stored.real()));
}

// Removes the one owner link that owner_index finds and every group 5. Later 330s stay, since they
// are the entity's data.
void drop_identity(GroupList& groups) {
    int owner = owner_index(groups);
    if (owner >= 0) groups.erase(groups.begin() + owner);
    std::erase_if(groups, [](const Group& g) { return g.code == 5; });
}

// An MTEXT's direction is given twice, by the world vector 11 and the angle
// 50 (degrees, in the text's plane): the one that was changed wins, and the
// other is written to match.
void reconcile_mtext_direction(const GroupList& before, GroupList& after) {
    // Both pointers lead into `after`, so the values are rewritten in place. Without a vector 11
    // there is nothing to reconcile and the angle stands alone.
    Group* dir = drawing::find(after, 11);
    Group* angle = drawing::find(after, 50);
    if (!dir || !dir->is_point()) return;
    drawing::Vec3 n = drawing::point_or(after, 210, {0, 0, 1});
    const Group* old_angle = drawing::find(before, 50);
    const Group* old_dir = drawing::find(before, 11);
    // An exact comparison is enough here because modify_entity has already put back the stored
    // value of angles that differ only by rounding.
    bool angle_changed =
        angle && angle->is_real() &&
        (!old_angle || !old_angle->is_real() || old_angle->real() != angle->real());
    bool dir_changed = !old_dir || !old_dir->is_point() || !(old_dir->point() == dir->point());
    // With normal (0,0,1) and the angle changed from 0 to 90, the vector becomes (0,1,0) within
    // rounding.
    if (angle_changed && !dir_changed) {
        double a = angle->real() * geometry::kDegree;
        dir->value = geometry::ocs_to_world(n, {std::cos(a), std::sin(a), 0});
        dir->dims = 3;
        return;
    }
    // Reached when the vector changed, when both changed or when neither did: the vector then
    // decides and the angle follows it.
    if (angle && angle->is_real()) align_mtext_angle(after);
}

// Whether the definition of block `from` holds a reference of block
// `target`, at any depth. Each definition is walked once.
bool block_reaches(const drawing::Drawing& d, int from, int target) {
    // An explicit stack with a mark per block, so definitions that share inner blocks are not
    // walked again and even a circular chain comes to an end.
    std::vector<char> seen(d.blocks().size(), 0);
    std::vector<int> todo{from};
    while (!todo.empty()) {
        int b = todo.back();
        todo.pop_back();
        if (b < 0 || seen[size_t(b)]) continue;
        seen[size_t(b)] = 1;
        // Only live entities are visited, so an erased reference does not count as containment.
        for (ObjectId e = d.first_live(d.blocks()[size_t(b)].container); e; e = d.next_live(e)) {
            const GroupList& g = d.get(e)->groups;
            if (drawing::type_of(g) != "INSERT") continue;
            int inner = d.find_block(drawing::text_or(g, 2, ""));
            // Tested before the `seen` mark. `from` being `target` itself is not reported unless a
            // reference leads there, so the caller compares those two on its own.
            if (inner == target) return true;
            if (inner >= 0 && !seen[size_t(inner)]) todo.push_back(inner);
        }
    }
    return false;
}

// Names a group refers to must exist: a layer is made on the fly as CAD
// hosts do; a block or text style must already be there. A changed entity
// is held only to the names the change brings in, so that a text whose
// style went missing can still be edited. `container` is where the entity
// lives or goes: a reference inside a block must not lead back to it.
bool check_references(Session& s, GroupList& groups, std::string& error, const GroupList* before,
                      drawing::ContainerId container) {
    drawing::Drawing& d = s.drawing();
    std::string_view type = drawing::type_of(groups);
    // Compares without regard to case. A group absent from `before` counts as `fallback`: a text
    // stored without a style and now given "STANDARD" is unchanged. For a new entity `before` is
    // null and every name is checked.
    auto unchanged = [&](int code, const char* fallback) {
        if (!before) return false;
        const Group* now = drawing::find(groups, code);
        if (!now || !now->is_text()) return false;
        return drawing::upper(now->text()) ==
               drawing::upper(drawing::text_or(*before, code, fallback));
    };
    // Only an empty name is refused. A layer that does not exist yet passes, because ensure_layer
    // makes it once all the checks have succeeded.
    if (const Group* layer = drawing::find(groups, 8); layer && layer->is_text()) {
        if (layer->text().empty()) {
            error = "the layer name is empty";
            return false;
        }
    }
    if (type == "INSERT" && !unchanged(2, "")) {
        const Group* name = drawing::find(groups, 2);
        int block = name && name->is_text() ? d.find_block(name->text()) : -1;
        if (block < 0) {
            error = "no block named \"" + (name && name->is_text() ? name->text() : "") + "\"";
            return false;
        }
        // A negative `home` means the container belongs to no block, so no cycle can arise. If A
        // holds a reference of B, putting a reference of A into B gives home B and block A;
        // block_reaches finds B inside A and the change is refused.
        int home = d.block_of_container(container);
        if (home >= 0 && (block == home || block_reaches(d, block, home))) {
            error = "block \"" + name->text() + "\" cannot hold a reference of \"" +
                    d.block_name(uint32_t(home)) + "\", which would contain itself";
            return false;
        }
    }
    if (type == "TEXT" || type == "MTEXT" || type == "ATTDEF" || type == "ATTRIB") {
        if (const Group* style = drawing::find(groups, 7);
            style && style->is_text() && !unchanged(7, "Standard")) {
            // A text without a group 7 does not get this far; only a style that is named must
            // exist.
            if (!d.find_record("STYLE", style->text())) {
                error = "no text style named \"" + style->text() + "\"";
                return false;
            }
        }
    }
    return true;
}

// Call it only after the entity has passed its checks, since it writes to the drawing. It does
// nothing when the layer exists or the list has no group 8.
void ensure_layer(Session& s, const GroupList& groups) {
    drawing::Drawing& d = s.drawing();
    const Group* layer = drawing::find(groups, 8);
    if (!layer || !layer->is_text() || d.find_record("LAYER", layer->text())) return;
    drawing::Table& t = d.ensure_table("LAYER");
    GroupList rec;
    rec.emplace_back(0, "LAYER");
    // R12 has neither subclass markers nor lineweights, so the 100 groups and the 370 are written
    // for later versions only.
    if (d.version != drawing::DxfVersion::R12) {
        rec.emplace_back(100, "AcDbSymbolTableRecord");
        rec.emplace_back(100, "AcDbLayerTableRecord");
    }
    rec.emplace_back(2, layer->text());
    rec.emplace_back(70, 0);
    rec.emplace_back(62, 7);
    rec.emplace_back(6, "Continuous");
    if (d.version != drawing::DxfVersion::R12) rec.emplace_back(370, -3);
    d.append(t.container, std::move(rec));
}

} // namespace

// Returns a completed copy, so changing it does not touch the drawing. An unknown id gives an
// empty list; an erased entity still gives its data.
GroupList entity_data(Session& s, ObjectId id) {
    const drawing::Record* r = s.drawing().get(id);
    if (!r) return {};
    return drawing::complete(r->groups, s.drawing().version);
}

namespace {

// `before` is the stored list when an entity is changed and null when it is new. References are
// looked up after normalize has succeeded, so they are read from the normalized groups.
bool check_entity_in(Session& s, GroupList& groups, std::string& error, const GroupList* before,
                     drawing::ContainerId container) {
    if (drawing::type_of(groups).empty()) {
        error = "the list has no entity type (group 0)";
        return false;
    }
    if (!drawing::normalize(groups, s.drawing().version, error)) return false;
    return check_references(s, groups, error, before, container);
}

} // namespace

// Checks the list as a new entity of the drawing's main container: every name must resolve, and
// `groups` may come back altered by normalize.
bool check_entity(Session& s, GroupList& groups, std::string& error) {
    return check_entity_in(s, groups, error, nullptr, s.drawing().entities());
}

// Takes its own copy of the list, so the caller's stays as it was. On refusal the result is
// kNoObject and `error` says why.
ObjectId make_entity(Session& s, GroupList groups, std::string& error) {
    // An entity made without a layer goes on the current one.
    if (!drawing::find(groups, 8) && !drawing::type_of(groups).empty()) {
        std::string layer = s.var_text("CLAYER");
        // Goes right behind the type in group 0. The test for a type above also guarantees there
        // is an element to insert after.
        groups.insert(groups.begin() + 1, Group(8, layer.empty() ? std::string("0") : layer));
    }
    if (!check_entity(s, groups, error)) return drawing::kNoObject;
    std::string_view type = drawing::type_of(groups);
    // Sub-entities need an owner before them and BLOCK and ENDBLK belong to a definition, so these
    // go through make_complex_entity and make_block instead.
    if (drawing::is_sub_entity(type) || type == "BLOCK" || type == "ENDBLK") {
        error = std::string(type) + " cannot be made on its own";
        return drawing::kNoObject;
    }
    ensure_layer(s, groups);
    drawing::Drawing& d = s.drawing();
    // Handles and owners are the host's to give.
    drop_identity(groups);
    // Must come before the append, which moves the list into the drawing.
    regenerate_text(s, groups);
    return d.append(d.entities(), std::move(groups));
}

// Makes a POLYLINE with its VERTEX entities or an INSERT with its ATTRIBs, closed by SEQEND. The
// whole sequence is checked before the first append, and the result is the header's id.
ObjectId make_complex_entity(Session& s, GroupList header, std::vector<GroupList> subs,
                             GroupList seqend, std::string& error) {
    std::string type(drawing::type_of(header));
    const char* sub_type = type == "POLYLINE" ? "VERTEX" : type == "INSERT" ? "ATTRIB" : nullptr;
    if (!sub_type) {
        error =
            (type.empty() ? std::string("an entity without type") : type) + " has no sub-entities";
        return drawing::kNoObject;
    }
    if (!drawing::find(header, 8)) {
        std::string layer = s.var_text("CLAYER");
        header.insert(header.begin() + 1, Group(8, layer.empty() ? std::string("0") : layer));
    }
    // Forced to 1 whatever the caller gave: erase_entity and toggle_erased read this flag to know
    // that sub-entities follow.
    if (drawing::Group* flag = drawing::find(header, 66))
        *flag = Group(66, int64_t(1));
    else
        header.emplace_back(66, int64_t(1));
    if (!check_entity(s, header, error)) return drawing::kNoObject;
    // Sub-entities without a layer sit on their owner's.
    const std::string layer = drawing::text_or(header, 8, "0");
    // SEQEND joins the list so that one loop checks and appends everything. With two vertices the
    // size becomes 3: indexes 0 and 1 must be VERTEX, index 2 SEQEND.
    subs.push_back(std::move(seqend));
    for (size_t i = 0; i < subs.size(); ++i) {
        GroupList& g = subs[i];
        std::string_view t = drawing::type_of(g);
        std::string_view want = i + 1 == subs.size() ? "SEQEND" : sub_type;
        if (t != want) {
            error = type + " takes " + std::string(want) + " here, not " +
                    (t.empty() ? std::string("an entity without type") : std::string(t));
            return drawing::kNoObject;
        }
        if (!drawing::find(g, 8)) g.insert(g.begin() + 1, Group(8, layer));
        if (!check_entity(s, g, error)) {
            error = std::string(t) + " " + std::to_string(i + 1) + ": " + error;
            return drawing::kNoObject;
        }
    }
    drawing::Drawing& d = s.drawing();
    // Groups the new layers, the header and its sub-entities in the journal. No return lies
    // between begin_group and end_group, so the group is always closed.
    s.journal().begin_group();
    ensure_layer(s, header);
    drop_identity(header);
    ObjectId made = d.append(d.entities(), std::move(header));
    for (GroupList& g : subs) {
        ensure_layer(s, g);
        drop_identity(g);
        regenerate_text(s, g);
        d.append(d.entities(), std::move(g));
    }
    s.journal().end_group();
    return made;
}

// Replaces the groups of a live entity with a full new list. Type, handle and owner cannot be
// changed this way: a different type is refused, and the other two are taken from the stored list
// whatever `groups` holds.
bool modify_entity(Session& s, ObjectId id, GroupList groups, std::string& error) {
    drawing::Drawing& d = s.drawing();
    const drawing::Record* r = d.get(id);
    if (!r || r->life != drawing::Life::Live) {
        error = "the entity was deleted";
        return false;
    }
    if (drawing::type_of(groups) != drawing::type_of(r->groups)) {
        error = "an entity's type cannot change (" + std::string(drawing::type_of(r->groups)) +
                " to " + std::string(drawing::type_of(groups)) + ")";
        return false;
    }
    // The stored list lets old names pass even if they no longer resolve, and the entity's own
    // container is what the test for circular blocks needs.
    if (!check_entity_in(s, groups, error, &r->groups, r->container)) return false;
    ensure_layer(s, groups);
    std::string_view type = drawing::type_of(r->groups);
    // An angle that was not changed keeps its stored value exactly, not a
    // rounded twin.
    for (Group& g : groups) {
        // A stored 45 that returns as 45.00000000001 is set back to 45. This has to happen before
        // the MTEXT step, which would otherwise take rounding for a changed angle.
        if (g.code < 50 || g.code > 53) continue;
        const Group* old = drawing::find(r->groups, g.code);
        if (old && same_angle(*old, g)) g.value = old->real();
    }
    // The old list is completed first, as entity_data does for callers, so a default filled in
    // there is not mistaken for a change.
    if (type == "MTEXT") reconcile_mtext_direction(drawing::complete(r->groups, d.version), groups);
    // The host places a justified text from its alignment point.
    else if (is_single_line_text(type))
        s.text().update_alignment(groups);
    // The handle and owner stay the entity's own.
    drop_identity(groups);
    // Collects handle and owner from the stored list, to be put right behind the type: 0, 8, 10
    // becomes 0, 5, 330, 8, 10.
    GroupList kept;
    for (const Group& g : r->groups)
        if (g.code == 5) kept.push_back(g);
    if (int owner = owner_index(r->groups); owner >= 0) kept.push_back(r->groups[size_t(owner)]);
    size_t at = groups.empty() ? 0 : 1;
    groups.insert(groups.begin() + long(at), kept.begin(), kept.end());
    d.modify(id, std::move(groups));
    // A BLOCK's groups carry the block's name, so names_changed is called after a change to one,
    // whether or not the name differs.
    if (drawing::type_of(r->groups) == "BLOCK") d.names_changed();
    return true;
}

// Writes single values without rebuilding the list. False means nothing was written, either
// because a change needs modify_entity's checks or because no real change is left. All changes are
// tested before any is applied, but `changes` itself may come back shorter.
bool modify_values(Session& s, ObjectId id, std::vector<drawing::Drawing::ValueChange>& changes) {
    drawing::Drawing& d = s.drawing();
    const drawing::Record* r = d.get(id);
    if (!r || r->life != drawing::Life::Live || changes.empty()) return false;
    const GroupList& now = r->groups;
    std::string_view type = drawing::type_of(now);
    if (type == "MTEXT" || type == "BLOCK" || type == "ENDBLK") return false;
    bool single_line = is_single_line_text(type);
    for (const drawing::Drawing::ValueChange& c : changes) {
        int code = c.group.code;
        // With 10 groups an insert may go at 0 to 10, where 10 appends, while a replacement must
        // name 0 to 9 and match the code found there.
        if (c.insert ? c.at > now.size() : c.at >= now.size() || now[c.at].code != code)
            return false;
        // Type, handle, names that check_references would have to look up, and extended data from
        // 1000 on are not plain values.
        if (code <= 0 || code == 2 || code == 5 || code == 7 || code == 8 || code >= 1000)
            return false;
        drawing::ValueType vt = drawing::value_type_of(code);
        if (vt == drawing::ValueType::Handle || vt == drawing::ValueType::Binary) return false;
        // These codes set the justification, and changing it would call for the text to be placed
        // again.
        if (single_line && code >= 72 && code <= 74) return false;
        if (!drawing::plain_value_edit(type, c.group)) return false;
    }
    // A justified text is placed again from its alignment point.
    if (single_line && (drawing::int_or(now, 72, 0) != 0 ||
                        drawing::int_or(now, type == "TEXT" ? 73 : 74, 0) != 0))
        return false;
    // An angle back within rounding of its stored value is no change.
    std::erase_if(changes, [&](const drawing::Drawing::ValueChange& c) {
        // An insert has no stored value to compare with, and its index may lie one past the end,
        // so it is kept without looking.
        return !c.insert && same_angle(now[c.at], c.group);
    });
    if (changes.empty()) return false;
    d.set_values(id, changes);
    return true;
}

// Defines a new block; an existing name is refused, not redefined.
bool make_block(Session& s, const GroupList& header, const std::vector<GroupList>& entities,
                const GroupList& end, std::string& error) {
    drawing::Drawing& d = s.drawing();
    const Group* name = drawing::find(header, 2);
    if (!name || !name->is_text() || name->text().empty()) {
        error = "the block has no name (group 2)";
        return false;
    }
    if (d.find_block(name->text()) >= 0) {
        error = "a block named \"" + name->text() + "\" exists already";
        return false;
    }
    // Works on copies and checks them all before add_block, so one bad entity leaves no partial
    // block. As the new name is not registered yet, a reference of the block to itself fails here
    // as an unknown block.
    std::vector<GroupList> checked = entities;
    for (GroupList& e : checked)
        if (!check_entity(s, e, error)) return false;
    GroupList h = header;
    // Every 330 goes here, not just the owner link that drop_identity would take.
    std::erase_if(h, [](const Group& g) { return g.code == 5 || g.code == 330; });
    if (!drawing::find(h, 70)) h.emplace_back(70, 0);
    if (!drawing::find(h, 10)) h.emplace_back(10, drawing::Vec3{});
    if (!drawing::find(h, 8)) h.emplace_back(8, "0");
    GroupList e = end;
    std::erase_if(e, [](const Group& g) { return g.code == 5 || g.code == 330; });
    uint32_t index = d.add_block(std::move(h), std::move(e));
    drawing::ContainerId c = d.blocks()[index].container;
    for (GroupList& g : checked) {
        ensure_layer(s, g);
        drop_identity(g);
        regenerate_text(s, g);
        // The end's `prev` is read afresh for each entity, so each lands directly before the end
        // and the given order is kept.
        d.insert_after(c, d.get(d.blocks()[index].end)->prev, std::move(g));
    }
    return true;
}

// Does nothing for an entity that is not live. The record stays in its container with its life set
// to Erased, which is what lets toggle_erased bring it back.
void erase_entity(Session& s, ObjectId id) {
    drawing::Drawing& d = s.drawing();
    if (!d.is_live(id)) return;
    const drawing::Record* r = d.get(id);
    bool complex =
        drawing::int_or(r->groups, 66, 0) != 0 || drawing::type_of(r->groups) == "POLYLINE";
    d.set_life(id, drawing::Life::Erased);
    if (!complex) return;
    // Its attributes or vertices and the SEQEND go with it.
    for (ObjectId sub = d.next_live(id); sub;) {
        std::string_view type = drawing::type_of(d.get(sub)->groups);
        // Stops at the first entity that is not a sub-entity, so a sequence without its SEQEND
        // does not take the next entity with it.
        if (!drawing::is_sub_entity(type)) break;
        ObjectId next = d.next_live(sub);
        d.set_life(sub, drawing::Life::Erased);
        if (type == "SEQEND") break;
        sub = next;
    }
}

// Erases a live entity or restores an erased one. Sub-entities are refused because they follow
// their owner, as are block delimiters and records not yet born.
bool toggle_erased(Session& s, ObjectId id) {
    drawing::Drawing& d = s.drawing();
    const drawing::Record* r = d.get(id);
    if (!r || r->life == drawing::Life::Unborn) return false;
    std::string_view type = drawing::type_of(r->groups);
    if (drawing::is_sub_entity(type) || type == "BLOCK" || type == "ENDBLK") return false;
    if (r->life == drawing::Life::Live) {
        erase_entity(s, id);
        return true;
    }
    d.set_life(id, drawing::Life::Live);
    bool complex = drawing::int_or(r->groups, 66, 0) != 0 || type == "POLYLINE";
    if (complex) {
        // Bring back the sub-entities that follow it, erased with it.
        for (ObjectId sub = r->next; sub; sub = d.get(sub)->next) {
            const drawing::Record* sr = d.get(sub);
            std::string_view st = drawing::type_of(sr->groups);
            if (!drawing::is_sub_entity(st)) break;
            if (sr->life == drawing::Life::Erased) d.set_life(sub, drawing::Life::Live);
            if (st == "SEQEND") break;
        }
    }
    return true;
}

// Limits selection to live top-level entities of the main container; a nonzero group 67 marks
// paper space and rules the entity out.
bool selectable(const drawing::Drawing& d, ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r || r->life != drawing::Life::Live || r->container != d.entities()) return false;
    std::string_view type = drawing::type_of(r->groups);
    if (drawing::is_sub_entity(type)) return false;
    return drawing::int_or(r->groups, 67, 0) == 0;
}

namespace {

// The 12 is the length of "*Paper_Space", so numbered layouts such as "*Paper_Space0" match too,
// while model space must match in full.
bool is_layout_block(std::string_view name) {
    return drawing::iequals(name, "*Model_Space") ||
           (name.size() >= 12 && drawing::iequals(name.substr(0, 12), "*Paper_Space"));
}

} // namespace

// The main entities container comes first, followed by live layout blocks in table order.
std::vector<drawing::ContainerId> layout_containers(const drawing::Drawing& d) {
    std::vector<drawing::ContainerId> out{d.entities()};
    for (uint32_t i = 0; i < d.blocks().size(); ++i)
        if (d.blocks()[i].life == drawing::Life::Live && is_layout_block(d.block_name(i)))
            out.push_back(d.blocks()[i].container);
    return out;
}

bool in_a_layout(const drawing::Drawing& d, ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r || r->life != drawing::Life::Live || drawing::is_sub_entity(drawing::type_of(r->groups)))
        return false;
    if (r->container == d.entities()) return true;
    int b = d.block_of_container(r->container);
    // The delimiters of a layout's block are excluded by id, as they are not part of what the
    // layout shows.
    return b >= 0 && is_layout_block(d.block_name(uint32_t(b))) &&
           id != d.blocks()[uint32_t(b)].begin && id != d.blocks()[uint32_t(b)].end;
}

} // namespace brisk::commands
