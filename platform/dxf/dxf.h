// DXF files to and from the drawing database. ASCII DXF R12 and R2000 to
// R2018 are read (binary DXF too); a drawing is written back as ASCII in the
// version it was read in.
#pragma once

#include "drawing/drawing.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::dxf {

struct ReadResult {
    std::unique_ptr<drawing::Drawing> drawing; // null when `error` is set
    std::string error;                         // "plan.dxf:1234: group code 'abc' is not a number"
    std::vector<std::string> warnings;         // faults repaired while loading, same form
};

ReadResult read_file(const std::string& path);
// `name` stands for the file in messages.
ReadResult read_memory(std::string_view data, const std::string& name);

// Writes beside the target and renames over it only when complete, so a
// failed save leaves the old file whole. Returns "" or a message.
std::string write_file(const drawing::Drawing& drawing, const std::string& path);
std::string write_string(const drawing::Drawing& drawing);

} // namespace brisk::dxf
