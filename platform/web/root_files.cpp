/*
 * Keeps file access under one canonical root folder, for reading, listing and adding drawings.
 * Paths are made canonical first and then compared with the root part by part in contains(), which
 * resolve(), drawing() and list() rely on. save_new() takes a bare name instead of a path and
 * builds the file beside its final place before giving it that name. The object holds nothing but
 * the root, so calls do not depend on each other.
 */
#include "web/root_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brisk::web {

// "PLAN.DXF" passes. A file named just ".dxf" does not, since std::filesystem takes a leading dot
// as part of the stem.
bool has_dxf_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".dxf";
}

RootFiles::RootFiles(const fs::path& root) {
    std::error_code ec;
    // canonical() fails for a missing path, so that case and a plain file end in the same
    // exception.
    root_ = fs::canonical(root, ec);
    if (ec || !fs::is_directory(root_, ec))
        throw std::runtime_error(root.string() + " is not a folder");
}

// Compares whole components, not characters: with root /srv/dwg, /srv/dwg/a.dxf is inside and
// /srv/dwg2/a.dxf is not, though the text starts alike.
bool RootFiles::contains(const fs::path& path) const {
    auto r = root_.begin(), p = path.begin();
    for (; r != root_.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

std::optional<fs::path> RootFiles::resolve(const std::string& rel) const {
    // A NUL would end the path early in the system calls, so that the name checked and the name
    // used would differ.
    if (rel.empty() || rel.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    // An absolute `rel` replaces root_ in the join, and ".." can climb out of it; both are left
    // for contains() to catch. The weak form also accepts a path whose last parts do not exist
    // yet, so drawing() can report those separately.
    fs::path full = fs::weakly_canonical(root_ / fs::path(rel), ec);
    if (ec || !contains(full)) return std::nullopt;
    return full;
}

std::optional<fs::path> RootFiles::drawing(const std::string& rel, std::string& why,
                                           bool* outside) const {
    if (outside) *outside = false;
    std::optional<fs::path> full = resolve(rel);
    if (!full) {
        if (outside) *outside = true;
        why = rel + " is not under " + root_.string();
        return std::nullopt;
    }
    std::error_code ec;
    if (!fs::exists(*full, ec)) {
        why = rel + " does not exist";
        return std::nullopt;
    }
    if (!fs::is_regular_file(*full, ec) || !has_dxf_extension(*full)) {
        // Also set for something under root that is no regular .dxf file. Only a missing file
        // leaves `outside` false, which the download answers with 404 instead of 403.
        if (outside) *outside = true;
        why = rel + " is not a DXF drawing";
        return std::nullopt;
    }
    return full;
}

std::vector<std::string> RootFiles::list(size_t limit) const {
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // An error on one entry skips that entry; `ec` is kept for the walk itself, which ends on
        // an error with what it has so far.
        std::error_code e;
        if (!has_dxf_extension(entry.path()) || !entry.is_regular_file(e)) continue;
        // A link is listed only when what it points to is under root too.
        if (entry.is_symlink(e)) {
            fs::path target = fs::canonical(entry.path(), e);
            if (e || !contains(target)) continue;
        }
        files.push_back(entry.path().lexically_relative(root_).generic_string());
        if (files.size() >= limit) break;
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool RootFiles::plain_drawing_name(const std::string& name) {
    // The shortest name is five characters, as in "a.dxf". A leading dot would hide the file and a
    // leading dash reads as an option on a command line.
    if (name.size() < 5 || name.size() > 255 || name[0] == '.' || name[0] == '-') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return has_dxf_extension(name);
}

std::optional<std::string> RootFiles::save_new(const std::string& name, const std::string& body,
                                               std::string& why) const {
    if (!plain_drawing_name(name)) {
        why = "a drawing's name is a plain NAME.dxf";
        return std::nullopt;
    }
    // Written whole into a temporary file first, then linked under its
    // name: link() never replaces a file, so a taken name tries the next.
    std::string temp = (root_ / ".brisk-upload-XXXXXX").string();
    // mkstemp() writes the real name over the X's in `temp`. The file lies in root because link()
    // cannot cross file systems, and its name has no .dxf extension, so list() passes it by.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = std::string("cannot write in ") + root_.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    size_t done = 0;
    while (done < body.size()) {
        ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == body.size() && ::fsync(fd) == 0;
    // Saved at once, since close() and unlink() may change errno before the message is built.
    int write_errno = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        why = std::string("cannot write the upload: ") + std::strerror(write_errno);
        return std::nullopt;
    }
    ::chmod(temp.c_str(), 0644);
    fs::path stem = fs::path(name).stem(), ext = fs::path(name).extension();
    // With plan.dxf and plan-1.dxf taken, the third try links plan-2.dxf. Two uploads at once
    // cannot get the same name, as link() tests and creates in one step.
    for (int n = 0; n < 10000; ++n) {
        std::string candidate =
            n == 0 ? name : stem.string() + "-" + std::to_string(n) + ext.string();
        if (::link(temp.c_str(), (root_ / candidate).c_str()) == 0) {
            ::unlink(temp.c_str());
            return candidate;
        }
        // Only a taken name is worth another try; other errors would come back for the next
        // candidate too.
        if (errno != EEXIST) {
            why = std::string("cannot save ") + candidate + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return std::nullopt;
        }
    }
    ::unlink(temp.c_str());
    why = "too many drawings named " + name;
    return std::nullopt;
}

} // namespace brisk::web
