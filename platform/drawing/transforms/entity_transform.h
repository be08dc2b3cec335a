// Moving, rotating, scaling and mirroring entities by a world transform,
// group by group, in each type's own coordinate system. A transform a type
// cannot take exactly (an arc scaled unevenly) is refused, never
// approximated.
#pragma once

#include "drawing/group.h"
#include "geometry/matrix.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::transforms {

// An entity as stored, with the sub-entities that follow it (the VERTEX
// records of a POLYLINE, the ATTRIBs of an INSERT, and the SEQEND).
struct EntityGroups {
    drawing::GroupList main;
    std::vector<drawing::GroupList> subs;
    // A DIMENSION's picture is a block drawn where it lies: when the
    // dimension moves, a transformed copy of that block is made for it.
    std::optional<geometry::Matrix> block_transform;
};

// Maps `e` through `m`. False, with `error` saying why, when the type cannot
// take the transform exactly; `e` is then left unspecified.
bool transform_groups(EntityGroups& e, const geometry::Matrix& m, std::string& error);

// An entity type named in a sentence: "an ARC", "a LINE", "an MTEXT".
std::string type_with_article(std::string_view type);

} // namespace brisk::transforms
