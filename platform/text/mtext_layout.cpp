/*
 * Turns the group list of an MTEXT entity into placed runs of glyphs, bars and a drawing frame.
 * The parser reads the inline codes once, keeping a current format that braces save and restore,
 * and emits a flat list of items, each pointing at a format by index. The layout then measures the
 * items, wraps them into lines, stacks the baselines downwards, shifts the block to its attachment
 * point and joins neighbouring items of one format into runs. Positions stay in the block's own u,
 * v plane, in drawing units; only the frame built at the end ties them to the world.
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
// Baseline offsets in text heights from the line's own baseline. With parts at 0.7 scale the lower
// one reaches up to -0.3 + 0.7 = 0.4 and the upper one starts at 0.6, so the bar at 0.5 runs
// between them.
constexpr double kStackUpper = 0.6, kStackLower = -0.3, kStackBar = 0.5;
constexpr double kStackSlash = 0.4; // room for the diagonal bar of '#'

// One unit of parsed text. A Stack holds both its parts in a single item, so a line break can't
// fall inside it; `c` matters for Char and Space, `up`, `down` and `stack` for Stack alone.
struct Item {
    enum Kind : uint8_t { Char, Space, Para, Stack } kind = Char;
    char32_t c = 0;
    // Index into the parser's `formats`, which the layout takes over in the same order.
    uint32_t format = 0;
    std::u32string up, down;
    char stack = 0;
    double advance = 0;
    double ink_right = 0; // where its drawing ends; a line ends at its last item's
};

// Offsets of the two parts from the pen, and the total width the stack takes up on the line.
struct StackShape {
    double width = 0, up_u = 0, down_u = 0;
    bool bar = false, slash = false;
};

// Format of the stacked parts: smaller, and without line decorations, while font, width, slant and
// tracking carry over.
RunFormat stack_format(const RunFormat& f) {
    RunFormat p = f;
    p.height = f.height * kStackScale;
    p.underline = p.overline = p.strike = false;
    return p;
}

// Used both to measure a stack and to place it, so the two can't disagree. For '#' the parts stand
// side by side: with height 10 and an upper part 2 wide, the lower one starts at 2 + 4 = 6. For
// '/' and '^' they share the width of the wider one; '^' has no bar and leaves both at the left
// edge.
StackShape stack_shape(const Item& it, const RunFormat& f, Font* fallback) {
    RunFormat p = stack_format(f);
    double wu = measure_run(it.up, p, fallback).advance;
    double wd = measure_run(it.down, p, fallback).advance;
    StackShape s;
    if (it.stack == '#') {
        s.slash = true;
        s.down_u = wu + kStackSlash * f.height;
        s.width = s.down_u + wd;
    } else {
        s.width = std::max(wu, wd);
        s.bar = it.stack == '/';
        if (s.bar) { // fractions are centred over each other
            s.up_u = (s.width - wu) / 2;
            s.down_u = (s.width - wd) / 2;
        }
    }
    return s;
}

// Reads a leading number and notes an 'x' directly behind it, so "1.5x" is 1.5 and relative. The
// argument is copied because strtod needs a terminated string. Returns false when no number is
// found or it is infinite or NaN; `v` has been overwritten by then, so callers must test the
// result first.
bool read_number(std::string_view arg, double& v, bool& relative) {
    std::string s(arg);
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(v)) return false;
    relative = *end == 'x' || *end == 'X';
    return true;
}

// Keeps a reference to the fonts it is given, so they must outlive it. The base format is both the
// starting state and what remains in force outside all braces.
class Parser {
  public:
    Parser(const MTextFonts& fonts, MFormat base) : fonts_(fonts), cur_(std::move(base)) {}

    std::vector<Item> items;
    std::vector<MFormat> formats;

    void parse(std::string_view s) {
        for (size_t i = 0; i < s.size();) {
            char c = s[i];
            if (c == '{') {
                // The whole format is saved, so a font, height or colour set inside the braces
                // ends with them.
                stack_.push_back(cur_);
                ++i;
            } else if (c == '}') {
                // A closing brace without a partner is dropped and leaves the format alone.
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
                // Dropped, so "\r\n" gives one paragraph break and not two.
                ++i;
            } else if (c == '\t') {
                // A tab becomes four spaces, which can wrap or be dropped at a line end like typed
                // ones.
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
        }
    }

  private:
    // Returns the index of the current format, storing it only if it is new. Equal formats
    // therefore share one index, and the layout can compare indices to see whether two items
    // belong to the same run. Formats that no item uses never get stored.
    uint32_t intern() {
        for (size_t k = 0; k < formats.size(); ++k)
            if (formats[k] == cur_) return uint32_t(k);
        formats.push_back(cur_);
        return uint32_t(formats.size() - 1);
    }
    void add(Item::Kind kind, char32_t c = 0) {
        Item it;
        it.kind = kind;
        it.c = c;
        it.format = intern();
        items.push_back(std::move(it));
    }

    // Handles codes that start with two percent signs, in either letter case, and returns the
    // position to go on from. The u, o and k codes toggle their line, unlike the backslash codes,
    // which switch it on or off explicitly.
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
        if (std::isdigit(static_cast<unsigned char>(k))) {
            // Takes at most three digits as a decimal character number: %%065 gives 65, 'A', and
            // in %%0657 the 7 is left as ordinary text.
            size_t j = i + 2;
            unsigned v = 0;
            while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
                v = v * 10 + unsigned(s[j++] - '0');
            add(Item::Char, char32_t(v));
            return j;
        }
        // Steps over one sign only; the main loop then shows the rest, so "%%z" appears as typed.
        add(Item::Char, U'%');
        return i + 1;
    }

    // The argument of a code that runs to ';' (or to the end).
    static std::string_view argument(std::string_view s, size_t from, size_t& next) {
        size_t semi = s.find(';', from);
        if (semi == std::string_view::npos) {
            // An unterminated argument swallows the rest of the text.
            next = s.size();
            return s.substr(from);
        }
        next = semi + 1;
        return s.substr(from, semi - from);
    }

    // Handles the code after a backslash and returns the position to go on from. A value that is
    // out of range leaves the format as it was, but its argument is still consumed, so it never
    // shows up as text.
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
            // Added as a Char and not a Space, so the words on both sides stay together when lines
            // wrap.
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
            // A relative value scales the height in force: at 2.5, "\H2x;" gives 5, while "\H2;"
            // gives 2 whatever came before.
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
            // The angle in degrees is stored as its tangent, so 45 becomes a slant of 1. The limit
            // of 85 keeps clear of 90, where the tangent has no finite value.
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
            // Needs the plus sign and four characters that all read as hexadecimal: "\U+00B0"
            // yields 0xB0 and skips seven characters. Anything else falls through and is shown as
            // text.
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
        // Only the backslash is passed; the letter goes through the main loop as an ordinary
        // character.
        return i + 1;
    }

    // Splits an argument such as "Arial|b1|i0" at the first bar: the name is Arial, bold on,
    // italic off. An empty name keeps the current font.
    void font(std::string_view arg, bool family_code) {
        std::string code(arg);
        size_t bar = code.find('|');
        std::string name = code.substr(0, bar);
        bool bold = code.find("|b1") != std::string::npos;
        bool italic = code.find("|i1") != std::string::npos;
        if (name.empty()) return;
        // A name with a dot is looked up as a file, whichever code gave it. Without a dot, \f
        // always means a family, and \F means a file unless bar options follow the name.
        bool has_ext = name.find('.') != std::string::npos;
        Font* f = nullptr;
        if (has_ext || (!family_code && bar == std::string::npos))
            f = fonts_.catalog->for_file(name, fonts_.user);
        else
            f = fonts_.catalog->for_family(name, bold, italic, fonts_.user);
        cur_.run.font = f;
        cur_.font_request = name;
    }

    // Splits the argument at the first unescaped '^', '/' or '#'. Later ones are ordinary text, so
    // "1/2/3" stacks "1" over "2/3".
    void stack(std::string_view arg) {
        std::u32string text;
        char type = 0;
        std::u32string up, down;
        for (size_t i = 0; i < arg.size();) {
            char c = arg[i];
            // An escaped separator joins the current part without starting the lower one, so
            // "1\/2" stays plain text.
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
        // Built directly because the item carries two strings; it takes its format from intern()
        // just as add() does.
        Item it;
        it.kind = Item::Stack;
        it.format = intern();
        it.up = std::move(up);
        it.down = std::move(down);
        it.stack = type;
        items.push_back(std::move(it));
    }

    const MTextFonts& fonts_;
    MFormat cur_;
    std::vector<MFormat> stack_;
};

// Replaces zero, negative, infinite and NaN values, which would collapse or corrupt the layout.
double positive_or(double v, double fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}

} // namespace

// Joins the group 3 chunks in file order and puts group 1 last, wherever it stands in the list,
// since long text is stored as chunks with the remainder in group 1. Joining comes before parsing
// because a code may be cut in two at a chunk's end.
std::string mtext_contents(const GroupList& g) {
    std::string content;
    for (const auto& gr : g)
        if (gr.code == 3 && gr.is_text()) content += gr.text();
    if (const drawing::Group* one = drawing::find(g, 1); one && one->is_text())
        content += one->text();
    return content;
}

// Returns nothing when there is no text or the insertion point isn't finite. Text made up of codes
// alone still gives a layout, with one empty line and no runs.
std::optional<MTextLayout> layout_mtext(const GroupList& g, const MTextFonts& fonts) {
    std::string content = mtext_contents(g);
    if (content.empty()) return std::nullopt;
    Vec3 ins = drawing::point_or(g, 10, {});
    if (!geometry::is_finite(ins)) return std::nullopt;

    MFormat base;
    base.run.font = fonts.style_font;
    base.run.height = positive_or(drawing::real_or(g, 40, 1), 1);
    Parser parser(fonts, base);
    parser.parse(content);
    std::vector<Item>& items = parser.items;
    MTextLayout out;
    // Must follow parse(). The items' format indices stay valid because the order is kept.
    out.formats = std::move(parser.formats);
    // Text without a single item interned no format; this keeps the list from being empty.
    if (out.formats.empty()) out.formats.push_back(base);
    Font* fallback = fonts.fallback;

    for (Item& it : items) {
        const RunFormat& f = out.formats[it.format].run;
        if (it.kind == Item::Stack) {
            // A stack has no trailing space to leave out, so its drawing ends where its advance
            // does.
            it.advance = it.ink_right = stack_shape(it, f, fallback).width;
        } else if (it.kind != Item::Para) {
            GlyphChoice gc = choose_glyph(f.font, fallback, it.c);
            // Tracking widens the step to the next glyph but not the drawing itself. At height 2,
            // width 1 and tracking 1.5, a glyph with advance 1 and xmax 0.9 steps 3 and ends at
            // 1.8. A character without a glyph takes no room.
            it.advance = gc.glyph ? gc.glyph->advance * f.height * f.width * f.tracking : 0;
            it.ink_right =
                gc.glyph && gc.glyph->has_ink ? gc.glyph->xmax * f.height * f.width : it.advance;
        }
    }

    // Lines: greedy word wrap; blanks where a line breaks are dropped. A
    // line is as wide as its drawing: the space after its last letter does
    // not count.
    struct Line {
        // Indices into the item list. `advance` is where the pen stands after the last item,
        // `width` where the drawing of that item ends.
        std::vector<size_t> items;
        double advance = 0, width = 0, height = 0;
    };
    std::vector<Line> lines(1);
    double limit = drawing::real_or(g, 41, 0);
    // Zero means no limit: lines then break only at paragraph marks.
    if (!std::isfinite(limit) || limit < 0) limit = 0;
    // Blanks are held back until the next word shows whether they are needed. Those before a word
    // on the same line are placed, including any that open a paragraph; those at a wrap, a
    // paragraph mark or the end of the text are not.
    std::vector<size_t> blanks;
    double blank_width = 0;
    double para_height = base.run.height;
    // The tallest format on the line decides its height; an empty line has none to ask and uses
    // `para_height`.
    auto line_height = [&](Line& l) {
        l.height = 0;
        for (size_t k : l.items)
            l.height = std::max(l.height, out.formats[items[k].format].run.height);
        if (l.items.empty()) l.height = para_height;
    };
    for (size_t k = 0; k < items.size();) {
        const Item& it = items[k];
        if (it.kind == Item::Para) {
            // Set before the line is measured, so an empty line takes the height of the mark that
            // closes it, and a last empty line that of the mark before it.
            para_height = out.formats[it.format].run.height;
            line_height(lines.back());
            lines.emplace_back();
            blanks.clear();
            blank_width = 0;
            ++k;
            continue;
        }
        if (it.kind == Item::Space) {
            blanks.push_back(k);
            blank_width += it.advance;
            ++k;
            continue;
        }
        // A word runs to the next space or paragraph mark, across format changes and stacks. It
        // holds at least one item, as item k is neither of those, so `end - 1` below is valid.
        size_t end = k;
        double word = 0;
        while (end < items.size() && items[end].kind != Item::Space &&
               items[end].kind != Item::Para)
            word += items[end++].advance;
        // The word's width with its last item counted only as far as its drawing goes.
        double word_width = word - items[end - 1].advance + items[end - 1].ink_right;
        Line* line = &lines.back();
        // A word that opens a line is placed even if it is wider than the limit, so no empty line
        // is made for it. The small tolerance stops rounding from wrapping a word that fits
        // exactly: advance 6, blank 1 and word 3 stay together at a limit of 10.
        if (limit > 0 && !line->items.empty() &&
            line->advance + blank_width + word_width > limit * (1 + 1e-12)) {
            line_height(*line);
            lines.emplace_back();
            line = &lines.back();
        } else {
            line->items.insert(line->items.end(), blanks.begin(), blanks.end());
            line->advance += blank_width;
        }
        blanks.clear();
        blank_width = 0;
        for (; k < end; ++k)
            line->items.push_back(k);
        // Must be set before the word is added to `advance`: from 7, a word advancing 3 whose
        // drawing ends at 2.8 gives a width of 9.8 and an advance of 10.
        line->width = line->advance + word_width;
        line->advance += word;
    }
    line_height(lines.back());

    // Baselines from the top of the block down.
    double spacing = positive_or(drawing::real_or(g, 44, 1), 1);
    // The first baseline lies one text height below the top; each later one drops by its own
    // line's height times the pitch. Two lines of height 3 at spacing 1 give -3 and -8, so the
    // block is 8 high, ending at the last baseline.
    std::vector<double> baseline(lines.size());
    for (size_t l = 0; l < lines.size(); ++l)
        baseline[l] =
            l == 0 ? -lines[0].height : baseline[l - 1] - spacing * kLinePitch * lines[l].height;
    double block_height = -baseline.back();
    // With a limit the box has exactly that width, even if the lines are shorter; without one it
    // fits the widest line.
    double block_width = limit;
    if (block_width <= 0)
        for (const Line& l : lines)
            block_width = std::max(block_width, l.width);

    int attach = int(drawing::int_or(g, 71, 1));
    // Values 1 to 9 run row by row from the top left, and anything else counts as 1. Value 6 gives
    // column 2 and row 1: the right edge and the middle of the height lie on the insertion point.
    if (attach < 1 || attach > 9) attach = 1;
    int col = (attach - 1) % 3, row = (attach - 1) / 3;
    double box_u = col == 0 ? 0 : col == 1 ? -block_width / 2 : -block_width;
    double top = row == 0 ? 0 : row == 1 ? block_height / 2 : block_height;
    out.u0 = box_u;
    out.u1 = box_u + block_width;
    out.v0 = top - block_height;
    out.v1 = top;
    out.lines = int(lines.size());

    for (size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        // Each line is aligned by its drawn width, so tracking after the last letter doesn't push
        // centred or right-aligned text to the left.
        double pen = box_u + (col == 0   ? 0
                              : col == 1 ? (block_width - line.width) / 2
                                         : block_width - line.width);
        double v = top + baseline[l];
        // Points into `out.runs`, where an insertion may move the elements. It is therefore
        // cleared before a stack adds its parts and set anew after each new run.
        PlacedRun* run = nullptr;
        for (size_t k : line.items) {
            const Item& it = items[k];
            const MFormat& mf = out.formats[it.format];
            if (it.kind == Item::Stack) {
                run = nullptr;
                StackShape sh = stack_shape(it, mf.run, fallback);
                RunFormat part = stack_format(mf.run);
                double h = mf.run.height;
                out.runs.push_back(
                    {it.format, part, it.up, pen + sh.up_u, v + kStackUpper * h, int(l)});
                out.runs.push_back(
                    {it.format, part, it.down, pen + sh.down_u, v + kStackLower * h, int(l)});
                if (sh.bar)
                    out.bars.push_back(
                        {pen, v + kStackBar * h, pen + sh.width, v + kStackBar * h, it.format});
                if (sh.slash) {
                    // Start of the gap between the two parts, 0.4 heights wide. The bar spans 0.05
                    // to 0.35 of it and rises from the lower part's baseline to the top of the
                    // upper part: at height 10, from -3 to 13.
                    double u = pen + sh.down_u - kStackSlash * h;
                    out.bars.push_back({u + 0.05 * h, v + kStackLower * h, u + 0.35 * h,
                                        v + (kStackUpper + kStackScale) * h, it.format});
                }
                pen += it.advance;
                continue;
            }
            // A new run starts at the beginning of a line, after a stack and wherever the format
            // index changes.
            if (!run || run->format != it.format) {
                out.runs.push_back({it.format, mf.run, {}, pen, v, int(l)});
                run = &out.runs.back();
            }
            run->chars += it.kind == Item::Space ? U' ' : it.c;
            pen += it.advance;
        }
    }

    // The block's frame: direction 11 (world) if usable, else rotation 50.
    Vec3 n = geometry::normalized(drawing::point_or(g, 210, {0, 0, 1}));
    geometry::Axes axes = geometry::arbitrary_axis(n);
    Vec3 xdir{};
    bool have_dir = false;
    if (const drawing::Group* d = drawing::find(g, 11); d && d->is_point()) {
        Vec3 p = d->point();
        if (geometry::is_finite(p)) {
            // Removes the part along the normal so that the text lies in its plane: with normal
            // (0, 0, 1), (3, 4, 5) becomes (3, 4, 0) and then (0.6, 0.8, 0). A direction parallel
            // to the normal leaves almost nothing, and the rotation is used instead.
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
        // The angle turns from the plane's x axis towards its y axis, so 90 degrees makes the text
        // run along axes.y.
        xdir = axes.x * std::cos(rot) + axes.y * std::sin(rot);
    }
    out.normal = n;
    out.frame = {ins, xdir, geometry::normalized(geometry::cross(n, xdir), axes.y)};
    return out;
}

} // namespace brisk::text
