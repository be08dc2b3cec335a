// Compares two drawings record by record: "" when they hold the same
// header, tables, blocks, entities and objects, else where they differ.
#pragma once

#include "drawing/drawing.h"

#include <string>

namespace brisk::test {

std::string compare_drawings(const drawing::Drawing& a, const drawing::Drawing& b);
std::string describe(const drawing::GroupList& groups);

} // namespace brisk::test
