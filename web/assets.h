// The browser front end, bundled at build time and embedded in the binary.
#pragma once

#include <string_view>

namespace brisk::web {

struct Asset {
    std::string_view path; // "/index.html"
    std::string_view content_type;
    std::string_view body;
};

// The asset served at `path`, or nullptr.
const Asset* find_asset(std::string_view path);

} // namespace brisk::web
