// What the inquiry commands (LIST, ID, DIST, AREA) share: numbers and
// points written in the drawing's units.
#pragma once

#include "session.h"

#include <string>

namespace brisk::commands {

// A length in LUNITS and LUPREC.
std::string length_text(const Session& s, double v);
// An angle (radians, counter-clockwise from the x axis) in AUNITS and AUPREC.
std::string angle_text(const Session& s, double radians);
// "X = 1.0000  Y = 2.0000  Z = 0.0000"
std::string point_text(const Session& s, const drawing::Vec3& p);

} // namespace brisk::commands
