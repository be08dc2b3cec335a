/*
 * Turns the text typed at a prompt into a number, angle, point or keyword, or into the message to
 * show when it is none of these. The unsigned parsers either use up their whole text or return
 * nothing, so callers can try one notation after another. parse_real, parse_integer, parse_angle
 * and parse_point build on them. The reply functions sit on top: common_reply settles Enter and
 * word-like keywords, then the prompt's own parser runs and the flags are checked, and
 * fallback_reply deals with what could not be read. No state is kept between calls.
 */
#include "input.h"

#include "geometry/vec.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace brisk::commands {

using drawing::Vec3;
using geometry::kPi;
using geometry::kTwoPi;

namespace {


// Narrows the view without copying, so the result lives only as long as the caller's text. The
// cast is needed because std::isspace is undefined for negative char values, which non-ASCII bytes
// can give.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// An unsigned decimal: digits, an optional point, an optional exponent; at
// least one digit before the exponent.
std::optional<double> unsigned_decimal(std::string_view s) {
    // The scan fixes the grammar before strtod runs, because strtod alone would also take signs,
    // leading blanks, hexadecimal, inf and trailing text. Both 5. and .5 pass; a lone point has no
    // digits and fails.
    size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t k = j;
        while (k < s.size() && is_digit(s[k]))
            ++k;
        // An exponent mark needs digits after it, so 1e and 1e+ fail here.
        if (k == j) return std::nullopt;
        i = k;
    }
    if (i != s.size()) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise, hence the copy. 1e999
    // overflows to infinity and is rejected on the next line.
    double v = std::strtod(std::string(s).c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// "n/d" or "w-n/d" (also "w n/d"), unsigned.
std::optional<double> unsigned_fraction(std::string_view s) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view head = s.substr(0, slash), den_text = s.substr(slash + 1);
    double whole = 0;
    // The last dash or blank parts the whole number from the numerator: in 2-3/4 the head is 2-3,
    // which gives whole 2 and numerator 3, so the result is 2 + 3/4 = 2.75.
    size_t sep = head.find_last_of("- ");
    if (sep != std::string_view::npos) {
        auto w = unsigned_decimal(trim(head.substr(0, sep)));
        if (!w) return std::nullopt;
        whole = *w;
        head = head.substr(sep + 1);
    }
    auto num = unsigned_decimal(head), den = unsigned_decimal(den_text);
    if (!num || !den || *den == 0) return std::nullopt;
    return whole + *num / *den;
}

std::optional<double> unsigned_length(std::string_view s) {
    if (auto v = unsigned_decimal(s)) return v;
    return unsigned_fraction(s);
}

// Feet and inches: 1'-6", 1'6", 1', 6", 1'-6-1/2", 1'6.5.
std::optional<double> unsigned_feet_inches(std::string_view s) {
    // Traced for 1'-6-1/2": feet is 1, the dash after the tick and the closing inch mark are
    // dropped, and 6-1/2 reads as 6.5, so the result is 12 + 6.5 = 18.5 inches.
    size_t tick = s.find('\'');
    double feet = 0;
    std::string_view rest = s;
    if (tick != std::string_view::npos) {
        auto f = unsigned_decimal(s.substr(0, tick));
        if (!f) return std::nullopt;
        feet = *f;
        rest = s.substr(tick + 1);
        if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    rest = trim(rest);
    double inches = 0;
    // After a tick the inches may be missing, so 1' is 12. Without a tick, nothing left means an
    // empty text or a lone inch mark, which is no length.
    if (!rest.empty()) {
        auto in = unsigned_length(rest);
        if (!in) return std::nullopt;
        inches = *in;
    } else if (tick == std::string_view::npos) {
        return std::nullopt;
    }
    return feet * 12 + inches;
}

// Splits a leading sign off.
double take_sign(std::string_view& s) {
    // Removes one sign from the caller's view. The parsers that follow take unsigned text, so a
    // second sign, as in --5, makes them fail.
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        double sign = s.front() == '-' ? -1 : 1;
        s.remove_prefix(1);
        return sign;
    }
    return 1;
}

// Degrees written with d, ' and ": 45d30'15.5", 45d, 30', 10".
std::optional<double> unsigned_dms_degrees(std::string_view s) {
    // Each pass reads one number and its mark: 45d30'15.5" adds 45, 30/60 and 15.5/3600, about
    // 45.5043 degrees.
    double total = 0;
    bool any = false;
    const char marks[3] = {'d', '\'', '"'};
    const double scale[3] = {1, 1.0 / 60, 1.0 / 3600};
    int next = 0;
    while (!s.empty()) {
        size_t i = 0;
        while (i < s.size() && (is_digit(s[i]) || s[i] == '.'))
            ++i;
        std::string_view number = s.substr(0, i);
        s.remove_prefix(i);
        int unit = -1;
        if (!s.empty()) {
            char c = lower(s.front());
            // The search starts at next, so units may be skipped but must go from large to small:
            // 30'45d fails, because after minutes only the seconds mark is left. The bytes C2 B0,
            // the UTF-8 degree sign, count as d.
            for (int k = next; k < 3; ++k)
                if (c == marks[k] || (k == 0 && static_cast<unsigned char>(s.front()) == 0xC2 &&
                                      s.size() > 1 && static_cast<unsigned char>(s[1]) == 0xB0))
                    unit = k;
            if (unit < 0) return std::nullopt;
            // The degree sign is two bytes long; leaving the second one behind would spoil the
            // number after it.
            s.remove_prefix(unit == 0 && static_cast<unsigned char>(s.front()) == 0xC2 ? 2 : 1);
        } else {
            // A bare last number takes the next unit: 45d30 is 45d30'.
            unit = any ? next : 0;
            if (unit > 2) return std::nullopt;
        }
        auto v = unsigned_decimal(number);
        if (!v) return std::nullopt;
        total += *v * scale[unit];
        next = unit + 1;
        any = true;
    }
    if (!any) return std::nullopt;
    return total;
}

// The plain form goes first so that exponents such as 1e1 are still read; the scan for marked
// units takes only digits and points.
std::optional<double> plain_or_dms_degrees(std::string_view s) {
    if (auto v = unsigned_decimal(s)) return v;
    return unsigned_dms_degrees(s);
}

// Keeps empty parts, so 1,,3 gives three parts and the empty one later fails as a number. At least
// one part comes back even for empty text, which parse_point needs for parts.back(). The parts are
// views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// Text like this is tried as a keyword before the value parser: with a keyword abbreviated E,
// typing E at an angle prompt in AUNITS 4 gives the keyword and not the bearing east.
bool keyword_text(std::string_view s) {
    return !s.empty() && (std::isalpha(static_cast<unsigned char>(s.front())) || s.front() == '_');
}

// Enter, keywords and arbitrary input, common to every prompt. Returns
// nothing when the line is left for the prompt's own parser.
std::optional<Reply> common_reply(std::string_view line, const InitGet& ig,
                                  const std::string& invalid, bool keyword_first) {
    // An empty line always ends here, so the parsers that run later see some text. A default Reply
    // has the kind None.
    if (line.empty()) {
        if (ig.flags & kNoNull) return Reply::error(invalid);
        return Reply{};
    }
    if (keyword_first && !ig.keywords.empty()) {
        if (auto k = match_keyword(line, ig.keywords)) {
            Reply r;
            r.kind = Reply::Kind::Keyword;
            r.text = *k;
            return r;
        }
    }
    return std::nullopt;
}

// After the prompt's own parser failed: a keyword, arbitrary input or the message.
Reply fallback_reply(std::string_view line, const InitGet& ig, const std::string& invalid) {
    // Looks at the keywords again because common_reply passes over them when the text starts with,
    // say, a digit: a keyword such as 2P is matched here, after the text has failed as a value.
    if (!ig.keywords.empty())
        if (auto k = match_keyword(line, ig.keywords)) {
            Reply r;
            r.kind = Reply::Kind::Keyword;
            r.text = *k;
            return r;
        }
    if (ig.flags & kArbitraryInput) {
        Reply r;
        r.kind = Reply::Kind::Keyword;
        r.text = std::string(line);
        return r;
    }
    return Reply::error(invalid);
}

std::string with_keywords(const InitGet& ig, std::string plain, std::string keyed) {
    return ig.keywords.empty() ? plain : keyed;
}

} // namespace

// Feet and inches are tried last and only for LUNITS 3 and 4. The sign covers the whole value:
// -1'-6" is -(12 + 6) = -18.
Parsed<double> parse_real(std::string_view text, int lunits) {
    std::string_view s = trim(text);
    double sign = take_sign(s);
    std::optional<double> v = unsigned_length(s);
    if (!v && (lunits == 3 || lunits == 4)) v = unsigned_feet_inches(s);
    if (!v) return Parsed<double>::fail("Requires numeric value.");
    return Parsed<double>::ok(sign * *v);
}

// Takes digits alone after an optional sign. The wording of the messages matters: reply_integer
// compares it to tell a range error from text that is no integer.
Parsed<int> parse_integer(std::string_view text) {
    std::string_view s = trim(text);
    std::string_view digits = s;
    double sign = take_sign(digits);
    // Twelve digits fit easily in long long, so atoll cannot overflow before the range check.
    // Longer text is refused as no integer, leading zeros included.
    if (digits.empty() || digits.size() > 12)
        return Parsed<int>::fail("Requires an integer value.");
    for (char c : digits)
        if (!is_digit(c)) return Parsed<int>::fail("Requires an integer value.");
    long long v = std::atoll(std::string(digits).c_str()) * (sign < 0 ? -1 : 1);
    if (v < -32768 || v > 32767)
        return Parsed<int>::fail("Requires an integer between -32768 and 32767.");
    return Parsed<int>::ok(int(v));
}

Parsed<TypedAngle> parse_angle(std::string_view text, int aunits) {
    const std::string invalid = "Requires valid numeric angle.";
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '<') s = trim(s.substr(1));
    if (s.empty()) return Parsed<TypedAngle>::fail(invalid);

    char first = char(std::toupper(static_cast<unsigned char>(s.front())));
    // In AUNITS 4, text starting with one of these letters is settled inside this block: it is a
    // bearing or it fails.
    if (aunits == 4 && (first == 'N' || first == 'S' || first == 'E' || first == 'W')) {
        if (s.size() == 1) {
            double d = first == 'E' ? 0 : first == 'N' ? 90 : first == 'W' ? 180 : 270;
            return Parsed<TypedAngle>::ok({d * geometry::kDegree, true});
        }
        char last = char(std::toupper(static_cast<unsigned char>(s.back())));
        if ((first != 'N' && first != 'S') || (last != 'E' && last != 'W'))
            return Parsed<TypedAngle>::fail(invalid);
        auto a = plain_or_dms_degrees(trim(s.substr(1, s.size() - 2)));
        if (!a || *a > 90) return Parsed<TypedAngle>::fail(invalid);
        // The angle leans from north (90) or south (270) toward the last letter: N45d30'E is 90 -
        // 45.5 = 44.5 degrees and S 10 W is 270 - 10 = 260.
        double d =
            first == 'N' ? (last == 'E' ? 90 - *a : 90 + *a) : (last == 'E' ? 270 + *a : 270 - *a);
        return Parsed<TypedAngle>::ok({geometry::normalize_angle(d * geometry::kDegree), true});
    }

    double sign = take_sign(s);
    std::optional<double> rad;
    char suffix = s.empty() ? 0 : lower(s.back());
    // A suffix names its own unit and overrides AUNITS: 50g is 50 * pi / 200 = pi / 4.
    if (suffix == 'r' || suffix == 'g') {
        auto v = unsigned_decimal(s.substr(0, s.size() - 1));
        if (v) rad = suffix == 'r' ? *v : *v * kPi / 200;
    } else if (auto v = unsigned_decimal(s)) {
        rad = number_as_angle(*v, aunits);
    } else if (auto d = unsigned_dms_degrees(s)) {
        // Angles with unit marks are degrees whatever AUNITS says.
        rad = *d * geometry::kDegree;
    }
    if (!rad) return Parsed<TypedAngle>::fail(invalid);
    return Parsed<TypedAngle>::ok({sign * *rad, false});
}

double number_as_angle(double v, int aunits) {
    // Half a circle is 200 grads. Values other than 2 and 3 read as degrees, including 4 for a
    // number without compass letters.
    return aunits == 2 ? v * kPi / 200 : aunits == 3 ? v : v * geometry::kDegree;
}

// With angbase at 90 degrees and clockwise set, a typed 30 points to 90 - 30 = 60 degrees.
// Bearings skip both settings.
double typed_angle_direction(const TypedAngle& a, const AngleUnits& units) {
    if (a.absolute) return geometry::normalize_angle(a.radians);
    return geometry::normalize_angle(units.angbase + (units.clockwise ? -a.radians : a.radians));
}

// The clockwise setting plays no part here, so the result can differ from what was typed:
// direction 60 with angbase 90 gives -30, normalized to 330 degrees.
double getangle_result(double direction, const AngleUnits& units) {
    return geometry::normalize_angle(direction - units.angbase);
}

Parsed<TypedPoint> parse_point(std::string_view text, const PointInput& in) {
    const std::string invalid = "Invalid point.";
    std::string_view s = trim(text);
    if (s.empty()) return Parsed<TypedPoint>::fail(invalid);
    constexpr std::string_view kPick = "pick ";
    // The rest after the prefix goes through this same function, so a picked point may use the
    // typed notations; only the flag is added, and an inner error is passed on unchanged.
    if (s.size() > kPick.size() && drawing::iequals(s.substr(0, kPick.size()), kPick)) {
        std::string_view rest = trim(s.substr(kPick.size()));
        Parsed<TypedPoint> p = parse_point(rest, in);
        if (p) p.value->picked = true;
        return p;
    }
    bool relative = false, world = false;
    if (s.front() == '@') {
        // Reading *in.last further down relies on this check: relative is set only when there is a
        // last point.
        if (!in.last) return Parsed<TypedPoint>::fail("No last point is known.");
        relative = true;
        s = trim(s.substr(1));
        if (s.empty()) return Parsed<TypedPoint>::ok({*in.last, false});
    }
    if (!s.empty() && s.front() == '*') {
        world = true;
        s = trim(s.substr(1));
    }
    Vec3 base = relative ? *in.last : Vec3{};
    auto number = [&](std::string_view t) { return parse_real(t, in.lunits).value; };
    auto angle = [&](std::string_view t) -> std::optional<double> {
        auto a = parse_angle(t, in.angles.aunits);
        if (!a) return std::nullopt;
        return typed_angle_direction(*a.value, in.angles);
    };

    Vec3 p;
    if (s.find('<') != std::string_view::npos) {
        auto parts = split(s, '<');
        if (parts.size() > 3) return Parsed<TypedPoint>::fail(invalid);
        std::string_view last_part = parts.back();
        std::optional<double> z;
        if (parts.size() == 2) { // d<a or d<a,z
            // A cylindrical z hangs on the angle: 5<90,2 splits into 5 and 90,2, and the second
            // part again into 90 and 2.
            auto zparts = split(last_part, ',');
            if (zparts.size() > 2) return Parsed<TypedPoint>::fail(invalid);
            if (zparts.size() == 2) {
                z = number(zparts[1]);
                if (!z) return Parsed<TypedPoint>::fail(invalid);
                last_part = zparts[0];
            }
        }
        auto d = number(parts[0]);
        auto a = angle(parts.size() == 3 ? parts[1] : last_part);
        if (!d || !a) return Parsed<TypedPoint>::fail(invalid);
        if (parts.size() == 3) { // spherical: the last angle rises from the XY plane
            auto up = parse_angle(parts[2], in.angles.aunits);
            if (!up) return Parsed<TypedPoint>::fail(invalid);
            // The rising angle is used without ANGBASE and ANGDIR, which turn directions in the XY
            // plane only. In degrees with angbase 0, 10<0<30 gives x = 10 cos 30, about 8.66, and
            // z = 10 sin 30 = 5.
            double e = up.value->radians;
            p = {*d * std::cos(e) * std::cos(*a), *d * std::cos(e) * std::sin(*a),
                 *d * std::sin(e)};
        } else {
            p = {*d * std::cos(*a), *d * std::sin(*a), z.value_or(0)};
        }
        // An absolute point without a z of its own lies at the elevation. For relative input z
        // stays 0, so that adding base keeps the last point's z.
        if (!relative && !z && parts.size() == 2) p.z = in.elevation;
    } else {
        auto parts = split(s, ',');
        if (parts.size() < 2 || parts.size() > 3) return Parsed<TypedPoint>::fail(invalid);
        auto x = number(parts[0]), y = number(parts[1]);
        std::optional<double> z = parts.size() == 3 ? number(parts[2]) : std::optional<double>(0);
        if (!x || !y || !z) return Parsed<TypedPoint>::fail(invalid);
        p = {*x, *y, *z};
        if (!relative && parts.size() == 2) p.z = in.elevation;
    }
    if (relative) p = base + p;
    // Finite parts can still overflow in a fraction, a product or the sum with base, so the
    // finished point is checked too.
    if (!geometry::is_finite(p)) return Parsed<TypedPoint>::fail(invalid);
    return Parsed<TypedPoint>::ok({p, world});
}

std::vector<Keyword> parse_keywords(std::string_view list) {
    std::vector<Keyword> local, global;
    bool in_global = false;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i])))
            ++i;
        size_t start = i;
        while (i < list.size() && !std::isspace(static_cast<unsigned char>(list[i])))
            ++i;
        std::string_view token = list.substr(start, i - start);
        if (token.empty()) continue;
        if (token == "_") {
            in_global = true;
            continue;
        }
        Keyword k;
        size_t comma = token.find(',');
        if (comma != std::string_view::npos) {
            k.full = std::string(token.substr(0, comma));
            k.abbrev = drawing::upper(token.substr(comma + 1));
            std::string full_upper = drawing::upper(k.full);
            bool leading =
                !k.abbrev.empty() && full_upper.compare(0, k.abbrev.size(), k.abbrev) == 0;
            // An abbreviation that begins the word also sets the shortest prefix: LTYPE,LT needs 2
            // letters. With EXIT,X the X does not begin the word, so only X or all of EXIT
            // matches.
            k.required = leading ? k.abbrev.size() : k.full.size();
            if (k.abbrev.empty()) k.abbrev = full_upper;
        } else {
            k.full = std::string(token);
            size_t last_cap = std::string::npos;
            for (size_t j = 0; j < token.size(); ++j)
                if (std::isupper(static_cast<unsigned char>(token[j])) || is_digit(token[j])) {
                    k.abbrev += token[j];
                    last_cap = j;
                }
            if (last_cap == std::string::npos) { // no capitals: the whole word is needed
                k.abbrev = drawing::upper(token);
                k.required = token.size();
            } else {
                // A prefix must reach the last capital or digit: eXit gets the abbreviation X and
                // required 2, so x, ex, exi and exit match but e does not.
                k.required = last_cap + 1;
            }
        }
        if (k.full.empty()) continue;
        (in_global ? global : local).push_back(std::move(k));
    }
    // The lists pair up by position, which needs equal counts: in "Ja Nein _ Yes No", Ja gets Yes.
    // With unequal counts the local keywords come back without international forms.
    if (in_global && global.size() == local.size())
        for (size_t j = 0; j < local.size(); ++j)
            local[j].global = global[j].full;
    else if (in_global && local.empty())
        return global; // only international names were given
    return local;
}

std::optional<std::string> match_keyword(std::string_view typed, std::string_view list) {
    std::string_view t = trim(typed);
    auto keys = parse_keywords(list);
    bool international = !t.empty() && t.front() == '_';
    if (international) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;

    // With "_word", compare with the international forms where there are any.
    std::vector<Keyword> candidates = keys;
    // Keywords without an international form stay as they are, so _x still finds eXit. Candidates
    // must keep their positions, because result uses the same index in keys.
    if (international)
        for (auto& k : candidates)
            if (!k.global.empty()) {
                Keyword g = parse_keywords(k.global).front();
                g.global = k.global;
                k = g;
            }
    auto result = [&](size_t j) { return keys[j].global.empty() ? keys[j].full : keys[j].global; };

    // An exact match beats a prefix: with eXit and EXtend, ex is the abbreviation of EXtend but
    // only a prefix of eXit, so EXtend wins. Two exact matches with different results give
    // nothing.
    std::optional<size_t> exact, prefix;
    int exact_count = 0, prefix_count = 0;
    for (size_t j = 0; j < candidates.size(); ++j) {
        const Keyword& k = candidates[j];
        if (drawing::iequals(t, k.full) || drawing::iequals(t, k.abbrev)) {
            if (!exact || result(*exact) != result(j)) ++exact_count;
            exact = j;
        } else if (t.size() >= k.required && t.size() <= k.full.size() &&
                   drawing::iequals(t, std::string_view(k.full).substr(0, t.size()))) {
            if (!prefix || result(*prefix) != result(j)) ++prefix_count;
            prefix = j;
        }
    }
    if (exact_count == 1) return result(*exact);
    if (exact_count == 0 && prefix_count == 1) return result(*prefix);
    return std::nullopt;
}

std::string check_number(double v, int flags) {
    bool no_zero = flags & kNoZero, no_negative = flags & kNoNegative;
    if (no_zero && no_negative && v <= 0) return "Value must be positive and nonzero.";
    if (no_zero && v == 0) return "Value must be nonzero.";
    if (no_negative && v < 0) return "Value must not be negative.";
    return "";
}

Reply reply_point(std::string_view line, const InitGet& ig, const PointInput& in) {
    std::string_view s = trim(line);
    std::string invalid = with_keywords(ig, "Invalid point.", "Point or option keyword required.");
    if (auto r = common_reply(s, ig, invalid, keyword_text(s))) return *r;
    auto p = parse_point(s, in);
    if (!p) {
        Reply r = fallback_reply(s, ig, invalid);
        // Without keywords the parser's own message is kept, since it can say more, for example
        // that no last point is known.
        if (r.kind == Reply::Kind::Error && ig.keywords.empty()) r.text = p.error;
        return r;
    }
    Reply r;
    r.kind = Reply::Kind::Value;
    r.point = p.value->point;
    r.world = p.value->world;
    r.picked = p.value->picked;
    return r;
}

Reply distance_between(const Vec3& a, const Vec3& b, const InitGet& ig) {
    // From (0,0,0) to (3,4,12) the flat distance is 5 and the full one 13. The zero check then
    // applies to whichever was chosen.
    double d = (ig.flags & kFlatDistance) ? geometry::distance_2d(a, b) : geometry::distance(a, b);
    if (auto e = check_number(d, ig.flags); !e.empty()) return Reply::error(e);
    Reply r;
    r.kind = Reply::Kind::Value;
    r.real = d;
    return r;
}

Reply reply_distance(std::string_view line, const InitGet& ig, const PointInput& in,
                     const Vec3* base) {
    std::string_view s = trim(line);
    std::string invalid =
        with_keywords(ig, "Requires numeric distance or two points.",
                      "Requires numeric distance, two points, or option keyword.");
    if (auto r = common_reply(s, ig, invalid, keyword_text(s))) return *r;
    if (auto v = parse_real(s, in.lunits)) {
        // A number that breaks a flag is an error at once. It does not reach fallback_reply, so
        // arbitrary input cannot hand it back as text.
        if (auto e = check_number(*v.value, ig.flags); !e.empty()) return Reply::error(e);
        Reply r;
        r.kind = Reply::Kind::Value;
        r.real = *v.value;
        return r;
    }
    // World points are not taken, because base is in the current UCS and the two could not be
    // measured against each other.
    if (auto p = parse_point(s, in); p && !p.value->world) {
        if (base) return distance_between(*base, p.value->point, ig);
        Reply r;
        r.kind = Reply::Kind::FirstPoint;
        r.point = p.value->point;
        return r;
    }
    return fallback_reply(s, ig, invalid);
}

Reply angle_between(const Vec3& a, const Vec3& b, const InitGet& ig, const AngleUnits& units,
                    bool orient) {
    // The test ignores z, so two points one above the other are refused as well: they have no
    // direction in the XY plane.
    if (geometry::distance_2d(a, b) <= geometry::kEpsilon)
        return Reply::error("The two points coincide: they show no angle.");
    double dir = geometry::angle_2d(a, b);
    // The zero check applies to the value handed back: with ANGBASE at 90 degrees, a direction of
    // 90 gives 0 and can be refused, while with orient it stays 90 and passes.
    double v = orient ? dir : getangle_result(dir, units);
    if ((ig.flags & kNoZero) && v == 0) return Reply::error("Value must be nonzero.");
    Reply r;
    r.kind = Reply::Kind::Value;
    r.real = v;
    return r;
}

Reply reply_angle(std::string_view line, const InitGet& ig, const PointInput& in, const Vec3* base,
                  bool orient) {
    std::string_view s = trim(line);
    std::string invalid =
        with_keywords(ig, "Requires valid numeric angle or second point.",
                      "Requires valid numeric angle, second point, or option keyword.");
    if (auto r = common_reply(s, ig, invalid, keyword_text(s))) return *r;
    // Text with a comma, an @ or a < past its first character goes to parse_point. <45 still
    // counts as an angle, because parse_angle drops a leading <.
    if (s.find(',') == std::string_view::npos && s.find('@') == std::string_view::npos &&
        s.find('<', 1) == std::string_view::npos) {
        if (auto a = parse_angle(s, in.angles.aunits)) {
            double dir = typed_angle_direction(*a.value, in.angles);
            double v = orient ? dir : getangle_result(dir, in.angles);
            if ((ig.flags & kNoZero) && v == 0) return Reply::error("Value must be nonzero.");
            Reply r;
            r.kind = Reply::Kind::Value;
            r.real = v;
            return r;
        }
    }
    if (auto p = parse_point(s, in); p && !p.value->world) {
        if (base) return angle_between(*base, p.value->point, ig, in.angles, orient);
        Reply r;
        r.kind = Reply::Kind::FirstPoint;
        r.point = p.value->point;
        return r;
    }
    return fallback_reply(s, ig, invalid);
}

Reply reply_real(std::string_view line, const InitGet& ig, int lunits) {
    std::string_view s = trim(line);
    std::string invalid =
        with_keywords(ig, "Requires numeric value.", "Requires numeric value or option keyword.");
    if (auto r = common_reply(s, ig, invalid, keyword_text(s))) return *r;
    auto v = parse_real(s, lunits);
    if (!v) return fallback_reply(s, ig, invalid);
    if (auto e = check_number(*v.value, ig.flags); !e.empty()) return Reply::error(e);
    Reply r;
    r.kind = Reply::Kind::Value;
    r.real = *v.value;
    return r;
}

Reply reply_integer(std::string_view line, const InitGet& ig) {
    std::string_view s = trim(line);
    std::string invalid = with_keywords(ig, "Requires an integer value.",
                                        "Requires an integer value or option keyword.");
    if (auto r = common_reply(s, ig, invalid, keyword_text(s))) return *r;
    auto v = parse_integer(s);
    if (!v) {
        Reply r = fallback_reply(s, ig, invalid);
        // Out of range says so, rather than "not an integer".
        if (r.kind == Reply::Kind::Error && v.error != "Requires an integer value.")
            r.text = v.error;
        return r;
    }
    if (auto e = check_number(*v.value, ig.flags); !e.empty()) return Reply::error(e);
    Reply r;
    r.kind = Reply::Kind::Value;
    r.integer = *v.value;
    return r;
}

Reply reply_keyword(std::string_view line, const InitGet& ig) {
    std::string_view s = trim(line);
    const std::string invalid = "Invalid option keyword.";
    // Passing true tries keywords whatever the first character is, which leaves fallback_reply to
    // choose between arbitrary input and the message.
    if (auto r = common_reply(s, ig, invalid, true)) return *r;
    return fallback_reply(s, ig, invalid);
}

} // namespace brisk::commands
