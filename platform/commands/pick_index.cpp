/*
 * Keeps a hashed grid of entity boxes and answers which entities might lie near a point. A query
 * first runs catch_up, which replays the drawing's touched ids from cursor_ onward and places
 * those entities again, or rebuilds everything when a block or the drawing has changed. place puts
 * an entity either in the grid cells its box covers or in everywhere_, and remove undoes that from
 * the stored entry, so cell_ may change only when the grid is cleared. Results are candidates by
 * box; callers measure the true distance.
 */
#include "pick_index.h"

#include "editing.h"

#include "drawing/views/entity_shape.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::ObjectId;
using geometry::Box;

namespace {

// A box over more cells than this is checked on every query instead.
constexpr int64_t kMaxCells = 256;

bool unbounded(const drawing::GroupList& g) {
    std::string_view type = drawing::type_of(g);
    return drawing::iequals(type, "RAY") || drawing::iequals(type, "XLINE");
}

} // namespace

// Packs the low 32 bits of both cell numbers: cell 1,2 gives 0x0000000100000002. Far apart cells
// can share a key, which is why near tests the stored box again.
uint64_t PickIndex::key(int64_t x, int64_t y) const {
    return (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y));
}

// Flooring gives negative coordinates their own cells: with cell_ 2, x from -1 to 3 covers cells
// -1, 0 and 1. Callers must limit the number of cells first, since every one is visited.
template <typename F> void PickIndex::each_cell(const Box& b, F&& f) const {
    int64_t x0 = int64_t(std::floor(b.min.x / cell_)), x1 = int64_t(std::floor(b.max.x / cell_));
    int64_t y0 = int64_t(std::floor(b.min.y / cell_)), y1 = int64_t(std::floor(b.max.y / cell_));
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y)
            f(key(x, y));
}

void PickIndex::remove(ObjectId id) {
    if (id == 0 || id > entries_.size()) return;
    Entry& e = entries_[id - 1];
    if (!e.indexed) return;
    if (e.everywhere) {
        std::erase(everywhere_, id);
    } else {
        // Walks the box stored when the entity was placed, not its present one, because that names
        // the cells holding the id.
        each_cell(e.box, [&](uint64_t k) {
            auto it = cells_.find(k);
            if (it == cells_.end()) return;
            std::erase(it->second, id);
            if (it->second.empty()) cells_.erase(it);
        });
    }
    e = Entry{};
}

// Levels of references inside a block. Boxes come from shapes drawn to a
// limited depth; references nested deeper are checked on every query.
int PickIndex::nesting(const drawing::Drawing& d, const std::string& block, int guard) {
    std::string name = drawing::upper(block);
    if (auto it = nesting_.find(name); it != nesting_.end()) return it->second;
    // Stops references that lead back to their own block. For normal nesting, a block without
    // references gives 0 and a block holding a reference to it gives 1.
    if (guard > views::kMaxInsertDepth) return guard;
    int deepest = 0;
    int index = d.find_block(name);
    if (index >= 0) {
        const drawing::BlockDef& def = d.blocks()[size_t(index)];
        for (ObjectId e = d.first_live(def.container); e; e = d.next_live(e)) {
            const drawing::GroupList& g = d.get(e)->groups;
            if (drawing::iequals(drawing::type_of(g), "INSERT"))
                deepest = std::max(deepest, 1 + nesting(d, drawing::text_or(g, 2, ""), guard + 1));
            if (deepest > views::kMaxInsertDepth) break;
        }
    }
    nesting_[name] = deepest;
    return deepest;
}

// The empty box of an unbounded entity makes place put it in everywhere_.
Box PickIndex::box_of(const drawing::Drawing& d, ObjectId id, const views::BlockSource& blocks) {
    const drawing::Record* r = d.get(id);
    return unbounded(r->groups) ? Box{} : views::bounding_box(views::entity_view(d, id), &blocks);
}

void PickIndex::place(const drawing::Drawing& d, ObjectId id, const Box& b) {
    // Must come first: the old cells are found through the old entry, and an entity that is no
    // longer selectable has to leave the index too.
    remove(id);
    if (!selectable(d, id)) return;
    if (entries_.size() < d.record_count()) entries_.resize(d.record_count());
    // Taken after the resize, which may move the entries.
    Entry& e = entries_[id - 1];
    const drawing::Record* r = d.get(id);
    e.indexed = true;
    bool finite = !b.empty() && std::isfinite(b.min.x) && std::isfinite(b.max.x) &&
                  std::isfinite(b.min.y) && std::isfinite(b.max.y);
    // Counted in double, so a huge box is rejected before its cell numbers are converted to
    // integers. With cell_ 2, a box 5 wide and 3 high from the origin covers 3 * 2 = 6 cells.
    double cells = finite ? (std::floor(b.max.x / cell_) - std::floor(b.min.x / cell_) + 1) *
                                (std::floor(b.max.y / cell_) - std::floor(b.min.y / cell_) + 1)
                          : 0;
    bool deep = drawing::iequals(drawing::type_of(r->groups), "INSERT") &&
                nesting(d, drawing::text_or(r->groups, 2, ""), 0) >= views::kMaxInsertDepth - 1;
    if (!finite || deep || cells > double(kMaxCells)) {
        e.everywhere = true;
        everywhere_.push_back(id);
        return;
    }
    e.box = b;
    each_cell(b, [&](uint64_t k) { cells_[k].push_back(id); });
}

void PickIndex::rebuild(const drawing::Drawing& d) {
    cells_.clear();
    everywhere_.clear();
    nesting_.clear();
    entries_.assign(d.record_count(), Entry{});
    drawing_ = &d;
    cursor_ = d.touched().size();
    built_ = true;
    // Cells about as large as the typical entity: boxes then touch few cells
    // and cells hold few entities.
    std::vector<double> sizes;
    views::DrawingBlocks blocks(d);
    std::vector<std::pair<ObjectId, Box>> boxes;
    for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        if (!selectable(d, id)) continue;
        Box b = box_of(d, id, blocks);
        if (!b.empty() && std::isfinite(b.max.x - b.min.x) && std::isfinite(b.max.y - b.min.y))
            sizes.push_back(std::max(b.max.x - b.min.x, b.max.y - b.min.y));
        // Boxes are held back because placing them needs the final cell size.
        boxes.emplace_back(id, b);
    }
    cell_ = 1;
    if (!sizes.empty()) {
        // Twice the median of the longer sides: sizes 1, 4 and 10 give cells of 8, and one giant
        // entity does not stretch them. When the median is 0, as with mostly points, the size
        // stays 1.
        auto mid = sizes.begin() + std::ptrdiff_t(sizes.size() / 2);
        std::nth_element(sizes.begin(), mid, sizes.end());
        if (*mid > 0) cell_ = *mid * 2;
    }
    for (const auto& [id, b] : boxes)
        place(d, id, b);
}

void PickIndex::catch_up(const drawing::Drawing& d) {
    const std::vector<ObjectId>& touched = d.touched();
    // A cursor beyond the end means the touched list is shorter than what was already read, so its
    // position tells nothing.
    if (!built_ || drawing_ != &d || cursor_ > touched.size()) return rebuild(d);
    // A block's change moves every reference to it: start afresh.
    for (size_t i = cursor_; i < touched.size(); ++i) {
        const drawing::Record* r = d.get(touched[i]);
        if (r && r->container != d.entities()) {
            std::string_view type = drawing::type_of(r->groups);
            if (d.container(r->container).kind == drawing::ContainerKind::Block ||
                type == "BLOCK" || type == "ENDBLK")
                return rebuild(d);
        }
    }
    views::DrawingBlocks blocks(d);
    for (size_t i = cursor_; i < touched.size(); ++i) {
        ObjectId id = touched[i];
        const drawing::Record* r = d.get(id);
        if (!r || r->container != d.entities()) continue;
        if (drawing::is_sub_entity(drawing::type_of(r->groups))) {
            // A vertex or attribute moves its owner's box: find the owner.
            ObjectId owner = id;
            // Steps back at most 64 records. A change to the 70th vertex of a polyline therefore
            // ends in a rebuild.
            for (int steps = 0; owner && steps < 64; ++steps) {
                owner = d.get(owner)->prev;
                if (owner && !drawing::is_sub_entity(drawing::type_of(d.get(owner)->groups))) break;
            }
            if (!owner || drawing::is_sub_entity(drawing::type_of(d.get(owner)->groups)))
                return rebuild(d);
            id = owner;
        }
        // A deleted entity is passed on as well, so that its old cells are cleared.
        place(d, id, d.is_live(id) ? box_of(d, id, blocks) : Box{});
    }
    cursor_ = touched.size();
}

std::vector<ObjectId> PickIndex::near(const drawing::Drawing& d, const drawing::Vec3& p,
                                      double reach) {
    catch_up(d);
    std::vector<ObjectId> out = everywhere_;
    Box q;
    q.add(drawing::Vec3{p.x - reach, p.y - reach, 0});
    q.add(drawing::Vec3{p.x + reach, p.y + reach, 0});
    if (!(std::isfinite(q.min.x) && std::isfinite(q.max.x) && std::isfinite(q.min.y) &&
          std::isfinite(q.max.y)))
        return out;
    // Counted before walking, so that a wide reach does not visit a huge number of mostly empty
    // cells.
    double cells = (std::floor(q.max.x / cell_) - std::floor(q.min.x / cell_) + 1) *
                   (std::floor(q.max.y / cell_) - std::floor(q.min.y / cell_) + 1);
    if (cells > 4096) {
        // A pick box larger than the drawing's detail: every entity.
        out.clear();
        for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
            if (selectable(d, id)) out.push_back(id);
        return out;
    }
    each_cell(q, [&](uint64_t k) {
        auto it = cells_.find(k);
        if (it == cells_.end()) return;
        for (ObjectId id : it->second)
            if (entries_[id - 1].box.overlaps_2d(q)) out.push_back(id);
    });
    // An entity spanning several cells is met once per cell; keep file order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace brisk::commands
