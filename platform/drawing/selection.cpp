/*
 * Keeps ordered, duplicate-free sets of entity ids, reached by number. A set pairs a member list
 * with an index from id to slot; removal only blanks the slot, and compact() closes the gaps
 * later, keeping the order.
 */
#include "selection.h"

#include <algorithm>

namespace brisk::drawing {

bool SelectionSet::add(ObjectId id) {
    // The recorded slot counts blanks too, so it matches the list until compact() renumbers it.
    if (id == kNoObject || !index_.emplace(id, members_.size()).second) return false;
    members_.push_back(id);
    return true;
}

bool SelectionSet::remove(ObjectId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    members_[it->second] = kNoObject;
    index_.erase(it);
    ++removed_;
    return true;
}

// Adding 7, 8, 9 and removing 8 leaves 7, blank, 9; this makes it 7, 9 and moves 9 from slot 2 to
// 1.
void SelectionSet::compact() const {
    if (removed_ == 0) return;
    size_t to = 0;
    for (ObjectId id : members_) {
        if (id == kNoObject) continue;
        index_[id] = to;
        // The write position never passes the read position, so no unread id is overwritten.
        members_[to++] = id;
    }
    members_.resize(to);
    removed_ = 0;
}

void SelectionSet::clear() {
    members_.clear();
    index_.clear();
    removed_ = 0;
}

SelectionId SelectionSets::create() {
    // A number still in use could otherwise come up again once the counter wraps.
    while (next_ == kNoSelection || sets_.count(next_))
        ++next_;
    SelectionId id = next_++;
    sets_.emplace(id, SelectionSet{});
    return id;
}

SelectionSet* SelectionSets::get(SelectionId id) {
    auto it = sets_.find(id);
    return it == sets_.end() ? nullptr : &it->second;
}

const SelectionSet* SelectionSets::get(SelectionId id) const {
    auto it = sets_.find(id);
    return it == sets_.end() ? nullptr : &it->second;
}

bool SelectionSets::free(SelectionId id) {
    return sets_.erase(id) != 0;
}

bool SelectionSets::add(SelectionId id, ObjectId e) {
    SelectionSet* s = get(id);
    return s && s->add(e);
}

bool SelectionSets::remove(SelectionId id, ObjectId e) {
    SelectionSet* s = get(id);
    return s && s->remove(e);
}

bool SelectionSets::contains(SelectionId id, ObjectId e) const {
    const SelectionSet* s = get(id);
    return s && s->contains(e);
}

size_t SelectionSets::length(SelectionId id) const {
    const SelectionSet* s = get(id);
    return s ? s->length() : 0;
}

ObjectId SelectionSets::member(SelectionId id, size_t i) const {
    const SelectionSet* s = get(id);
    return s ? s->member(i) : kNoObject;
}

} // namespace brisk::drawing
