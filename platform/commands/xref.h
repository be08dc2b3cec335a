// External references: another DXF drawing attached as a block definition
// flagged as an xref, its content loaded from that file's model space so the
// references show it.
#pragma once

#include "session.h"

#include <string>

namespace brisk::commands {

// The file `path` names: absolute as it is, relative taken from the folder
// of the drawing saved at `drawing_path` (the working folder when the drawing
// was never saved).
std::string resolve_drawing_path(const std::string& drawing_path, const std::string& path);

// Where the drawing file `path` names is found: beside this drawing, then
// beside the file it was opened from (when it is to be saved elsewhere),
// then from the working folder. The first place, for messages, when none
// has it.
std::string find_drawing_file(const Session& s, const std::string& path, bool* found = nullptr);

// The name the xref block of `path` gets: the file name without folder and
// extension.
std::string xref_block_name(const std::string& path);

// True when `path` ends in ".dwg" (any case): a format this host cannot read.
bool is_dwg_path(const std::string& path);

// What the user is told when a DWG file is chosen.
std::string dwg_refusal(const std::string& path);

// Attaches the drawing at `path` (kept in the definition as given) and
// inserts one reference to it at `insert` (WCS) with the scales and the
// rotation given; the reference becomes the drawing's last entity. An
// existing xref of the same file is reused. Returns the reference, or 0 with
// `error` when nothing was inserted: no such file, not a DXF drawing, a DWG
// file, the name taken by an ordinary block or another file's xref, or a
// cycle of references back to this drawing.
drawing::ObjectId attach_xref(Session& s, const std::string& path, drawing::Vec3 insert, double sx,
                              double sy, double sz, double rotation_radians, std::string& error);

} // namespace brisk::commands
