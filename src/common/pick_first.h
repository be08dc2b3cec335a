// The pick-first selection: take what the user selected before the
// command, keep only members of the wanted entity types, and prompt for a
// selection when nothing usable is left.
#pragma once

#include "host/sds.h"

#include <initializer_list>

namespace brisk::tools {

// Asks the host for the gripped and pick-first selections and lets go of
// both: the step some tools take before selecting, whose answer they do not
// use.
void query_pick_first();

class PickFirstSelection {
  public:
    // Builds the type filter and reads the pick-first selection through it
    // (sds_ssget "I"). One to four type names, compared exactly later on.
    explicit PickFirstSelection(std::initializer_list<const char*> types);
    ~PickFirstSelection();
    PickFirstSelection(const PickFirstSelection&) = delete;
    PickFirstSelection& operator=(const PickFirstSelection&) = delete;

    // Keeps only members whose type is one of the type names, makes them the
    // pick-first selection, and when none is left prints message `message_id`
    // (0: none) and lets the user select with the same filter. True when the
    // working set then holds at least one entity.
    bool complete(unsigned message_id);

    const int32_t* set() const { return working_; }
    int32_t length() const;

  private:
    bool has_wanted_type(const EntityName entity) const;

    static constexpr int kMaxTypes = 4;
    const char* types_[kMaxTypes] = {};
    int type_count_ = 0;
    ResultBuffer* filter_ = nullptr;
    SelectionSet working_ = {0, 0};
};

} // namespace brisk::tools
