// SETVAR: show or change a system variable.
#include "host_commands.h"
#include "units.h"

#include <cstdio>

namespace brisk::commands {

namespace {
std::string show(const VarValue& v) {
    char buf[128];
    switch (v.kind) {
    case VarValue::Kind::Short:
    case VarValue::Kind::Long: return std::to_string(v.integer);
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
    std::string var = drawing::upper(name.text);
    std::optional<VarValue> current = s.get_var(var);
    if (!current) {
        ctx.message("Unknown variable name.  Type SETVAR ? for a list of variables.\n");
        co_return;
    }
    std::string prompt = "Enter new value for " + var + " <" + show(*current) + ">: ";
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
    if (a.kind != Answer::Kind::Value) co_return;
    std::string error;
    if (!s.set_var(var, value, error)) ctx.message(error + "\n");
}

}  // namespace brisk::commands
