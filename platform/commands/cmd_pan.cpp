// PAN: moves the view by a displacement (base point and second point).
#include "host_commands.h"
#include "view.h"

namespace brisk::commands {

Task<void> pan_command(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer base = co_await ask_point(ctx, "Specify base point or displacement: ", nullptr);
    if (base.kind != Answer::Kind::Value) co_return;
    Answer second = co_await ask_point(ctx, "Specify second point: ", &base.point);
    drawing::Vec3 shift = base.point;
    if (second.kind == Answer::Kind::Value) shift = second.point - base.point;
    ViewRect v = shown_view(s);
    // The drawing moves with the displacement, so the view moves against it.
    v.center = {v.center.x - shift.x, v.center.y - shift.y, 0};
    change_view(s, v);
}

} // namespace brisk::commands
