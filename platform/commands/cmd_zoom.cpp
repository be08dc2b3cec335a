// ZOOM: the view the preview shows: the extents, a window, the previous
// view, a scale of the current one, or a centre and height.
#include "host_commands.h"
#include "input.h"
#include "view.h"

#include <cmath>
#include <cstdlib>

namespace brisk::commands {

namespace {
// "2x", "0.5X" or "2": a magnification of the current view.
std::optional<double> parse_scale(std::string text) {
    // The optional suffix is cut before the number is read, so "2x" and "2" give the same value
    // here. A caller that treats them differently must look at the suffix itself.
    if (!text.empty() && (text.back() == 'x' || text.back() == 'X')) text.pop_back();
    Parsed<double> v = parse_real(text);
    // Written as !(v > 0) rather than v <= 0 so that a NaN is refused too. Callers divide by the
    // result, so zero must not get through.
    if (!v || !(*v.value > 0) || !std::isfinite(*v.value)) return std::nullopt;
    return *v.value;
}

double screen_aspect(const Session& s) {
    drawing::Vec3 screen = s.var_point("SCREENSIZE");
    // An unset or zero screen size falls back to 4:3, which also keeps zoom_window from dividing
    // by zero.
    return screen.x > 0 && screen.y > 0 ? screen.x / screen.y : 4.0 / 3.0;
}

void zoom_window(Session& s, const drawing::Vec3& a, const drawing::Vec3& b) {
    double w = std::fabs(b.x - a.x), h = std::fabs(b.y - a.y);
    ViewRect v;
    v.center = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    // A view is stored by its height alone, so a wide window must be turned into the height that
    // shows its full width. At 4:3 a window 40 by 10 needs 40 / (4/3) = 30, and max(10, 30) picks
    // 30.
    v.height = std::max(h, w / screen_aspect(s));
    change_view(s, v);
}
} // namespace

Task<void> zoom_command(CommandContext& ctx) {
    Session& s = ctx.session;
    PromptOptions o;
    o.keywords = "All Center Extents Previous Scale Window";
    o.flags = kArbitraryInput;
    Answer a = co_await ask_point(ctx,
                                  "Specify corner of window, enter a scale factor (nX), or "
                                  "[All/Center/Extents/Previous/Scale/Window]: ",
                                  nullptr, o);
    if (a.kind == Answer::Kind::None) co_return;
    if (a.kind == Answer::Kind::Value || a.text == "Window") {
        drawing::Vec3 first = a.point;
        // A point given at the first prompt is already the first corner; only the Window keyword
        // has to ask for one.
        if (a.kind != Answer::Kind::Value) {
            Answer c = co_await ask_point(ctx, "Specify first corner: ", nullptr);
            if (c.kind != Answer::Kind::Value) co_return;
            first = c.point;
        }
        Answer b = co_await ask_point(ctx, "Specify opposite corner: ", nullptr);
        if (b.kind != Answer::Kind::Value) co_return;
        if (b.point.x == first.x || b.point.y == first.y) {
            ctx.message("The window needs two corners apart in X and Y.\n");
            co_return;
        }
        zoom_window(s, first, b.point);
    } else if (a.text == "All" || a.text == "Extents") {
        change_view(s, std::nullopt);
    } else if (a.text == "Previous") {
        if (s.view.previous.empty()) {
            ctx.message("No previous view saved.\n");
            co_return;
        }
        // The saved view is copied out before the list shrinks. It is optional because the extents
        // are stored as no rectangle, as the All branch passes them.
        std::optional<ViewRect> v = s.view.previous.back();
        s.view.previous.pop_back();
        change_view(s, v);
        s.view.previous.pop_back(); // going back is not a view to go back to
    } else if (a.text == "Center") {
        Answer c = co_await ask_point(ctx, "Specify center point: ", nullptr);
        if (c.kind != Answer::Kind::Value) co_return;
        // Read before the prompt, so that the default offered and the base of a magnification are
        // the same height. Enter keeps it and moves only the centre.
        ViewRect v = shown_view(s);
        Answer h = co_await ask_string(
            ctx, "Enter magnification or height <" + std::to_string(v.height) + ">: ", false);
        if (h.kind == Answer::Kind::Value) {
            bool relative = h.text.back() == 'x' || h.text.back() == 'X';
            std::optional<double> n = parse_scale(h.text);
            if (!n) {
                ctx.message("Requires a positive height or a magnification (nX).\n");
                co_return;
            }
            // At height 10, "2x" gives 10 / 2 = 5, while a plain "2" is the new height itself.
            v.height = relative ? v.height / *n : *n;
        }
        v.center = {c.point.x, c.point.y, 0};
        change_view(s, v);
    } else {
        // Arbitrary input is allowed at the first prompt, so a typed "2x" arrives here as text and
        // skips the Scale question. Here the suffix makes no difference: both "2" and "2x" halve
        // the height.
        std::string text = a.text;
        if (text == "Scale") {
            Answer f = co_await ask_string(ctx, "Enter a scale factor (nX): ", false);
            if (f.kind != Answer::Kind::Value) co_return;
            text = f.text;
        }
        std::optional<double> n = parse_scale(text);
        if (!n) {
            ctx.message("Requires a scale factor (nX), a point or an option keyword.\n");
            co_return;
        }
        ViewRect v = shown_view(s);
        v.height /= *n;
        change_view(s, v);
    }
}

} // namespace brisk::commands
