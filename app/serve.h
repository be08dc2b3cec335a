// `brisk serve`: the drawing window in a browser.
#pragma once

#include <string>
#include <vector>

namespace brisk::app {

int serve_main(const std::vector<std::string>& args);

} // namespace brisk::app
