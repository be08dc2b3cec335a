// SETVAR: show or change a system variable.
#include "drawing/sysvars.h"
#include "drawing/wildcard.h"
#include "host_commands.h"
#include "units.h"

#include <algorithm>
#include <cstdio>

namespace brisk::commands {

namespace {
// Formats variable values for display and lets the user list or change them. The same formatter
// serves the listing and the current value in the prompt. A change starts from a copy of the
// current value, so its kind picks the question to ask, and the session has the last word on
// whether the new value is accepted.
std::string show(const VarValue& v) {
    char buf[128];
    switch (v.kind) {
    case VarValue::Kind::Short:
    case VarValue::Kind::Long: return std::to_string(v.integer);
    // Six significant digits are shown, so 0.123456789 reads 0.123457; the stored value keeps its
    // precision.
    case VarValue::Kind::Real: std::snprintf(buf, sizeof buf, "%.6g", v.real); return buf;
    case VarValue::Kind::Text: return "\"" + v.text + "\"";
    case VarValue::Kind::Point2:
        std::snprintf(buf, sizeof buf, "%.6g,%.6g", v.point.x, v.point.y);
        return buf;
    case VarValue::Kind::Point3:
        std::snprintf(buf, sizeof buf, "%.6g,%.6g,%.6g", v.point.x, v.point.y, v.point.z);
        return buf;
    }
    return "";
}
}  // namespace

Task<void> setvar_command(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer name = co_await ask_string(ctx, "Enter variable name: ", false);
    if (name.kind != Answer::Kind::Value || name.text.empty()) co_return;
    // Names are looked up in upper case, so the user may type either.
    std::string var = drawing::upper(name.text);
    if (var == "?") {
        Answer pattern = co_await ask_string(ctx, "Enter variable(s) to list <*>: ", false);
        std::string p = pattern.kind == Answer::Kind::Value && !pattern.text.empty()
                            ? pattern.text
                            : std::string("*");
        std::string text;
        size_t count = 0;
        std::vector<std::string> names = s.vars().names();
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            if (!drawing::wildcard_match(n, p, true)) continue;
            std::optional<VarValue> v = s.get_var(n);
            if (!v) continue;
            std::string row = n;
            // Pads the name to 16 columns but leaves at least one space: a name of 5 characters
            // gets 11 spaces, one of 20 gets 1.
            row.resize(std::max<size_t>(row.size() + 1, 16), ' ');
            text += row + show(*v) + "\n";
            ++count;
        }
        if (count == 0) text = "No variable matches \"" + p + "\".\n";
        ctx.message(text);
        co_return;
    }
    std::optional<VarValue> current = s.get_var(var);
    if (!current) {
        ctx.message("Unknown variable name.  Type SETVAR ? for a list of variables.\n");
        co_return;
    }
    std::string prompt = "Enter new value for " + var + " <" + show(*current) + ">: ";
    // Copying keeps the kind; the switch below replaces just the member that belongs to it.
    VarValue value = *current;
    Answer a;
    switch (current->kind) {
    case VarValue::Kind::Short:
    case VarValue::Kind::Long:
        a = co_await ask_integer(ctx, prompt);
        value.integer = a.integer;
        break;
    case VarValue::Kind::Real:
        a = co_await ask_real(ctx, prompt);
        value.real = a.real;
        break;
    case VarValue::Kind::Text:
        a = co_await ask_string(ctx, prompt, true);
        value.text = a.text;
        break;
    case VarValue::Kind::Point2:
    case VarValue::Kind::Point3:
        a = co_await ask_point(ctx, prompt, nullptr);
        value.point = a.point;
        break;
    }
    // Without a real answer the member copied above holds no user input, so the value must be
    // dropped before it reaches the session.
    if (a.kind != Answer::Kind::Value) co_return;
    std::string error;
    if (!s.set_var(var, value, error)) ctx.message(error + "\n");
}

}  // namespace brisk::commands
