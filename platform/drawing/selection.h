// Selection sets: ordered lists of entities without duplicates, named by a
// number the sds_ interface hands out. Sets may hold a whole drawing, so
// membership is a hash look-up beside the ordered list.
#pragma once

#include "drawing.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brisk::drawing {

using SelectionId = uint32_t;
constexpr SelectionId kNoSelection = 0;

// Removing marks the member's place and closes the gaps only when members
// are next read by position, so taking every member out one by one (as
// numbering tools do) costs a constant each.
class SelectionSet {
  public:
    bool add(ObjectId id);    // false when already a member
    bool remove(ObjectId id); // false when not a member
    bool contains(ObjectId id) const { return index_.count(id) != 0; }
    size_t length() const { return index_.size(); }
    ObjectId member(size_t i) const {
        compact();
        return i < members_.size() ? members_[i] : kNoObject;
    }
    const std::vector<ObjectId>& members() const {
        compact();
        return members_;
    }
    void clear();

  private:
    void compact() const;
    mutable std::vector<ObjectId> members_;               // kNoObject where one was removed
    mutable std::unordered_map<ObjectId, size_t> index_;  // member -> its place in members_
    mutable size_t removed_ = 0;
};

class SelectionSets {
  public:
    SelectionId create(); // a new empty set
    // Null when `id` names no set (never made, or freed).
    SelectionSet* get(SelectionId id);
    const SelectionSet* get(SelectionId id) const;
    bool valid(SelectionId id) const { return sets_.count(id) != 0; }
    bool free(SelectionId id); // false when `id` names no set
    size_t count() const { return sets_.size(); }

    // Convenience forms; all fail (false / 0 / kNoObject) on an unknown set.
    bool add(SelectionId id, ObjectId e);
    bool remove(SelectionId id, ObjectId e);
    bool contains(SelectionId id, ObjectId e) const;
    size_t length(SelectionId id) const;
    ObjectId member(SelectionId id, size_t i) const;

    // The previous selection ("P"): a copy kept apart from the numbered sets,
    // so freeing a set does not lose it.
    void set_previous(const SelectionSet& s) { previous_ = s; }
    const SelectionSet& previous() const { return previous_; }

  private:
    std::unordered_map<SelectionId, SelectionSet> sets_;
    SelectionId next_ = 1;
    SelectionSet previous_;
};

} // namespace brisk::drawing
