/*
 * Writes lengths, angles and points as text, reading the unit and precision variables from the
 * session on each call, so a changed setting shows in the next text.
 */
#include "inquiry.h"

#include "units.h"

namespace brisk::commands {

std::string length_text(const Session& s, double v) {
    return format_real(v, int(s.var_int("LUNITS", 2)), int(s.var_int("LUPREC", 4)));
}

std::string angle_text(const Session& s, double radians) {
    return format_angle(radians, int(s.var_int("AUNITS", 0)), int(s.var_int("AUPREC", 0)));
}

std::string point_text(const Session& s, const drawing::Vec3& p) {
    return "X = " + length_text(s, p.x) + "  Y = " + length_text(s, p.y) +
           "  Z = " + length_text(s, p.z);
}

} // namespace brisk::commands
