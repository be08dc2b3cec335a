// Object snaps: points of entities found near a point shown or typed
// ("end" then 3,4 takes the endpoint nearest 3,4 within the aperture).
#pragma once

#include "session.h"

#include <optional>
#include <string_view>

namespace brisk::commands {

// OSMODE bits.
enum SnapMode : int {
    kSnapEnd = 1,
    kSnapMid = 2,
    kSnapCen = 4,
    kSnapNod = 8,
    kSnapQua = 16,
    kSnapInt = 32,
    kSnapIns = 64,
    kSnapPer = 128,
    kSnapNea = 512,
    kSnapOff = 16384, // running snaps suspended
};

// The modes an override names ("end", "ENDP", "mid", "cen", ...; "non" and
// "none" name no snap and give 0); nothing for other words.
std::optional<int> snap_override(std::string_view word);

// The snap point nearest `pick` (world) within the aperture, of the entities
// there, for `modes`; `base` (world) is where perpendicular snaps are drawn
// from. Nothing when none is found.
std::optional<drawing::Vec3> object_snap(Session& s, int modes, const drawing::Vec3& pick,
                                         const drawing::Vec3* base);

// "endpoint", "midpoint", ... for messages.
std::string snap_names(int modes);

} // namespace brisk::commands
