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

// Only regular files are read; a FIFO or device is refused without waiting
// on it, and a DWG file is named as such.
ReadResult read_file(const std::string& path);
// `name` stands for the file in messages.
ReadResult read_memory(std::string_view data, const std::string& name);

// Writes beside the target and renames over it only when complete, so a
// failed save leaves the old file whole. Returns "" or a message. A symbolic
// link is written through (its target is replaced, the link stays); a
// folder, FIFO, device or socket is refused before anything is written.
std::string write_file(const drawing::Drawing& drawing, const std::string& path);
// "" when `path` could be saved to, else why not (the same refusals).
std::string check_save_target(const std::string& path);

// Why a file of this st_mode is not read or written over ("it is a folder,
// not a file").
std::string not_a_file_reason(unsigned mode);
std::string write_string(const drawing::Drawing& drawing);

} // namespace brisk::dxf
