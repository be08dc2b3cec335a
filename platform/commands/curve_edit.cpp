/*
 * Turns a selection into edge curves and runs the pick loop that changes entities against them.
 * The edges are gathered once, as copies, and give the tolerance for all later intersections. Each
 * answer then becomes a list of entity and point pairs, which goes to the command's action. The
 * action writes curves back through replace_curve and add_curve_like, which note in a CurveEdit
 * what they did. One answer's CurveEdit is one entry of the history, and Undo hands the newest
 * entry to revert.
 */
#include "curve_edit.h"

#include "editing.h"
#include "host_commands.h"
#include "transform.h"

#include "drawing/selection.h"
#include "drawing/views/entity_shape.h"
#include "drawing/views/sub_entities.h"
#include "geometry/curve_world.h"
#include "geometry/intersect.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::GroupList;
using drawing::ObjectId;
using geometry::Curve;
using geometry::Matrix;

namespace {

// Deeper nesting is drawn by no CAD program; it only guards against cycles.
constexpr int kMaxEdgeDepth = 64;

// Walks one entity and, for a reference, its block's contents. `m` leads from the entity's
// coordinates to the world and `owner` stays the top-level id at every depth, so a piece deep
// inside a block can still be traced to the reference the user selected. Entities that are no
// curves add nothing.
void add_entity_edges(const views::EntityView& e, const Matrix& m, const views::BlockSource& blocks,
                      int depth, ObjectId owner, std::vector<Edge>& out) {
    if (!e.groups || depth > kMaxEdgeDepth) return;
    const GroupList& g = *e.groups;
    if (drawing::iequals(drawing::type_of(g), "INSERT")) {
        const views::BlockView* block = blocks.find(drawing::text_or(g, 2, ""));
        if (!block) return;
        // A missing, zero or negative count means one column, so a plain INSERT runs through the
        // same loop as an array. Counts of 3 and 2 give six cells.
        int columns = int(std::max<int64_t>(1, drawing::int_or(g, 70, 1)));
        int rows = int(std::max<int64_t>(1, drawing::int_or(g, 71, 1)));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // The product places the block's content by this reference first and then by the
                // references around it, so each level only needs the matrix it was given.
                Matrix cell = m * views::insert_matrix(g, block->base, c, r);
                for (const views::EntityView& inner : block->entities)
                    add_entity_edges(inner, cell, blocks, depth + 1, owner, out);
            }
        return;
    }
    auto curve = views::read_curve(g, e.subs);
    if (!curve) return;
    // At the top level the matrix is the identity, so the curve is kept whole. Inside a reference
    // it is split into world pieces instead, and one inner curve may give several edges with the
    // same owner.
    if (depth == 0) {
        out.push_back({*curve, owner});
        return;
    }
    for (Curve& piece : geometry::world_pieces(*curve, m))
        out.push_back({std::move(piece), owner});
}

// Copies the groups, so the caller may edit or move the result without touching the drawing. The
// id must have a record, since it is read without a test.
views::CurveEntity stored_entity(const drawing::Drawing& d, ObjectId id) {
    views::CurveEntity e;
    e.main = d.get(id)->groups;
    for (ObjectId sub : views::sub_entity_ids(d, id))
        e.subs.push_back(d.get(sub)->groups);
    return e;
}

// Puts `e` in place of entity `id` and its sub-entities.
bool store(Session& s, ObjectId id, views::CurveEntity e, std::string& error) {
    // All parts are checked before the first write, so a refusal leaves the drawing as it was. The
    // checks work on `e` itself, and what they make of it is what gets stored.
    drawing::Drawing& d = s.drawing();
    if (!check_entity(s, e.main, error)) return false;
    for (GroupList& sub : e.subs)
        if (!check_entity(s, sub, error)) return false;
    std::vector<ObjectId> old = views::sub_entity_ids(d, id);
    d.modify(id, std::move(e.main));
    // With an equal count each sub-entity is overwritten in place and keeps its id. Otherwise the
    // old ones are erased and new ones inserted, as when a polyline loses vertices.
    if (old.size() == e.subs.size()) {
        for (size_t i = 0; i < old.size(); ++i)
            d.modify(old[i], std::move(e.subs[i]));
        return true;
    }
    for (ObjectId sub : old)
        d.set_life(sub, drawing::Life::Erased);
    uint64_t owner = d.handle_of(id);
    // Each new sub-entity goes in behind the one before it, starting at the main entity. This
    // keeps their order: main, first, second, third.
    ObjectId after = id;
    for (GroupList& sub : e.subs) {
        // The lists may be copies of existing sub-entities, so their handles and owner links are
        // removed before they become new records. Outside R12 an owner link to the main entity is
        // put back, right behind the type group.
        std::erase_if(sub, [](const drawing::Group& g) { return g.code == 5 || g.code == 330; });
        if (d.version != drawing::DxfVersion::R12 && owner)
            sub.insert(sub.begin() + 1, drawing::Group(330, int64_t(owner)));
        after = d.insert_after(d.get(id)->container, after, std::move(sub));
    }
    return true;
}

} // namespace

std::vector<Edge> collect_edges(Session& s, uint32_t set) {
    const drawing::Drawing& d = s.drawing();
    views::DrawingBlocks blocks(d);
    std::vector<Edge> out;
    drawing::SelectionSets& sets = s.sets();
    for (size_t i = 0; i < sets.length(set); ++i) {
        ObjectId id = sets.member(set, i);
        // A set can outlive its members, so entities erased since the selection was made offer no
        // edge.
        if (!d.is_live(id)) continue;
        add_entity_edges(views::entity_view(d, id), Matrix::identity(), blocks, 0, id, out);
    }
    return out;
}

// The new set belongs to the caller, who has to free it. run_curve_command does so once the edges
// are collected.
uint32_t select_all(Session& s) {
    const drawing::Drawing& d = s.drawing();
    uint32_t set = s.sets().create();
    for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
        if (selectable(d, id)) s.sets().add(set, id);
    return set;
}

std::optional<Curve> entity_curve(const drawing::Drawing& d, ObjectId id) {
    if (!d.is_live(id)) return std::nullopt;
    views::EntityView e = views::entity_view(d, id);
    return views::read_curve(*e.groups, e.subs);
}

geometry::Box curve_box(const Curve& c) {
    geometry::Box box;
    auto add = [&](const geometry::Vec3& p) { box.add(p); };
    // The curve is split into simple pieces first, so that only these few kinds need a case.
    for (const Curve& piece : geometry::world_pieces(c))
        std::visit(
            [&](const auto& k) {
                using T = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<T, geometry::Line>) {
                    add(k.start);
                    add(k.end);
                } else if constexpr (std::is_same_v<T, geometry::Ray> ||
                                     std::is_same_v<T, geometry::XLine>) {
                    // Rays and construction lines have no end. Only their origin counts, which
                    // keeps the box finite and the tolerance taken from it usable.
                    add(k.origin);
                } else if constexpr (std::is_same_v<T, geometry::EllipseArc>) {
                    box.add(k.box());
                } else if constexpr (std::is_same_v<T, geometry::Spline>) {
                    for (const auto& p : k.control)
                        add(p);
                    for (const auto& p : k.fit)
                        add(p);
                }
            },
            piece);
    return box;
}

bool replace_curve(Session& s, ObjectId id, const Curve& c, CurveEdit& edit, std::string& error) {
    drawing::Drawing& d = s.drawing();
    // Two copies are needed: `before` is kept for undo while `e` is rewritten and moved into the
    // drawing. The change is recorded only after the store succeeded, so a failed call adds
    // nothing to `edit`.
    views::CurveEntity before = stored_entity(d, id);
    views::CurveEntity e = before;
    if (!views::write_curve(e, c, error)) return false;
    if (!store(s, id, std::move(e), error)) return false;
    edit.changed.push_back({id, std::move(before)});
    return true;
}

ObjectId add_curve_like(Session& s, ObjectId like, const Curve& c, CurveEdit& edit,
                        std::string& error) {
    // The entity `like` serves as a template: its groups are copied, the curve data in the copy is
    // overwritten, and the copy is appended as a new entity. A failure returns kNoObject and
    // records nothing.
    views::CurveEntity e = stored_entity(s.drawing(), like);
    if (!views::write_curve(e, c, error)) return drawing::kNoObject;
    EntityGroups groups{std::move(e.main), std::move(e.subs), {}};
    ObjectId id = append_entity(s, std::move(groups), error);
    if (id) edit.made.push_back(id);
    return id;
}

void revert(Session& s, const CurveEdit& edit) {
    for (ObjectId id : edit.made)
        erase_entity(s, id);
    // Newest first, because one entity may be changed more than once in an edit. If it went from A
    // to B to C, the records hold A and B; restoring B and then A ends at the first state.
    for (auto it = edit.changed.rbegin(); it != edit.changed.rend(); ++it) {
        std::string error;
        store(s, it->id, it->entity, error);
    }
}

Task<uint32_t> edge_selection(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::SelectionSets& sets = s.sets();
    if (uint32_t set = take_pick_first_set(s)) co_return set;
    static const GroupList no_filter;
    uint32_t set = co_await ask_selection(ctx, "Select objects or <select all>: ", no_filter);
    if (set && sets.length(set) > 0) {
        s.previous = set;
        co_return set;
    }
    // Enter can come back as an empty set, which is freed before select_all creates the one that
    // is returned. Zero means there is no set to free.
    if (set) sets.free(set);
    co_return select_all(s);
}

} // namespace brisk::commands

namespace brisk::commands {

namespace {

geometry::Box edges_box(const std::vector<Edge>& edges) {
    geometry::Box box;
    for (const Edge& e : edges)
        box.add(curve_box(e.curve));
    return box;
}

bool inside(const geometry::Window& w, const geometry::Vec3& p) {
    // The borders count as inside, and Z plays no part.
    return p.x >= w.xmin() && p.x <= w.xmax() && p.y >= w.ymin() && p.y <= w.ymax();
}

// Where a fence or a crossing window touches each curve entity: the pick
// points the command acts on, one per entity and crossing.
std::vector<std::pair<ObjectId, geometry::Vec3>>
fence_picks(Session& s, const std::vector<geometry::Vec3>& fence, double tolerance) {
    std::vector<std::pair<ObjectId, geometry::Vec3>> picks;
    const drawing::Drawing& d = s.drawing();
    for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        if (!selectable(d, id)) continue;
        auto c = entity_curve(d, id);
        if (!c) continue;
        // A fence of n points has n - 1 segments, so a single point picks nothing. Writing i + 1 <
        // size() avoids the unsigned wrap that size() - 1 would give on an empty fence.
        for (size_t i = 0; i + 1 < fence.size(); ++i)
            for (const auto& x : geometry::intersect(*c, geometry::Line{fence[i], fence[i + 1]},
                                                     false, false, tolerance))
                picks.emplace_back(id, x.point);
    }
    return picks;
}

std::vector<std::pair<ObjectId, geometry::Vec3>>
crossing_picks(Session& s, const geometry::Window& w, double tolerance) {
    std::vector<std::pair<ObjectId, geometry::Vec3>> picks;
    const drawing::Drawing& d = s.drawing();
    views::DrawingBlocks blocks(d);
    // Gives at most one pick per entity, unlike a fence. The whole list is built before any action
    // runs, so entities made by the action cannot enter it.
    geometry::Vec3 centre{(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2, 0};
    for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        if (!selectable(d, id)) continue;
        auto c = entity_curve(d, id);
        if (!c || !views::crosses_window(views::entity_view(d, id), w, &blocks)) continue;
        // The curve's point nearest the window's centre, when it lies inside.
        geometry::Vec3 p = geometry::point_at(*c, geometry::closest_parameter(*c, centre));
        if (inside(w, p)) {
            picks.emplace_back(id, p);
            continue;
        }
        // Else just inside the border where the curve enters the window.
        geometry::Vec3 corners[4] = {
            {w.x1, w.y1, 0}, {w.x2, w.y1, 0}, {w.x2, w.y2, 0}, {w.x1, w.y2, 0}};
        // Needed when the nearest point is outside although the curve crosses. In a window from
        // (-50,-1) to (50,1), the line from (0,2) to (80,0) is nearest the centre at about
        // (0.05,2), outside, but enters at (40,1).
        for (int k = 0; k < 4; ++k) {
            for (const auto& x :
                 geometry::intersect(*c, geometry::Line{corners[k], corners[(k + 1) % 4]}, false,
                                     false, tolerance)) {
                geometry::Interval dom = geometry::domain(*c);
                // A point right on the border could fall outside by rounding, so the parameter is
                // moved by a millionth of the domain: 1e-5 for a domain of length 10. Which way
                // leads inwards is not known, so both are tried. An infinite domain takes a fixed
                // step.
                double step = std::isfinite(dom.hi - dom.lo) ? (dom.hi - dom.lo) * 1e-6 : 1e-6;
                for (double t : {x.t_a + step, x.t_a - step}) {
                    geometry::Vec3 q = geometry::point_at(*c, t);
                    if (inside(w, q)) {
                        picks.emplace_back(id, q);
                        // Ends all three loops: the break leaves the step loop, the test below
                        // leaves the crossings, and the outer condition k < 4 then fails.
                        k = 4;
                        break;
                    }
                }
                if (k == 4) break;
            }
        }
    }
    return picks;
}

} // namespace

bool edge_mode_extends(Session& s) {
    return s.var_int("EDGEMODE", 0) == 1;
}

std::vector<double> meeting_parameters(const Curve& c, ObjectId self,
                                       const std::vector<Edge>& edges, bool extend_curve,
                                       bool extend_edges, double tolerance) {
    std::vector<double> ts;
    for (const Edge& e : edges) {
        // With all entities selected, the curve is among its own edges and would meet itself
        // everywhere.
        if (e.owner == self) continue;
        for (const auto& x : geometry::intersect(c, e.curve, extend_curve, extend_edges, tolerance))
            ts.push_back(x.t_a);
    }
    // Callers get ascending parameters. Repeats stay in: two edges through one point give the same
    // parameter twice.
    std::sort(ts.begin(), ts.end());
    return ts;
}

Task<void> run_curve_command(CommandContext& ctx, const CurveCommand& command) {
    Session& s = ctx.session;
    ctx.message(std::string("Current settings: Projection=View, Edge=") +
                (edge_mode_extends(s) ? "Extend" : "None") + "\n");
    ctx.message(std::string(command.edges_message) + "\n");
    uint32_t set = co_await edge_selection(ctx);
    // The edges hold copies of the curves, so the set can be freed at once, and later changes to
    // the entities do not alter the edges.
    std::vector<Edge> edges = collect_edges(s, set);
    s.sets().free(set);
    double tolerance = geometry::intersection_tolerance(edges_box(edges));
    std::vector<CurveEdit> history;
    auto act = [&](const std::vector<std::pair<ObjectId, geometry::Vec3>>& picks) {
        CurveEdit edit;
        for (const auto& [id, point] : picks) {
            // An earlier pick of the same batch may have erased this entity, as a fence can cross
            // it several times.
            if (!s.drawing().is_live(id)) continue;
            std::string why;
            // The reason for a failure is shown for a single pick only; a fence or window passes
            // over what it could not change. All picks share one CurveEdit, so a single Undo takes
            // back the whole fence.
            if (!command.action(s, id, point, edges, tolerance, edit, why) && picks.size() == 1)
                ctx.message(why + "\n");
        }
        // An answer that changed nothing leaves no entry, so Undo never spends a step on it.
        if (!edit.changed.empty() || !edit.made.empty()) history.push_back(std::move(edit));
    };
    for (;;) {
        PromptOptions o;
        o.keywords = "Fence Crossing Edge Undo";
        Answer a = co_await ask_entity(ctx, command.object_prompt, o);
        if (a.kind == Answer::Kind::None) co_return;
        if (a.kind == Answer::Kind::Value) {
            if (a.entity) act({{a.entity, a.point}}); // a miss asks again
            continue;
        }
        if (a.text == "Undo") {
            if (history.empty()) {
                ctx.message("Nothing to undo.\n");
                continue;
            }
            revert(s, history.back());
            history.pop_back();
            continue;
        }
        if (a.text == "Edge") {
            PromptOptions k;
            k.keywords = "Extend No";
            Answer m = co_await ask_keyword(
                ctx,
                edge_mode_extends(s)
                    ? "Enter an implied edge extension mode [Extend/No extend] <Extend>: "
                    : "Enter an implied edge extension mode [Extend/No extend] <No extend>: ",
                k);
            if (m.kind == Answer::Kind::Keyword) {
                VarValue v;
                v.kind = VarValue::Kind::Short;
                v.integer = m.text == "Extend" ? 1 : 0;
                std::string error;
                s.set_var("EDGEMODE", v, error);
            }
            continue;
        }
        if (a.text == "Fence") {
            std::vector<geometry::Vec3> fence;
            Answer p = co_await ask_point(ctx, "Specify first fence point: ", nullptr);
            if (p.kind != Answer::Kind::Value) continue;
            fence.push_back(p.point);
            for (;;) {
                PromptOptions u;
                u.keywords = "Undo";
                Answer q = co_await ask_point(
                    ctx, "Specify next fence point or [Undo]: ", &fence.back(), u);
                if (q.kind == Answer::Kind::None) break;
                if (q.kind == Answer::Kind::Keyword) {
                    // The first point stays, because the next prompt takes fence.back() as its
                    // base.
                    if (fence.size() > 1) fence.pop_back();
                    continue;
                }
                fence.push_back(q.point);
            }
            act(fence_picks(s, fence, tolerance));
            continue;
        }
        // Crossing
        Answer p1 = co_await ask_point(ctx, "Specify first corner: ", nullptr);
        if (p1.kind != Answer::Kind::Value) continue;
        Answer p2 = co_await ask_point(ctx, "Specify opposite corner: ", &p1.point);
        if (p2.kind != Answer::Kind::Value) continue;
        act(crossing_picks(s, {p1.point.x, p1.point.y, p2.point.x, p2.point.y}, tolerance));
    }
}

} // namespace brisk::commands
