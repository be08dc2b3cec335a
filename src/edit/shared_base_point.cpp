/*
 * Measures where entities are and finds the ones a host command has just added, so that a base
 * point can follow its objects. A caller takes a reference point before and after a host command
 * and applies the difference; both readings are in the current UCS and so can be subtracted. After
 * a copy, the walk from a marker entity gathers the new objects into a set for the next operation.
 * The marker must therefore be taken before the copy is made.
 */
#include "edit/shared_base_point.h"

#include "common/entity_helpers.h"

#include <cstring>

namespace brisk::tools {

namespace {

// Types whose group 10 is a world point whatever their extrusion.
bool world_points(const char* type) {
    static const char* const kWorld[] = {"LINE",    "POINT",     "3DFACE", "MTEXT",
                                         "ELLIPSE", "SPLINE",    "RAY",    "XLINE",
                                         "LEADER",  "DIMENSION", "MLINE",  "VERTEX"};
    for (const char* t : kWorld)
        if (std::strcmp(type, t) == 0) return true;
    return false;
}

} // namespace

bool reference_point(const EntityName entity, Point3 point) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return false;
    const ResultBuffer* node = node_of(list, 10);
    bool found = node != nullptr;
    if (found) {
        ResultBuffer from{};
        // sds_trans reads a short as a coordinate system code, 0 for world and 1 for the current
        // UCS, and an entity name as that entity's own system.
        if (world_points(type_of(list))) {
            from.type = VT_SHORT;
            from.value.int16 = 0;
        } else {
            from.type = VT_ENTITY;
            copy_name(entity, from.value.name);
        }
        ResultBuffer to{};
        to.type = VT_SHORT;
        to.value.int16 = 1;
        found = sds_trans(node->value.point, &from, &to, 0, point) == HOST_OK;
    }
    sds_relrb(list);
    return found;
}

bool member_reference_point(const SelectionSet set, int32_t index, Point3 point) {
    EntityName entity = {0, 0};
    // Callers pass length - 1, so an empty set arrives here as index -1.
    if (index < 0 || sds_ssname(set, index, entity) != HOST_OK) return false;
    return reference_point(entity, point);
}

int command_active() {
    ResultBuffer value{};
    if (sds_getvar("cmdactive", &value) != HOST_OK) return 0;
    return value.type == VT_SHORT ? value.value.int16 : 0;
}

void end_waiting_command() {
    // Bounded: a command that keeps asking is left to the user.
    for (int tries = 0; tries < 8 && command_active() != 0; ++tries)
        sds_command(VT_STRING, "", VT_NONE);
}

void new_entities_after(const EntityName marker, int32_t count, SelectionSet result) {
    result[0] = result[1] = 0;
    // Two null arguments make a new empty set, so the result is valid even if the walk finds
    // nothing.
    sds_ssadd(nullptr, nullptr, result);
    EntityName current = {0, 0};
    copy_name(marker, current);
    int32_t added = 0;
    while (added < count) {
        EntityName next = {0, 0};
        if (sds_entnext(current, next) != HOST_OK) break;
        // Advanced before the tests below, so that each continue goes on to the next entity.
        // Skipped entities do not count: with a count of 2, a block reference, its attributes and
        // a line yield the reference and the line.
        copy_name(next, current);
        // owner_of_subentity replaces its argument: it gets a copy.
        EntityName probe = {0, 0}, owner = {0, 0};
        copy_name(current, probe);
        if (!owner_of_subentity(probe, owner)) continue;
        if (!same_name(owner, current)) continue;
        ResultBuffer* list = sds_entget(current);
        bool end_marker = list && std::strcmp(type_of(list), "SEQEND") == 0;
        if (list) sds_relrb(list);
        if (end_marker || !list) continue;
        sds_ssadd(current, result, result);
        ++added;
    }
}

int32_t set_length(const SelectionSet set) {
    int32_t n = 0;
    if (sds_sslength(set, &n) != HOST_OK) return 0;
    return n;
}

} // namespace brisk::tools
