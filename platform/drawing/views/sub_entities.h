// The records that belong to a complex entity: the VERTEX records of a
// POLYLINE, the ATTRIBs of an INSERT whose attributes-follow flag (66) is
// set, and the SEQEND that closes them.
#pragma once

#include "drawing/drawing.h"

#include <vector>

namespace brisk::views {

// The live sub-entities that follow `id`, in order, the SEQEND last when
// there is one; none for a simple entity.
std::vector<drawing::ObjectId> sub_entity_ids(const drawing::Drawing& d, drawing::ObjectId id);

} // namespace brisk::views
