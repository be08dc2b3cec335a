// What the exported sds_ functions share: the session they act on and
// small helpers for tracing their calls.
#pragma once

#include "commands/session.h"
#include "link.h"
#include "resbuf.h"
#include "sds_abi.h"
#include "trace.h"

#include <string>

namespace brisk::sds {

// The session of the current link, or null when no module is linked.
commands::Session* session();

// Returns `status` after tracing the call.
int traced(const char* function, const std::string& arguments, int status);

std::string describe_point(const double* p);

// Esc at a prompt of a host service: said on the command line and told to
// the module through its notification callback.
void report_escape(commands::Session& s);

// Runs one prompt (`make` builds its task for a context) with the user's
// answers until it is answered. False after Esc or the end of the input.
template <class T, class MakeTask> bool ask_user(commands::Session& s, MakeTask make, T& result) {
    commands::InputChannel channel;
    commands::CommandContext ctx{s, channel};
    try {
        result = commands::run_blocking(s, channel, make(ctx));
        return true;
    } catch (const commands::CommandCancelled&) {
        report_escape(s);
        return false;
    }
}

// What the last sds_initget bound, taken by the input call it binds.
struct InitGetOptions {
    int flags = 0;
    std::string keywords;
};
InitGetOptions take_initget();
void set_last_input(const std::string& text);
std::string describe_name(const int32_t* name);

}  // namespace brisk::sds
