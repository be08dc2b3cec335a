/*
 * Compiles a wildcard pattern into alternatives, each a list of tokens, and tests texts against
 * them. Pattern and text are both decoded to code points first, so a token consumes whole
 * characters. Matching tries the alternatives in turn, and case is folded only when single
 * characters are compared, which leaves the stored pattern as written.
 */
#include "wildcard.h"

namespace brisk::drawing {

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t extra = b >= 0xF8 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t c = b & (0x3F >> extra);
        bool ok = extra > 0 && i + extra < s.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (ok) {
            out.push_back(c);
            i += extra + 1;
        } else {
            // ASCII also takes this path. Moving one byte at a time lets decoding pick up again
            // right after a malformed byte.
            out.push_back(b);
            ++i;
        }
    }
    return out;
}

// Folds towards capitals; a character without a pair in these ranges is returned unchanged.
char32_t fold_case(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // Latin-1 small letters
        return c - 0x20;
    if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs capitals and smalls as even/odd (odd/even from U+0139)
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // The small letter of a pair is one above its capital: U+0101 goes to U+0100, and in the
        // shifted ranges U+013A goes to U+0139.
        if (shifted ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
        return c;
    }
    // The final sigma U+03C2 is left out because no capital lies 0x20 below it.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) // Greek
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) // Cyrillic
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

namespace {

bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

bool is_letter(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // Beyond ASCII, count letters of the Latin, Greek and Cyrillic blocks and
    // anything past them; punctuation and symbols of Latin-1 are not letters.
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) // general punctuation, symbols, arrows
        return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    return true;
}

} // namespace

WildcardPattern::WildcardPattern(std::string_view pattern, bool ignore_case)
    : ignore_case_(ignore_case) {
    std::u32string p = decode_utf8(pattern);
    Alternative alt;
    bool at_start = true;
    // Runs one step past the end so that the last alternative is stored by the same branch as a
    // comma. An empty pattern thus gives one alternative without tokens, which matches only an
    // empty text.
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == ',') {
            alternatives_.push_back(std::move(alt));
            alt = Alternative{};
            at_start = true;
            if (i < p.size()) literal_ = false;
            continue;
        }
        char32_t c = p[i];
        Token t;
        if (c == '~' && at_start) {
            // at_start stays true, so a second ~ cancels the first.
            alt.negated = !alt.negated;
            literal_ = false;
            continue;
        }
        at_start = false;
        switch (c) {
        case '`':
            t.c = i + 1 < p.size() ? p[++i] : U'`';
            break;
        case '*':
            t.op = Op::Star;
            break;
        case '?':
            t.op = Op::Any;
            break;
        case '#':
            t.op = Op::Digit;
            break;
        case '@':
            t.op = Op::Letter;
            break;
        case '.':
            t.op = Op::Other;
            break;
        case '[': {
            size_t j = i + 1;
            Token cls;
            cls.op = Op::Class;
            if (j < p.size() && p[j] == '~') {
                cls.negated = true;
                ++j;
            }
            bool first = true;
            bool closed = false;
            while (j < p.size()) {
                char32_t a = p[j];
                // A bracket in first place is a member, not the end: []a] matches ] or a.
                if (a == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (a == '`' && j + 1 < p.size()) a = p[++j];
                char32_t b = a;
                // A hyphen right before the closing bracket forms no range, so [a-] matches a or a
                // hyphen.
                if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
                    j += 2;
                    b = p[j];
                    if (b == '`' && j + 1 < p.size()) b = p[++j];
                }
                // A range written backwards, such as z-a, is put in order, as the comparison
                // expects.
                if (b < a) std::swap(a, b);
                cls.ranges.emplace_back(a, b);
                ++j;
            }
            if (closed) {
                t = std::move(cls);
                // i stops on the closing bracket and the loop steps over it. In the other branch i
                // stays put, so the text after a lone bracket is parsed as usual and [a* still
                // ends in a star.
                i = j;
            } else {
                t.c = '['; // no closing bracket: a plain character
            }
            break;
        }
        default:
            t.c = c;
        }
        if (t.op != Op::Char) literal_ = false;
        alt.tokens.push_back(std::move(t));
    }
}

bool WildcardPattern::token_matches(const Token& t, char32_t c) const {
    switch (t.op) {
    case Op::Char:
        return c == t.c || (ignore_case_ && fold_case(c) == fold_case(t.c));
    case Op::Any:
        return true;
    case Op::Star:
        return true;
    case Op::Digit:
        return is_digit(c);
    case Op::Letter:
        return is_letter(c);
    case Op::Other:
        return !is_digit(c) && !is_letter(c);
    case Op::Class: {
        bool in = false;
        char32_t f = fold_case(c);
        for (auto [a, b] : t.ranges) {
            // Without regard to case, both the folded and the written bounds are tried. [a-z]
            // accepts Q through the folded ones; [Z-a] folds to an empty range, yet z folds to Z
            // and lies within the written one.
            if ((c >= a && c <= b) || (ignore_case_ && ((f >= fold_case(a) && f <= fold_case(b)) ||
                                                        (f >= a && f <= b)))) {
                in = true;
                break;
            }
        }
        return in != t.negated;
    }
    }
    return false;
}

// The usual greedy match with one back-tracking point: the last star seen.
bool WildcardPattern::match_one(const Alternative& alt, const std::u32string& text) const {
    const auto& tk = alt.tokens;
    size_t ti = 0, pi = 0;
    size_t star = SIZE_MAX, resume = 0;
    while (ti < text.size()) {
        // Stars must be caught before token_matches, which would accept one and consume exactly
        // one character.
        if (pi < tk.size() && tk[pi].op == Op::Star) {
            star = pi++;
            resume = ti;
        } else if (pi < tk.size() && token_matches(tk[pi], text[ti])) {
            ++pi;
            ++ti;
        } else if (star != SIZE_MAX) {
            // On a mismatch the last star takes one more character and the tokens after it start
            // again. With a*bc on abbc, c fails at the second b, so the star takes the first b and
            // bc then matches.
            pi = star + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < tk.size() && tk[pi].op == Op::Star)
        ++pi;
    return pi == tk.size();
}

bool WildcardPattern::matches(std::string_view text) const {
    std::u32string t = decode_utf8(text);
    // Negation applies to its own alternative only: ~A*,AB accepts AB through the second one. A
    // default-constructed pattern has no alternatives and matches nothing.
    for (const Alternative& alt : alternatives_)
        if (match_one(alt, t) != alt.negated) return true;
    return false;
}

bool wildcard_match(std::string_view text, std::string_view pattern, bool ignore_case) {
    return WildcardPattern(pattern, ignore_case).matches(text);
}

} // namespace brisk::drawing
