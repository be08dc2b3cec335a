// The groups of each entity type, declared once per type in DXF order:
// subclass markers (100), the groups every entity of the type shows with
// their defaults, the groups a new entity must be given, and the optional
// ones. complete() gives the full list a reader of the entity sees;
// normalize() checks and orders a list handed in for a new or changed entity.
#pragma once

#include "drawing.h"
#include "group.h"

#include <optional>
#include <string>
#include <string_view>

namespace brisk::drawing {

// True when the schema describes entity type `type` (case-insensitive).
bool known_entity_type(std::string_view type);

// Every group the type always has, with its default where `stored` leaves it
// out, in DXF order; groups the schema does not describe keep their place.
// Unknown types come back as stored. The caller prepends the entity name (-1).
GroupList complete(const GroupList& stored, DxfVersion v);

// Hands each group of complete(stored, v) to `emit`, in order, building no
// list where the type allows (sds_entget turns them straight into result
// buffers).
using CompleteSink = void (*)(void* context, const Group& g);
void for_each_complete(const GroupList& stored, DxfVersion v, CompleteSink emit, void* context);

// The value a reader sees for `code` when `stored` has no such group: the
// type's default, or for the common groups BYLAYER colour (256), linetype
// "BYLAYER", lineweight -1, layer "0", model space. Nothing for groups that
// are optional without a default.
std::optional<Group> default_group(const GroupList& stored, int code);

// Checks a list for entmake/entmod: a type in group 0, values of the kind
// their codes call for, the groups the type needs; then puts the groups in
// DXF order with subclass markers (none for R12), keeping groups it does not
// know. A -1 group is dropped. On failure says why in `error` (for the user).
bool normalize(GroupList& groups, DxfVersion v, std::string& error);

// True when group `g` may go into a `type` entity in place of the one of
// its code without the checks normalize() makes: the type has no checks of
// the whole list and no default worked out from other groups, and no field
// of that code is a marker or must not be negative while `g` is.
bool plain_value_edit(std::string_view type, const Group& g);

// The properties any entity may carry besides its own groups (layer,
// colour, linetype, lineweight, plot style, ...), which pieces made from an
// entity take over. The handle (5) is not one of them.
bool is_common_property(int code);

// Angle groups that files keep in degrees and the programming interface
// hands out in radians. MTEXT 50 is among them: writers and readers store
// degrees there in practice. ELLIPSE parameters (41, 42) are radians in
// files and are not listed.
bool angle_in_degrees(std::string_view type, int code);

} // namespace brisk::drawing
