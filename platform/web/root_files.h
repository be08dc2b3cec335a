// The drawings a server may touch: regular .dxf files under one root folder,
// every client path resolved after symlinks before it is used.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisk::web {

class RootFiles {
  public:
    // Throws std::runtime_error when `root` is not a folder.
    explicit RootFiles(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }

    // True when `path` (absolute, symlinks resolved) is `root` or below it.
    bool contains(const std::filesystem::path& path) const;

    // `rel` resolved under root after symlinks; nullopt when it leaves root.
    std::optional<std::filesystem::path> resolve(const std::string& rel) const;

    // `rel` resolved as a regular .dxf file under root. On failure, `why`
    // says what is wrong and `outside` whether it was outside root.
    std::optional<std::filesystem::path> drawing(const std::string& rel, std::string& why,
                                                 bool* outside = nullptr) const;

    // The .dxf files under root, relative with '/', sorted, at most `limit`.
    std::vector<std::string> list(size_t limit = 10000) const;

    // Whether `name` is a plain NAME.dxf that an upload may create.
    static bool plain_drawing_name(const std::string& name);

    // Writes `body` as `name` under root, or as NAME-1.dxf, NAME-2.dxf, ...
    // when the name is taken; never over an existing file, never a partial
    // file. Returns the name written, or nullopt with `why`.
    std::optional<std::string> save_new(const std::string& name, const std::string& body,
                                        std::string& why) const;

  private:
    std::filesystem::path root_; // canonical
};

bool has_dxf_extension(const std::filesystem::path& path);

} // namespace brisk::web
