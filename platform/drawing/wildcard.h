// CAD wildcard patterns, as filters and name lists use them:
//   *  any run of characters      ?  any one character
//   #  a digit                    @  a letter
//   .  a character that is neither letter nor digit
//   ~  at the start of a pattern: matches what the rest does not
//   [abc] [a-z] one of; [~abc] none of
//   ,  separates alternatives     `  takes the next character literally
// Texts are UTF-8; a multi-byte character counts as one character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisk::drawing {

// A pattern parsed once, for matching many texts (a filter over a whole drawing).
class WildcardPattern {
  public:
    WildcardPattern() = default;
    WildcardPattern(std::string_view pattern, bool ignore_case);
    bool matches(std::string_view text) const;
    // True when the pattern holds no wildcard at all (a plain name).
    bool is_literal() const { return literal_; }

  private:
    enum class Op : unsigned char { Char, Any, Star, Digit, Letter, Other, Class };
    struct Token {
        Op op = Op::Char;
        bool negated = false; // Class: [~...]
        char32_t c = 0;
        std::vector<std::pair<char32_t, char32_t>> ranges; // Class
    };
    struct Alternative {
        bool negated = false;
        std::vector<Token> tokens;
    };
    bool match_one(const Alternative& alt, const std::u32string& text) const;
    bool token_matches(const Token& t, char32_t c) const;

    std::vector<Alternative> alternatives_;
    bool ignore_case_ = false;
    bool literal_ = true;
};

bool wildcard_match(std::string_view text, std::string_view pattern, bool ignore_case);

// UTF-8 to code points; a malformed byte stands for itself.
std::u32string decode_utf8(std::string_view s);
// Case folding for the scripts drawings use most (Latin, Greek, Cyrillic).
char32_t fold_case(char32_t c);

} // namespace brisk::drawing
