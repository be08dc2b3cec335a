// MOVE: move the selection by a displacement, given by two points or typed.
#include "host_commands.h"
#include "transform.h"
#include "ucs.h"

namespace brisk::commands {

// A displacement typed as a point is a vector in the current UCS.
drawing::Vec3 typed_displacement(const Session& s, const drawing::Vec3& world_point) {
    return world_point - ucs_to_world(s, {0, 0, 0});
}

Task<bool> ask_displacement(CommandContext& ctx, drawing::Vec3& displacement) {
    Session& s = ctx.session;
    PromptOptions o;
    o.keywords = "Displacement";
    Answer base = co_await ask_point(
        ctx, "Specify base point or [Displacement] <Displacement>: ", nullptr, o);
    if (base.kind != Answer::Kind::Value) {
        Answer d = co_await ask_point(ctx, "Specify displacement <0,0,0>: ", nullptr);
        displacement =
            d.kind == Answer::Kind::Value ? typed_displacement(s, d.point) : drawing::Vec3{};
        co_return true;
    }
    drawing::Vec3 from = base.point;
    Answer to = co_await ask_point(
        ctx, "Specify second point or <use first point as displacement>: ", &from);
    displacement = to.kind == Answer::Kind::Value ? to.point - from : typed_displacement(s, from);
    co_return true;
}

Task<void> move_command(CommandContext& ctx) {
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    drawing::Vec3 d;
    (void)co_await ask_displacement(ctx, d);
    if (d == drawing::Vec3{}) co_return;
    transform_selection(ctx, set, geometry::Matrix::translate(d));
}

} // namespace brisk::commands
