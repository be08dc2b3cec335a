// ROTATE: turn the selection about a base point, in the plane of the
// current UCS, by an angle or by a reference angle and a new one.
#include "host_commands.h"
#include "transform.h"
#include "ucs.h"

namespace brisk::commands {

// Turns the selection, or copies of it, about the Z direction of the current UCS through a base
// point. The prompt loop only settles the angle and the copy flag; the drawing is changed once,
// after the loop, by a single matrix.
Task<void> rotate_command(CommandContext& ctx) {
    Session& s = ctx.session;
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    Answer base = co_await ask_point(ctx, "Specify base point: ", nullptr);
    if (base.kind != Answer::Kind::Value) co_return;
    drawing::Vec3 centre = base.point;
    bool copy = false;
    double angle = 0;
    for (;;) {
        PromptOptions o;
        o.keywords = "Copy Reference";
        Answer a =
            co_await ask_angle(ctx, "Specify rotation angle or [Copy/Reference] <0>: ", &centre, o);
        if (a.kind == Answer::Kind::Keyword && a.text == "Copy") {
            copy = true;
            ctx.message("Rotating a copy of the selected objects.\n");
            continue;
        }
        if (a.kind == Answer::Kind::Keyword) { // Reference
            Answer from = co_await ask_angle(ctx, "Specify the reference angle <0>: ", nullptr);
            Answer to = co_await ask_angle(ctx, "Specify the new angle <0>: ", &centre);
            // Only the difference counts: a reference of 30 degrees and a new angle of 75 turn the
            // selection by 45. A missing answer counts as 0.
            angle = (to.kind == Answer::Kind::Value ? to.real : 0) -
                    (from.kind == Answer::Kind::Value ? from.real : 0);
        } else if (a.kind == Answer::Kind::Value) {
            angle = a.real;
        }
        break;
    }
    // Read from right to left: the base point is moved to the origin, the turn is made there, and
    // the result is moved back.
    geometry::Matrix m = geometry::Matrix::translate(centre) *
                         geometry::Matrix::rotate_axis(current_ucs(s).z, angle) *
                         geometry::Matrix::translate(-centre);
    // A copy is made even at angle 0, whereas turning the originals by 0 would change nothing and
    // is skipped.
    if (copy)
        copy_selection(ctx, set, m);
    else if (angle != 0)
        transform_selection(ctx, set, m);
}

} // namespace brisk::commands
