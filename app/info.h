// `brisk info`'s listings beside the summary: every entity with its handle,
// type, layer and position (what a script picks by #HANDLE), as text or as
// JSON.
#pragma once

#include "drawing/drawing.h"

#include <string>

namespace brisk::app {

// One line per model- and paper-space entity: handle, type, layer, position.
std::string entity_listing(const drawing::Drawing& d);
// The summary and, with `entities`, the listing, as one JSON object.
std::string describe_drawing_json(const drawing::Drawing& d, bool entities);

// `s` as a JSON string, quotes included.
std::string json_string(const std::string& s);

} // namespace brisk::app
