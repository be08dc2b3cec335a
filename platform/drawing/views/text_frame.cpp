// Text frames estimated without fonts. The text engine replaces this file's
// one function with measured glyph boxes; nothing else depends on how the
// estimate is made.
#include "entity_shape.h"

#include "geometry/coords.h"

#include <algorithm>
#include <cctype>

namespace brisk::views {

using namespace geometry;

using drawing::GroupList;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;

namespace {

constexpr double kAdvance = 0.75;        // average character advance, in text heights
constexpr double kDescent = 0.25;        // descender depth below the baseline
constexpr double kLinePitch = 5.0 / 3.0; // MTEXT line spacing at factor 1

// Characters shown by a single-line text: %%d, %%p, %%c and %%nnn are one
// character each, %%u, %%o and %%k are switches; UTF-8 sequences and \U+XXXX
// count once.
size_t shown_length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        // A %% with nothing after it fails the size test and counts as two plain characters.
        if (s.compare(i, 2, "%%") == 0 && i + 2 < s.size()) {
            char c = char(std::tolower(static_cast<unsigned char>(s[i + 2])));
            if (c == 'u' || c == 'o' || c == 'k') {
                i += 3;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(s[i + 2]))) {
                i += 2;
                // At most three digits belong to the code: %%1234 counts as two characters, the
                // code 123 and a plain 4.
                for (int k = 0;
                     k < 3 && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++k)
                    ++i;
                ++n;
                continue;
            }
            i += 3;
            ++n;
            continue;
        }
        // All seven bytes must be present; a shorter tail is counted character by character.
        if (s.compare(i, 3, "\\U+") == 0 && i + 7 <= s.size()) {
            i += 7;
            ++n;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence, so the two bytes C3 A9 count once. A
        // sequence cut short steps past the end, which simply ends the loop.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++n;
    }
    return n;
}

// Paragraphs of an MTEXT with its formatting codes removed; each entry is
// the number of characters shown.
std::vector<size_t> mtext_paragraphs(std::string_view s) {
    // Starting with one entry keeps paras.back() valid and the result never empty, which
    // mtext_frame needs to take its maximum. For example, One\PTwo gives 3 and 3.
    std::vector<size_t> paras{0};
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // Bare braces only group formatting and take no room; escaped ones are counted below.
        if (c == '{' || c == '}') {
            ++i;
            continue;
        }
        if (c == '\n') {
            paras.push_back(0);
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char k = s[i + 1];
            switch (k) {
            case 'P':
                paras.push_back(0);
                i += 2;
                continue;
            case '\\':
            case '{':
            case '}':
            case '~':
                paras.back() += 1;
                i += 2;
                continue;
            case 'L':
            case 'l':
            case 'O':
            case 'o':
            case 'K':
            case 'k':
                // These switches have no argument. Left to the default case, they would swallow
                // the text up to the next semicolon.
                i += 2;
                continue;
            case 'U':
                if (i + 7 <= s.size() && s[i + 2] == '+') {
                    paras.back() += 1;
                    i += 7;
                    continue;
                }
                break;
            case 'S': { // stacked text: the wider of the two parts
                // For \S+0.05^-0.1; the parts have 5 and 4 characters, so 5 are added. Without a
                // semicolon the rest of the text is the stack.
                size_t end = s.find(';', i);
                std::string_view body = s.substr(
                    i + 2, end == std::string_view::npos ? std::string_view::npos : end - i - 2);
                size_t sep = body.find_first_of("^/#");
                size_t a = shown_length(body.substr(0, sep));
                size_t b = sep == std::string_view::npos ? 0 : shown_length(body.substr(sep + 1));
                paras.back() += std::max(a, b);
                i = end == std::string_view::npos ? s.size() : end + 1;
                continue;
            }
            default:
                if (std::isalpha(static_cast<unsigned char>(k))) { // \H2.5; \fArial|b0; ...
                    // The argument runs to the semicolon and shows nothing; if there is none, the
                    // rest of the text is dropped.
                    size_t end = s.find(';', i);
                    i = end == std::string_view::npos ? s.size() : end + 1;
                    continue;
                }
            }
        }
        // Reached by plain characters and also by a backslash that starts no known code, which
        // then counts as a character itself.
        unsigned char u = static_cast<unsigned char>(c);
        i += u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
        paras.back() += 1;
    }
    return paras;
}

// Zero, negative and non-finite values all give the fallback, so sizes taken through here can be
// used as factors and divisors.
double positive_or(double v, double fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}

// Corners run from the lower left through lower right and upper right to the upper left, in the
// text's own axes.
std::array<Vec3, 4> place(double x0, double x1, double y0, double y1, const Vec3& origin,
                          const Vec3& xdir, const Vec3& ydir) {
    auto at = [&](double x, double y) { return origin + xdir * x + ydir * y; };
    return {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
}

std::optional<std::array<Vec3, 4>> mtext_frame(const GroupList& g) {
    std::string content;
    // The group 3 pieces come before the final group 1. They are joined before parsing so that a
    // formatting code split between two pieces is still read whole.
    for (auto& gr : g)
        if (gr.code == 3 && gr.is_text()) content += gr.text();
    content += drawing::text_or(g, 1, "");
    auto paras = mtext_paragraphs(content);
    size_t longest = *std::max_element(paras.begin(), paras.end());
    // Only a single empty paragraph means no text; several empty ones still take up height.
    if (longest == 0 && paras.size() == 1) return std::nullopt;
    double h = positive_or(real_or(g, 40, 1), 1);
    double cw = h * kAdvance;
    // 0 stands for no wrapping width, and each paragraph is then one line.
    double ref_width = positive_or(real_or(g, 41, 0), 0);
    double width = longest * cw;
    size_t lines = 0;
    for (size_t p : paras) {
        if (ref_width > 0 && p * cw > ref_width) {
            // Wrapping is estimated from the width alone, not from word breaks. With a height of 2
            // a character is 1.5 wide, so 20 characters need 30; in a width of 12 that makes 3
            // lines.
            lines += size_t(std::ceil(p * cw / ref_width));
            width = ref_width;
        } else {
            lines += 1;
        }
    }
    if (ref_width > 0) width = std::min(width, ref_width);
    double spacing = positive_or(real_or(g, 44, 1), 1);
    // The first line adds only its height, each further one a full pitch: 3 lines of height 2 at
    // factor 1 give 2 + 2 * 2 * 5/3, about 8.67.
    double height = h + double(lines - 1) * h * kLinePitch * spacing;

    int attach = int(int_or(g, 71, 1));
    if (attach < 1 || attach > 9) attach = 1;
    // Attachment points 1 to 9 run along the rows from the top left. 5 gives column 1 and row 1,
    // which centres the frame both ways.
    int col = (attach - 1) % 3, row = (attach - 1) / 3;
    double x0 = col == 0 ? 0 : col == 1 ? -width / 2 : -width;
    double y1 = row == 0 ? 0 : row == 1 ? height / 2 : height;

    Vec3 n = normalized(point_or(g, 210, {0, 0, 1}));
    Vec3 xdir;
    const drawing::Group* dir = drawing::find(g, 11);
    // A usable direction vector takes precedence over the rotation angle in group 50.
    if (dir && dir->is_point() && is_finite(dir->point()) && length(dir->point()) > kEpsilon) {
        xdir = dir->point() - n * dot(dir->point(), n); // into the text's plane
        // A direction along the normal leaves almost nothing after the projection, so the plane's
        // own x axis is the fallback.
        xdir = normalized(xdir, arbitrary_axis(n).x);
    } else {
        Axes a = arbitrary_axis(n);
        double rot = real_or(g, 50, 0) * (kPi / 180); // degrees, as files store it
        if (!std::isfinite(rot)) rot = 0;
        xdir = a.x * std::cos(rot) + a.y * std::sin(rot);
    }
    Vec3 ydir = normalized(cross(n, xdir), {0, 1, 0});
    // The insertion point is used as a world point, without the ocs_to_world step that single-line
    // texts need.
    Vec3 ins = point_or(g, 10, {});
    if (!is_finite(ins)) return std::nullopt;
    return place(x0, x0 + width, y1 - height, y1, ins, xdir, ydir);
}

} // namespace

// Lays out a box around an anchor in the text's own axes, then turns and moves it into the world.
// There is no frame when no character is shown or the first point is not finite.
std::optional<std::array<Vec3, 4>> approximate_text_frame(const GroupList& g) {
    std::string type = drawing::upper(drawing::type_of(g));
    if (type == "MTEXT") return mtext_frame(g);
    bool attribute = type == "ATTDEF" || type == "ATTRIB";
    // An attribute definition shows its tag; everything else its value.
    std::string content = drawing::text_or(g, type == "ATTDEF" ? 2 : 1, "");
    size_t count = shown_length(content);
    if (count == 0) return std::nullopt;

    double h = positive_or(real_or(g, 40, 1), 1);
    double wf = positive_or(real_or(g, 41, 1), 1);
    double rot = real_or(g, 50, 0) * kPi / 180;
    if (!std::isfinite(rot)) rot = 0;
    int halign = int(int_or(g, 72, 0));
    int valign = int(int_or(g, attribute ? 74 : 73, 0));
    int gen = int(int_or(g, 71, 0));
    // A missing second point equals the first, so alignments that anchor on it still have a place.
    Vec3 first = point_or(g, 10, {}), second = point_or(g, 11, first);
    if (!is_finite(first)) return std::nullopt;
    if (!is_finite(second)) second = first;

    double width = double(count) * h * wf * kAdvance;
    Vec3 anchor = first;
    if (halign == 3 || halign == 5) { // aligned and fit: between the two points
        double dx = second.x - first.x, dy = second.y - first.y;
        if (std::hypot(dx, dy) > kEpsilon) {
            width = std::hypot(dx, dy);
            rot = std::atan2(dy, dx);
        }
        // Aligned text scales its height to fill the distance: 10 characters at width factor 1
        // over 15 units get a height of 15 / 7.5 = 2. If the points coincide, width is still the
        // estimate and the height comes out unchanged.
        if (halign == 3) h = width / (double(count) * wf * kAdvance);
        valign = 0;
    } else if (halign != 0 || valign != 0) {
        // Any alignment other than the default left and baseline is measured from the second
        // point.
        anchor = second;
    }
    double x0 = 0;
    if (halign == 1 || halign == 4) x0 = -width / 2;
    if (halign == 2) x0 = -width;
    double y0 = 0; // bottom of the frame relative to the anchor; the frame spans the caps
    // Middle alignment centres vertically too, whatever the vertical code says.
    if (halign == 4) valign = 2;
    // Bottom alignment puts the descenders on the anchor, which lifts the baseline by a quarter of
    // the height.
    if (valign == 1) y0 = kDescent * h;
    if (valign == 2) y0 = -h / 2;
    if (valign == 3) y0 = -h;
    double x1 = x0 + width, y1 = y0 + h;
    // Backward and upside-down texts mirror about the anchor.
    if (gen & 2) {
        // The interval is negated and its ends swapped, so a span of 0 to 10 becomes -10 to 0 and
        // x0 stays the smaller.
        double t = -x0;
        x0 = -x1;
        x1 = t;
    }
    if (gen & 4) {
        double t = -y0;
        y0 = -y1;
        y1 = t;
    }

    Vec3 n = normalized(point_or(g, 210, {0, 0, 1}));
    Axes a = arbitrary_axis(n);
    Vec3 xdir = a.x * std::cos(rot) + a.y * std::sin(rot);
    Vec3 ydir = a.y * std::cos(rot) - a.x * std::sin(rot);
    // The anchor is in the entity's own coordinate system and is converted here.
    return place(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1),
                 ocs_to_world(n, anchor), xdir, ydir);
}

} // namespace brisk::views
