/*
 * Lays out MTEXT content as runs of characters and stack bars, placed relative to the insertion
 * point. Block takes the settings from the groups, and each pass over its lines starts two parsers
 * on the same content: LineScanner measures and wraps what the first yields, and ItemStream
 * replays the second so that place_line can place the same items by index. layout_mtext collects
 * the pieces, while each_mtext_piece hands them on as they come, with the bars in a second pass.
 * The groups and the MTextFonts must outlive the Block, which keeps references and views into
 * them.
 */
#include "mtext_layout.h"

#include "geometry/coords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brisk::text {

using drawing::GroupList;
using drawing::Vec3;

namespace {

// Distance between baselines at line spacing factor 1, in text heights.
constexpr double kLinePitch = 5.0 / 3.0;
// Stacked parts are drawn smaller, above and below a bar at half height.
constexpr double kStackScale = 0.7;
// Fractions of the text height. Capitals of the upper part span 0.6 to 1.3 and those of the lower
// one -0.3 to 0.4, which leaves the bar at 0.5 clear of both.
constexpr double kStackUpper = 0.6, kStackLower = -0.3, kStackBar = 0.5;
constexpr double kStackSlash = 0.4; // room for the diagonal bar of '#'

// `format` is an index into Parser::formats. `up`, `down` and `stack`, the separator, are set for
// a Stack alone.
struct Item {
    enum Kind : uint8_t { Char, Space, Para, Stack } kind = Char;
    char32_t c = 0;
    uint32_t format = 0;
    std::u32string up, down;
    char stack = 0;
};

struct StackShape {
    double width = 0, up_u = 0, down_u = 0;
    bool bar = false, slash = false;
};

RunFormat stack_format(const RunFormat& f) {
    RunFormat p = f;
    p.height = f.height * kStackScale;
    p.underline = p.overline = p.strike = false;
    return p;
}

// With '#' the parts stand side by side: at height 10, parts 5 and 7 wide put the lower one at 5 +
// 4 = 9 and make the stack 16 wide. Otherwise the stack is as wide as its wider part: '/' parts 4
// and 6 wide start at 1 and 0, while '^' parts both start at 0.
StackShape stack_shape(std::u32string_view up, std::u32string_view down, char type,
                       const RunFormat& f, Font* fallback) {
    RunFormat p = stack_format(f);
    double wu = measure_run(up, p, fallback).advance;
    double wd = measure_run(down, p, fallback).advance;
    StackShape s;
    if (type == '#') {
        s.slash = true;
        s.down_u = wu + kStackSlash * f.height;
        s.width = s.down_u + wd;
    } else {
        s.width = std::max(wu, wd);
        s.bar = type == '/';
        if (s.bar) { // fractions are centred over each other
            s.up_u = (s.width - wu) / 2;
            s.down_u = (s.width - wd) / 2;
        }
    }
    return s;
}

// A trailing x marks a factor on the current setting: "0.7x" gives 0.7 with `relative` true. The
// argument is copied because strtod needs a terminated string, which a view does not promise.
bool read_number(std::string_view arg, double& v, bool& relative) {
    std::string s(arg);
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(v)) return false;
    relative = *end == 'x' || *end == 'X';
    return true;
}

// Items of the content in order, parsed as they are asked for, so that a
// long text is never held whole.
class Parser {
  public:
    Parser(std::string_view s, const MTextFonts& fonts, MFormat base)
        : s_(s), fonts_(fonts), cur_(std::move(base)) {}

    // Indexes stay fixed, but the array may move while parsing goes on, so hold no reference into
    // it across a peek().
    std::vector<MFormat> formats;

    // The next item, null at the end; valid until pop().
    Item* peek() {
        // One step may add no item, as a format code does, or several, as a tab does; hence the
        // loop and the queue. The queue is emptied here and not in pop(), which keeps a popped
        // item readable until the next peek().
        if (head_ == queue_.size()) {
            queue_.clear();
            head_ = 0;
            while (queue_.empty() && i_ < s_.size())
                i_ = step(s_, i_);
            if (queue_.empty()) return nullptr;
        }
        return &queue_[head_];
    }
    void pop() { ++head_; }

  private:
    // Parses what starts at i: an item or a code; where the next starts.
    size_t step(std::string_view s, size_t i) {
        char c = s[i];
        if (c == '{') {
            stack_.push_back(cur_);
            ++i;
        } else if (c == '}') {
            if (!stack_.empty()) {
                cur_ = stack_.back();
                stack_.pop_back();
            }
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            i = escape(s, i);
        } else if (c == '\n') {
            add(Item::Para);
            ++i;
        } else if (c == '\r') {
            // Dropped, so that CR LF ends one paragraph and not two.
            ++i;
        } else if (c == '\t') {
            for (int k = 0; k < 4; ++k)
                add(Item::Space, U' ');
            ++i;
        } else if (c == '^' && i + 1 < s.size() && std::strchr("IJM", s[i + 1])) {
            if (s[i + 1] == 'J') add(Item::Para);
            if (s[i + 1] == 'I')
                for (int k = 0; k < 4; ++k)
                    add(Item::Space, U' ');
            i += 2;
        } else if (c == '%' && i + 2 < s.size() && s[i + 1] == '%') {
            i = percent(s, i);
        } else if (c == ' ') {
            add(Item::Space, U' ');
            ++i;
        } else {
            add(Item::Char, next_utf8(s, i));
        }
        return i;
    }

    // Formats differ from each other, so the last one found is the only match.
    uint32_t intern() {
        // Equal formats must share an index, as place_line compares indexes to find where a run
        // ends: "a{\C1;b}c" stores two formats and gives the letters 0, 1 and 0. Trying the last
        // index first spares the search while the format does not change.
        if (last_ < formats.size() && formats[last_] == cur_) return last_;
        for (size_t k = 0; k < formats.size(); ++k)
            if (formats[k] == cur_) return last_ = uint32_t(k);
        formats.push_back(cur_);
        return last_ = uint32_t(formats.size() - 1);
    }
    void add(Item::Kind kind, char32_t c = 0) {
        Item& it = queue_.emplace_back();
        it.kind = kind;
        it.c = c;
        it.format = intern();
    }

    // %%u, %%o and %%k toggle their line, unlike \L and \l, which set and clear it. An unknown
    // letter yields one '%' and moves on by one byte, so "%%x" comes out as typed.
    size_t percent(std::string_view s, size_t i) {
        char k = char(std::tolower(static_cast<unsigned char>(s[i + 2])));
        switch (k) {
        case 'c':
            add(Item::Char, kDiameter);
            return i + 3;
        case 'd':
            add(Item::Char, kDegree);
            return i + 3;
        case 'p':
            add(Item::Char, kPlusMinus);
            return i + 3;
        case '%':
            add(Item::Char, U'%');
            return i + 3;
        case 'u':
            cur_.run.underline = !cur_.run.underline;
            return i + 3;
        case 'o':
            cur_.run.overline = !cur_.run.overline;
            return i + 3;
        case 'k':
            cur_.run.strike = !cur_.run.strike;
            return i + 3;
        default:
            break;
        }
        // Up to three decimal digits form a character code: "%%065" is A, and in "%%0651" the 1 is
        // ordinary text.
        if (std::isdigit(static_cast<unsigned char>(k))) {
            size_t j = i + 2;
            unsigned v = 0;
            while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
                v = v * 10 + unsigned(s[j++] - '0');
            add(Item::Char, char32_t(v));
            return j;
        }
        add(Item::Char, U'%');
        return i + 1;
    }

    // The argument of a code that runs to ';' (or to the end).
    static std::string_view argument(std::string_view s, size_t from, size_t& next) {
        // Without a ';' the argument takes in the rest of the content, and parsing ends there.
        size_t semi = s.find(';', from);
        if (semi == std::string_view::npos) {
            next = s.size();
            return s.substr(from);
        }
        next = semi + 1;
        return s.substr(from, semi - from);
    }

    // Called with i at the backslash; returns where parsing goes on. A numeric argument out of
    // range changes nothing but is still consumed, so it does not show up as text.
    size_t escape(std::string_view s, size_t i) {
        char k = s[i + 1];
        size_t next = i + 2;
        double v = 0;
        bool rel = false;
        switch (k) {
        case 'P':
        case 'N':
        case 'X':
            add(Item::Para);
            return next;
        case '~':
            // Added as a Char, not a Space, so the scanner keeps it inside the word and does not
            // break the line there.
            add(Item::Char, 0xA0);
            return next;
        case '\\':
        case '{':
        case '}':
            add(Item::Char, char32_t(k));
            return next;
        case 'L':
            cur_.run.underline = true;
            return next;
        case 'l':
            cur_.run.underline = false;
            return next;
        case 'O':
            cur_.run.overline = true;
            return next;
        case 'o':
            cur_.run.overline = false;
            return next;
        case 'K':
            cur_.run.strike = true;
            return next;
        case 'k':
            cur_.run.strike = false;
            return next;
        case 'H': {
            std::string_view a = argument(s, i + 2, next);
            // At height 10, "\H0.7x;" gives 7 and "\H5;" gives 5.
            if (read_number(a, v, rel) && v > 0) cur_.run.height = rel ? cur_.run.height * v : v;
            return next;
        }
        case 'W': {
            std::string_view a = argument(s, i + 2, next);
            if (read_number(a, v, rel) && v > 0) cur_.run.width = rel ? cur_.run.width * v : v;
            return next;
        }
        case 'Q': {
            std::string_view a = argument(s, i + 2, next);
            // Degrees become a shear per unit of height: 15 gives about 0.268. Near 90 the tangent
            // grows without bound, hence the limit.
            if (read_number(a, v, rel) && std::fabs(v) < 85)
                cur_.run.slant = std::tan(v * geometry::kPi / 180);
            return next;
        }
        case 'T': {
            std::string_view a = argument(s, i + 2, next);
            if (read_number(a, v, rel) && v > 0)
                cur_.run.tracking = rel ? cur_.run.tracking * v : v;
            return next;
        }
        case 'A': {
            std::string_view a = argument(s, i + 2, next);
            if (read_number(a, v, rel) && v >= 0 && v <= 2) cur_.align = int(v);
            return next;
        }
        case 'C': {
            std::string_view a = argument(s, i + 2, next);
            if (read_number(a, v, rel) && v >= 0 && v <= 257) cur_.colour = int64_t(v);
            return next;
        }
        case 'c': {
            std::string_view a = argument(s, i + 2, next);
            if (read_number(a, v, rel) && v >= 0) cur_.true_colour = int64_t(v) & 0xFFFFFF;
            return next;
        }
        case 'F':
        case 'f':
            font(argument(s, i + 2, next), k == 'f');
            return next;
        case 'p':
            argument(s, i + 2, next);
            return next; // paragraph indents and tabs
        case 'S':
            stack(argument(s, i + 2, next));
            return next;
        case 'U':
            // Needs four hex digits after the plus: "\U+00B0" is the degree sign. With fewer,
            // control leaves the switch and the characters are shown as text.
            if (i + 7 <= s.size() && s[i + 2] == '+') {
                std::string hex(s.substr(i + 3, 4));
                char* end = nullptr;
                unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                if (end == hex.c_str() + 4) {
                    add(Item::Char, char32_t(cp));
                    return i + 7;
                }
            }
            break;
        case 'M': // \M+nXXXX: a double-byte character of a code page
            if (i + 8 <= s.size() && s[i + 2] == '+') return i + 8;
            break;
        default:
            break;
        }
        // An unknown code shows its letter, as a typed backslash would.
        add(Item::Char, U'\\');
        return i + 1;
    }

    // "Arial|b1|i0" asks for the family Arial in bold, "txt.shx" for a file. Under \F a name with
    // neither a dot nor a '|' is also taken as a file. An empty name keeps the current font.
    void font(std::string_view arg, bool family_code) {
        std::string code(arg);
        size_t bar = code.find('|');
        std::string name = code.substr(0, bar);
        bool bold = code.find("|b1") != std::string::npos;
        bool italic = code.find("|i1") != std::string::npos;
        if (name.empty()) return;
        bool has_ext = name.find('.') != std::string::npos;
        Font* f = nullptr;
        if (has_ext || (!family_code && bar == std::string::npos))
            f = fonts_.catalog->for_file(name, fonts_.user);
        else
            f = fonts_.catalog->for_family(name, bold, italic, fonts_.user);
        cur_.run.font = f;
        cur_.font_request = name;
    }

    // The first unescaped '^', '/' or '#' splits the argument and later ones are text: "1/2/3"
    // puts 1 over "2/3". A backslash makes the next byte literal.
    void stack(std::string_view arg) {
        std::u32string text;
        char type = 0;
        std::u32string up, down;
        for (size_t i = 0; i < arg.size();) {
            char c = arg[i];
            if (c == '\\' && i + 1 < arg.size()) { // escaped separators
                (type ? down : up) += char32_t(static_cast<unsigned char>(arg[i + 1]));
                i += 2;
                continue;
            }
            if (!type && (c == '^' || c == '/' || c == '#')) {
                type = c;
                ++i;
                continue;
            }
            (type ? down : up) += next_utf8(arg, i);
        }
        if (!type) { // nothing to stack: plain text
            for (char32_t c : up)
                add(c == U' ' ? Item::Space : Item::Char, c);
            return;
        }
        add(Item::Stack);
        Item& it = queue_.back();
        it.up = std::move(up);
        it.down = std::move(down);
        it.stack = type;
    }

    std::string_view s_;
    size_t i_ = 0;
    const MTextFonts& fonts_;
    MFormat cur_;
    std::vector<MFormat> stack_;
    std::vector<Item> queue_; // parsed, not yet taken
    size_t head_ = 0;
    uint32_t last_ = 0;
};

double positive_or(double v, double fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}

// An item's advance, and where its drawing ends.
struct Measure {
    double advance = 0, ink = 0;
};
// Tracking stretches the advance but not the ink. At height 10 with width and tracking 1, a glyph
// with advance 0.9 and xmax 0.7 gives 9 and 7. A blank's ink equals its advance; without a glyph
// both are 0.
Measure measure(const Item& it, const RunFormat& f, Font* fallback) {
    Measure m;
    if (it.kind == Item::Stack) {
        m.advance = m.ink = stack_shape(it.up, it.down, it.stack, f, fallback).width;
    } else if (it.kind != Item::Para) {
        GlyphChoice gc = choose_glyph(f.font, fallback, it.c);
        m.advance = gc.glyph ? gc.glyph->advance * f.height * f.width * f.tracking : 0;
        m.ink = gc.glyph && gc.glyph->has_ink ? gc.glyph->xmax * f.height * f.width : m.advance;
    }
    return m;
}

// A line as the items from `first` (in the order the parser gives them),
// `count` of them. Blanks where a line breaks and paragraph ends lie
// between lines.
struct LineInfo {
    size_t first = 0, count = 0;
    double advance = 0, width = 0, height = 0;
};

// Lines one at a time, measured, not kept: greedy word wrap; blanks where a
// line breaks are dropped. A line is as wide as its drawing: the space after
// its last letter does not count.
class LineScanner {
  public:
    // A limit of 0 turns wrapping off. base_height is the height of an empty line as long as no
    // paragraph end has been met.
    LineScanner(Parser& parser, Font* fallback, double limit, double base_height)
        : parser_(parser), fallback_(fallback), limit_(limit), para_height_(base_height) {}

    // The next line; false after the last.
    bool next(LineInfo& out) {
        if (done_) return false;
        for (;;) {
            Item* it = parser_.peek();
            // The last line is returned even when empty, so content ending in \P gets an empty
            // line after it, as high as the format at that \P.
            if (!it) {
                finish(out, taken_);
                done_ = true;
                return true;
            }
            if (it->kind == Item::Para) {
                para_height_ = height(*it);
                take();
                finish(out, taken_);
                return true;
            }
            if (it->kind == Item::Space) {
                // Blanks wait here until a word follows. If the word fits they join the line, if
                // it wraps they are dropped, and at a paragraph end they add no width.
                blank_width_ += measure(*it, format(*it), fallback_).advance;
                blank_height_ = std::max(blank_height_, height(*it));
                take();
                continue;
            }
            size_t word_first = taken_;
            double word = 0, last_advance = 0, last_ink = 0, word_height = 0;
            // The word is taken from the parser before it is known to fit, so on a wrap it has to
            // be booked as the start of the next line.
            while ((it = parser_.peek()) && (it->kind == Item::Char || it->kind == Item::Stack)) {
                Measure m = measure(*it, format(*it), fallback_);
                word += m.advance;
                last_advance = m.advance;
                last_ink = m.ink;
                word_height = std::max(word_height, height(*it));
                take();
            }
            // The last letter counts by its ink: advances of 9 and 9 with a last ink of 7 give 16,
            // not 18.
            double word_width = word - last_advance + last_ink;
            // An empty line takes its word whatever the width, so an overlong word sticks out and
            // is not split. With a limit of 50, an advance of 30, blanks of 5 and a word of 16
            // make 51 and wrap. The tolerance keeps rounding from wrapping a word that fits
            // exactly.
            bool wrap = limit_ > 0 && cur_.count > 0 &&
                        cur_.advance + blank_width_ + word_width > limit_ * (1 + 1e-12);
            if (wrap) {
                // finish() copies the line out and resets cur_, so the statements below put the
                // word on the new line.
                finish(out, word_first);
            } else {
                cur_.advance += blank_width_;
                cur_.height = std::max(cur_.height, blank_height_);
            }
            blank_width_ = blank_height_ = 0;
            cur_.height = std::max(cur_.height, word_height);
            // Counting from the line's first item takes in the blanks between words, which
            // place_line has to place as well.
            cur_.count = taken_ - cur_.first;
            cur_.width = cur_.advance + word_width;
            cur_.advance += word;
            if (wrap) return true;
        }
    }

  private:
    const RunFormat& format(const Item& it) const { return parser_.formats[it.format].run; }
    double height(const Item& it) const { return format(it).height; }
    void take() {
        // Items must be taken through here, or taken_ no longer matches the index that ItemStream
        // counts by.
        parser_.pop();
        ++taken_;
    }
    // Ends the line; the next starts at item `next`.
    void finish(LineInfo& out, size_t next) {
        out = cur_;
        if (out.count == 0) out.height = para_height_;
        cur_ = LineInfo{};
        cur_.first = next;
        blank_width_ = blank_height_ = 0;
    }

    Parser& parser_;
    Font* fallback_;
    double limit_;
    double para_height_;
    LineInfo cur_;
    size_t taken_ = 0; // items taken from the parser
    double blank_width_ = 0, blank_height_ = 0;
    bool done_ = false;
};

// The items again, from a parser of their own, for the lines the scanner
// found: the scanner runs a line ahead, so neither keeps a line.
class ItemStream {
  public:
    explicit ItemStream(Parser& parser) : parser_(parser) {}
    // Drops the items before `index`.
    void skip_to(size_t index) {
        while (taken_ < index && parser_.peek()) {
            parser_.pop();
            ++taken_;
        }
    }
    // The next item, valid until the next call; null at the end.
    const Item* next() {
        Item* it = parser_.peek();
        if (!it) return nullptr;
        // The item stays in the parser's queue until the next peek(), so the pointer is still good
        // after this pop.
        parser_.pop();
        ++taken_;
        return it;
    }
    const std::vector<MFormat>& formats() const { return parser_.formats; }

  private:
    Parser& parser_;
    size_t taken_ = 0;
};

struct BlockSize {
    int lines = 0;
    double widest = 0; // the widest line
    // From the top down to the last baseline; descenders hang below it.
    double height = 0;
};

// An MTEXT's settings, and its lines laid out from the start as often as
// asked: a pass reads the content twice, a line apart, and keeps no line.
class Block {
  public:
    // Without content, or with an insertion point that is not finite, ok_ stays false and the
    // settings are not filled in. Other bad values fall back: height and spacing to 1, the width
    // limit to none, the attachment to top left.
    Block(const GroupList& g, const MTextFonts& fonts) : fonts_(fonts) {
        content_ = contents_view(g, joined_);
        if (content_.empty()) return;
        Vec3 ins = drawing::point_or(g, 10, {});
        if (!geometry::is_finite(ins)) return;
        base_.run.font = fonts.style_font;
        base_.run.height = positive_or(drawing::real_or(g, 40, 1), 1);
        limit_ = drawing::real_or(g, 41, 0);
        if (!std::isfinite(limit_) || limit_ < 0) limit_ = 0;
        spacing_ = positive_or(drawing::real_or(g, 44, 1), 1);
        int attach = int(drawing::int_or(g, 71, 1));
        if (attach < 1 || attach > 9) attach = 1;
        // Attachments run row by row from the top left: 6 gives column 2 and row 1, the middle
        // right.
        col_ = (attach - 1) % 3;
        row_ = (attach - 1) / 3;
        frame_ = block_frame(g, ins, normal_);
        ok_ = true;
    }
    // content_ may point into joined_, and a copy would go on pointing into the original's string.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool ok() const { return ok_; }
    const Frame& frame() const { return frame_; }
    const Vec3& normal() const { return normal_; }

    // Where the block's box starts across and where its top is.
    struct Place {
        double box_u = 0, top = 0, width = 0, height = 0;
    };
    // Coordinates are relative to the insertion point, v upwards. Attached at the middle centre
    // with a limit of 50 and a height of 20, the box starts at -25 and its top is at 10.
    Place place(const BlockSize& size) const {
        Place p;
        p.width = limit_ > 0 ? limit_ : size.widest;
        p.height = size.height;
        p.box_u = col_ == 0 ? 0 : col_ == 1 ? -p.width / 2 : -p.width;
        p.top = row_ == 0 ? 0 : row_ == 1 ? p.height / 2 : p.height;
        return p;
    }
    // The place before any line is laid out: a first pass measures the
    // lines only when the place depends on them.
    Place first_place() const {
        // The top depends on the height unless the block hangs from its top row, and the start
        // across depends on the widest line only for a centre or right column without a limit. In
        // the other cases an empty size gives the same start and top.
        bool measure = row_ != 0 || (col_ != 0 && limit_ <= 0);
        return place(measure ? each_line([](const LineInfo&, int, double, double, ItemStream&) {})
                             : BlockSize{});
    }

    // f(line, index, pen, baseline v, items) for each line in order, the pen
    // where the line starts; the line's items are next in `items`, after
    // skip_to(line.first). The formats are left in `formats` if given.
    template <class F>
    BlockSize each_line(F&& f, const Place* at = nullptr,
                        std::vector<MFormat>* formats = nullptr) const {
        // Both parsers start from base_ on the same content, so an item index or format index from
        // one holds in the other.
        Parser scan(content_, fonts_, base_), again(content_, fonts_, base_);
        LineScanner lines(scan, fonts_.fallback, limit_, base_.run.height);
        ItemStream items(again);
        LineInfo line;
        BlockSize size;
        double baseline = 0; // from the top of the block down
        while (lines.next(line)) {
            // The first baseline lies one text height below the top, later ones a spaced line
            // pitch below the one before. For height 3 and spacing 1 they lie at -3, -8 and -13,
            // and the block is 13 high.
            baseline =
                size.lines == 0 ? -line.height : baseline - spacing_ * kLinePitch * line.height;
            size.widest = std::max(size.widest, line.width);
            double pen = 0, v = 0;
            if (at) {
                // Lines are aligned by their drawn width within the box. A line wider than the box
                // gets a negative shift: it sticks out at the left when right-aligned, on both
                // sides when centred.
                pen = at->box_u + (col_ == 0   ? 0
                                   : col_ == 1 ? (at->width - line.width) / 2
                                               : at->width - line.width);
                v = at->top + baseline;
            }
            f(line, size.lines, pen, v, items);
            ++size.lines;
        }
        size.height = -baseline;
        // The scan has read the whole content by now, so its list is complete and in the order the
        // runs' indexes refer to. Content without items still gets one format.
        if (formats) {
            *formats = std::move(scan.formats);
            if (formats->empty()) formats->push_back(base_);
        }
        return size;
    }

  private:
    // The content as one string: a view of group 1 when it is all there is.
    static std::string_view contents_view(const GroupList& g, std::string& joined) {
        // Content split into group 3 pieces must be joined. The view then points into `joined`, so
        // that string has to live as long as the view.
        bool parts = false;
        for (const auto& gr : g)
            parts |= gr.code == 3 && gr.is_text();
        if (parts) {
            joined = mtext_contents(g);
            return joined;
        }
        const drawing::Group* one = drawing::find(g, 1);
        return one && one->is_text() ? std::string_view(one->text()) : std::string_view();
    }

    // The block's frame: direction 11 (world) if usable, else rotation 50.
    static Frame block_frame(const GroupList& g, const Vec3& ins, Vec3& normal) {
        Vec3 n = geometry::normalized(drawing::point_or(g, 210, {0, 0, 1}));
        geometry::Axes axes = geometry::arbitrary_axis(n);
        Vec3 xdir{};
        bool have_dir = false;
        if (const drawing::Group* d = drawing::find(g, 11); d && d->is_point()) {
            Vec3 p = d->point();
            if (geometry::is_finite(p)) {
                // Drops the part along the normal: (3, 0, 4) with normal (0, 0, 1) gives (3, 0,
                // 0). A direction along the normal leaves nothing to use, and the rotation is
                // taken instead.
                p = p - n * geometry::dot(p, n);
                if (geometry::length(p) > 1e-9) {
                    xdir = geometry::normalized(p);
                    have_dir = true;
                }
            }
        }
        if (!have_dir) {
            // Degrees, as files store it.
            double rot = drawing::real_or(g, 50, 0) * (3.14159265358979323846 / 180);
            if (!std::isfinite(rot)) rot = 0;
            xdir = axes.x * std::cos(rot) + axes.y * std::sin(rot);
        }
        normal = n;
        return {ins, xdir, geometry::normalized(geometry::cross(n, xdir), axes.y)};
    }

    const MTextFonts& fonts_;
    std::string joined_;
    std::string_view content_;
    MFormat base_;
    double limit_ = 0, spacing_ = 1;
    int col_ = 0, row_ = 0;
    Frame frame_;
    Vec3 normal_{0, 0, 1};
    bool ok_ = false;
};

// The runs and bars of one line, in order, from `pen` on the baseline `v`:
// run(const PlacedRun&) and bar(const PlacedBar&), each when asked for.
// True when the line has bars, asked for or not.
template <class R, class B>
bool place_line(const LineInfo& line, int l, double pen, double v, ItemStream& items,
                Font* fallback, PlacedRun& run, bool runs, R&& run_out, bool bars, B&& bar_out) {
    // One run collects characters while the format stays the same. The caller lends `run`, so its
    // buffer is reused from line to line.
    bool open = false, any_bar = false;
    auto flush = [&] {
        if (open) run_out(run);
        open = false;
    };
    items.skip_to(line.first);
    for (size_t k = 0; k < line.count; ++k) {
        const Item* it = items.next();
        if (!it) break;
        const MFormat& mf = items.formats()[it->format];
        if (it->kind == Item::Stack) {
            // The open run must go out before the stack's parts, so that runs arrive in reading
            // order.
            flush();
            StackShape sh = stack_shape(it->up, it->down, it->stack, mf.run, fallback);
            double h = mf.run.height;
            if (runs) {
                RunFormat part = stack_format(mf.run);
                run_out(PlacedRun{it->format, part, it->up, pen + sh.up_u, v + kStackUpper * h, l});
                run_out(
                    PlacedRun{it->format, part, it->down, pen + sh.down_u, v + kStackLower * h, l});
            }
            // Noted even when bars are not asked for: each_mtext_piece decides by it whether a
            // second pass is needed.
            any_bar |= sh.bar || sh.slash;
            if (bars && sh.bar)
                bar_out(PlacedBar{pen, v + kStackBar * h, pen + sh.width, v + kStackBar * h,
                                  it->format});
            if (bars && sh.slash) {
                // u is where the upper part ends. At height 10 the slash goes from u + 0.5 at v -
                // 3 to u + 3.5 at v + 13, inside the 4 units left for it.
                double u = pen + sh.down_u - kStackSlash * h;
                bar_out(PlacedBar{u + 0.05 * h, v + kStackLower * h, u + 0.35 * h,
                                  v + (kStackUpper + kStackScale) * h, it->format});
            }
            pen += sh.width;
            continue;
        }
        if (runs && (!open || run.format != it->format)) {
            flush();
            run.format = it->format;
            run.run = mf.run;
            run.chars.clear();
            run.u = pen;
            run.v = v;
            run.line = l;
            open = true;
        }
        if (runs) run.chars += it->kind == Item::Space ? U' ' : it->c;
        // The same measure the scanner used, so the pen agrees with the line width that the
        // alignment was worked out from.
        pen += measure(*it, mf.run, fallback).advance;
    }
    flush();
    return any_bar;
}

} // namespace

// Group 3 pieces come first, in their stored order, then group 1, wherever it stands among them.
std::string mtext_contents(const GroupList& g) {
    std::string content;
    for (const auto& gr : g)
        if (gr.code == 3 && gr.is_text()) content += gr.text();
    if (const drawing::Group* one = drawing::find(g, 1); one && one->is_text())
        content += one->text();
    return content;
}

std::optional<MTextLayout> layout_mtext(const GroupList& g, const MTextFonts& fonts) {
    Block block(g, fonts);
    if (!block.ok()) return std::nullopt;
    MTextLayout out;
    Block::Place at = block.first_place();
    PlacedRun run;
    BlockSize size = block.each_line(
        [&](const LineInfo& line, int l, double pen, double v, ItemStream& items) {
            place_line(
                line, l, pen, v, items, fonts.fallback, run, true,
                [&](const PlacedRun& r) { out.runs.push_back(r); }, true,
                [&](const PlacedBar& b) { out.bars.push_back(b); });
        },
        &at, &out.formats);
    // Placed again with the measured size: first_place may have worked without one, leaving the
    // height, or the width of a text without a limit, at 0. The start and top come out the same.
    Block::Place box = block.place(size);
    out.u0 = box.box_u;
    out.u1 = box.box_u + box.width;
    out.v0 = box.top - box.height;
    out.v1 = box.top;
    out.lines = size.lines;
    out.normal = block.normal();
    out.frame = block.frame();
    return out;
}

bool each_mtext_piece(const GroupList& g, const MTextFonts& fonts, const MTextRunSink& run,
                      const MTextBarSink& bar) {
    Block block(g, fonts);
    if (!block.ok()) return false;
    const Frame& frame = block.frame();
    Block::Place at = block.first_place();
    // The sink is handed this same buffer for each run outside a stack, and the next run
    // overwrites it, so the sink must copy what it wants to keep.
    PlacedRun buffer;
    bool any_bar = false;
    auto no_bar = [](const PlacedBar&) {};
    block.each_line(
        [&](const LineInfo& line, int l, double pen, double v, ItemStream& items) {
            any_bar |= place_line(
                line, l, pen, v, items, fonts.fallback, buffer, true,
                [&](const PlacedRun& r) { run(frame, r); }, false, no_bar);
        },
        &at);
    // Bars come after every run, as in the whole layout: a pass of their own.
    if (any_bar && bar)
        block.each_line(
            [&](const LineInfo& line, int l, double pen, double v, ItemStream& items) {
                place_line(
                    line, l, pen, v, items, fonts.fallback, buffer, false, [](const PlacedRun&) {},
                    true, [&](const PlacedBar& b) { bar(frame, b); });
            },
            &at);
    return true;
}

} // namespace brisk::text
