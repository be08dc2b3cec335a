#include "common/entity_helpers.h"

#include <cstring>

namespace brisk::tools {

namespace {

const char kUnreadable[] = "ERRORE NELLA LETTURA DELL'ENTITA'";

void copy_name(const int32_t* from, int32_t* to) {
    to[0] = from[0];
    to[1] = from[1];
}

const ResultBuffer* find_node(const ResultBuffer* list, int type) {
    for (const ResultBuffer* node = list; node; node = node->next)
        if (node->type == type) return node;
    return nullptr;
}

bool type_is(const ResultBuffer* list, const char* type) {
    const ResultBuffer* node = find_node(list, 0);
    return node && node->value.text && std::strcmp(node->value.text, type) == 0;
}

} // namespace

int owner_of_subentity(EntityName entity, EntityName owner) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) {
        sds_printf("%s", kUnreadable);
        return 0;
    }
    // A complex entity's head owns itself, as does anything that is not a
    // sub-entity.
    if (find_node(list, 66) || (!type_is(list, "ATTRIB") && !type_is(list, "VERTEX"))) {
        sds_relrb(list);
        copy_name(entity, owner);
        return 1;
    }
    while (!type_is(list, "SEQEND")) {
        EntityName next = {0, 0};
        sds_entnext(entity, next);
        copy_name(next, entity);
        sds_relrb(list);
        list = sds_entget(entity);
        if (!list) {
            sds_printf("%s", kUnreadable);
            return 0;
        }
    }
    // The host always gives a SEQEND its owner; without one the SEQEND
    // itself is the best answer there is.
    if (const ResultBuffer* back = find_node(list, -2)) copy_name(back->value.name, entity);
    sds_relrb(list);
    copy_name(entity, owner);
    return 1;
}

} // namespace brisk::tools
