#include "selection.h"

#include <algorithm>

namespace brisk::drawing {

bool SelectionSet::add(ObjectId id) {
    if (id == kNoObject || !index_.insert(id).second) return false;
    members_.push_back(id);
    return true;
}

bool SelectionSet::remove(ObjectId id) {
    if (!index_.erase(id)) return false;
    members_.erase(std::find(members_.begin(), members_.end(), id));
    return true;
}

void SelectionSet::clear() {
    members_.clear();
    index_.clear();
}

SelectionId SelectionSets::create() {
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
