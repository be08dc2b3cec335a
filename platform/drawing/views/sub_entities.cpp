/*
 * Finds the members of a complex entity by walking the live records after it, since membership
 * rests on their order alone.
 */
#include "sub_entities.h"

namespace brisk::views {

using drawing::iequals;
using drawing::ObjectId;

std::vector<ObjectId> sub_entity_ids(const drawing::Drawing& d, ObjectId id) {
    std::vector<ObjectId> subs;
    const drawing::Record* r = d.get(id);
    if (!r) return subs;
    std::string_view type = drawing::type_of(r->groups);
    bool complex = iequals(type, "POLYLINE") ||
                   (iequals(type, "INSERT") && drawing::int_or(r->groups, 66, 0) != 0);
    if (!complex) return subs;
    for (ObjectId sub = d.next_live(id); sub != drawing::kNoObject; sub = d.next_live(sub)) {
        std::string_view st = drawing::type_of(d.get(sub)->groups);
        bool seqend = iequals(st, "SEQEND");
        // A record of another type ends the run and is not collected, so a missing SEQEND does not
        // draw in the entities that follow.
        if (!seqend && !iequals(st, "VERTEX") && !iequals(st, "ATTRIB")) break;
        subs.push_back(sub);
        if (seqend) break;
    }
    return subs;
}

} // namespace brisk::views
