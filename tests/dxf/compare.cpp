/*
 * Finds the first difference between two drawings and words it for a test message, with an empty
 * string for equality. The checks run from whole-drawing fields down to single records, and each
 * one returns as soon as it fails, so later differences stay unreported. Containers are walked in
 * step over their live records only.
 */
#include "compare.h"

#include <sstream>

namespace brisk::test {

using namespace drawing;

// Each group becomes code=value with a space after it, so a layer group reads 8="0". The point is
// the fallback once text, real and integer are ruled out.
std::string describe(const GroupList& groups) {
    std::ostringstream out;
    for (const Group& g : groups) {
        out << g.code << '=';
        if (g.is_text())
            out << '"' << g.text() << '"';
        else if (g.is_real())
            out << g.real();
        else if (g.is_integer())
            out << g.integer();
        else
            out << '(' << g.point().x << ',' << g.point().y << ',' << g.point().z << ')';
        out << ' ';
    }
    return out.str();
}

namespace {

std::string compare_containers(const Drawing& a, ContainerId ca, const Drawing& b, ContainerId cb,
                               const std::string& what) {
    ObjectId x = a.first_live(ca), y = b.first_live(cb);
    // Records pair up by their place among the live ones, not by id, so erased records and
    // different numbering do not count as differences. With three live records against two, the
    // third round finds one side ended and reports record 2.
    for (int n = 0; x != kNoObject || y != kNoObject; ++n) {
        if (x == kNoObject || y == kNoObject)
            return what + ": record count differs at record " + std::to_string(n);
        const GroupList& gx = a.get(x)->groups;
        const GroupList& gy = b.get(y)->groups;
        if (gx != gy)
            return what + " record " + std::to_string(n) + " differs:\n  " + describe(gx) + "\n  " +
                   describe(gy);
        x = a.next_live(x);
        y = b.next_live(y);
    }
    return "";
}

} // namespace

std::string compare_drawings(const Drawing& a, const Drawing& b) {
    if (a.version != b.version) return "version differs";
    if (a.header().size() != b.header().size()) return "header size differs";
    // Variables must come in the same order. $ACADVER may hold different groups, as the version
    // itself was compared above.
    for (size_t i = 0; i < a.header().size(); ++i)
        if (a.header()[i].name != b.header()[i].name ||
            (a.header()[i].groups != b.header()[i].groups && a.header()[i].name != "$ACADVER"))
            return "header variable " + a.header()[i].name + " differs";
    if (a.classes != b.classes) return "classes differ";
    if (a.tables().size() != b.tables().size()) return "table count differs";
    // Tables are paired by name, so their order is free; blocks further down are paired by
    // position.
    for (const Table& t : a.tables()) {
        const Table* u = b.table(t.name);
        if (!u) return "table " + t.name + " missing";
        if (std::string d = compare_containers(a, t.container, b, u->container, t.name); !d.empty())
            return d;
    }
    if (a.blocks().size() != b.blocks().size()) return "block count differs";
    for (size_t i = 0; i < a.blocks().size(); ++i)
        if (std::string d =
                compare_containers(a, a.blocks()[i].container, b, b.blocks()[i].container,
                                   "block " + a.block_name(uint32_t(i)));
            !d.empty())
            return d;
    if (std::string d = compare_containers(a, a.entities(), b, b.entities(), "entities");
        !d.empty())
        return d;
    if (std::string d = compare_containers(a, a.objects(), b, b.objects(), "objects"); !d.empty())
        return d;
    if (a.extra_sections.size() != b.extra_sections.size()) return "extra sections differ";
    for (size_t i = 0; i < a.extra_sections.size(); ++i)
        if (a.extra_sections[i].name != b.extra_sections[i].name ||
            a.extra_sections[i].lines != b.extra_sections[i].lines)
            return "section " + a.extra_sections[i].name + " differs";
    return "";
}

} // namespace brisk::test
