// SCALE: enlarge or shrink the selection about a base point, by a factor
// or by a reference length and a new one.
#include "host_commands.h"
#include "transform.h"

#include <cmath>

namespace brisk::commands {

// Scales the selection uniformly about a base point, or places a scaled copy and leaves the
// originals alone. The prompt repeats after Copy, so the factor can still be typed or worked out
// from two lengths, and one matrix then serves either outcome.
Task<void> scale_command(CommandContext& ctx) {
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    Answer base = co_await ask_point(ctx, "Specify base point: ", nullptr);
    if (base.kind != Answer::Kind::Value) co_return;
    drawing::Vec3 centre = base.point;
    bool copy = false;
    double factor = 1;
    for (;;) {
        PromptOptions o;
        o.flags = 2 | 4; // no zero, no negative
        o.keywords = "Copy Reference";
        Answer a = co_await ask_distance(
            ctx, "Specify scale factor or [Copy/Reference] <1>: ", &centre, o);
        if (a.kind == Answer::Kind::Keyword && a.text == "Copy") {
            copy = true;
            ctx.message("Scaling a copy of the selected objects.\n");
            continue;
        }
        if (a.kind == Answer::Kind::Keyword) { // Reference
            PromptOptions positive;
            positive.flags = 2 | 4;
            Answer from =
                co_await ask_distance(ctx, "Specify reference length <1>: ", nullptr, positive);
            Answer to = co_await ask_distance(ctx, "Specify new length <1>: ", &centre, positive);
            double r = from.kind == Answer::Kind::Value ? from.real : 1;
            double n = to.kind == Answer::Kind::Value ? to.real : 1;
            // Lengths 4 and then 10 give a factor of 2.5; an unanswered length counts as 1.
            factor = n / r;
        } else if (a.kind == Answer::Kind::Value) {
            factor = a.real;
        }
        break;
    }
    // Written as a negation so that NaN is refused too; the second test stops a quotient that
    // overflowed to infinity.
    if (!(factor > 0) || !std::isfinite(factor)) {
        ctx.message("The scale factor must be greater than zero.\n");
        co_return;
    }
    geometry::Matrix m = geometry::Matrix::scale_about(centre, factor);
    // A copy is made even at factor 1, where it lies exactly on the originals; without Copy that
    // factor changes nothing.
    if (copy)
        copy_selection(ctx, set, m);
    else if (factor != 1)
        transform_selection(ctx, set, m);
}

} // namespace brisk::commands
