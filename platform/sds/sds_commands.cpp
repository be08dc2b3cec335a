// The commands family: command scripts sent by the module, and system
// variables.
#include "commands/prompts.h"
#include "commands/runner.h"
#include "host.h"

#include <cstdarg>
#include <cstring>
#include <vector>

using namespace brisk;
using namespace brisk::sds;
using commands::Token;

namespace {

// A pause ("\") hands one answer to the user.
struct ScriptItem {
    Token token;
    // When set, the token is ignored and run_script reads an answer from the user in its place.
    bool pause = false;
};

std::string describe_items(const std::vector<ScriptItem>& items) {
    std::string out;
    for (const ScriptItem& item : items) {
        if (!out.empty()) out += ' ';
        out += item.pause ? "\\" : item.token.describe();
    }
    return out;
}

// Feeds the items in order: with no command active an item starts one, otherwise it answers the
// current prompt. The state is asked again for each item because an answer may end the command. A
// script that stops halfway through a command still returns RTNORM and leaves that command active,
// so a later call can go on answering it.
int run_script(commands::Session& s, const std::vector<ScriptItem>& items) {
    commands::CommandRunner& runner = s.runner();
    for (const ScriptItem& item : items) {
        if (!runner.active()) {
            // Between commands there is no prompt to answer, so pauses and Enters are passed over
            // and surplus ones at the end of a script do no harm.
            if (item.pause) continue;
            if (item.token.kind == Token::Kind::Enter) continue;
            // Only text can name a command; a number, point or name here ends the script with an
            // error.
            if (item.token.kind != Token::Kind::Text) {
                s.out().error("sds_command: a value was sent with no command waiting for it: " +
                              item.token.describe() + "\n");
                return RTERROR;
            }
            std::string module_function;
            auto started = runner.start(item.token.text, true, &module_function);
            if (started == commands::CommandRunner::Start::Unknown) {
                s.out().print("Unknown command \"" + commands::command_base_name(item.token.text) +
                              "\".\n");
                return RTERROR;
            }
            // A command that belongs to a module ends the script here. Items handled before it
            // have already taken effect.
            if (started == commands::CommandRunner::Start::Module) {
                s.out().error("sds_command: " + module_function +
                              " cannot be run from inside a module command\n");
                return RTERROR;
            }
            continue;
        }
        // Copied because the items are const and feed_answer takes its token by move.
        Token token = item.token;
        if (item.pause) {
            std::optional<std::string> line;
            // With no input attached, or when the read gives nothing, the pause counts as a
            // cancel.
            if (s.input()) line = s.input()->read(runner.prompt());
            token = line ? commands::token_from_line(*line) : Token::cancel();
            // The module is told of the escape before the runner receives the cancel.
            if (token.kind == Token::Kind::Cancel) {
                if (ModuleLink* link = current_link()) link->notify_escape();
            }
            // The flag separates answers typed by the user (false) from those sent by the script
            // (true). A refused answer drops the rest of the items.
            if (!runner.feed_answer(std::move(token), false)) return RTERROR;
        } else if (!runner.feed_answer(std::move(token), true)) {
            return RTERROR;
        }
    }
    return RTNORM;
}

}  // namespace

extern "C" {

// Arguments come as a type code followed by its value, ended by 0 or RTNONE, as in RTSTR, "LINE",
// RTPOINT, p, 0. The whole list is read before anything runs, so a bad code leaves the drawing
// untouched. The caller must send the end marker, as nothing else tells where the arguments stop.
int sds_command(int type, ...) {
    commands::Session* s = session();
    if (!s) return RTERROR;
    std::vector<ScriptItem> items;
    va_list args;
    va_start(args, type);
    bool bad = false;
    for (int t = type; t != 0 && t != RTNONE; t = va_arg(args, int)) {
        // Gives up on a list that goes on past 10001 items, which bounds the reading when the end
        // marker was left out. It is reported like an unknown type.
        if (items.size() > 10000) {
            bad = true;
            break;
        }
        ScriptItem item;
        switch (t) {
        case RTSTR: {
            const char* text = va_arg(args, const char*);
            // A null pointer counts as empty text and so becomes an Enter.
            std::string v = text ? text : "";
            // Only a lone backslash is a pause; a longer string that contains one is sent as text.
            if (v == "\\")
                item.pause = true;
            else if (v.empty())
                item.token = Token::enter();
            else
                item.token = Token::of_text(v);
            break;
        }
        case RTANG:
            item.token = commands::radians_token(va_arg(args, double));
            break;
        case RTREAL:
        case RTORINT:
            item.token.kind = Token::Kind::Real;
            item.token.real = va_arg(args, double);
            break;
        case RTSHORT:
        case RTLONG:
            item.token.kind = Token::Kind::Integer;
            // Short integers are widened to int when passed through the ellipsis, so both types
            // are read the same way.
            item.token.integer = va_arg(args, int);
            break;
        case RTPOINT:
        case RT3DPOINT: {
            const double* p = va_arg(args, const double*);
            // For RTPOINT just two numbers are read, so a two-element array is enough. A null
            // pointer leaves the token's point as it was constructed.
            item.token.kind = Token::Kind::Point;
            // A 2D point lies at the current elevation, as a typed "x,y" does.
            if (p)
                item.token.point = {p[0], p[1], t == RTPOINT ? s->var_real("ELEVATION", 0) : p[2]};
            break;
        }
        case RTENAME:
        case RTPICKS: {
            const int32_t* n = va_arg(args, const int32_t*);
            item.token.kind = t == RTENAME ? Token::Kind::Entity : Token::Kind::Selection;
            // Entity names hold the id, set names the set's number negated.
            const bool entity = t == RTENAME;
            // The name must carry this drawing's serial and the sign of its sort: {serial, 12} is
            // entity 12 and {serial, -3} is set 3. Otherwise the id keeps its initial value.
            // Widening to 64 bits before negating keeps the lowest 32-bit value from overflowing.
            if (n && n[0] == int32_t(s->drawing().serial()) && (entity ? n[1] > 0 : n[1] < 0))
                item.token.id = entity ? uint32_t(n[1]) : uint32_t(-int64_t(n[1]));
            break;
        }
        // The size of an unknown value is not known either, so the arguments after it cannot be
        // found and reading has to stop.
        default: bad = true; break;
        }
        if (bad) break;
        items.push_back(std::move(item));
    }
    va_end(args);
    if (bad) {
        s->out().error("sds_command: a value of an unknown type was sent\n");
        return traced("sds_command", describe_items(items), RTERROR);
    }
    // The items are traced before the script runs and the status after it, so whatever is traced
    // meanwhile falls in between.
    if (tracing()) trace_line("sds_command", describe_items(items), "");
    int status = run_script(*s, items);
    return traced("sds_command", "", status);
}

// Fills in the type and value and leaves rbnext alone. On failure the caller's buffer is not
// touched.
int sds_getvar(const char* name, sds_resbuf* result) {
    commands::Session* s = session();
    int status = RTERROR;
    if (s && name && result) {
        if (auto v = s->get_var(name)) {
            using K = commands::VarValue::Kind;
            switch (v->kind) {
            case K::Short:
                result->restype = RTSHORT;
                result->resval.rint = int16_t(v->integer);
                break;
            case K::Long:
                result->restype = RTLONG;
                result->resval.rlong = int32_t(v->integer);
                break;
            case K::Real:
                result->restype = RTREAL;
                result->resval.rreal = v->real;
                break;
            case K::Text:
                result->restype = RTSTR;
                // The text is a malloc'd copy that becomes the caller's to free.
                result->resval.rstring = copy_text(v->text);
                break;
            case K::Point2:
            case K::Point3:
                result->restype = v->kind == K::Point2 ? RTPOINT : RT3DPOINT;
                result->resval.rpoint[0] = v->point.x;
                result->resval.rpoint[1] = v->point.y;
                result->resval.rpoint[2] = v->kind == K::Point2 ? 0.0 : v->point.z;
                break;
            }
            status = RTNORM;
        }
    }
    if (tracing()) {
        sds_resbuf copy{};
        // The copy is cut off from its list so that the trace describes this one buffer and does
        // not follow the caller's rbnext.
        if (status == RTNORM) copy = *result, copy.rbnext = nullptr;
        trace_line("sds_getvar", quote(name ? name : ""),
                   describe_status(status) + (status == RTNORM ? " " + describe_list(&copy) : ""));
    }
    return status;
}

// The kind comes from rb_kind and not from the exact type, so RTREAL, RTANG and RTORINT all set a
// real.
int sds_setvar(const char* name, const sds_resbuf* value) {
    commands::Session* s = session();
    int status = RTERROR;
    std::string error;
    if (s && name && value) {
        commands::VarValue v;
        using K = commands::VarValue::Kind;
        bool ok = true;
        switch (rb_kind(value->restype)) {
        case RbKind::Short: v.kind = K::Short, v.integer = value->resval.rint; break;
        case RbKind::Long: v.kind = K::Long, v.integer = value->resval.rlong; break;
        case RbKind::Real: v.kind = K::Real, v.real = value->resval.rreal; break;
        case RbKind::Text:
            v.kind = K::Text;
            v.text = value->resval.rstring ? value->resval.rstring : "";
            break;
        case RbKind::Point:
            // RTPOINT alone makes a 2D value; other types of the point kind are taken as 3D.
            v.kind = value->restype == RTPOINT ? K::Point2 : K::Point3;
            v.point = {value->resval.rpoint[0], value->resval.rpoint[1],
                       value->resval.rpoint[2]};
            break;
        // Entity names and types without a value end up here; set_var is then not called and this
        // message is the one reported.
        default: ok = false; error = "a value of an unknown type"; break;
        }
        if (ok && s->set_var(name, v, error)) status = RTNORM;
        if (status != RTNORM) s->out().error("sds_setvar " + std::string(name) + ": " + error + "\n");
    }
    if (tracing()) {
        sds_resbuf copy{};
        if (value) copy = *value, copy.rbnext = nullptr;
        trace_line("sds_setvar", quote(name ? name : "") + ", " + describe_list(value ? &copy : nullptr),
                   describe_status(status));
    }
    return status;
}

}  // extern "C"
