// Reading and writing the contents of a paragraph text (MTEXT). Contents
// longer than one piece come in group 3 pieces followed by a final group 1;
// the pieces together are one text, so they are read and written as one.
#pragma once

#include "host/sds.h"

#include <string>

namespace brisk::tools {

// Bytes in each group 3 piece.
inline constexpr size_t kParagraphPieceSize = 250;

// The group 3 pieces in list order, then the first group 1.
std::string paragraph_contents(const ResultBuffer* list);

// Replaces every group 3 and the first group 1 of `list` by `text` cut into
// pieces: group 3 pieces of at most 250 bytes and the rest in group 1, where
// the old text groups were. A cut never falls inside a UTF-8 character.
// False (list unchanged) when memory runs out.
bool set_paragraph_contents(ResultBuffer* list, const std::string& text);

} // namespace brisk::tools
