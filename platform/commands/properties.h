// Entity properties as the command line names them: colours, layers,
// linetypes and lineweights, and the current ones (CLAYER, CECOLOR,
// CELTYPE, CELWEIGHT) that new entities take.
#pragma once

#include "prompts.h"
#include "session.h"

#include <optional>
#include <string>
#include <string_view>

namespace brisk::commands {

// Puts the current layer, colour, linetype and lineweight on a new entity's
// groups where it names none of its own.
void apply_current_properties(const Session& s, drawing::GroupList& groups);

// "red", "BYLAYER", "1".."255" -> 1..255, 256 BYLAYER, 0 BYBLOCK.
std::optional<int> parse_color(std::string_view text);
std::string color_text(int64_t color);

// "0.25" (millimetres), BYLAYER, BYBLOCK, DEFAULT -> the 370 group's value.
std::optional<int> parse_lineweight(std::string_view text);

// The layer record named `name` (any case), or 0.
drawing::ObjectId find_layer(const Session& s, std::string_view name);
// Makes a layer with the usual defaults (colour 7, Continuous); returns it.
drawing::ObjectId make_layer(Session& s, const std::string& name);

// "Color", "LAyer", "LType", "LWeight" then the value, until Enter, applied
// to every member of `set` (CHPROP and -CHANGE Properties).
Task<void> change_properties(CommandContext& ctx, uint32_t set);

} // namespace brisk::commands
