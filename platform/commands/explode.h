// Breaking an entity into the simpler entities it is drawn with:
// polylines into lines and arcs, block references into the entities of
// their block placed as the reference shows them.
#pragma once

#include "transform.h"

#include <string>
#include <vector>

namespace brisk::commands {

// The pieces of entity `id` in the order they are drawn, nothing changed
// yet. False, with `error` for the user, when it cannot be exploded.
bool explode_entity(Session& s, drawing::ObjectId id, std::vector<EntityGroups>& pieces,
                    std::string& error);

// A paragraph text broken into single-line texts; this is where the text
// engine's line breaking comes in. Until then paragraph texts are refused.
bool explode_mtext(Session& s, const drawing::GroupList& mtext, std::vector<EntityGroups>& pieces,
                   std::string& error);

} // namespace brisk::commands
