#include "script_input.h"

#include "dxf/dxf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisk::ui {

ScriptInput::~ScriptInput() { close(); }

void ScriptInput::close() {
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    own_fd_ = false;
}

bool ScriptInput::open(const std::string& path, std::string& error) {
    close();
    set_text(path == "-" ? "standard input" : path, "");
    ended_ = false;
    auto refuse = [&](const std::string& why) {
        error = "cannot read the script " + name_ + ": " + why;
        close();
        return false;
    };
    struct stat st {};
    if (path == "-") {
        fd_ = STDIN_FILENO;
        if (::fstat(fd_, &st) != 0) return refuse(std::strerror(errno));
        // Standard input is whatever the caller handed over; only a folder
        // cannot be a stream of lines.
        if (S_ISDIR(st.st_mode)) return refuse(dxf::not_a_file_reason(st.st_mode));
        return true;
    }
    // Looked at before it is opened: opening a device can have effects of
    // its own, and a FIFO is then opened to wait for its writer, as a stream.
    if (::stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return refuse(dxf::not_a_file_reason(st.st_mode));
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    own_fd_ = fd_ >= 0;
    if (fd_ < 0) return refuse(std::strerror(errno));
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return refuse(std::strerror(errno));
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return refuse("it changed while it was opened");
    return true;
}

void ScriptInput::set_text(const std::string& name, const std::string& text) {
    close();
    name_ = name;
    buffer_ = text;
    taken_ = 0;
    line_ = 0;
    current_line_ = 0;
    ended_ = true; // nothing more than the text
    error_.clear();
}

bool ScriptInput::fill() {
    if (ended_ || fd_ < 0) return false;
    if (taken_ > 0) {
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    char chunk[16384];
    while (true) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = name_ + ":" + std::to_string(line_ + 1) + ": cannot read the script: " +
                     std::strerror(errno);
            ended_ = true;
            return false;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, size_t(n));
        return true;
    }
}

bool ScriptInput::next_line(std::string& line) {
    if (!error_.empty()) return false;
    size_t nl;
    while ((nl = buffer_.find('\n', taken_)) == std::string::npos) {
        if (buffer_.size() - taken_ > kMaxLine) break;
        if (!fill()) break;
    }
    size_t end = nl == std::string::npos ? buffer_.size() : nl;
    if (end - taken_ > kMaxLine) {
        error_ = name_ + ":" + std::to_string(line_ + 1) + ": the line is longer than " +
                 std::to_string(kMaxLine) + " bytes; the script stops here";
        ended_ = true;
        return false;
    }
    // A line cut short by a read error is not run.
    if (!error_.empty() || (nl == std::string::npos && taken_ >= buffer_.size())) return false;
    line.assign(buffer_, taken_, end - taken_);
    taken_ = nl == std::string::npos ? buffer_.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte-order mark that some editors put before the first line.
    if (line_ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    ++line_;
    return true;
}

std::optional<std::string> ScriptInput::read(const std::string& prompt) {
    std::string line;
    while (next_line(line)) {
        current_line_ = line_;
        if (!line.empty() && line[0] == ';') continue;
        if (out_) out_->print(prompt + line + "\n");
        return line;
    }
    return std::nullopt;
}

std::string ScriptInput::where() const {
    return name_ + ":" + std::to_string(current_line_);
}

}  // namespace brisk::ui
