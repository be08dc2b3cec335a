// XCLIP: clips block and external references to a boundary. The clip is
// kept as DXF keeps it, a SPATIAL_FILTER in the reference's extension
// dictionary under ACAD_FILTER and SPATIAL, so other programs read it too.
#include "clip_input.h"
#include "drawing/selection.h"
#include "drawing/views/clip_boundary.h"
#include "drawing/views/entity_shape.h"
#include "editing.h"
#include "host_commands.h"

namespace brisk::commands {

namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;

// The transform of a reference: block coordinates to world.
std::optional<geometry::Matrix> reference_matrix(const drawing::Drawing& d, const GroupList& g) {
    // Without a matching block there is no matrix, and callers must treat the reference as one
    // that cannot be clipped.
    int block = d.find_block(drawing::text_or(g, 2, ""));
    if (block < 0) return {};
    const drawing::Record* head = d.get(d.blocks()[size_t(block)].begin);
    // The block's base point comes from its opening record; the origin stands in when that record
    // or its point is absent.
    Vec3 base = head ? drawing::point_or(head->groups, 10, {}) : Vec3{};
    return views::insert_matrix(g, base);
}

// The owner is written twice, inside the reactors list and as the owner proper. No handle is given
// here: callers ask the drawing for it after appending.
GroupList dictionary_groups(uint64_t owner) {
    GroupList g;
    g.emplace_back(0, "DICTIONARY");
    g.emplace_back(102, "{ACAD_REACTORS");
    g.emplace_back(330, int64_t(owner));
    g.emplace_back(102, "}");
    g.emplace_back(330, int64_t(owner));
    g.emplace_back(100, "AcDbDictionary");
    g.emplace_back(280, 1);
    g.emplace_back(281, 1);
    return g;
}

// An entry is a name in group 3 followed directly by a handle in group 360. Duplicates are not
// checked, so callers look the name up first.
void add_entry(drawing::Drawing& d, ObjectId dictionary, const std::string& name, ObjectId entry) {
    GroupList g = d.get(dictionary)->groups;
    g.emplace_back(3, name);
    g.emplace_back(360, int64_t(d.handle_of(entry)));
    d.modify(dictionary, std::move(g));
}

// Takes out the first entry whose name matches, ignoring case. The object it points to is left
// alone and has to be erased by the caller.
void remove_entry(drawing::Drawing& d, ObjectId dictionary, const std::string& name) {
    GroupList g = d.get(dictionary)->groups;
    // Stops one short of the end so that a name always has a group after it to erase.
    for (size_t i = 0; i + 1 < g.size(); ++i)
        if (g[i].code == 3 && g[i].is_text() && drawing::iequals(g[i].text(), name)) {
            g.erase(g.begin() + long(i), g.begin() + long(i) + 2);
            break;
        }
    d.modify(dictionary, std::move(g));
}

// The reference's extension dictionary, made when it has none.
ObjectId ensure_extension_dictionary(Session& s, ObjectId insert, std::string& error) {
    drawing::Drawing& d = s.drawing();
    GroupList g = d.get(insert)->groups;
    if (ObjectId x = views::extension_dictionary(d, g)) return x;
    // Appended before the link is built, because the link needs the new dictionary's handle.
    ObjectId x = d.append(d.objects(), dictionary_groups(d.handle_of(insert)));
    // The dictionary's place is right after the handle.
    auto at = std::find_if(g.begin(), g.end(), [](const Group& gr) { return gr.code == 5; });
    // An entity without a handle group gets the link right after its type group, which must stay
    // first.
    at = at == g.end() ? g.begin() + 1 : at + 1;
    GroupList link{Group(102, "{ACAD_XDICTIONARY"), Group(360, int64_t(d.handle_of(x))),
                   Group(102, "}")};
    g.insert(at, link.begin(), link.end());
    // The entity is changed through the editing layer, which can refuse; the caller then gets no
    // object and the reason in error.
    if (!modify_entity(s, insert, std::move(g), error)) return drawing::kNoObject;
    return x;
}

// Stores `world` (a closed polygon) as the reference's clip, replacing any
// old one.
bool store_clip(Session& s, ObjectId insert, const std::vector<Vec3>& world, std::string& error) {
    drawing::Drawing& d = s.drawing();
    // This test and the matrix test come before any writing, so a reference refused by them leaves
    // the drawing as it was.
    if (d.version == drawing::DxfVersion::R12) {
        error = "clipped references need a drawing of DXF R2000 or later";
        return false;
    }
    const GroupList& g = d.get(insert)->groups;
    std::optional<geometry::Matrix> m = reference_matrix(d, g);
    // The boundary is kept in block coordinates, so world points go through the inverse. For an
    // unrotated reference at (10,0) with scale 2 and base point (0,0), world (14,6) is stored as
    // (2,3).
    std::optional<geometry::Matrix> inverse = m ? m->inverse() : std::nullopt;
    if (!inverse) {
        error = "the reference has no block or a zero scale";
        return false;
    }
    std::vector<Vec3> boundary;
    for (const Vec3& p : world)
        boundary.push_back(inverse->apply(p));
    // This may rewrite the reference's groups, so g must not be read from here on; the matrix was
    // taken beforehand.
    ObjectId xdict = ensure_extension_dictionary(s, insert, error);
    if (!xdict) return false;
    ObjectId filters = views::dictionary_entry(d, xdict, "ACAD_FILTER");
    if (!filters) {
        filters = d.append(d.objects(), dictionary_groups(d.handle_of(xdict)));
        add_entry(d, xdict, "ACAD_FILTER", filters);
    }
    GroupList filter = views::spatial_filter_groups(boundary, *m, true, d.handle_of(filters));
    if (ObjectId old = views::dictionary_entry(d, filters, "SPATIAL")) {
        // The replacement takes over the old filter's handle, so the dictionary entry that points
        // to it stays valid.
        filter.insert(filter.begin() + 1, Group(5, int64_t(d.handle_of(old))));
        d.modify(old, std::move(filter));
    } else {
        // A first filter is appended and then entered, since the entry needs its handle.
        ObjectId made = d.append(d.objects(), std::move(filter));
        add_entry(d, filters, "SPATIAL", made);
    }
    return true;
}

// Changes only the flag in group 71, adding it if absent. The boundary stays, so a clip that is
// switched off can be switched on again.
void set_enabled(drawing::Drawing& d, ObjectId filter, bool on) {
    GroupList g = d.get(filter)->groups;
    if (Group* flag = drawing::find(g, 71))
        *flag = Group(71, on ? 1 : 0);
    else
        g.emplace_back(71, on ? 1 : 0);
    d.modify(filter, std::move(g));
}

// Removes the filter and its entry but keeps both dictionaries, which a later clip will use again.
// A reference without a filter is left untouched.
void delete_clip(drawing::Drawing& d, ObjectId insert) {
    const GroupList& g = d.get(insert)->groups;
    ObjectId filters = views::dictionary_entry(d, views::extension_dictionary(d, g), "ACAD_FILTER");
    ObjectId spatial = views::dictionary_entry(d, filters, "SPATIAL");
    if (!spatial) return;
    // The entry goes first, so the dictionary never names an erased object.
    remove_entry(d, filters, "SPATIAL");
    d.set_life(spatial, drawing::Life::Erased);
}

// The clip boundary in world as a closed polyline on the current layer.
bool boundary_polyline(Session& s, ObjectId insert, const views::ReferenceClip& clip,
                       std::string& error) {
    std::optional<geometry::Matrix> m =
        reference_matrix(s.drawing(), s.drawing().get(insert)->groups);
    if (!m) {
        error = "the reference has no block";
        return false;
    }
    GroupList g;
    g.emplace_back(0, "LWPOLYLINE");
    // Layer 0 is the fallback when no current layer is set.
    g.emplace_back(8, s.var_text("CLAYER").empty() ? "0" : s.var_text("CLAYER"));
    g.emplace_back(90, int(clip.boundary.size()));
    g.emplace_back(70, 1);
    for (const Vec3& p : clip.boundary) {
        // Undoes the conversion made when the clip was stored, using the reference's present
        // matrix, so the outline follows a reference that has since moved. The height is dropped
        // and the polyline lies at z 0.
        Vec3 w = m->apply(p);
        g.push_back(Group(10, Vec3{w.x, w.y, 0}, 2));
    }
    return make_entity(s, std::move(g), error) != drawing::kNoObject;
}

// "Select polyline:": only polylines count, the newest first, so a boundary
// drawn over another polyline is the one taken.
Task<std::vector<Vec3>> ask_boundary_polyline(CommandContext& ctx) {
    Session& s = ctx.session;
    const drawing::Drawing& d = s.drawing();
    for (;;) {
        Answer a = co_await ask_entity(ctx, "Select polyline: ");
        // An empty outline tells the caller that nothing was chosen; it stops on fewer than three
        // points.
        if (a.kind != Answer::Kind::Value) co_return std::vector<Vec3>{};
        ObjectId chosen = drawing::kNoObject;
        // An answer with an entity and a point of exactly (0,0,0) is taken as naming the entity
        // itself. Otherwise everything under the point is searched, because the entity returned
        // may not be the newest polyline there.
        bool by_point = !(a.point == Vec3{}) || !a.entity;
        if (!by_point && is_boundary_polyline(d, a.entity)) {
            chosen = a.entity;
        } else {
            for (ObjectId id : pick_at(s, a.point))
                if (is_boundary_polyline(d, id) && id > chosen) chosen = id;
        }
        if (!chosen) {
            refuse(ctx, "No polyline selected.");
            continue;
        }
        std::vector<Vec3> outline = polyline_outline(d, chosen);
        if (outline.size() >= 3) co_return outline;
        refuse(ctx, "The polyline needs at least three vertices to clip with.");
    }
}

// Gets the outline in one of three ways and returns its points in world coordinates. Enter, or any
// answer other than the first two keywords, leads to the rectangle.
Task<std::vector<Vec3>> ask_new_boundary(CommandContext& ctx) {
    PromptOptions o;
    o.keywords = "Select Polygonal Rectangular";
    Answer a = co_await ask_keyword(
        ctx,
        "Specify clipping boundary [Select polyline/Polygonal/Rectangular] <Rectangular>: ", o);
    // Each awaited result initialises a variable of its own: GCC 12 frees
    // the result twice when it is assigned.
    std::vector<Vec3> boundary;
    if (a.kind == Answer::Kind::Keyword && a.text == "Select") {
        std::vector<Vec3> outline = co_await ask_boundary_polyline(ctx);
        boundary.swap(outline);
    } else if (a.kind == Answer::Kind::Keyword && a.text == "Polygonal") {
        std::vector<Vec3> points = co_await ask_clip_polygon(ctx);
        boundary.swap(points);
    } else {
        std::vector<Vec3> corners = co_await ask_clip_rectangle(ctx);
        boundary.swap(corners);
    }
    co_return boundary;
}

} // namespace

Task<void> xclip_command(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::Drawing& d = s.drawing();
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    std::vector<ObjectId> references;
    bool any_clipped = false;
    drawing::SelectionSets& sets = s.sets();
    for (size_t i = 0; i < sets.length(set); ++i) {
        ObjectId id = sets.member(set, i);
        // Selection members that are no longer live, or are not block references, are passed over
        // without a message.
        if (!d.is_live(id) || !drawing::iequals(drawing::type_of(d.get(id)->groups), "INSERT"))
            continue;
        references.push_back(id);
        any_clipped = any_clipped || views::reference_clip(d, d.get(id)->groups).has_value();
    }
    if (references.empty()) {
        ctx.message("No block references selected.\n");
        co_return;
    }
    // When no selected reference has a clip, a new boundary is the only useful choice and the
    // option question is skipped.
    std::string option = "New";
    if (any_clipped) {
        PromptOptions o;
        o.keywords = "ON OFF Clipdepth Delete Polyline New";
        Answer a = co_await ask_keyword(ctx,
                                        "Enter clipping option [ON/OFF/Clipdepth/Delete/generate "
                                        "Polyline/New boundary] <New boundary>: ",
                                        o);
        if (a.kind == Answer::Kind::Keyword) option = a.text;
    }
    if (option == "Clipdepth") {
        ctx.message("Clipping depth is not supported; the clip boundary stays as it is.\n");
        co_return;
    }
    std::string error;
    if (option == "New") {
        // The new boundary replaces the old one without asking first: a
        // question here would take the next answer meant for the boundary.
        std::vector<Vec3> boundary = co_await ask_new_boundary(ctx);
        // Giving up on the boundary ends the command before any old clip is replaced.
        if (boundary.size() < 3) co_return;
        // One world outline serves every reference, each storing it in its own block coordinates.
        // The first failure stops the loop; references already done keep their new clip.
        for (ObjectId id : references)
            if (!store_clip(s, id, boundary, error)) {
                ctx.message("Cannot clip the reference: " + error + ".\n");
                co_return;
            }
        co_return;
    }
    for (ObjectId id : references) {
        std::optional<views::ReferenceClip> clip = views::reference_clip(d, d.get(id)->groups);
        // The selection may mix clipped and unclipped references; the remaining options apply to
        // the clipped ones.
        if (!clip) continue;
        if (option == "ON" || option == "OFF") {
            set_enabled(d, clip->filter, option == "ON");
        } else if (option == "Delete") {
            delete_clip(d, id);
        } else if (option == "Polyline" && !boundary_polyline(s, id, *clip, error)) {
            // A failure here is reported and the loop goes on with the next reference.
            ctx.message("Cannot draw the boundary: " + error + ".\n");
        }
    }
}

} // namespace brisk::commands
