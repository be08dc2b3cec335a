/*
 * Reads string tables and dialogs from a resource script into a ResourceScript and throws
 * ParseError at the first thing it cannot accept. load_resource_script() checks the encoding and
 * hands the bytes to parse_resource_script(), where a Parser takes tokens one by one from a Lexer
 * and descends through statements, dialogs, controls and expressions. Preprocessor lines are
 * carried out while the next token is fetched, so a symbol must be defined above its first use.
 * Ids and styles share one symbol table, which starts with the predefined Windows names.
 * DialogControl::type() later works out a control's kind from its class and style.
 */
#include "resources/resource_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace brisk::resources {

ParseError::ParseError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + (line > 0 ? ": line " + std::to_string(line) : std::string()) +
                         ": " + message),
      file_(file), line_(line), message_(message) {}

const char* to_string(ControlType type) {
    switch (type) {
    case ControlType::Static:
        return "static";
    case ControlType::GroupBox:
        return "group box";
    case ControlType::PushButton:
        return "push button";
    case ControlType::DefPushButton:
        return "default push button";
    case ControlType::CheckBox:
        return "check box";
    case ControlType::AutoCheckBox:
        return "auto check box";
    case ControlType::RadioButton:
        return "radio button";
    case ControlType::AutoRadioButton:
        return "auto radio button";
    case ControlType::Edit:
        return "edit box";
    case ControlType::ListBox:
        return "list box";
    case ControlType::ComboBox:
        return "combo box";
    case ControlType::Other:
        return "other";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can point out a missing case.
    return "other";
}

namespace {

// The cast to unsigned char matters: toupper() is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Window class names are compared without regard to case, since a CONTROL statement keeps the
// class as the script spelled it, while the short statements use "Button", "Edit" and so on.
ControlType DialogControl::type() const {
    std::string cls = upper(class_name);
    if (cls == "BUTTON") {
        // The button kind is a number within the masked bits, not a set of flags, so it must be
        // compared as a whole: 3 is an auto check box, not 1 and 2 together. The three-state kinds
        // 5 and 6 count as the check boxes 2 and 3.
        switch (style & style::BS_TYPEMASK) {
        case 0:
            return ControlType::PushButton;
        case 1:
            return ControlType::DefPushButton;
        case 2:
        case 5:
            return ControlType::CheckBox;
        case 3:
        case 6:
            return ControlType::AutoCheckBox;
        case 4:
            return ControlType::RadioButton;
        case 7:
            return ControlType::GroupBox;
        case 9:
            return ControlType::AutoRadioButton;
        default:
            return ControlType::PushButton; // user-drawn buttons still click
        }
    }
    if (cls == "EDIT") return ControlType::Edit;
    if (cls == "STATIC") return ControlType::Static;
    if (cls == "LISTBOX") return ControlType::ListBox;
    if (cls == "COMBOBOX") return ControlType::ComboBox;
    return ControlType::Other;
}

// The first match in script order wins. The parser refuses repeated ids within a dialog except -1,
// so only a search for -1 can have several candidates.
const DialogControl* DialogTemplate::find_control(int wanted) const {
    for (const DialogControl& c : controls)
        if (c.id == wanted) return &c;
    return nullptr;
}

// Null means that the id is absent, which keeps it apart from a string that is present but empty.
// The pointer leads into the script's own map and must not outlive the script.
const std::string* ResourceScript::find_string(unsigned id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

const DialogTemplate* ResourceScript::find_dialog(unsigned id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

namespace {

// Keywords have no kind of their own: they arrive as Ident and the parser compares their text. End
// is the default kind of a Token, so next() can return an untouched token when the input runs out.
enum class Tok { Ident, Number, String, Punct, End };

struct Token {
    Tok kind = Tok::End;
    std::string text; // identifier, string contents, or the punctuation character
    long value = 0;   // numbers
    // Line on which the token starts; error messages use it.
    int line = 0;
};

// Words a token for "expected X, found Y" messages. The contents of a string are left out, as they
// can be long or hold control characters.
std::string describe(const Token& t) {
    switch (t.kind) {
    case Tok::Ident:
        return "'" + t.text + "'";
    case Tok::Number:
        return "the number " + std::to_string(t.value);
    case Tok::String:
        return "a string";
    case Tok::Punct:
        return "'" + t.text + "'";
    case Tok::End:
        return "the end of the file";
    }
    return "?";
}

// Built once, on the first call, and copied into each script by the Parser, so a #define or #undef
// in one script does not reach the next. Some names share a value because Windows reuses bits by
// context: 0x00020000 is both WS_GROUP and WS_MINIMIZEBOX. DS_SHELLFONT is a sum, 0x40 for
// DS_SETFONT plus 0x8 for DS_FIXEDSYS.
const std::map<std::string, long>& predefined_symbols() {
    static const std::map<std::string, long> symbols = {
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDABORT", 3},
        {"IDRETRY", 4},
        {"IDIGNORE", 5},
        {"IDYES", 6},
        {"IDNO", 7},
        {"IDCLOSE", 8},
        {"IDHELP", 9},
        {"IDC_STATIC", -1},
        // window styles
        {"WS_OVERLAPPED", 0},
        {"WS_POPUP", 0x80000000L},
        {"WS_CHILD", 0x40000000L},
        {"WS_MINIMIZE", 0x20000000L},
        {"WS_VISIBLE", 0x10000000L},
        {"WS_DISABLED", 0x08000000L},
        {"WS_CLIPSIBLINGS", 0x04000000L},
        {"WS_CLIPCHILDREN", 0x02000000L},
        {"WS_MAXIMIZE", 0x01000000L},
        {"WS_CAPTION", 0x00C00000L},
        {"WS_BORDER", 0x00800000L},
        {"WS_DLGFRAME", 0x00400000L},
        {"WS_VSCROLL", 0x00200000L},
        {"WS_HSCROLL", 0x00100000L},
        {"WS_SYSMENU", 0x00080000L},
        {"WS_THICKFRAME", 0x00040000L},
        {"WS_GROUP", 0x00020000L},
        {"WS_TABSTOP", 0x00010000L},
        {"WS_MINIMIZEBOX", 0x00020000L},
        {"WS_MAXIMIZEBOX", 0x00010000L},
        {"WS_EX_DLGMODALFRAME", 0x1},
        {"WS_EX_NOPARENTNOTIFY", 0x4},
        {"WS_EX_TOPMOST", 0x8},
        {"WS_EX_ACCEPTFILES", 0x10},
        {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_TOOLWINDOW", 0x80},
        {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CLIENTEDGE", 0x200},
        {"WS_EX_CONTEXTHELP", 0x400},
        {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_APPWINDOW", 0x40000},
        // dialog styles
        {"DS_ABSALIGN", 0x1},
        {"DS_SYSMODAL", 0x2},
        {"DS_3DLOOK", 0x4},
        {"DS_FIXEDSYS", 0x8},
        {"DS_LOCALEDIT", 0x20},
        {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100},
        {"DS_SETFOREGROUND", 0x200},
        {"DS_CONTROL", 0x400},
        {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000},
        {"DS_CONTEXTHELP", 0x2000},
        {"DS_SHELLFONT", 0x48},
        // buttons
        {"BS_PUSHBUTTON", 0x0},
        {"BS_DEFPUSHBUTTON", 0x1},
        {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4},
        {"BS_3STATE", 0x5},
        {"BS_AUTO3STATE", 0x6},
        {"BS_GROUPBOX", 0x7},
        {"BS_USERBUTTON", 0x8},
        {"BS_AUTORADIOBUTTON", 0x9},
        {"BS_OWNERDRAW", 0xB},
        {"BS_LEFTTEXT", 0x20},
        {"BS_TEXT", 0x0},
        {"BS_ICON", 0x40},
        {"BS_BITMAP", 0x80},
        {"BS_LEFT", 0x100},
        {"BS_RIGHT", 0x200},
        {"BS_CENTER", 0x300},
        {"BS_TOP", 0x400},
        {"BS_BOTTOM", 0x800},
        {"BS_VCENTER", 0xC00},
        {"BS_PUSHLIKE", 0x1000},
        {"BS_MULTILINE", 0x2000},
        {"BS_NOTIFY", 0x4000},
        {"BS_FLAT", 0x8000},
        // edit boxes
        {"ES_LEFT", 0x0},
        {"ES_CENTER", 0x1},
        {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4},
        {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40},
        {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100},
        {"ES_OEMCONVERT", 0x400},
        {"ES_READONLY", 0x800},
        {"ES_WANTRETURN", 0x1000},
        {"ES_NUMBER", 0x2000},
        // static texts
        {"SS_LEFT", 0x0},
        {"SS_CENTER", 0x1},
        {"SS_RIGHT", 0x2},
        {"SS_ICON", 0x3},
        {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5},
        {"SS_WHITERECT", 0x6},
        {"SS_BLACKFRAME", 0x7},
        {"SS_SIMPLE", 0xB},
        {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_ETCHEDHORZ", 0x10},
        {"SS_ETCHEDVERT", 0x11},
        {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100},
        {"SS_CENTERIMAGE", 0x200},
        {"SS_SUNKEN", 0x1000},
        {"SS_ENDELLIPSIS", 0x4000},
        {"SS_PATHELLIPSIS", 0x8000},
        {"SS_WORDELLIPSIS", 0xC000},
        // list boxes
        {"LBS_NOTIFY", 0x1},
        {"LBS_SORT", 0x2},
        {"LBS_NOREDRAW", 0x4},
        {"LBS_MULTIPLESEL", 0x8},
        {"LBS_OWNERDRAWFIXED", 0x10},
        {"LBS_OWNERDRAWVARIABLE", 0x20},
        {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80},
        {"LBS_NOINTEGRALHEIGHT", 0x100},
        {"LBS_MULTICOLUMN", 0x200},
        {"LBS_WANTKEYBOARDINPUT", 0x400},
        {"LBS_EXTENDEDSEL", 0x800},
        {"LBS_DISABLENOSCROLL", 0x1000},
        {"LBS_NODATA", 0x2000},
        {"LBS_NOSEL", 0x4000},
        {"LBS_STANDARD", 0x00A00003L},
        // combo boxes
        {"CBS_SIMPLE", 0x1},
        {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3},
        {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20},
        {"CBS_AUTOHSCROLL", 0x40},
        {"CBS_OEMCONVERT", 0x80},
        {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200},
        {"CBS_NOINTEGRALHEIGHT", 0x400},
        {"CBS_DISABLENOSCROLL", 0x800},
        {"CBS_UPPERCASE", 0x2000},
        {"CBS_LOWERCASE", 0x4000},
    };
    return symbols;
}

// Control statements: window class, style bits they imply, whether a caption comes first.
struct ControlStatement {
    const char* class_name;
    unsigned default_style;
    bool has_text;
};

// Keys are upper case, as control() looks them up after upper(). WS_CHILD and WS_VISIBLE are
// missing here because control() adds them to every control. The 0x00800000 of edit and list boxes
// is WS_BORDER. A script can take any of these defaults away with NOT in its style list.
const std::map<std::string, ControlStatement>& control_statements() {
    using namespace style;
    static const std::map<std::string, ControlStatement> table = {
        {"LTEXT", {"Static", 0x0 | WS_GROUP, true}},
        {"RTEXT", {"Static", 0x2 | WS_GROUP, true}},
        {"CTEXT", {"Static", 0x1 | WS_GROUP, true}},
        {"PUSHBUTTON", {"Button", 0x0 | WS_TABSTOP, true}},
        {"DEFPUSHBUTTON", {"Button", 0x1 | WS_TABSTOP, true}},
        {"CHECKBOX", {"Button", 0x2 | WS_TABSTOP, true}},
        {"AUTOCHECKBOX", {"Button", 0x3 | WS_TABSTOP, true}},
        {"RADIOBUTTON", {"Button", 0x4 | WS_TABSTOP, true}},
        {"STATE3", {"Button", 0x5 | WS_TABSTOP, true}},
        {"AUTO3STATE", {"Button", 0x6 | WS_TABSTOP, true}},
        {"GROUPBOX", {"Button", 0x7, true}},
        {"AUTORADIOBUTTON", {"Button", 0x9 | WS_TABSTOP, true}},
        {"EDITTEXT", {"Edit", 0x00800000u | WS_TABSTOP, false}},
        {"LISTBOX", {"ListBox", 0x00800000u | LBS_NOTIFY, false}},
        {"COMBOBOX", {"ComboBox", 0x1 | WS_TABSTOP, false}},
    };
    return table;
}

// The word must already be in upper case. These flags are accepted and dropped by the callers.
bool is_memory_flag(const std::string& word) {
    static const char* flags[] = {"DISCARDABLE", "MOVEABLE", "PURE",   "PRELOAD",  "LOADONCALL",
                                  "FIXED",       "IMPURE",   "SHARED", "NONSHARED"};
    return std::any_of(std::begin(flags), std::end(flags),
                       [&](const char* f) { return word == f; });
}

// Cuts text into tokens and counts lines. It keeps a view of the text and a reference to the file
// name, so both must outlive it. The parser also makes short-lived lexers for the rest of a
// #define or #undef line, passing that line's number as first_line so that errors point to the
// right place.
class Lexer {
  public:
    Lexer(std::string_view text, const std::string& file, int first_line = 1)
        : text_(text), file_(file), line_(first_line) {}

    // Preprocessor lines are handed back whole, as identifiers starting with '#'.
    Token next() {
        // Blanks go first, so that the token gets the line it starts on rather than the line where
        // the previous one ended.
        skip_space_and_comments();
        Token t;
        t.line = line_;
        if (pos_ >= text_.size()) return t;
        char c = text_[pos_];
        // A '#' opens a directive only when no token came before it on its line; blanks in front
        // are fine. The newline is not taken, so skip_space_and_comments() still counts it.
        // Comments within the directive are still in the text and are dropped by the lexer that
        // reads the rest of the line.
        if (c == '#' && at_line_start_) {
            size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos) end = text_.size();
            t.kind = Tok::Ident;
            t.text = std::string(text_.substr(pos_, end - pos_));
            pos_ = end;
            return t;
        }
        at_line_start_ = false;
        if (c == '"' || ((c == 'L' || c == 'l') && peek(1) == '"')) {
            // Steps over the L of a wide string, as read_string() expects to stand on the opening
            // quote. The prefix makes no difference to the result.
            if (c != '"') ++pos_;
            t.kind = Tok::String;
            t.text = read_string();
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Tok::Number;
            t.value = read_number();
            return t;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                ++pos_;
            t.kind = Tok::Ident;
            t.text = std::string(text_.substr(start, pos_ - start));
            return t;
        }
        // Signs are tokens of their own, so "-1" arrives as '-' and 1 and is put together by the
        // expression code.
        if (std::strchr(",|{}()+-~&", c)) {
            ++pos_;
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            return t;
        }
        std::string shown = std::isprint(static_cast<unsigned char>(c))
                                ? std::string("'") + c + "'"
                                : "byte " + std::to_string(static_cast<unsigned char>(c));
        fail(line_, "unexpected character " + shown);
    }

    [[noreturn]] void fail(int line, const std::string& message) const {
        throw ParseError(file_, line, message);
    }

  private:
    // Gives a zero byte past the end, so callers can compare the result without checking bounds
    // first.
    char peek(size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }

    void skip_space_and_comments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                at_line_start_ = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                // Stops in front of the newline, which the first branch must see to count the line
                // and to allow a directive on the next one.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                // An unclosed comment runs to the end of the text, so the error names the line
                // where it opened.
                int start = line_;
                pos_ += 2;
                while (pos_ < text_.size() && !(text_[pos_] == '*' && peek(1) == '/')) {
                    if (text_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                if (pos_ >= text_.size()) fail(start, "comment is not closed");
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    // Decimal numbers go up to 0x7fffffff, hexadecimal ones up to 0xffffffff, since style bits
    // such as WS_POPUP need the top bit. A leading zero does not mean octal: 010 is ten. The
    // suffix letters L and U are skipped, in either case and any number.
    long read_number() {
        long value = 0;
        bool overflow = false;
        auto add_digit = [&](int base, int digit) {
            // Tests before multiplying whether the digit still fits. For 2147483647 the last step
            // compares 214748364 with (2147483647 - 7) / 10 = 214748364 and passes; with 8 as the
            // last digit the limit is 214748363 and the number is refused.
            if (value > (0x7fffffffL - digit) / base) overflow = true;
            value = value * base + digit;
        };
        if (text_[pos_] == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            pos_ += 2;
            size_t start = pos_;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
                char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
                // Another digit shifts the value by four bits, so anything above 0xfffffff would
                // grow past 32 bits. Leading zeros cost nothing, because the value is tested and
                // not the count of digits.
                if (value > 0xfffffffL) overflow = true;
                value = value * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
                ++pos_;
            }
            if (pos_ == start) fail(line_, "hexadecimal number without digits");
        } else {
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                add_digit(10, text_[pos_++] - '0');
        }
        while (pos_ < text_.size() && std::strchr("lLuU", text_[pos_]))
            ++pos_;
        // Catches a number that runs into a letter, such as 12ab, which would otherwise fall apart
        // into the number 12 and the name ab.
        if (pos_ < text_.size() &&
            (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            fail(line_, "malformed number");
        if (overflow) fail(line_, "number is too large");
        return value;
    }

    // Expects pos_ on the opening quote and leaves it behind the closing one. Bytes other than
    // quotes and backslashes are copied as they are, so UTF-8 text passes through unchanged.
    std::string read_string() {
        int start = line_;
        ++pos_; // opening quote
        std::string out;
        while (true) {
            // A string has to end on its own line. That way a forgotten quote is reported where it
            // happened instead of swallowing the lines below.
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                fail(start, "string is not closed on its line");
            char c = text_[pos_++];
            if (c == '"') {
                // The closing quote is already consumed here, so peek(0) looks at the character
                // after it: "a""b" reads as a"b.
                if (peek(0) == '"') { // "" is a quote
                    out += '"';
                    ++pos_;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) fail(start, "string is not closed");
            char e = text_[pos_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x':
            case 'X': {
                int v = 0, n = 0;
                // Takes two digits at most, so "\x41B" is the letter A followed by a plain B.
                while (n < 2 && pos_ < text_.size() &&
                       std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
                    char d =
                        static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
                    v = v * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
                    ++n;
                }
                if (n == 0) fail(line_, "\\x escape without hexadecimal digits");
                if (v == 0) fail(line_, "a string cannot hold a zero byte");
                out += static_cast<char>(v);
                break;
            }
            case '\n':
                // A backslash does not carry a string over to the next line. fail() does not
                // return, so nothing falls through to the default case.
                fail(start, "string is not closed on its line");
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0', n = 1;
                    // Up to three octal digits: "\101" goes 1, then 1 * 8 + 0 = 8, then 8 * 8 + 1
                    // = 65, the letter A.
                    while (n < 3 && peek(0) >= '0' && peek(0) <= '7') {
                        v = v * 8 + (text_[pos_++] - '0');
                        ++n;
                    }
                    if (v == 0) fail(line_, "a string cannot hold a zero byte");
                    out += static_cast<char>(v & 0xff);
                } else {
                    // Unknown escapes stay as written.
                    out += '\\';
                    out += e;
                }
            }
        }
    }

    std::string_view text_;
    const std::string& file_;
    size_t pos_ = 0;
    int line_;
    // Set by a newline and cleared by the first token after it. It starts out true, so the first
    // line of a script may be a directive.
    bool at_line_start_ = true;
};

} // namespace

// A recursive descent parser with one token of lookahead. Each method expects tok_ to be the first
// token of its construct and leaves it on the first token after it. Errors are thrown, so a script
// is either read completely or not returned at all.
class Parser {
  public:
    Parser(std::string_view text, const std::string& file) : lexer_(text, file), file_(file) {
        // Must come before advance(): fetching the first token already carries out directives at
        // the top of the file, and a later assignment would wipe out their symbols.
        script_.symbols_ = predefined_symbols();
        advance();
    }

    ResourceScript run() {
        while (tok_.kind != Tok::End)
            statement();
        // Moves the result out, so a Parser is good for one run.
        return std::move(script_);
    }

  private:
    // ---- tokens ----

    void advance() {
        while (true) {
            tok_ = lexer_.next();
            if (tok_.kind == Tok::Ident && !tok_.text.empty() && tok_.text[0] == '#') {
                directive(tok_);
                continue;
            }
            return;
        }
    }

    [[noreturn]] void fail(const std::string& message) const { lexer_.fail(tok_.line, message); }
    [[noreturn]] void fail(int line, const std::string& message) const {
        lexer_.fail(line, message);
    }

    // Keywords match in any case, but the word passed in must be upper case. Symbol names, in
    // contrast, are matched exactly.
    bool is_keyword(const char* word) const {
        return tok_.kind == Tok::Ident && upper(tok_.text) == word;
    }
    bool is_punct(char c) const { return tok_.kind == Tok::Punct && tok_.text[0] == c; }
    // The words and the braces are interchangeable, and a block may open with one form and close
    // with the other.
    bool is_begin() const { return is_keyword("BEGIN") || is_punct('{'); }
    bool is_end() const { return is_keyword("END") || is_punct('}'); }

    // The name of the item just read is wanted only for the message.
    void expect_comma(const std::string& after) {
        if (!is_punct(',')) fail("expected ',' after " + after + ", found " + describe(tok_));
        advance();
    }

    std::string expect_string(const std::string& what) {
        if (tok_.kind != Tok::String)
            fail("expected " + what + " (a quoted string), found " + describe(tok_));
        std::string s = tok_.text;
        advance();
        return s;
    }

    // ---- preprocessor lines ----

    void directive(const Token& t) {
        std::string_view line(t.text);
        line.remove_prefix(1);
        size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        size_t j = i;
        while (j < line.size() && std::isalpha(static_cast<unsigned char>(line[j])))
            ++j;
        std::string word(line.substr(i, j - i));
        std::string_view rest = line.substr(j);
        if (word == "define") {
            define(rest, t.line);
        } else if (word == "undef") {
            Lexer sub(rest, file_, t.line);
            Token name = sub.next();
            if (name.kind != Tok::Ident) fail(t.line, "#undef needs a symbol name");
            script_.symbols_.erase(name.text);
        } else if (word == "pragma") {
            // code pages and the like do not matter to this reader
        } else if (word == "include") {
            fail(t.line, "#include is not supported: define the symbols in this file");
        } else {
            fail(t.line, "unsupported preprocessor directive '#" + word + "'");
        }
    }

    void define(std::string_view rest, int line) {
        // The value has to fit on the directive's own line, since the sub-lexer sees nothing
        // beyond it. A trailing comment does no harm: "#define ID_A 100 // first" yields the name
        // and one number.
        Lexer sub(rest, file_, line);
        Token name = sub.next();
        // A new lexer counts as being at the start of a line, so a second '#' here would come back
        // as an identifier holding the rest of the line; the test on the first character refuses
        // it.
        if (name.kind != Tok::Ident || name.text[0] == '#')
            fail(line, "#define needs a symbol name");
        std::vector<Token> tokens;
        for (Token t = sub.next(); t.kind != Tok::End; t = sub.next())
            tokens.push_back(t);
        // A name without a value becomes 0. Otherwise the value is worked out at once, so later
        // changes to symbols it uses do not affect it.
        long value = 0;
        if (!tokens.empty()) {
            size_t k = 0;
            value = eval_tokens(tokens, k, line);
            // Tokens left over mean that the value is more than one expression, as in "1 2".
            if (k != tokens.size()) fail(line, "#define " + name.text + ": value is not a number");
        }
        // emplace() keeps an existing entry. Repeating a definition with the same value is
        // accepted, also for predefined names: "#define IDOK 1" passes and "#define IDOK 2" fails.
        // After an #undef any value may be given.
        auto [it, inserted] = script_.symbols_.emplace(name.text, value);
        if (!inserted && it->second != value)
            fail(line, "symbol " + name.text + " is defined again with another value");
    }

    // Evaluates a #define value: numbers and symbols joined by | + - & ~ and parentheses.
    long eval_tokens(const std::vector<Token>& ts, size_t& k, int line) {
        long v = eval_unary(ts, k, line);
        // The operators have equal rank here and apply from left to right: 1 | 1 + 1 gives (1 | 1)
        // + 1 = 2. k moves along the token list and ends on the first token not used.
        while (k < ts.size() && ts[k].kind == Tok::Punct && std::strchr("|+-&", ts[k].text[0])) {
            char op = ts[k++].text[0];
            long r = eval_unary(ts, k, line);
            v = op == '|' ? (v | r) : op == '+' ? v + r : op == '-' ? v - r : (v & r);
        }
        return v;
    }

    long eval_unary(const std::vector<Token>& ts, size_t& k, int line) {
        // Counts nesting for as long as the call lasts; the destructor takes the level back on
        // every return and also when an error is thrown.
        struct Depth {
            int& d;
            explicit Depth(int& depth) : d(depth) { ++d; }
            ~Depth() { --d; }
        } depth(depth_);
        // Level 64 still passes and level 65 fails. depth_ is shared with unary(), because a
        // directive can be met while an expression is being read, and then both chains of calls
        // are on the stack together.
        if (depth_ > kMaxDepth) fail(line, "#define value is nested too deeply");
        if (k >= ts.size()) fail(line, "#define value is incomplete");
        const Token& t = ts[k++];
        if (t.kind == Tok::Number) return t.value;
        if (t.kind == Tok::Ident) return symbol_value(t.text, line);
        if (t.kind == Tok::Punct && t.text == "-") return -eval_unary(ts, k, line);
        if (t.kind == Tok::Punct && t.text == "~") return ~eval_unary(ts, k, line);
        if (t.kind == Tok::Punct && t.text == "(") {
            long v = eval_tokens(ts, k, line);
            // k was left by the inner call on the first token it could not use, which has to be
            // the closing parenthesis.
            if (k >= ts.size() || ts[k].text != ")") fail(line, "missing ')'");
            ++k;
            return v;
        }
        fail(line, "#define value is not a number");
    }

    // Looks up the name exactly as written, with the value it has at this point of the file.
    long symbol_value(const std::string& name, int line) const {
        auto it = script_.symbols_.find(name);
        if (it == script_.symbols_.end()) fail(line, "'" + name + "' is not a defined symbol");
        return it->second;
    }

    // ---- expressions ----

    long expr() {
        long v = additive();
        while (is_punct('|')) {
            advance();
            v |= additive();
        }
        return v;
    }

    // '+', '-' and '&' have equal rank and apply from left to right: 6 & 3 + 1 is (6 & 3) + 1 = 3.
    // It stops at '|', which style_list() relies on.
    long additive() {
        long v = unary();
        while (is_punct('+') || is_punct('-') || is_punct('&')) {
            char op = tok_.text[0];
            advance();
            long r = unary();
            v = op == '+' ? v + r : op == '-' ? v - r : (v & r);
        }
        return v;
    }

    long unary() {
        // Nesting is bounded so that a hostile file cannot exhaust the stack.
        struct Depth {
            int& d;
            explicit Depth(int& depth) : d(depth) { ++d; }
            ~Depth() { --d; }
        } depth(depth_);
        if (depth_ > kMaxDepth) fail("expression is nested too deeply");
        if (is_punct('-')) {
            advance();
            return -unary();
        }
        if (is_punct('~')) {
            advance();
            return ~unary();
        }
        if (is_punct('(')) {
            advance();
            long v = expr();
            if (!is_punct(')')) fail("expected ')', found " + describe(tok_));
            advance();
            return v;
        }
        if (tok_.kind == Tok::Number) {
            long v = tok_.value;
            advance();
            return v;
        }
        // NOT is kept from being taken as a symbol name. It has a meaning only in style lists,
        // which handle it before calling down here.
        if (tok_.kind == Tok::Ident && !is_keyword("NOT")) {
            // The value is fetched before advance(), as that call may carry out an #undef or
            // #define standing right behind the name.
            long v = symbol_value(tok_.text, tok_.line);
            advance();
            return v;
        }
        fail("expected a number, found " + describe(tok_));
    }

    // Style lists: "A | B | NOT C" adds A and B to the defaults and takes C away.
    unsigned style_list(unsigned defaults) {
        // Bits to set and bits to clear are collected apart, and clearing comes last, so the order
        // in the list does not matter. With defaults of 0x50010000 (child, visible, tab stop),
        // "WS_GROUP | NOT WS_TABSTOP" gives set 0x20000 and cleared 0x10000, and the result is
        // 0x50020000.
        unsigned set = 0, cleared = 0;
        while (true) {
            if (is_keyword("NOT")) {
                advance();
                // Reads with additive() and not expr(), which would run on over the next '|'. NOT
                // thus covers one term: "NOT A | B" clears A and sets B, while "NOT (A | B)"
                // clears both.
                cleared |= static_cast<unsigned>(additive());
            } else {
                set |= static_cast<unsigned>(additive());
            }
            if (!is_punct('|')) break;
            advance();
        }
        return (defaults | set) & ~cleared;
    }

    unsigned resource_id(const std::string& what) {
        // Noted before the expression is read, since afterwards tok_ may already be on a later
        // line.
        int line = tok_.line;
        long v = expr();
        if (v < 0 || v > 0xffff)
            fail(line, what + " " + std::to_string(v) + " is outside 0 to 65535");
        return static_cast<unsigned>(v);
    }

    // Takes the comma in front of the number as well, so the argument names the item before it.
    // Negative values are allowed.
    int coordinate(const std::string& after) {
        expect_comma(after);
        return static_cast<int>(expr());
    }

    // ---- statements ----

    void statement() {
        if (is_keyword("STRINGTABLE")) {
            string_table();
            return;
        }
        if (is_keyword("LANGUAGE")) {
            advance();
            expr();
            expect_comma("the language");
            expr();
            return;
        }
        if (tok_.kind != Tok::Number && tok_.kind != Tok::Ident)
            fail("expected a resource statement, found " + describe(tok_));
        int line = tok_.line;
        // Kept as a token for now, because whether it is a usable id matters only once the
        // resource type is known to be supported. A script with an ICON therefore hears about the
        // type, not about an undefined name.
        Token name = tok_;
        advance();
        if (tok_.kind != Tok::Ident)
            fail("expected a resource type after the resource name, found " + describe(tok_));
        std::string type = upper(tok_.text);
        if (type != "DIALOG" && type != "DIALOGEX")
            fail("resource type " + tok_.text +
                 " is not supported (only STRINGTABLE, DIALOG "
                 "and DIALOGEX)");
        // A name must be a number or a defined symbol; resources identified by text alone are
        // refused.
        long id = name.kind == Tok::Number ? name.value : symbol_value(name.text, name.line);
        if (id < 0 || id > 0xffff)
            fail(line, "dialog id " + std::to_string(id) + " is outside 0 to 65535");
        advance();
        dialog(static_cast<unsigned>(id), type == "DIALOGEX", line);
    }

    // Steps over what may stand between STRINGTABLE and BEGIN, in any order and number. Nothing of
    // it is stored.
    void skip_optional_statements() {
        while (true) {
            if (tok_.kind == Tok::Ident && is_memory_flag(upper(tok_.text))) {
                advance();
            } else if (is_keyword("LANGUAGE")) {
                advance();
                expr();
                expect_comma("the language");
                expr();
            } else if (is_keyword("CHARACTERISTICS") || is_keyword("VERSION")) {
                advance();
                expr();
            } else {
                return;
            }
        }
    }

    void string_table() {
        // A missing END shows only at the end of the file, so the message needs the line where the
        // table began.
        int start = tok_.line;
        advance();
        skip_optional_statements();
        if (!is_begin()) fail("expected BEGIN after STRINGTABLE, found " + describe(tok_));
        advance();
        while (!is_end()) {
            if (tok_.kind == Tok::End)
                fail(start, "STRINGTABLE has no END before the end of the file");
            int line = tok_.line;
            unsigned id = resource_id("string id");
            // The comma between id and text is optional.
            if (is_punct(',')) advance();
            std::string text = expect_string("the text of string " + std::to_string(id));
            // Ids are unique over all string tables of the script, not just within one. emplace()
            // leaves the first text in place and reports the clash.
            auto [it, inserted] = script_.strings_.emplace(id, text);
            if (!inserted) {
                // Always found: each string stored by this loop gets its line recorded before the
                // next one is read.
                auto first = string_lines_.find(id);
                fail(line, "string " + std::to_string(id) + " is defined twice (first at line " +
                               std::to_string(first->second) + ")");
            }
            string_lines_[id] = line;
        }
        advance();
    }

    // Called with tok_ just behind DIALOG or DIALOGEX. The template is built in a local and enters
    // the script only after its END has been read.
    void dialog(unsigned id, bool extended, int line) {
        // With the id known to exist, the lookup by [] in the message cannot insert an empty
        // dialog.
        if (script_.dialogs_.count(id))
            fail(line, "dialog " + std::to_string(id) + " is defined twice (first at line " +
                           std::to_string(script_.dialogs_[id].line) + ")");
        DialogTemplate d;
        d.id = id;
        d.extended = extended;
        d.line = line;
        while (tok_.kind == Tok::Ident && is_memory_flag(upper(tok_.text)))
            advance();
        // The calls must keep this order, since each one consumes tokens: x, y, width, height.
        d.x = static_cast<int>(expr());
        d.y = coordinate("the x position");
        d.width = coordinate("the y position");
        d.height = coordinate("the width");
        // Only DIALOGEX has a help id, which is read and dropped. In a plain DIALOG the comma
        // stays in tok_ and the loop below rejects it.
        if (extended && is_punct(',')) { // help id
            advance();
            expr();
        }
        // The statements may come in any order. If one is repeated, the last one counts, as each
        // assignment replaces the value before it.
        while (!is_begin()) {
            if (tok_.kind != Tok::Ident)
                fail("expected BEGIN or a dialog statement, found " + describe(tok_));
            std::string word = upper(tok_.text);
            advance();
            if (word == "STYLE") {
                // Starts from 0, so a dialog has only the styles its script names, whereas
                // controls begin with defaults.
                d.style = style_list(0);
            } else if (word == "EXSTYLE") {
                d.ex_style = style_list(0);
            } else if (word == "CAPTION") {
                d.caption = expect_string("the caption");
            } else if (word == "FONT") {
                d.font_size = static_cast<int>(expr());
                expect_comma("the font size");
                d.font_name = expect_string("the font name");
                for (int extra = 0; extra < 3 && is_punct(',');
                     ++extra) { // weight, italic, charset
                    advance();
                    expr();
                }
            } else if (word == "MENU" || word == "CLASS") {
                // The menu or class is checked for form but not stored.
                if (tok_.kind == Tok::String || tok_.kind == Tok::Ident || tok_.kind == Tok::Number)
                    advance();
                else
                    fail("expected a name after " + word + ", found " + describe(tok_));
            } else if (word == "LANGUAGE") {
                expr();
                expect_comma("the language");
                expr();
            } else if (word == "CHARACTERISTICS" || word == "VERSION") {
                expr();
            } else {
                fail(tok_.line, "unknown dialog statement '" + word + "'");
            }
        }
        advance();
        // First line of each control id in this dialog, to name it when the id turns up again.
        std::map<int, int> control_lines;
        while (!is_end()) {
            if (tok_.kind == Tok::End)
                fail(line,
                     "dialog " + std::to_string(id) + " has no END before the end of the file");
            DialogControl c = control(extended);
            // -1 is IDC_STATIC, the id for controls nobody needs to find, so any number of them
            // may share it.
            if (c.id != -1) {
                auto [it, inserted] = control_lines.emplace(c.id, c.line);
                if (!inserted)
                    fail(c.line, "control id " + std::to_string(c.id) +
                                     " is used twice in dialog " + std::to_string(id) +
                                     " (first at line " + std::to_string(it->second) + ")");
            }
            d.controls.push_back(std::move(c));
        }
        advance();
        // Always inserts: the id was found free at the start, and directives met since then change
        // symbols only.
        script_.dialogs_.emplace(id, std::move(d));
    }

    // Reads one control in either of two layouts. CONTROL gives caption, id, class, style and then
    // the position; the short statements give a caption if they have one, the id, the position and
    // then an optional style. 'PUSHBUTTON "OK", IDOK, 10, 20, 50, 14' ends up with id 1, class
    // Button, style 0x50010000, x 10 and y 20.
    DialogControl control(bool extended) {
        using namespace style;
        DialogControl c;
        c.line = tok_.line;
        if (tok_.kind != Tok::Ident)
            fail("expected a control statement or END, found " + describe(tok_));
        c.statement = upper(tok_.text);
        advance();
        // Controls are visible children by default; "NOT WS_VISIBLE" in the style list hides one.
        const unsigned base = WS_CHILD | WS_VISIBLE;
        if (c.statement == "CONTROL") {
            c.text = expect_string("the control's caption");
            expect_comma("the caption");
            c.id = static_cast<int>(expr());
            expect_comma("the control id");
            // The class may be quoted or a bare word and is kept as spelled. A number is refused.
            if (tok_.kind == Tok::String || tok_.kind == Tok::Ident) {
                c.class_name = tok_.text;
                advance();
            } else {
                fail("expected the window class, found " + describe(tok_));
            }
            expect_comma("the window class");
            c.style = style_list(base);
            c.x = coordinate("the style");
        } else {
            auto it = control_statements().find(c.statement);
            if (it == control_statements().end())
                fail(c.line, "unknown control statement '" + c.statement + "'");
            const ControlStatement& kind = it->second;
            c.class_name = kind.class_name;
            if (kind.has_text) {
                c.text = expect_string("the caption of " + c.statement);
                expect_comma("the caption");
            }
            c.id = static_cast<int>(expr());
            c.x = coordinate("the control id");
            // Set even if no style follows. If one does, style_list() below starts from these
            // bits, so "NOT WS_TABSTOP" can remove a default.
            c.style = base | kind.default_style;
        }
        c.y = coordinate("the x position");
        c.width = coordinate("the y position");
        c.height = coordinate("the width");
        // CONTROL has read its style already, so for it a comma after the height leads straight to
        // the extended style.
        if (c.statement != "CONTROL" && is_punct(',')) {
            advance();
            c.style = style_list(c.style);
        }
        if (is_punct(',')) {
            advance();
            c.ex_style = style_list(0);
            // As with the dialog itself, the help id exists only in the extended form and is
            // dropped.
            if (extended && is_punct(',')) { // help id
                advance();
                expr();
            }
        }
        // -1 has to pass for IDC_STATIC; other ids must fit in 16 bits.
        if (c.id < -1 || c.id > 0xffff)
            fail(c.line, "control id " + std::to_string(c.id) + " is outside -1 to 65535");
        return c;
    }

    static constexpr int kMaxDepth = 64;
    // Current nesting of unary() and eval_unary() together.
    int depth_ = 0;
    Lexer lexer_;
    // A reference to the caller's string, which must live as long as the parser.
    const std::string& file_;
    // The lookahead: already read from the lexer but not yet consumed.
    Token tok_;
    ResourceScript script_;
    // Line of each string id, needed only for the message about duplicates and so not part of the
    // result.
    std::map<unsigned, int> string_lines_;
};

// The parser lives only for this expression, so the text and the name need to last no longer than
// the call.
ResourceScript parse_resource_script(std::string_view text, const std::string& file_name) {
    return Parser(text, file_name).run();
}

ResourceScript load_resource_script(const std::string& path) {
    // Binary mode hands over the bytes unchanged. The carriage returns of Windows line ends are
    // then skipped by the lexer as blanks.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ParseError(path, 0, std::string("cannot be opened (") + std::strerror(errno) + ")");
    // An empty file is no error and gives a script without strings or dialogs.
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw ParseError(path, 0, "cannot be read");
    std::string text = buffer.str();
    // A UTF-16 byte order mark is FF FE or FE FF. The first byte is enough to tell, as neither
    // value can occur in UTF-8.
    if (text.size() >= 2 && (static_cast<unsigned char>(text[0]) == 0xff ||
                             static_cast<unsigned char>(text[0]) == 0xfe))
        throw ParseError(path, 1, "file is UTF-16; save it as UTF-8 or plain ASCII");
    // The UTF-8 byte order mark is removed because it is not part of the script, and the lexer has
    // no token for it. Line numbers stay the same.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return parse_resource_script(text, path);
}

} // namespace brisk::resources
