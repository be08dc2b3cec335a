// Texts in files before R2007 are in the drawing's code page ($DWGCODEPAGE)
// with \U+XXXX escapes for what it cannot hold; inside, texts are UTF-8.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace brisk::dxf {

// The iconv name of a $DWGCODEPAGE value ("ANSI_1252" -> "CP1252"), or "".
std::string iconv_name(std::string_view dwg_code_page);

class CodePage {
  public:
    // `utf8` for R2007 and later files, whose texts are UTF-8 already.
    CodePage(std::string_view dwg_code_page, bool utf8);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // File bytes to UTF-8, in place. Returns false when some bytes were not
    // valid in the code page (they are kept as Latin-1 then).
    bool decode(std::string& text);
    // UTF-8 to file bytes, appended to `out`; characters the code page lacks
    // become \U+XXXX.
    void encode(std::string_view text, std::string& out);

  private:
    bool utf8_;
    iconv_t to_utf8_ = iconv_t(-1), from_utf8_ = iconv_t(-1);
};

} // namespace brisk::dxf
