/*
 * Turns what was selected before a command into a working set of the wanted types. The constructor
 * reads that selection through a filter, which the object keeps until it is destroyed; complete()
 * then rebuilds the set member by member, gives it back to the host and, when nothing is left,
 * prompts with the same filter. The name (0, 0) in working_ stands for no set, and complete() and
 * length() test for it before they use the set.
 */
#include "common/pick_first.h"

#include "host/resources.h"

#include <cstring>

namespace brisk::tools {

void query_pick_first() {
    ResultBuffer* gripped = nullptr;
    ResultBuffer* pickfirst = nullptr;
    sds_ssgetfirst(&gripped, &pickfirst);
    if (gripped) sds_relrb(gripped);
    if (pickfirst) sds_relrb(pickfirst);
}

namespace {

bool is_null(const int32_t* name) {
    return name[0] == 0 && name[1] == 0;
}

// -4 "<OR", one entity type per name, -4 "OR>".
ResultBuffer* build_type_filter(const char* const* types, int count) {
    const int OR = -4;
    switch (count) {
    case 1:
        return sds_buildlist(OR, "<OR", VT_ENTTYPE, types[0], OR, "OR>", 0);
    case 2:
        return sds_buildlist(OR, "<OR", VT_ENTTYPE, types[0], VT_ENTTYPE, types[1], OR, "OR>", 0);
    case 3:
        return sds_buildlist(OR, "<OR", VT_ENTTYPE, types[0], VT_ENTTYPE, types[1], VT_ENTTYPE,
                             types[2], OR, "OR>", 0);
    case 4:
        return sds_buildlist(OR, "<OR", VT_ENTTYPE, types[0], VT_ENTTYPE, types[1], VT_ENTTYPE,
                             types[2], VT_ENTTYPE, types[3], OR, "OR>", 0);
    default:
        // Reached only with an empty type list, since the constructor stores at most four names.
        return nullptr;
    }
}

} // namespace

PickFirstSelection::PickFirstSelection(std::initializer_list<const char*> types) {
    // Only the pointers are kept, so the names must live as long as this object, as string
    // literals do.
    for (const char* type : types)
        if (type_count_ < kMaxTypes) types_[type_count_++] = type;

    filter_ = build_type_filter(types_, type_count_);

    // A failed read is set back to (0, 0), so that the null tests below hold.
    if (sds_ssget("I", nullptr, nullptr, filter_, working_) != HOST_OK)
        working_[0] = working_[1] = 0;
}

PickFirstSelection::~PickFirstSelection() {
    if (filter_) sds_relrb(filter_);
}

bool PickFirstSelection::has_wanted_type(const EntityName entity) const {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return false;
    bool wanted = false;
    for (const ResultBuffer* node = list; node; node = node->next) {
        // Only the first group 0, the entity's type, counts; the loop ends there.
        if (node->type != 0) continue;
        for (int i = 0; node->value.text && i < type_count_; ++i)
            if (std::strcmp(node->value.text, types_[i]) == 0) wanted = true;
        break;
    }
    sds_relrb(list);
    return wanted;
}

bool PickFirstSelection::complete(unsigned message_id) {
    SelectionSet kept = {0, 0};
    if (sds_ssadd(nullptr, nullptr, kept) != HOST_OK) kept[0] = kept[1] = 0;

    int32_t count = 0;
    if (!is_null(working_) && sds_sslength(working_, &count) == HOST_OK) {
        for (int32_t i = 0; i < count; ++i) {
            EntityName member = {0, 0};
            if (sds_ssname(working_, i, member) != HOST_OK) continue;
            if (has_wanted_type(member) && !is_null(kept)) sds_ssadd(member, kept, kept);
        }
    }
    // The host's pick-first read was a copy; the kept members replace it.
    if (!is_null(working_)) sds_ssfree(working_);
    // From here working_ names the new set, so `kept` must not be freed.
    working_[0] = kept[0];
    working_[1] = kept[1];
    if (!is_null(working_)) sds_sssetfirst(working_, working_);

    if (length() > 0) return true;

    if (message_id != 0) {
        ResourceText message = load_text(message_id);
        if (message.text[0]) sds_printf("%s", message.text);
    }
    SelectionSet chosen = {0, 0};
    // When the user selects nothing, working_ stays the empty set and the result is false.
    if (sds_ssget(nullptr, nullptr, nullptr, filter_, chosen) == HOST_OK && !is_null(chosen)) {
        if (!is_null(working_)) sds_ssfree(working_);
        working_[0] = chosen[0];
        working_[1] = chosen[1];
    }
    return length() > 0;
}

int32_t PickFirstSelection::length() const {
    int32_t count = 0;
    if (is_null(working_) || sds_sslength(working_, &count) != HOST_OK) return 0;
    return count;
}

} // namespace brisk::tools
