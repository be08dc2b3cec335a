// A temp folder of a test's own: made fresh under the system's temp folder
// and removed, with everything in it, when the test is done.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brisk::testing {

class TempDir {
  public:
    explicit TempDir(const std::string& name = "brisk-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace brisk::testing
