// DIST: the distance between two points, its angle and its deltas.
#include "host_commands.h"
#include "inquiry.h"
#include "ucs.h"

#include <cmath>

namespace brisk::commands {

// Asks for two points and prints their distance, deltas and angles. Both are turned into the
// current UCS before the subtraction, so deltas and angles follow its axes. An answer that is no
// point ends the command with nothing printed.
Task<void> dist_command(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer first = co_await ask_point(ctx, "Specify first point: ", nullptr);
    if (first.kind != Answer::Kind::Value) co_return;
    Answer second = co_await ask_point(ctx, "Specify second point: ", &first.point);
    if (second.kind != Answer::Kind::Value) co_return;
    drawing::Vec3 a = world_to_ucs(s, first.point), b = world_to_ucs(s, second.point);
    double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    double flat = std::hypot(dx, dy);
    double in_plane = std::atan2(dy, dx);
    // atan2 gives -pi to pi, so dx 0 with dy -1 comes out as -pi/2 and is shown as 3pi/2.
    if (in_plane < 0) in_plane += 2 * M_PI;
    double from_plane = std::atan2(dz, flat);
    if (from_plane < 0) from_plane += 2 * M_PI;
    ctx.message("Distance = " + length_text(s, std::sqrt(flat * flat + dz * dz)) +
                ",  Angle in XY Plane = " + angle_text(s, in_plane) + ",  Angle from XY Plane = " +
                angle_text(s, from_plane) + "\n" + "Delta X = " + length_text(s, dx) +
                ",  Delta Y = " + length_text(s, dy) + ",  Delta Z = " + length_text(s, dz) + "\n");
}

} // namespace brisk::commands
