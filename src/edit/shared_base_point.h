// What COPYM and MOCORO share besides SharedBasePoint (module_values.h): the
// reference point that lets the base point follow the objects, the walk to
// the entities a host command has just made, and the waits on host commands.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

// The first group 10 point of `entity`, read in the entity's own coordinate
// system and given in the current UCS. False when it has none.
bool reference_point(const EntityName entity, Point3 point);

// The reference point of the set's member at `index`.
bool member_reference_point(const SelectionSet set, int32_t index, Point3 point);

// CMDACTIVE: 0 at the command prompt, 33 while a command this module
// started waits for input.
int command_active();

// Ends a host command left waiting (a copy in its multiple mode) with
// Enter; sends nothing at the command prompt, where Enter would repeat the
// last command.
void end_waiting_command();

// A new set of the top-level entities after `marker`, at most `count` of
// them: attributes, vertices and end markers belong to an entity already
// taken. The walk stops at the drawing's end. The caller frees the set.
void new_entities_after(const EntityName marker, int32_t count, SelectionSet result);

// The length of a set, 0 when it cannot be read.
int32_t set_length(const SelectionSet set);

inline void copy_point(const Point3 from, Point3 to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

inline void copy_name(const int32_t* from, int32_t* to) {
    to[0] = from[0];
    to[1] = from[1];
}

inline bool same_name(const int32_t* a, const int32_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

} // namespace brisk::tools
