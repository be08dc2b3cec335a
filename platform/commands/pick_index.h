// Where the entities of model space lie, for picking: a grid of cells over
// their bounding boxes, kept up to date from the drawing's record of touched
// records, so that a pick costs the same in a drawing of ten entities and of
// a million. Unbounded entities (rays, construction lines) and very large
// ones are checked on every query.
#pragma once

#include "drawing/drawing.h"
#include "drawing/views/entity_shape.h"
#include "geometry/shape.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace brisk::commands {

class PickIndex {
  public:
    // Live model-space entities whose box comes within `reach` of `p` in XY:
    // every entity a pick there can hit, and some more.
    std::vector<drawing::ObjectId> near(const drawing::Drawing& d, const drawing::Vec3& p,
                                        double reach);

  private:
    struct Entry {
        geometry::Box box;
        bool indexed = false;
        bool everywhere = false;
    };
    void rebuild(const drawing::Drawing& d);
    void catch_up(const drawing::Drawing& d);
    static geometry::Box box_of(const drawing::Drawing& d, drawing::ObjectId id,
                                const views::BlockSource& blocks);
    void place(const drawing::Drawing& d, drawing::ObjectId id, const geometry::Box& box);
    void remove(drawing::ObjectId id);
    template <typename F> void each_cell(const geometry::Box& b, F&& f) const;
    uint64_t key(int64_t x, int64_t y) const;
    int nesting(const drawing::Drawing& d, const std::string& block, int guard);

    const drawing::Drawing* drawing_ = nullptr;
    size_t cursor_ = 0;
    bool built_ = false;
    double cell_ = 1;
    std::unordered_map<uint64_t, std::vector<drawing::ObjectId>> cells_;
    std::vector<Entry> entries_; // by id - 1
    std::vector<drawing::ObjectId> everywhere_;
    std::unordered_map<std::string, int> nesting_; // block name (upper case) -> levels inside
};

} // namespace brisk::commands
