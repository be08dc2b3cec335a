// The input family: every sds_get* prompt, answered from the user's script
// or terminal through the same prompts the host's own commands use.
#include "commands/prompts.h"
#include "commands/ucs.h"
#include "commands/xref.h"
#include "host.h"

#include <cstring>
#include <filesystem>
#include <optional>

using namespace brisk;
using namespace brisk::sds;
using commands::Answer;
using commands::PromptOptions;

namespace {

// sds_initget binds its flags and keywords to the next input call only.
std::optional<InitGetOptions> g_initget;
// Holds the text of the last keyword or sds_getkword answer. The selection family writes it too,
// through set_last_input.
std::string g_last_input;

// Input calls take their options before they test for a session, so even a call that fails uses
// them up.
InitGetOptions take_options() {
    InitGetOptions o = g_initget.value_or(InitGetOptions{});
    g_initget.reset();
    return o;
}

// Callers keep `o` in a local until the prompt has ended, so the result holds good even if it
// refers to the text in `o`. Keep to that and do not pass a temporary.
PromptOptions view(const InitGetOptions& o) { return PromptOptions{o.flags, o.keywords}; }

// Runs one prompt; maps the outcome to a status and keeps keyword text for
// sds_getinput.
template <class MakeTask> int ask(MakeTask make, Answer& answer) {
    commands::Session* s = session();
    if (!s) return RTERROR;
    // A false return is reported as a cancel, and `answer` is not looked at.
    if (!ask_user(*s, make, answer)) return RTCAN;
    switch (answer.kind) {
    case Answer::Kind::None: return RTNONE;
    case Answer::Kind::Keyword: g_last_input = answer.text; return RTKWORD;
    case Answer::Kind::Value: return RTNORM;
    }
    // Reached by a kind that matches none of the cases.
    return RTERROR;
}

void copy_out(char* result, const std::string& text) {
    if (!result) return;
    // `result` needs room for kResultTextSize bytes. Longer text is cut one short of that, which
    // leaves the last byte for the closing zero.
    size_t n = std::min(text.size(), kResultTextSize - 1);
    std::memcpy(result, text.data(), n);
    result[n] = 0;
}

std::string prompt_arg(const char* prompt) { return prompt ? quote(prompt) : "nil"; }

// Modules give points in the current UCS while the prompts work in world coordinates. No base
// gives nullopt, which callers pass on as a null pointer. Without a session the point comes back
// as it was, but then ask fails before it is used.
std::optional<drawing::Vec3> base_point(const double* base) {
    if (!base) return std::nullopt;
    commands::Session* s = session();
    drawing::Vec3 p{base[0], base[1], base[2]};
    return s ? commands::ucs_to_world(*s, p) : p;
}

}  // namespace

namespace brisk::sds {
// The options and the last input are private to the input family; sds_entsel and sds_nentselp
// reach them through these two functions.
InitGetOptions take_initget() { return take_options(); }
void set_last_input(const std::string& text) { g_last_input = text; }
}  // namespace brisk::sds

extern "C" {

int sds_initget(int flags, const char* keywords) {
    // A second call ahead of any prompt replaces the first; the two are not merged.
    g_initget = InitGetOptions{flags, keywords ? keywords : ""};
    return traced("sds_initget",
                  std::to_string(flags) + ", " + (keywords ? quote(keywords) : "nil"), RTNORM);
}

int sds_getkword(const char* prompt, char* result) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) { return commands::ask_keyword(c, prompt ? prompt : "", o); },
        a);
    // A keyword is the normal answer here, so RTKWORD becomes RTNORM. An empty answer stays RTNONE
    // and leaves `result` as it was.
    if (status == RTNORM || status == RTKWORD) {
        copy_out(result, a.text);
        // ask keeps the text for the keyword kind only, so a plain value is kept here.
        g_last_input = a.text;
        status = RTNORM;
    }
    if (tracing()) trace_line("sds_getkword", prompt_arg(prompt), describe_status(status) +
                              (status == RTNORM ? " " + quote(a.text) : ""));
    return status;
}

int sds_getreal(const char* prompt, double* result) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) { return commands::ask_real(c, prompt ? prompt : "", o); },
        a);
    // After a keyword, an empty answer or a cancel, *result keeps its old value. A keyword's text
    // waits in sds_getinput. The integer, distance, angle and point calls follow the same rule.
    if (status == RTNORM && result) *result = a.real;
    return traced("sds_getreal", prompt_arg(prompt), status);
}

int sds_getint(const char* prompt, int* result) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) {
            return commands::ask_integer(c, prompt ? prompt : "", o);
        },
        a);
    if (status == RTNORM && result) *result = int(a.integer);
    return traced("sds_getint", prompt_arg(prompt), status);
}

int sds_getdist(const double base[3], const char* prompt, double* result) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    // Has to live as long as the prompt, which is given a pointer into it. ask returns when the
    // prompt is over, so a local is enough.
    auto b = base_point(base);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) {
            return commands::ask_distance(c, prompt ? prompt : "", b ? &*b : nullptr, o);
        },
        a);
    if (status == RTNORM && result) *result = a.real;
    return traced("sds_getdist", describe_point(base) + ", " + prompt_arg(prompt), status);
}

int sds_getangle(const double base[3], const char* prompt, double* result) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    auto b = base_point(base);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) {
            return commands::ask_angle(c, prompt ? prompt : "", b ? &*b : nullptr, o);
        },
        a);
    // Handed on just as ask_angle gives it; of the values here, only the base point is converted.
    if (status == RTNORM && result) *result = a.real;
    return traced("sds_getangle", describe_point(base) + ", " + prompt_arg(prompt), status);
}

int sds_getpoint(const double base[3], const char* prompt, double result[3]) {
    InitGetOptions bound = take_options();
    PromptOptions o = view(bound);
    auto b = base_point(base);
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) {
            return commands::ask_point(c, prompt ? prompt : "", b ? &*b : nullptr, o);
        },
        a);
    if (status == RTNORM && result) {
        // The prompt answers in world coordinates and the module expects the current UCS.
        // session() is not null here, since ask gives RTNORM only when there is one.
        drawing::Vec3 u = commands::world_to_ucs(*session(), a.point);
        result[0] = u.x;
        result[1] = u.y;
        result[2] = u.z;
    }
    return traced("sds_getpoint", describe_point(base) + ", " + prompt_arg(prompt), status);
}

int sds_getstring(int allow_blanks, const char* prompt, char* result) {
    // This call takes no options, yet it counts as the next input call: options waiting from
    // sds_initget are dropped, so that they do not reach a later prompt.
    g_initget.reset();
    Answer a;
    int status = ask(
        [&](commands::CommandContext& c) {
            return commands::ask_string(c, prompt ? prompt : "", allow_blanks != 0);
        },
        a);
    // An empty line is a valid string, so it gives RTNORM with an empty result where sds_getreal
    // would give RTNONE.
    if (status == RTNORM || status == RTNONE) {
        copy_out(result, status == RTNORM ? a.text : std::string());
        status = RTNORM;
    }
    return traced("sds_getstring", std::to_string(allow_blanks) + ", " + prompt_arg(prompt),
                  status);
}

// Reads without clearing, so it may be called repeatedly. Before the first keyword the text is
// empty.
int sds_getinput(char* result) {
    copy_out(result, g_last_input);
    if (tracing()) trace_line("sds_getinput", "", "RTNORM " + quote(g_last_input));
    return RTNORM;
}

int sds_getfiled(const char* title, const char* default_name, const char* extension, int flags,
                 sds_resbuf* result) {
    // At a command line the file is typed: relative to the drawing's folder,
    // the extension added when left out. DWG is asked for as DWG but only DXF
    // can be read, so a DXF of the same name is taken first and a DWG refused.
    commands::Session* s = session();
    int status = RTERROR;
    std::string ext = extension ? extension : "";
    bool wants_dwg = drawing::iequals(ext, "dwg");
    std::string fallback = default_name ? default_name : "";
    if (s) {
        std::string prompt = std::string(title && *title ? title : "File name");
        if (wants_dwg) prompt += " (DXF; DWG cannot be read)";
        if (!fallback.empty()) prompt += " <" + fallback + ">";
        prompt += ": ";
        bool again = true;
        // One turn per typed name. `again` is false unless a refused name came from an interactive
        // input, so the other ways through end the loop.
        while (again) {
            again = false;
            Answer a;
            status = ask(
                [&](commands::CommandContext& c) { return commands::ask_string(c, prompt, true); },
                a);
            if (status == RTCAN) break;
            // An empty answer counts as an empty name and so takes the default below.
            std::string name = status == RTNORM ? a.text : std::string();
            // Names with blanks may be typed in quotes: "a b.dxf" becomes a b.dxf. The length test
            // keeps a single quote mark from counting as both ends.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            if (name.empty()) name = fallback;
            if (name.empty()) {
                status = RTERROR;
                break;
            }
            auto exists = [&](const std::string& n) {
                bool found = false;
                commands::find_drawing_file(*s, n, &found);
                return found;
            };
            // An extension that was typed is respected, and "*" stands for any, so nothing is
            // added for it.
            if (!ext.empty() && ext != "*" && std::filesystem::path(name).extension().empty()) {
                // Typing plan gives plan.dxf if that file exists, or if neither exists. With
                // plan.dwg alone it gives plan.dwg, so that the user is told about the format
                // below and not about a missing file.
                if (wants_dwg)
                    name += exists(name + ".dwg") && !exists(name + ".dxf") ? ".dwg" : ".dxf";
                else
                    name += "." + ext;
            }
            // A DWG name is refused whatever the flags say. Otherwise bit 1 of `flags` lets a name
            // through whose file does not exist, as one still to be written needs.
            std::string refusal;
            if (commands::is_dwg_path(name))
                refusal = commands::dwg_refusal(name);
            else if (!(flags & 1) && !exists(name))
                refusal = "No file \"" + name + "\" (looked for " +
                          commands::resolve_drawing_path(s->path(), name) + ").";
            if (!refusal.empty()) {
                s->out().error(refusal + "\n");
                // What a script gets back. For a typist the next turn sets the status anew.
                status = RTERROR;
                // A typist may try again; a script goes on with its next line.
                again = s->input() && s->input()->interactive();
                continue;
            }
            // Set afresh because an empty answer that took the default left RTNONE here.
            status = RTNORM;
            if (result) {
                // The buffer is the caller's. The text is a copy, as `name` ends with this turn,
                // and it is released along with the buffer.
                result->restype = RTSTR;
                result->resval.rstring = copy_text(name);
            }
        }
    }
    return traced("sds_getfiled",
                  prompt_arg(title) + ", " + prompt_arg(default_name) + ", " +
                      prompt_arg(extension) + ", " + std::to_string(flags),
                  status);
}

}  // extern "C"
