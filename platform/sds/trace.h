// The trace: one line for every sds_ call the module makes, with its
// arguments and result, and every command script it sends.
#pragma once

#include "sds_abi.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace brisk::sds {

// Opens `path` for the trace; false when it cannot be written.
bool open_trace(const std::string& path, std::string& error);
void close_trace();
bool tracing();
void trace_line(std::string_view function, std::string_view arguments, std::string_view result);

std::string describe_status(int status);
std::string describe_list(const sds_resbuf* list);
std::string quote(std::string_view text);

}  // namespace brisk::sds
