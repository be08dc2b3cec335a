// The drawings of Debian's librecad-data, which the tests over real drawings
// walk.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace brisk::testing {

inline const std::filesystem::path kLibrecadLibrary = "/usr/share/librecad/library";

// Every .dxf below it (any case), in order; none when the package is absent.
inline std::vector<std::filesystem::path> librecad_drawings() {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(kLibrecadLibrary, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(kLibrecadLibrary, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (e.is_regular_file() && ext == ".dxf") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace brisk::testing
