// Small helpers on entities and their data lists, shared by several commands.
#pragma once

#include "host/sds.h"

#include <cstring>
#include <string_view>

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

// A copy of `text` in the host's memory, which frees it with the list it
// joins; null when memory runs out.
inline char* host_copy(std::string_view text) {
    char* copy = static_cast<char*>(sds_malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// Puts a host copy of `text` in the node in place of its old text; when
// memory runs out the node keeps its old text.
inline void set_node_text(ResultBuffer* node, std::string_view text) {
    char* copy = host_copy(text);
    if (!copy) return;
    if (node->value.text) sds_free(node->value.text);
    node->value.text = copy;
}

// The first node of the list with this code, or null.
inline ResultBuffer* node_of(ResultBuffer* list, int code) {
    for (ResultBuffer* node = list; node; node = node->next)
        if (node->type == code) return node;
    return nullptr;
}

} // namespace brisk::tools
