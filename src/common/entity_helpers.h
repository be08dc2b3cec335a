// Small helpers on entities and their data lists, shared by several commands.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

// Finds the entity that owns `entity`: for an ATTRIB or VERTEX the INSERT or
// polyline named by the SEQEND that ends its run, otherwise the entity
// itself. The owner is written to both `entity` and `owner`. Returns 0 when
// an entity on the way cannot be read (after printing a message); `entity`
// then names the one that failed.
int owner_of_subentity(EntityName entity, EntityName owner);

// The first node among the list's first 21 whose type code, modulo 100 with
// the sign of the code, equals `code` (so 1002 and 5005 match 2 and 5).
// HOST_OK with the node stored in `found`, or HOST_ERROR with `found` untouched.
int find_group_code(ResultBuffer* list, int code, ResultBuffer** found);

// The entity type (group 0) of a data list, "" when it has none.
inline const char* type_of(const ResultBuffer* list) {
    for (const ResultBuffer* node = list; node; node = node->next)
        if (node->type == 0) return node->value.text ? node->value.text : "";
    return "";
}

// The first node of the list with this code, or null.
inline ResultBuffer* node_of(ResultBuffer* list, int code) {
    for (ResultBuffer* node = list; node; node = node->next)
        if (node->type == code) return node;
    return nullptr;
}

} // namespace brisk::tools
