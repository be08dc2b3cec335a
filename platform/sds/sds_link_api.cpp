// The link family: start-up, the request loop's side of the host, function
// registration and the notification callback.
#include "host.h"

#include <cstring>

namespace brisk::sds {

// Null when no link is current, so the entry points test it before they touch the drawing.
commands::Session* session() {
    ModuleLink* link = current_link();
    return link ? &link->session() : nullptr;
}

// Returns the status unchanged, so an entry point can trace and return in one statement.
// `arguments` is built by the caller even when tracing is off.
int traced(const char* function, const std::string& arguments, int status) {
    if (tracing()) trace_line(function, arguments, describe_status(status));
    return status;
}

void report_escape(commands::Session& s) {
    s.out().print("*Cancel*\n");
    if (ModuleLink* link = current_link()) link->notify_escape();
}

std::string describe_point(const double* p) {
    if (!p) return "nil";
    char buf[96];
    // Needs three readable numbers. With ten digits a number takes at most 17 characters, as in
    // -1.234567891e-308, so the text is at most 55 long and fits the buffer.
    std::snprintf(buf, sizeof buf, "(%.10g %.10g %.10g)", p[0], p[1], p[2]);
    return buf;
}

std::string describe_name(const int32_t* name) {
    if (!name) return "nil";
    return "<" + std::to_string(name[0]) + ":" + std::to_string(name[1]) + ">";
}

}  // namespace brisk::sds

using namespace brisk::sds;

extern "C" {

int SDS_GetGlobals(char* startup_text, int32_t* word1, int32_t* word2) {
    ModuleLink* link = current_link();
    if (startup_text) {
        std::string text = link ? link->startup_text() : std::string("brisk");
        // strncpy writes no closing zero when the text has 511 characters or more, and fills up
        // with zeros when it has fewer. So the caller must provide 512 bytes, and the last one is
        // set by hand.
        std::strncpy(startup_text, text.c_str(), 511);
        startup_text[511] = 0;
    }
    if (word1) *word1 = 0;
    if (word2) *word2 = 0;
    return traced("SDS_GetGlobals", "", RTNORM);
}

int sds_init(int argc, char** argv) {
    std::string args = std::to_string(argc);
    // Traces at most eight arguments; a null argv or a null entry is allowed.
    for (int i = 0; argv && i < argc && i < 8; ++i) args += ", " + quote(argv[i] ? argv[i] : "");
    return traced("sds_init", args, RTNORM);
}

int sds_link(int16_t reply) {
    ModuleLink* link = current_link();
    if (!link) return RTERROR;
    // Traced before and after, since module_link may be away for long between the two.
    // shutting_down is asked anew because the answer can change meanwhile.
    if (tracing() && !link->shutting_down()) trace_line("sds_link", std::to_string(reply), "");
    int request = link->module_link(reply);
    if (tracing() && !link->shutting_down()) trace_line("sds_link", "", std::to_string(request));
    return request;
}

int sds_getfuncode(void) {
    ModuleLink* link = current_link();
    int code = link ? link->function_code() : RTERROR;
    if (tracing()) trace_line("sds_getfuncode", "", std::to_string(code));
    return code;
}

sds_resbuf* sds_getargs(void) {
    if (tracing()) trace_line("sds_getargs", "", "nil");
    return nullptr;
}

int sds_defun(const char* name, int16_t code) {
    ModuleLink* link = current_link();
    bool ok = link && name && link->define(name, code);
    if (tracing())
        trace_line("sds_defun", quote(name ? name : "") + ", " + std::to_string(code),
                   ok ? "RTNORM" : "0");
    // Failure is 0 here, not RTERROR.
    return ok ? RTNORM : 0;
}

int sds_fail(const char* message) {
    if (ModuleLink* link = current_link()) link->module_fail(message ? message : "");
    return traced("sds_fail", quote(message ? message : ""), RTNORM);
}

void sds_exit(int status) {
    ModuleLink* link = current_link();
    if (!link) return;
    link->module_exit(status);
}

int sds_setcallbackfunc(sds_notify_fn callback) {
    ModuleLink* link = current_link();
    if (!link) return RTERROR;
    link->set_callback(callback);
    return traced("sds_setcallbackfunc", callback ? "<function>" : "nil", RTNORM);
}

}  // extern "C"
