// `brisk session-host`: one browser session's host, started by `brisk serve`.
// It speaks JSON lines on standard input and output.
#pragma once

#include <string>
#include <vector>

namespace brisk::app {

int web_session_main(const std::vector<std::string>& args);

} // namespace brisk::app
