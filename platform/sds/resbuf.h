// Result buffers: building them from the drawing's group lists and reading
// them back, with every kind of value the interface carries.
#pragma once

#include "drawing/drawing.h"
#include "sds_abi.h"

#include <string>

namespace brisk::sds {

enum class RbKind { None, Real, Point, Short, Long, Text, Name };

// Which member of the value union a result buffer of this type uses.
RbKind rb_kind(int restype);

sds_resbuf* new_rb(int restype); // zeroed, text members null
void free_list(sds_resbuf* list);
char* copy_text(std::string_view text); // malloc'd, for rstring

// Entity names: word 0 is the drawing's serial, word 1 the record id.
void make_name(const drawing::Drawing& d, drawing::ObjectId id, int32_t name[2]);
// The live-or-not record a name names in `d`; kNoObject when it names none.
drawing::ObjectId name_to_id(const drawing::Drawing& d, const int32_t name[2]);
bool is_null_name(const int32_t name[2]);

// A group list as sds_entget hands it out, -1 first when `self` is set.
sds_resbuf* to_list(const drawing::Drawing& d, const drawing::GroupList& groups,
                    drawing::ObjectId self);
// The complete list of record `id` (as drawing::complete gives it), -1
// first, made without a copy of the groups in between; null when `id` names
// no record.
sds_resbuf* entity_list(const drawing::Drawing& d, drawing::ObjectId id);
// A list from the module back into groups. -1 is returned in `self`
// (kNoObject when absent). False with `error` when a value does not fit its
// code or a name names nothing.
// With `filter`, -4 operator groups are kept and names may be of erased
// entities.
bool from_list(const drawing::Drawing& d, const sds_resbuf* list, drawing::GroupList& groups,
               drawing::ObjectId& self, std::string& error, bool filter = false);

// The live entity `list` names first (-1), with the groups of it that `list`
// changes, each by its place in the stored list (a group that was given as
// a default goes in where it was shown), when `list` is what sds_entget gave
// with values changed: the same groups in the same order. kNoObject when it
// is not, or changes nothing.
drawing::ObjectId stored_changes(const drawing::Drawing& d, const sds_resbuf* list,
                                 std::vector<drawing::Drawing::ValueChange>& changes);

} // namespace brisk::sds
