// What the host recomputes when it regenerates a drawing, on opening it and
// at REGEN: justified texts placed from their alignment points, paragraph
// rotations that match their directions, and text styles that texts name
// but the table lacks.
#pragma once

#include "session.h"

#include <string>
#include <vector>

namespace brisk::commands {

// Recomputes what a text's other groups decide: group 10 of a TEXT, ATTDEF
// or ATTRIB from its alignment point (11), and an MTEXT's rotation (50,
// degrees) from its direction (11). False when nothing changed.
bool regenerate_text(Session& s, drawing::GroupList& groups);

// Sets an MTEXT's rotation (50, degrees in its plane) from its direction
// (11) when both are there and disagree. False when nothing changed.
bool align_mtext_angle(drawing::GroupList& groups);

// Every text of the drawing (model space, paper space, block definitions,
// attributes); with `journal` the changes are undoable, otherwise they are
// part of opening the drawing. Returns how many texts changed.
size_t regenerate_texts(Session& s, bool journal);

// Adds a STYLE record, with the Standard style's settings, for every style
// name that a text uses and the table lacks. Returns the names added.
std::vector<std::string> add_missing_text_styles(drawing::Drawing& d);

// Both steps for a drawing just opened; the warnings to show the user.
std::vector<std::string> prepare_opened_drawing(Session& s);

}  // namespace brisk::commands
