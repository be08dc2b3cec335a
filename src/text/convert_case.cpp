// Kept free of host calls so it can be tested on its own.
#include "text/tcase.h"

#include <cstddef>
#include <cstring>

namespace brisk::tools {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

class CaseConverter {
  public:
    explicit CaseConverter(int option) : option_(option) { restart(); }

    // The state at the start of a text, for a new paragraph or column.
    void restart() {
        upper_ = option_ == CASE_SENTENCE || option_ == CASE_UPPER || option_ == CASE_TITLE;
    }

    // Converts one byte of ordinary text and moves the state on.
    void convert(char& c) {
        if (option_ == CASE_TOGGLE) {
            if (is_upper(c))
                c = static_cast<char>(c + 32);
            else if (is_lower(c))
                c = static_cast<char>(c - 32);
        } else if (upper_ && is_lower(c)) {
            c = static_cast<char>(c - 32);
        } else if (!upper_ && is_upper(c)) {
            c = static_cast<char>(c + 32);
        }
        advance(c);
    }

    // Moves the state on as a byte `c` would, without converting anything.
    void advance(char c) {
        switch (option_) {
        case CASE_SENTENCE:
            if (c == '.')
                upper_ = true;
            else if (c != ' ')
                upper_ = false;
            break;
        case CASE_LOWER:
            upper_ = false;
            break;
        case CASE_UPPER:
            upper_ = true;
            break;
        case CASE_TITLE:
            upper_ = c == ' ';
            break;
        default:
            break;
        }
    }

  private:
    int option_;
    bool upper_ = false;
};

// Codes whose argument runs up to and including a ';'.
bool takes_argument(char code) {
    return code != 0 && std::strchr("ACcFfHQTWp", code) != nullptr;
}

// Index just past the ';' that ends an argument starting at `from`, or the
// text's end when it has none.
size_t past_semicolon(const std::string& text, size_t from) {
    size_t end = text.find(';', from);
    return end == std::string::npos ? text.size() : end + 1;
}

bool hex_run(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (!is_hex(text[i])) return false;
    return true;
}

// Paragraph text: a backslash starts a format code that is copied as it is.
// A paragraph or column break starts a new sentence and word, a hard blank
// moves the state like a blank, and grouping braces leave it as it was.
void convert_paragraph_text(std::string& text, CaseConverter& converter) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{' || text[i] == '}') {
            ++i;
            continue;
        }
        if (text[i] != '\\' || i + 1 >= text.size()) {
            converter.convert(text[i]);
            ++i;
            continue;
        }
        char code = text[i + 1];
        if (code == 'P' || code == 'N') {
            converter.restart();
            i += 2;
        } else if (code == '~') {
            converter.advance(' ');
            i += 2;
        } else if (takes_argument(code)) {
            i = past_semicolon(text, i + 2);
        } else if (code == 'U' && i + 2 < text.size() && text[i + 2] == '+' &&
                   hex_run(text, i + 3, 4)) {
            i += 7;
        } else if (code == 'M' && i + 3 < text.size() && text[i + 2] == '+' &&
                   hex_run(text, i + 4, 4)) {
            i += 8; // \M+ and a code-page digit before the four hex digits
        } else if (code == 'S') {
            // Stacked fraction: its parts are ordinary text; escaped bytes
            // inside it stay as they are.
            i += 2;
            while (i < text.size() && text[i] != ';') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    i += 2;
                    continue;
                }
                converter.convert(text[i]);
                ++i;
            }
            if (i < text.size()) ++i;
        } else {
            // Escapes (\\ \{ \}), on/off codes (\L \l \O \o \K \k) and any
            // code not known here: the two bytes stay.
            i += 2;
        }
    }
}

} // namespace

void convert_case(std::string& text, int option, bool paragraph_text) {
    if (option < CASE_SENTENCE || option > CASE_TOGGLE) return;
    CaseConverter converter(option);
    if (paragraph_text) {
        convert_paragraph_text(text, converter);
        return;
    }
    for (char& c : text)
        converter.convert(c);
}

} // namespace brisk::tools
