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

// What the last sds_initget bound, taken by the input call it binds.
struct InitGetOptions {
    int flags = 0;
    std::string keywords;
};
InitGetOptions take_initget();
void set_last_input(const std::string& text);
std::string describe_name(const int32_t* name);

}  // namespace brisk::sds
