// A MULTILEADER as the plain entities it looks like, so that the scene draws
// it with the code every other entity goes through: LINEs (or a SPLINE) for
// each leader line and the landing, a SOLID or an INSERT of the named block
// for each arrowhead, and an MTEXT or an INSERT for the content.
#pragma once

#include "drawing/drawing.h"

#include <vector>

namespace brisk::render {

// The pieces, on the entity's layer, coloured as its leader, text and block
// colours say (BYBLOCK: the MULTILEADER's own colour). Empty when it has no
// context data.
std::vector<drawing::GroupList> mleader_pieces(const drawing::Drawing& d,
                                               const drawing::GroupList& mleader);

} // namespace brisk::render
