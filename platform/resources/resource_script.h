// Reader for resource scripts (.rc): string tables and dialog templates in the
// ordinary resource-script syntax. This is the host's resource library: the
// module addresses its texts by number and its dialogs by template number.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::resources {

// A script that cannot be read: what() names the file and the line
// ("vexares.rc: line 12: ...").
class ParseError : public std::runtime_error {
  public:
    ParseError(const std::string& file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; } // 0 when the file itself cannot be read
    const std::string& message() const { return message_; }

  private:
    std::string file_;
    int line_;
    std::string message_;
};

// What a control is, decided from its window class and button style.
enum class ControlType {
    Static,
    GroupBox,
    PushButton,
    DefPushButton,
    CheckBox,
    AutoCheckBox,
    RadioButton,
    AutoRadioButton,
    Edit,
    ListBox,
    ComboBox,
    Other,
};
const char* to_string(ControlType type);

struct DialogControl {
    std::string statement; // keyword it was written with: "LTEXT", "CONTROL", ...
    std::string text;      // caption; empty for edit boxes and list boxes
    int id = -1;
    std::string class_name; // "Button", "Edit", "Static", "ListBox", "ComboBox", ...
    unsigned style = 0;     // window and control style bits, defaults included
    unsigned ex_style = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    int line = 0;                            // where the statement starts
    ControlType type() const;
};

struct DialogTemplate {
    unsigned id = 0;
    bool extended = false; // DIALOGEX
    int x = 0, y = 0, width = 0, height = 0;
    std::string caption;
    unsigned style = 0;
    unsigned ex_style = 0;
    std::string font_name;
    int font_size = 0;
    std::vector<DialogControl> controls; // in the order written: it is the tab and group order
    int line = 0;

    const DialogControl* find_control(int id) const;
};

class ResourceScript {
  public:
    // Null when there is no such resource.
    const std::string* find_string(unsigned id) const;
    const DialogTemplate* find_dialog(unsigned id) const;

    const std::map<unsigned, std::string>& strings() const { return strings_; }
    const std::map<unsigned, DialogTemplate>& dialogs() const { return dialogs_; }
    // Symbols of the #define lines and the predefined ones (IDOK, WS_GROUP, ...).
    const std::map<std::string, long>& symbols() const { return symbols_; }

  private:
    friend class Parser;
    std::map<unsigned, std::string> strings_;
    std::map<unsigned, DialogTemplate> dialogs_;
    std::map<std::string, long> symbols_;
};

// Throws ParseError. `file_name` is only used in messages.
ResourceScript parse_resource_script(std::string_view text, const std::string& file_name);
// Reads and parses a file; throws ParseError (line 0 when it cannot be read).
ResourceScript load_resource_script(const std::string& path);

// Style bits the reader knows by name (the values documented for resource scripts).
namespace style {
inline constexpr unsigned WS_GROUP = 0x00020000;
inline constexpr unsigned WS_TABSTOP = 0x00010000;
inline constexpr unsigned WS_DISABLED = 0x08000000;
inline constexpr unsigned WS_VISIBLE = 0x10000000;
inline constexpr unsigned WS_CHILD = 0x40000000;
inline constexpr unsigned BS_TYPEMASK = 0x0000000F;
inline constexpr unsigned LBS_NOTIFY = 0x0001;
inline constexpr unsigned LBS_SORT = 0x0002;
inline constexpr unsigned ES_READONLY = 0x0800;
} // namespace style

} // namespace brisk::resources
