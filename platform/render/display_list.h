// The display list a browser draws: per entity, the paths, fills, colour
// and lineweight the renderer's own scene resolves for it, written as JSON
// scene messages. After the first full list, only what the drawing's
// touched log says changed is sent again.
#pragma once

#include "drawing/drawing.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::render {

// JSON text pieces, appended to `out`.
void json_string(std::string& out, std::string_view text);
// At most 6 decimals, trailing zeros dropped; not-a-number as 0.
void json_number(std::string& out, double value);
void json_number(std::string& out, double value, int decimals);
void json_color(std::string& out, uint32_t rgb); // "#rrggbb"
// An entity's name on the page: its handle ("8D"), or "~" and its record
// number when it was read without one.
void json_handle(std::string& out, const drawing::Drawing& d, drawing::ObjectId id);

class DisplayList {
  public:
    explicit DisplayList(const drawing::Drawing& d) : d_(d) {}

    // {"type":"scene","full":true,...}: every entity and layer. Later
    // changes are counted from here.
    std::string full_scene();
    // {"type":"scene","full":false,...} with what changed since the last
    // scene; "" when nothing that shows did.
    std::string changes();

  private:
    void write_layers(std::string& out) const;
    void write_entities(std::string& out, const std::vector<drawing::ObjectId>* only,
                        double* extents);
    const drawing::Drawing& d_;
    size_t cursor_ = 0;
    double size_ = 0; // the drawing's width or height, whichever is more
};

} // namespace brisk::render
