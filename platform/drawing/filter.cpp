/*
 * Turns a filter list into a tree of tests once, then evaluates that tree against entity group
 * lists. The Filter constructor runs Parser over the list: operand() looks at the group under the
 * shared index i and hands operators to logical() or relational(), and the finished nodes land in
 * top_. matches() asks eval() of the top nodes, which must all hold, and Test nodes go on to
 * test() and test_value(). Errors travel in Parser::error, not as exceptions; the first one ends
 * parsing and empties top_. Groups an entity lacks are looked up through default_group().
 */
#include "filter.h"

#include "schema.h"

#include <algorithm>
#include <cmath>

namespace brisk::drawing {

namespace {

enum class Rel : uint8_t { Any, Eq, Ne, Lt, Le, Gt, Ge, BitAny, BitAll };

// Trims spaces only, so the parts of "> , >, *" parse like those of ">,>,*". On an unknown
// operator, the empty string included, r keeps its old value and the result is false.
bool parse_rel(std::string_view s, Rel& r) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s == "*")
        r = Rel::Any;
    else if (s == "=")
        r = Rel::Eq;
    else if (s == "!=" || s == "/=" || s == "<>")
        r = Rel::Ne;
    else if (s == "<")
        r = Rel::Lt;
    else if (s == "<=")
        r = Rel::Le;
    else if (s == ">")
        r = Rel::Gt;
    else if (s == ">=")
        r = Rel::Ge;
    else if (s == "&")
        r = Rel::BitAny;
    else if (s == "&=")
        r = Rel::BitAll;
    else
        return false;
    return true;
}

// Decides case folding in two places that must agree: the wildcard pattern built by the parser and
// the ordered text comparison in test_value().
bool name_code(int code) {
    return code == 0 || code == 2 || code == 6 || code == 7 || code == 8 || code == 1001;
}

bool compare_real(double a, Rel r, double b) {
    // The tolerance is absolute up to magnitude 1 and relative above it: comparing values near
    // 1,000,000 allows a difference of 0.0001, comparing values near 0.5 allows 1e-10.
    const double tol = 1e-10 * std::max({1.0, std::fabs(a), std::fabs(b)});
    switch (r) {
    case Rel::Any:
        return true;
    case Rel::Eq:
        return std::fabs(a - b) <= tol;
    case Rel::Ne:
        return std::fabs(a - b) > tol;
    case Rel::Lt:
        // Values within the tolerance count as equal, so they fail Lt and Gt but pass Le and Ge.
        // That keeps Lt the exact opposite of Ge, and Gt of Le.
        return a < b - tol;
    case Rel::Le:
        return a <= b + tol;
    case Rel::Gt:
        return a > b + tol;
    case Rel::Ge:
        return a >= b - tol;
    default:
        return false;
    }
}

bool compare_int(int64_t a, Rel r, int64_t b) {
    switch (r) {
    case Rel::Any:
        return true;
    case Rel::Eq:
        return a == b;
    case Rel::Ne:
        return a != b;
    case Rel::Lt:
        return a < b;
    case Rel::Le:
        return a <= b;
    case Rel::Gt:
        return a > b;
    case Rel::Ge:
        return a >= b;
    case Rel::BitAny:
        // With a = 6 and b = 3 the common bits are 2, so BitAny holds and BitAll does not. With b
        // = 0 BitAny fails for any a, while BitAll holds for any a.
        return (a & b) != 0;
    case Rel::BitAll:
        return (a & b) == b;
    }
    return false;
}

} // namespace

struct Filter::Node {
    enum class Kind : uint8_t { And, Or, Not, Xor, Test } kind = Kind::Test;
    // Filled for the logical kinds only; a Test node has no children and uses the members below.
    std::vector<std::unique_ptr<Node>> children;
    // Test
    Group value;
    // One relation per coordinate for a point; for other values only rel[0] is read.
    Rel rel[3] = {Rel::Eq, Rel::Eq, Rel::Eq};
    WildcardPattern pattern;

    // The filter's value picks the kind of comparison, and an entity group of a kind that cannot
    // be compared with it fails instead of being converted.
    bool test_value(const Group& g) const {
        if (value.is_text()) {
            if (!g.is_text()) return false;
            switch (rel[0]) {
            case Rel::Any:
                return true;
            case Rel::Eq:
                return pattern.matches(g.text());
            case Rel::Ne:
                return !pattern.matches(g.text());
            default: {
                // compare() yields a negative, zero or positive number, so putting it against 0
                // with the same relation gives the text order. Names are folded to upper case
                // first; wildcards play no part in ordered tests.
                int c = name_code(value.code) ? upper(g.text()).compare(upper(value.text()))
                                              : g.text().compare(value.text());
                return compare_int(c, rel[0], 0);
            }
            }
        }
        if (value.is_point()) {
            if (!g.is_point()) return false;
            const Vec3& a = g.point();
            const Vec3& b = value.point();
            return compare_real(a.x, rel[0], b.x) && compare_real(a.y, rel[1], b.y) &&
                   compare_real(a.z, rel[2], b.z);
        }
        if (rel[0] == Rel::BitAny || rel[0] == Rel::BitAll)
            return g.is_integer() && value.is_integer() &&
                   compare_int(g.integer(), rel[0], value.integer());
        // Two integers are compared exactly. Going through double would blur 64-bit values above
        // 2^53, handles among them.
        if (value.is_integer() && g.is_integer())
            return compare_int(g.integer(), rel[0], value.integer());
        // Group::real() gives 0.0 for texts and points, so without this line they would match a
        // test for zero.
        if (g.is_point() || g.is_text()) return false;
        return compare_real(g.real(), rel[0], value.real());
    }

    bool test(const GroupList& e) const {
        const int code = value.code;
        // The type is taken from the first group alone, which is why the loop below starts at 1.
        // An empty entity is tested as if its type were an empty text.
        if (code == 0) return test_value(e.empty() ? Group(0, "") : e[0]);
        bool seen = false;
        bool in_xdata = false;
        for (size_t i = 1; i < e.size(); ++i) {
            const Group& g = e[i];
            if (g.code >= 1000) in_xdata = true;
            // Extended data starts at the first code of 1000 or more and lasts to the end of the
            // list. Ordinary codes count only before that point, codes from 1000 on only from it.
            if (g.code != code || in_xdata != (code >= 1000)) continue;
            seen = true;
            // One matching group is enough where a code repeats. A "!=" test on a repeated code
            // therefore holds as soon as one of the groups differs.
            if (test_value(g)) return true;
        }
        // Defaults stand in for absent groups only; a stored group that failed the test is final.
        if (seen) return false;
        // "*" accepts a missing group, except for points, which need a default whose coordinates
        // can be tested.
        if (rel[0] == Rel::Any && !value.is_point()) return true;
        std::optional<Group> d = default_group(e, code);
        return d && test_value(*d);
    }

    bool eval(const GroupList& e) const {
        switch (kind) {
        case Kind::Test:
            return test(e);
        case Kind::And:
            for (const auto& c : children)
                if (!c->eval(e)) return false;
            return true;
        case Kind::Or:
            for (const auto& c : children)
                if (c->eval(e)) return true;
            return false;
        case Kind::Not:
            // Indexing without a check relies on Parser::logical(), which lets through Not with
            // exactly one child and Xor with exactly two.
            return !children[0]->eval(e);
        case Kind::Xor:
            return children[0]->eval(e) != children[1]->eval(e);
        }
        return false;
    }
};

namespace {

using Node = Filter::Node;

struct Parser {
    // Held by reference, so the list must outlive the parser. The nodes copy the groups they keep
    // and do not depend on it afterwards.
    const GroupList& f;
    size_t i = 0;
    std::string error;

    static bool is_op(const Group& g) { return g.code == -4 && g.is_text(); }
    static bool all_letters(std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
    }
    // "<OR" opens, "OR>" closes; "<", "<=", ">", ">,>,*" are relational tests.
    static bool is_opener(std::string_view s) {
        // The letters requirement separates "<OR" from "<=" and "<>", which also begin with "<". A
        // lone "<" is ruled out by the size test.
        return s.size() > 1 && s[0] == '<' && all_letters(s.substr(1));
    }
    static bool is_closer(std::string_view s) {
        return s.size() > 1 && s.back() == '>' && all_letters(s.substr(0, s.size() - 1));
    }

    // Reads one test starting at i, which must be inside the list, and leaves i after it. A null
    // result means an error only when error is set; for a -3 marker it means there is nothing to
    // add.
    std::unique_ptr<Node> operand() {
        const Group& g = f[i];
        if (g.code == -3) { // XDATA marker before application names: no test of its own
            ++i;
            return nullptr;
        }
        if (is_op(g)) {
            std::string op = upper(g.text());
            if (is_opener(op)) return logical(op.substr(1));
            if (is_closer(op)) {
                error = "Filter operator \"" + g.text() + "\" closes nothing";
                return nullptr;
            }
            return relational();
        }
        auto n = std::make_unique<Node>();
        n->value = g;
        ++i;
        if (g.is_text()) n->pattern = WildcardPattern(g.text(), name_code(g.code));
        return n;
    }

    std::unique_ptr<Node> relational() {
        const std::string op = f[i].text();
        ++i;
        // Running off the end and meeting another operator are both errors: a relation needs a
        // plain group right after it.
        if (i >= f.size() || is_op(f[i])) {
            error = "Filter test \"" + op + "\" has no group to test";
            return nullptr;
        }
        auto n = std::make_unique<Node>();
        n->value = f[i];
        ++i;
        std::vector<std::string_view> parts;
        // The parts are views into op, so op has to be a local copy that lives until the loop
        // below is done.
        std::string_view s = op;
        for (size_t start = 0;;) {
            size_t comma = s.find(',', start);
            parts.push_back(s.substr(start, comma == s.npos ? s.npos : comma - start));
            if (comma == s.npos) break;
            start = comma + 1;
        }
        const bool point = n->value.is_point();
        if (parts.size() > (point ? 3u : 1u)) {
            error = "Filter test \"" + op + "\" has too many parts for group " +
                    std::to_string(n->value.code);
            return nullptr;
        }
        for (size_t k = 0; k < 3; ++k) {
            // A single part applies to all three coordinates, while missing parts of a longer list
            // mean "*". So ">" becomes >,>,> and ">,<" becomes >,<,*.
            std::string_view p = k < parts.size() ? parts[k] : parts.size() == 1 ? parts[0] : "*";
            if (!parse_rel(p, n->rel[k])) {
                error = "Unknown filter operator \"" + op + "\"";
                return nullptr;
            }
            bool bitwise = n->rel[k] == Rel::BitAny || n->rel[k] == Rel::BitAll;
            if (bitwise && !n->value.is_integer()) {
                error = "Filter test \"" + op + "\" needs an integer group, not group " +
                        std::to_string(n->value.code);
                return nullptr;
            }
        }
        // A point given without z should not constrain z when one relation was spread over all
        // coordinates.
        if (point && n->value.dims == 2 && parts.size() == 1) n->rel[2] = Rel::Any;
        if (n->value.is_text())
            n->pattern = WildcardPattern(n->value.text(), name_code(n->value.code));
        return n;
    }

    // Takes the upper-cased operator name without its "<", with i still on the opener. It collects
    // operands, which may themselves be nested operators, until the matching closer, then checks
    // their number.
    std::unique_ptr<Node> logical(const std::string& name) {
        auto n = std::make_unique<Node>();
        if (name == "AND")
            n->kind = Node::Kind::And;
        else if (name == "OR")
            n->kind = Node::Kind::Or;
        else if (name == "NOT")
            n->kind = Node::Kind::Not;
        else if (name == "XOR")
            n->kind = Node::Kind::Xor;
        else {
            error = "Unknown filter operator \"<" + name + "\"";
            return nullptr;
        }
        ++i;
        const std::string closer = name + ">";
        for (;;) {
            if (i >= f.size()) {
                error = "Filter operator \"<" + name + "\" is not closed by \"" + closer + "\"";
                return nullptr;
            }
            if (is_op(f[i]) && upper(f[i].text()) == closer) {
                ++i;
                break;
            }
            if (is_op(f[i]) && is_closer(f[i].text())) {
                error = "Filter operator \"<" + name + "\" is closed by \"" + f[i].text() + "\"";
                return nullptr;
            }
            auto c = operand();
            // Has to come before the null check, because null alone may just be a skipped -3
            // marker.
            if (!error.empty()) return nullptr;
            if (c) n->children.push_back(std::move(c));
        }
        size_t count = n->children.size();
        if (n->kind == Node::Kind::Not && count != 1) {
            error = "\"<NOT\" takes exactly one test, not " + std::to_string(count);
            return nullptr;
        }
        if (n->kind == Node::Kind::Xor && count != 2) {
            error = "\"<XOR\" takes exactly two tests, not " + std::to_string(count);
            return nullptr;
        }
        if (count == 0) {
            error = "\"<" + name + "\" holds no test";
            return nullptr;
        }
        return n;
    }
};

} // namespace

Filter::Filter(const GroupList& filter) {
    Parser p{filter, 0, {}};
    while (p.i < filter.size() && p.error.empty()) {
        auto n = p.operand();
        if (n) top_.push_back(std::move(n));
    }
    error_ = p.error;
    // A partly built tree is dropped, so that a malformed filter keeps no usable half.
    if (!error_.empty()) top_.clear();
}

// Destructor and moves are defined here because unique_ptr needs the full Node type to delete it,
// and the header only declares Node.
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

bool Filter::matches(const GroupList& entity) const {
    if (!error_.empty()) return false;
    for (const auto& n : top_)
        if (!n->eval(entity)) return false;
    return true;
}

bool matches(const GroupList& entity, const GroupList& filter) {
    // The filter is parsed again on each call; to test many entities, build one Filter and reuse
    // it.
    return Filter(filter).matches(entity);
}

bool check_filter(const GroupList& filter, std::string& error) {
    Filter f(filter);
    error = f.error();
    return f.ok();
}

} // namespace brisk::drawing
