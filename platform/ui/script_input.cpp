#include "script_input.h"

#include <fstream>
#include <sstream>

namespace brisk::ui {

bool ScriptInput::open(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    set_text(path, ss.str());
    return true;
}

void ScriptInput::set_text(const std::string& name, const std::string& text) {
    name_ = name;
    lines_.clear();
    next_ = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines_.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        start = end + 1;
    }
}

std::optional<std::string> ScriptInput::read(const std::string& prompt) {
    while (next_ < lines_.size()) {
        const std::string& line = lines_[next_++];
        current_line_ = next_;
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
