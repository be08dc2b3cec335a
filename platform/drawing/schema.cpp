/*
 * Keeps a table of entity types, each an ordered list of DXF group codes, and checks, orders and
 * fills in group lists against it. schema_of() builds the table on first use and finds a type's
 * entry. normalize() tests a list's values, matches groups to table fields and sorts them into
 * table order; complete() and for_each_complete() add defaults for fields a stored list lacks.
 * Both directions cut the list up with split_units() before match_units(), and both expect the
 * type group at index 0. Working room and each type's last output layout are kept per thread, with
 * busy flags that give a nested call its own.
 */
#include "schema.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace brisk::drawing {

namespace {

// Decides how a missing field is treated. normalize() refuses a list without a Required field and
// adds a missing Marker unless the version is R12; make_layout() puts in a default for Required
// and Always. Neither does anything about a missing Optional field.
enum class Use : uint8_t {
    Marker,   // subclass marker (100); `alternatives` when the type picks one
    Required, // a new entity must have it; a reader sees `def` if a file left it out
    Always,   // a reader always sees it, `def` when absent
    Optional, // shown only when stored
    Rest,     // where the repeated groups of the type go (vertices, knots, ...)
};

using Derive = Group (*)(const GroupList& stored);
using Choose = const char* (*)(const GroupList& stored);

// One place in a type's group order. The index of a Field in TypeSchema::fields is its identity:
// Unit::field, the sort keys of normalize() and the negative steps of a Layout all hold it, so
// reordering the table reorders the output. Two fields of one type may share a code, as the two
// 280 groups of ATTDEF do.
struct Field {
    int16_t code = 0;
    Use use = Use::Optional;
    Group def;
    const char* what = "";   // Required: "a start point"
    Derive derive = nullptr; // default computed from the other groups
    Choose choose = nullptr; // Marker: which of `alternatives`
    std::vector<std::string> alternatives;
    std::vector<int> rest_codes; // Rest: the codes that belong there (empty: any)
    bool not_negative = false;   // a new entity's value must not be negative
};

struct TypeSchema {
    std::string name;
    std::vector<Field> fields;
    // Extra checks of a new entity (beyond required groups), and fix-ups.
    bool (*check)(const GroupList&, std::string&) = nullptr;
    // Runs on the list in its final order, at both successful exits normalize() has for a known
    // type.
    void (*after_normalize)(GroupList&) = nullptr;
    // Runs once the defaults are in. It may add groups anywhere, which is why a type that sets it
    // cannot be passed on group by group.
    void (*after_complete)(GroupList&) = nullptr;
    // The fields of each code, in order (Rest fields left out): matching a
    // list's groups to fields looks only at the fields of their codes.
    // slot_of_code[code] is 1 + the code's place in fields_of_code, 0 for none.
    std::vector<std::vector<int>> fields_of_code;
    std::vector<uint8_t> slot_of_code;
    int rest = -1;        // index of the Rest field, -1 when the type has none
    // Picks the type's entry in the per-thread layout cache of emit_complete().
    size_t index = 0;     // place in the table
    bool derived = false; // some default is worked out from other groups

    // Gives null for a code the type has no field for, negative codes and codes past the end of
    // slot_of_code included, so callers can pass whatever a list holds. The highest code of LINE
    // is 440, so its slot_of_code has 441 entries and a 1000 stops at the size test.
    const std::vector<int>* fields_for(int code) const {
        if (code < 0 || size_t(code) >= slot_of_code.size() || !slot_of_code[size_t(code)])
            return nullptr;
        return &fields_of_code[slot_of_code[size_t(code)] - 1u];
    }
};

Field M(const char* name) {
    Field f;
    f.code = 100;
    f.use = Use::Marker;
    f.def = Group(100, name);
    return f;
}
// The first alternative becomes the default text, so `alts` must not be empty, and it is read
// before the vector is moved from. The alternatives only say which texts match the field; `choose`
// decides which one normalize() writes.
Field Mchoice(std::vector<std::string> alts, Choose choose) {
    Field f = M(alts.front().c_str());
    f.alternatives = std::move(alts);
    f.choose = choose;
    return f;
}
// Defaults arrive from P(), D(), I() or T() with code 0 and get their real code here. `what` is
// worded to follow "needs", as in "CIRCLE needs a radius (group 40)", and only the pointer is
// kept, so it must be a string that outlives the table.
Field R(int code, Group def, const char* what, bool not_negative = false) {
    Field f;
    f.code = int16_t(code);
    f.use = Use::Required;
    def.code = int16_t(code);
    f.def = std::move(def);
    f.what = what;
    f.not_negative = not_negative;
    return f;
}
Field A(int code, Group def, Derive derive = nullptr) {
    Field f;
    f.code = int16_t(code);
    f.use = Use::Always;
    def.code = int16_t(code);
    f.def = std::move(def);
    f.derive = derive;
    return f;
}
Field O(int code) {
    Field f;
    f.code = int16_t(code);
    f.use = Use::Optional;
    return f;
}
// Stands for a position and not for one code. build_table() leaves it out of fields_of_code and
// records its index in `rest` instead, so groups reach it through belongs_to_rest().
Field Rest(std::vector<int> codes = {}) {
    Field f;
    f.use = Use::Rest;
    f.code = -32768;
    f.rest_codes = std::move(codes);
    return f;
}

Group P(double x, double y, double z) {
    return Group(0, Vec3{x, y, z});
}
Group D(double d) {
    return Group(0, d);
}
Group I(int i) {
    return Group(0, i);
}
Group T(const char* s) {
    return Group(0, s);
}
const Group kOrigin = P(0, 0, 0);
const Group kNormal = P(0, 0, 1);

int count_code(const GroupList& g, int code) {
    return int(
        std::count_if(g.begin(), g.end(), [code](const Group& x) { return x.code == code; }));
}

// ---- type-specific defaults and fix-ups ------------------------------------------

Group corner_from_third(const GroupList& s) {
    // With no fourth corner stored, the third is repeated: 12 = (4,0,0) gives 13 = (4,0,0).
    return Group(13, point_or(s, 12, Vec3{}));
}
Group name_from_2(const GroupList& s) {
    return Group(3, text_or(s, 2, ""));
}
Group vertex_count(const GroupList& s) {
    return Group(90, count_code(s, 10));
}

// An MTEXT's rotation (50) is in degrees in its own plane; its direction
// (11) is a world vector. The plane's x and y axes follow the DXF arbitrary
// axis rule (the geometry layer has it too, but sits above this one).
std::pair<Vec3, Vec3> mtext_plane_axes(const GroupList& s) {
    Vec3 n = point_or(s, 210, Vec3{0, 0, 1});
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Written as !(len > 0) so that a NaN length is caught along with zero; dividing by either
    // would spoil both axes. A normal pointing straight up, whatever its length, takes the same
    // axes the formula below would give.
    if (!(len > 0) || !std::isfinite(len) || (n.x == 0 && n.y == 0 && n.z > 0))
        return {{1, 0, 0}, {0, 1, 0}};
    n = {n.x / len, n.y / len, n.z / len};
    // Near the z axis (0,0,1)xN would almost vanish, so the y axis is crossed with N instead;
    // either way lx stays clear of zero. For N = (0,0,-1), x is (-1,0,0) and y, which is N cross
    // x, is (0,1,0).
    bool near_z = std::abs(n.x) < 1.0 / 64 && std::abs(n.y) < 1.0 / 64;
    Vec3 x = near_z ? Vec3{n.z, 0, -n.x} : Vec3{-n.y, n.x, 0}; // (0,1,0)xN or (0,0,1)xN
    double lx = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    x = {x.x / lx, x.y / lx, x.z / lx};
    return {x, {n.y * x.z - n.z * x.y, n.z * x.x - n.x * x.z, n.x * x.y - n.y * x.x}};
}
Group mtext_direction(const GroupList& s) {
    // Turns the plane's x axis by the angle, as x*cos + y*sin. With 50 = 90 and the default normal
    // this gives (0,1,0), up to rounding; a missing 50 counts as 0 and gives the x axis itself.
    double a = real_or(s, 50, 0.0) * std::numbers::pi / 180;
    auto [x, y] = mtext_plane_axes(s);
    double c = std::cos(a), sn = std::sin(a);
    return Group(11, Vec3{x.x * c + y.x * sn, x.y * c + y.y * sn, x.z * c + y.z * sn});
}
Group mtext_rotation(const GroupList& s) {
    // Looks at the stored list, not at the default mtext_direction() works out, so the two cannot
    // call for each other. With both groups absent the rotation is 0 and the direction is the
    // plane's x axis, which agree.
    const Group* d = find(s, 11);
    if (!d || !d->is_point()) return Group(50, 0.0);
    auto [x, y] = mtext_plane_axes(s);
    const Vec3& v = d->point();
    // Measures the vector along both plane axes, so its length and any part along the normal do
    // not matter. Under the default normal (0,-1,0) gives atan2(-1, 0), which is -90 degrees, and
    // the next step turns that into 270.
    double a = std::atan2(v.x * y.x + v.y * y.y + v.z * y.z, v.x * x.x + v.y * x.y + v.z * x.z) *
               180 / std::numbers::pi;
    if (a < 0) a += 360;
    return Group(50, a);
}

const char* polyline_marker(const GroupList& s) {
    // The first test that hits wins, so 70 = 72 (64 + 8) gives AcDbPolyFaceMesh. Bits not tested
    // here have no effect: 70 = 1 gives AcDb2dPolyline, as does a missing 70. Each text returned
    // must also be among the alternatives in the table, or the marker would not match its field
    // when the list comes back.
    int64_t f = int_or(s, 70, 0);
    if (f & 64) return "AcDbPolyFaceMesh";
    if (f & 16) return "AcDbPolygonMesh";
    if (f & 8) return "AcDb3dPolyline";
    return "AcDb2dPolyline";
}

const char* vertex_marker(const GroupList& s) {
    // Bits 64 and 128 mean something different together, so the pair is settled before 64 is
    // tested alone: 128 gives AcDbFaceRecord, 192 gives AcDbPolyFaceMeshVertex and 64 gives
    // AcDbPolygonMeshVertex.
    int64_t f = int_or(s, 70, 0);
    if ((f & 128) && !(f & 64)) return "AcDbFaceRecord";
    if (f & 128) return "AcDbPolyFaceMeshVertex";
    if (f & 64) return "AcDbPolygonMeshVertex";
    if (f & 32) return "AcDb3dPolylineVertex";
    return "AcDb2dVertex";
}

bool lwpolyline_check(const GroupList& g, std::string& error) {
    // Vertices go in the Rest slot and have no field of their own, so the test for Required fields
    // cannot notice that they are absent.
    if (count_code(g, 10) < 1) {
        error = "LWPOLYLINE needs at least one vertex (group 10)";
        return false;
    }
    return true;
}

bool spline_check(const GroupList& g, std::string& error) {
    // Two points of one kind are needed: one control point together with one fit point is refused.
    if (count_code(g, 10) < 2 && count_code(g, 11) < 2) {
        error = "SPLINE needs control points (group 10) or fit points (group 11)";
        return false;
    }
    return true;
}

void set_or_add(GroupList& g, int code, Group value) {
    // Replaces the first group of this code where it stands. A list without one is left as it is,
    // so neither the length nor the order of the list changes.
    if (Group* x = find(g, code)) *x = std::move(value);
}

void lwpolyline_counts(GroupList& g) {
    // The count follows the vertices and not the caller: with three 10 groups, a 90 that is
    // present becomes 3 whatever it held.
    set_or_add(g, 90, vertex_count(g));
}

void spline_counts(GroupList& g) {
    // The counts of knots (40), control points (10) and fit points (11) are taken from the groups
    // themselves, so a list edited by adding a point does not keep an old count.
    set_or_add(g, 72, Group(72, count_code(g, 40)));
    set_or_add(g, 73, Group(73, count_code(g, 10)));
    set_or_add(g, 74, Group(74, count_code(g, 11)));
}

// Readers of a light-weight polyline expect start width, end width and bulge
// after every vertex.
void lwpolyline_vertex_defaults(GroupList& g) {
    GroupList out;
    // Room for the worst case, where no vertex has any of its three values yet.
    out.reserve(g.size() + 3 * size_t(count_code(g, 10)));
    size_t i = 0;
    while (i < g.size()) {
        // XDATA ends the work: the tail is copied over as it is, so nothing is put in between its
        // groups.
        if (g[i].code >= 1000 || g[i].code == -3) {
            out.insert(out.end(), g.begin() + long(i), g.end());
            break;
        }
        if (g[i].code != 10) {
            out.push_back(std::move(g[i++]));
            continue;
        }
        out.push_back(std::move(g[i++]));
        // Starts from zeros that the vertex's own values overwrite, so the output order is fixed
        // and a repeated code keeps its last value. A vertex stored as 10, 91, 42 = 0.5 comes out
        // as 10, 40 = 0, 41 = 0, 42 = 0.5, 91.
        Group widths[3] = {Group(40, 0.0), Group(41, 0.0), Group(42, 0.0)};
        GroupList others;
        // Takes only groups directly behind the vertex. The first other code ends the run, and a
        // width found after that stays where it is.
        while (i < g.size() &&
               (g[i].code == 40 || g[i].code == 41 || g[i].code == 42 || g[i].code == 91)) {
            if (g[i].code == 91)
                others.push_back(std::move(g[i]));
            else
                widths[g[i].code - 40] = std::move(g[i]);
            ++i;
        }
        for (Group& w : widths)
            out.push_back(std::move(w));
        for (Group& o : others)
            out.push_back(std::move(o));
    }
    g = std::move(out);
}

// ---- the table -------------------------------------------------------------------

std::vector<Field> common_part() {
    // These come ahead of a type's own fields, so they hold indexes 0 to 16 and the first own
    // field of a type is 17.
    return {O(5),   O(330), M("AcDbEntity"), O(67),  O(410), A(8, T("0")), O(6),   O(347), O(62),
            O(370), O(48),  O(60),           O(420), O(430), O(440),       O(390), O(284)};
}

std::vector<Field> text_part(bool attrib_value_required) {
    // Shared start of TEXT, ATTDEF and ATTRIB. With the flag set, a new entity without group 1 is
    // refused; otherwise the group is filled in for readers.
    return {M("AcDbText"),
            A(39, D(0)),
            R(10, kOrigin, "an insertion point"),
            R(40, D(1), "a height", true),
            attrib_value_required ? R(1, T(""), "a text") : A(1, T("")),
            A(50, D(0)),
            A(41, D(1)),
            A(51, D(0)),
            A(7, T("Standard")),
            A(71, I(0)),
            A(72, I(0)),
            A(11, kOrigin),
            A(210, kNormal)};
}

std::vector<TypeSchema> build_table() {
    std::vector<TypeSchema> t;
    // The reference returned points into `t` and holds only until the next add(), so hooks such as
    // `check` must be set straight away.
    auto add = [&](const char* name, std::vector<Field> own) -> TypeSchema& {
        TypeSchema s;
        s.name = name;
        s.fields = common_part();
        s.fields.insert(s.fields.end(), own.begin(), own.end());
        t.push_back(std::move(s));
        return t.back();
    };

    add("LINE", {M("AcDbLine"), A(39, D(0)), R(10, kOrigin, "a start point"),
                 R(11, kOrigin, "an end point"), A(210, kNormal)});
    add("XLINE", {M("AcDbXline"), R(10, kOrigin, "a base point"),
                  R(11, P(1, 0, 0), "a direction (group 11)")});
    add("RAY", {M("AcDbRay"), R(10, kOrigin, "a base point"),
                R(11, P(1, 0, 0), "a direction (group 11)")});
    add("POINT",
        {M("AcDbPoint"), R(10, kOrigin, "a location"), A(39, D(0)), A(210, kNormal), A(50, D(0))});
    add("CIRCLE", {M("AcDbCircle"), A(39, D(0)), R(10, kOrigin, "a centre"),
                   R(40, D(1), "a radius", true), A(210, kNormal)});
    add("ARC",
        {M("AcDbCircle"), A(39, D(0)), R(10, kOrigin, "a centre"), R(40, D(1), "a radius", true),
         A(210, kNormal), M("AcDbArc"), R(50, D(0), "a start angle"), R(51, D(0), "an end angle")});
    add("ELLIPSE",
        {M("AcDbEllipse"), R(10, kOrigin, "a centre"), R(11, P(1, 0, 0), "a major axis end point"),
         A(210, kNormal), R(40, D(1), "a ratio of minor to major axis", true), A(41, D(0)),
         A(42, D(2 * std::numbers::pi))});
    {
        // AcDbText stands in this type twice. Since match_units() skips fields already taken, the
        // first such marker in a list goes to the first field and the second to the one ahead of
        // 73.
        auto f = text_part(true);
        f.push_back(M("AcDbText"));
        f.push_back(A(73, I(0)));
        add("TEXT", f);
    }
    {
        // 280 is listed at two places as Optional. The first 280 in a list takes the earlier
        // place, a second one the later.
        auto f = text_part(false);
        for (Field x : {M("AcDbAttributeDefinition"), O(280), R(3, T(""), "a prompt"),
                        R(2, T(""), "a tag"), A(70, I(0)), A(73, I(0)), A(74, I(0)), O(280)})
            f.push_back(x);
        add("ATTDEF", f);
    }
    {
        auto f = text_part(false);
        for (Field x : {M("AcDbAttribute"), O(280), R(2, T(""), "a tag"), A(70, I(0)), A(73, I(0)),
                        A(74, I(0)), O(280)})
            f.push_back(x);
        add("ATTRIB", f);
    }
    // Groups of code 3 may repeat, so they have the Rest slot, just ahead of 1. The defaults of 11
    // and 50 are each worked out from the other, which marks the whole type as derived.
    add("MTEXT", {M("AcDbMText"),
                  R(10, kOrigin, "an insertion point"),
                  R(40, D(1), "a height", true),
                  A(41, D(0)),
                  O(46),
                  A(71, I(1)),
                  A(72, I(5)),
                  Rest({3}),
                  A(1, T("")),
                  A(7, T("Standard")),
                  A(210, kNormal),
                  A(11, P(1, 0, 0), mtext_direction),
                  O(42),
                  O(43),
                  A(50, D(0), mtext_rotation),
                  A(73, I(1)),
                  A(44, D(1)),
                  O(90),
                  O(63),
                  O(45),
                  O(421),
                  O(431),
                  O(441)});
    add("INSERT",
        {M("AcDbBlockReference"), O(66), R(2, T(""), "a block name"),
         R(10, kOrigin, "an insertion point"), A(41, D(1)), A(42, D(1)), A(43, D(1)), A(50, D(0)),
         A(70, I(0)), A(71, I(0)), A(44, D(0)), A(45, D(0)), A(210, kNormal)});
    {
        // 10, 40, 41, 42 and 91 repeat for each vertex and have no field here, so they keep their
        // order in the Rest slot. A missing 90 is counted when the list is read; one that is
        // present is corrected by lwpolyline_counts().
        auto& s = add("LWPOLYLINE",
                      {M("AcDbPolyline"), A(90, I(0), vertex_count), A(70, I(0)), O(43),
                       A(38, D(0)), A(39, D(0)), Rest({10, 40, 41, 42, 91}), A(210, kNormal)});
        s.check = lwpolyline_check;
        s.after_normalize = lwpolyline_counts;
        s.after_complete = lwpolyline_vertex_defaults;
    }
    add("POLYLINE",
        {Mchoice({"AcDb2dPolyline", "AcDb3dPolyline", "AcDbPolyFaceMesh", "AcDbPolygonMesh"},
                 polyline_marker),
         O(66), A(10, kOrigin), A(39, D(0)), A(70, I(0)), A(40, D(0)), A(41, D(0)), O(71), O(72),
         O(73), O(74), A(75, I(0)), A(210, kNormal)});
    add("VERTEX", {M("AcDbVertex"),
                   Mchoice({"AcDb2dVertex", "AcDb3dPolylineVertex", "AcDbPolygonMeshVertex",
                            "AcDbPolyFaceMeshVertex", "AcDbFaceRecord"},
                           vertex_marker),
                   A(10, kOrigin), O(40), O(41), A(42, D(0)), A(70, I(0)), O(50), O(71), O(72),
                   O(73), O(74), O(91)});
    // Nothing but the common fields.
    add("SEQEND", {});
    {
        auto& s = add("SPLINE", {M("AcDbSpline"), O(210), A(70, I(0)), A(71, I(3)), A(72, I(0)),
                                 A(73, I(0)), A(74, I(0)), A(42, D(1e-10)), A(43, D(1e-10)), O(44),
                                 O(12), O(13), Rest({40, 41, 10, 11})});
        s.check = spline_check;
        s.after_normalize = spline_counts;
    }
    // A Rest without codes takes whatever is not 5 or a common property. Codes used in the header,
    // such as 10, can therefore come again inside the boundary data and stay in their stored order
    // there.
    add("HATCH",
        {M("AcDbHatch"), A(10, kOrigin), A(210, kNormal), R(2, T("SOLID"), "a pattern name"),
         A(70, I(0)), A(71, I(0)), A(91, I(0)), Rest()});
    add("SOLID", {M("AcDbTrace"), R(10, kOrigin, "a first corner"),
                  R(11, kOrigin, "a second corner"), R(12, kOrigin, "a third corner"),
                  A(13, kOrigin, corner_from_third), A(39, D(0)), A(210, kNormal)});
    add("TRACE", {M("AcDbTrace"), R(10, kOrigin, "a first corner"),
                  R(11, kOrigin, "a second corner"), R(12, kOrigin, "a third corner"),
                  A(13, kOrigin, corner_from_third), A(39, D(0)), A(210, kNormal)});
    add("3DFACE",
        {M("AcDbFace"), R(10, kOrigin, "a first corner"), R(11, kOrigin, "a second corner"),
         R(12, kOrigin, "a third corner"), A(13, kOrigin, corner_from_third), A(70, I(0))});
    // Markers other than AcDbEntity and AcDbDimension match no field, so they fall into the Rest
    // slot together with the groups that follow them, and keep their order.
    add("DIMENSION", {M("AcDbDimension"), O(280), O(2), A(10, kOrigin), A(11, kOrigin), A(70, I(0)),
                      A(71, I(5)), O(72), O(41), O(42), A(1, T("")), O(53), O(51), A(210, kNormal),
                      A(3, T("Standard")), Rest()});
    add("IMAGE", {M("AcDbRasterImage"), A(90, I(0)), R(10, kOrigin, "an insertion point"),
                  R(11, P(1, 0, 0), "a pixel width vector (group 11)"),
                  R(12, P(0, 1, 0), "a pixel height vector"), R(13, P(1, 1, 0), "an image size"),
                  R(340, Group(0, int64_t(0)), "an image definition"), A(70, I(7)), A(280, I(0)),
                  A(281, I(50)), A(282, I(50)), A(283, I(0)), O(360), A(71, I(1)), A(91, I(0)),
                  Rest({14}), O(290)});
    add("BLOCK", {M("AcDbBlockBegin"), R(2, T(""), "a name"), A(70, I(0)), A(10, kOrigin),
                  A(3, T(""), name_from_2), A(1, T("")), O(4)});
    add("ENDBLK", {M("AcDbBlockEnd")});
    // Has to wait until the last add(): growing the vector may move its elements, and the index is
    // worked out from their final address.
    for (TypeSchema& s : t) {
        s.index = size_t(&s - t.data());
        for (size_t i = 0; i < s.fields.size(); ++i) {
            const int code = s.fields[i].code;
            if (s.fields[i].derive) s.derived = true;
            if (s.fields[i].use == Use::Rest) {
                if (s.rest < 0) s.rest = int(i);
                continue;
            }
            if (size_t(code) >= s.slot_of_code.size()) s.slot_of_code.resize(size_t(code) + 1, 0);
            // A slot is a byte counted from 1, so one type can have at most 255 different codes.
            // For LINE the first field, code 5, gets slot 1 and 330 gets slot 2.
            uint8_t& slot = s.slot_of_code[size_t(code)];
            if (!slot) {
                s.fields_of_code.emplace_back();
                slot = uint8_t(s.fields_of_code.size());
            }
            // Indexes go in rising, so match_units() tries the earliest field of a code first.
            s.fields_of_code[slot - 1u].push_back(int(i));
        }
    }
    return t;
}

const TypeSchema* schema_of(std::string_view type) {
    // Built once, on the first call. by_name holds pointers into this vector, so the table must be
    // declared first and must not change afterwards.
    static const std::vector<TypeSchema> table = build_table();
    static const std::map<std::string, const TypeSchema*, std::less<>> by_name = [] {
        std::map<std::string, const TypeSchema*, std::less<>> m;
        for (const TypeSchema& s : table)
            m.emplace(s.name, &s);
        return m;
    }();
    // Tries the name as given and makes an upper-case copy only on a miss, so "LINE" costs no
    // string while "line" is still found.
    auto it = by_name.find(type);
    if (it == by_name.end() && !type.empty()) {
        std::string u = upper(type);
        it = by_name.find(u);
    }
    return it == by_name.end() ? nullptr : it->second;
}

// ---- matching stored groups to the table --------------------------------------------

enum class UnitKind : uint8_t { Plain, Brace, Xdata };

// The units of a list cover groups 1 to the end in order, without gaps or overlaps. normalize()
// depends on this to move each group exactly once.
struct Unit {
    size_t begin = 0, end = 0; // groups [begin, end)
    UnitKind kind = UnitKind::Plain;
    int field = -1; // matched field, -1 when the table does not know it
};

bool is_brace_open(const Group& g) {
    return g.code == 102 && g.is_text() && !g.text().empty() && g.text()[0] == '{';
}

// A unit of a list handed in, with its place in the output order.
struct Keyed {
    // The table index to sort by. XDATA gets one beyond every field, and an unknown group ahead of
    // all known ones gets -1.
    long primary;
    // Place among the units, which keeps units with the same primary in their given order; -1 for
    // a marker that is added.
    long secondary;
    size_t begin = 0, end = 0;
    std::optional<Group> first;
};

// Working room of complete() and normalize(), kept between calls: every
// sds_entget and sds_entmod goes through them.
struct Scratch {
    std::vector<Unit> units;
    std::vector<bool> taken;
    std::vector<Keyed> keyed;
    bool busy = false;
};

// The thread's scratch, or a fresh one should a call nest.
class ScratchLease {
  public:
    ScratchLease() {
        // Nothing is cleared on handing the scratch out. split_units() clears `units`,
        // match_units() resets `taken` and normalize() clears `keyed` before use.
        thread_local Scratch cached;
        if (!cached.busy) {
            scratch_ = &cached;
            cached.busy = true;
        } else {
            own_ = std::make_unique<Scratch>();
            scratch_ = own_.get();
        }
    }
    ~ScratchLease() {
        // A lease with a scratch of its own must leave the flag alone, since the outer lease is
        // still using the cached one.
        if (!own_) scratch_->busy = false;
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch* operator->() const { return scratch_; }

  private:
    Scratch* scratch_ = nullptr;
    std::unique_ptr<Scratch> own_;
};

// Splits groups [1, n) into units: single groups, 102 {...} blocks, and the
// XDATA tail.
void split_units(const GroupList& g, std::vector<Unit>& units) {
    units.clear();
    size_t i = 1;
    while (i < g.size()) {
        Unit u;
        u.begin = i;
        if (g[i].code >= 1000 || g[i].code == -3) {
            u.kind = UnitKind::Xdata;
            ++i;
            // Stops ahead of each 1001, so every application's data is a unit of its own: -3,
            // 1001, 1000, 1001, 1070 becomes three units, of one, two and two groups.
            while (i < g.size() && g[i].code >= 1000 && g[i].code != 1001)
                ++i;
        } else if (is_brace_open(g[i])) {
            // The whole block is one unit, which hides its groups from matching: a 330 between the
            // braces must not take the type's own 330 field.
            size_t j = i + 1;
            while (j < g.size() && !(g[j].code == 102 && g[j].is_text() && g[j].text() == "}"))
                ++j;
            // An opening brace never closed stands alone rather than swallowing the rest.
            if (j < g.size()) {
                u.kind = UnitKind::Brace;
                i = j + 1;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
        u.end = i;
        units.push_back(u);
    }
}

bool marker_matches(const Field& f, const std::string& text) {
    // A marker with alternatives accepts any of them, even one that does not suit the entity's
    // flags; normalize() then writes the text that `choose` picks.
    if (f.alternatives.empty()) return f.def.is_text() && f.def.text() == text;
    return std::find(f.alternatives.begin(), f.alternatives.end(), text) != f.alternatives.end();
}

bool belongs_to_rest(const Field& rest, int code) {
    if (rest.rest_codes.empty()) {
        // Everything but the common groups a user may add to any entity.
        return code != 5 && !is_common_property(code);
    }
    return std::find(rest.rest_codes.begin(), rest.rest_codes.end(), code) != rest.rest_codes.end();
}

// Assigns each group the table field it stands for. Groups come in DXF order
// in stored lists but in any order in lists handed in, so a field out of order
// still matches, except where the type's repeated part (vertices, boundary
// paths) has begun and the code is one that part uses.
void match_units(const TypeSchema& s, const GroupList& g, std::vector<Unit>& units,
                 std::vector<bool>& taken) {
    taken.assign(s.fields.size(), false);
    const int rest = s.rest;
    // One past the furthest field reached so far. It never moves back, so beyond `rest` it says
    // that the repeated part has begun.
    size_t cursor = 0;
    for (Unit& u : units) {
        if (u.kind != UnitKind::Plain) continue;
        const Group& x = g[u.begin];
        int found = -1;
        if (const std::vector<int>* candidates = s.fields_for(x.code)) {
            for (int i : *candidates) {
                const Field& f = s.fields[size_t(i)];
                if (taken[size_t(i)]) continue;
                // Markers share code 100 and differ by text alone; for other fields the code
                // settles the match.
                bool hit = f.use == Use::Marker ? x.is_text() && marker_matches(f, x.text()) : true;
                if (hit) {
                    found = i;
                    break;
                }
            }
        }
        const bool in_rest =
            rest >= 0 && cursor > size_t(rest) && belongs_to_rest(s.fields[size_t(rest)], x.code);
        // An earlier field is still taken unless the code could belong to the repeated part now
        // open. In a HATCH without a 10 in its header, a 92 opens the Rest slot, and a 10 behind
        // it stays unmatched as boundary data. A 62 at the same spot matches its field, being a
        // common property.
        if (found >= 0 && (size_t(found) >= cursor || !in_rest)) {
            taken[size_t(found)] = true;
            u.field = found;
            cursor = std::max(cursor, size_t(found) + 1);
        } else if (found < 0 && rest >= 0 && cursor <= size_t(rest) &&
                   belongs_to_rest(s.fields[size_t(rest)], x.code)) {
            cursor = size_t(rest) + 1;
        }
    }
}

// Derived defaults are worked out from the stored groups, without the other defaults. The code is
// set here for both kinds.
Group default_of(const Field& f, const GroupList& stored) {
    Group d = f.derive ? f.derive(stored) : f.def;
    d.code = f.code;
    return d;
}

const char* kind_name(ValueType t) {
    switch (t) {
    case ValueType::Text:
        return "a text";
    case ValueType::Binary:
        return "hexadecimal data";
    case ValueType::Real:
        return "a real number";
    case ValueType::Point:
        return "a point";
    case ValueType::Handle:
        return "an entity name";
    default:
        return "an integer";
    }
}

const char* held_name(const Group& g) {
    if (g.is_text()) return "a text";
    if (g.is_real()) return "a real number";
    if (g.is_point()) return "a point";
    return "an integer";
}

} // namespace

bool known_entity_type(std::string_view type) {
    return schema_of(type) != nullptr;
}

namespace {

// How complete() lays a stored list out: each step the index of a stored
// group, or -1 - i for the default of field i. The lists of one type in a
// drawing mostly share their shape, so the last layout of each type is kept
// with all it was worked out from: the codes, and the texts of the markers
// and braces that matching looks at.
struct Layout {
    std::vector<int16_t> codes;
    std::vector<std::string> texts; // of the 100 and 102 groups, in order
    std::vector<int32_t> steps;
    bool valid = false;
};

// Compares codes in step with the kept ones, so `t` stays within `texts`. Other values are not
// compared, since neither the matching nor the order depends on them: two lines with different end
// points share a layout.
bool layout_fits(const Layout& l, const GroupList& stored) {
    if (!l.valid || l.codes.size() != stored.size()) return false;
    size_t t = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        const Group& g = stored[i];
        if (g.code != l.codes[i]) return false;
        if ((g.code == 100 || g.code == 102) && (!g.is_text() || l.texts[t++] != g.text()))
            return false;
    }
    return true;
}

// Walks the units with a cursor over the fields and puts in defaults where fields were passed
// over. For a LINE stored as 0, 100 AcDbEntity, 8, 100 AcDbLine, 10, 11, the steps are 0 1 2 3 -19
// 4 5 -22: -19 is field 18 (39) ahead of the start point and -22 is field 21 (210) at the end.
void make_layout(const TypeSchema& s, const GroupList& stored, Layout& l) {
    ScratchLease scratch;
    std::vector<Unit>& units = scratch->units;
    std::vector<bool>& taken = scratch->taken;
    split_units(stored, units);
    match_units(s, stored, units, taken);
    const int rest = s.rest;
    std::vector<int32_t>& steps = l.steps;
    steps.clear();
    steps.push_back(0);
    size_t cursor = 0;
    auto flush_to = [&](size_t end) {
        for (; cursor < end && cursor < s.fields.size(); ++cursor) {
            const Field& f = s.fields[cursor];
            // A missing marker gets no step, so readers see markers only where the list holds
            // them.
            if (!taken[cursor] && (f.use == Use::Always || f.use == Use::Required))
                steps.push_back(-1 - int32_t(cursor));
        }
    };
    for (const Unit& u : units) {
        // Every default still due has to come out ahead of the XDATA, which ends the list.
        if (u.kind == UnitKind::Xdata) {
            flush_to(s.fields.size());
        } else if (u.field >= 0 && size_t(u.field) >= cursor) {
            flush_to(size_t(u.field));
            cursor = size_t(u.field) + 1;
        } else if (u.field < 0 && u.kind == UnitKind::Plain && rest >= 0 &&
                   cursor <= size_t(rest) &&
                   belongs_to_rest(s.fields[rest], stored[u.begin].code)) {
            flush_to(size_t(rest));
            cursor = size_t(rest) + 1;
        }
        for (size_t i = u.begin; i < u.end; ++i)
            steps.push_back(int32_t(i));
    }
    flush_to(s.fields.size());
    // Kept for the next list only when all it hangs on is known.
    l.valid = false;
    l.codes.clear();
    l.texts.clear();
    for (const Group& g : stored) {
        if (g.code == 100 || g.code == 102) {
            // Leaves `valid` false, but the steps are complete and serve the present call; the
            // next list of the type is simply laid out again.
            if (!g.is_text()) return;
            l.texts.push_back(g.text());
        }
        l.codes.push_back(g.code);
    }
    l.valid = true;
}

// The groups complete() gives, before the type's fix-up.
void emit_complete(const TypeSchema& s, const GroupList& stored, CompleteSink emit, void* context) {
    struct Layouts {
        std::vector<Layout> by_type;
        bool busy = false;
    };
    thread_local Layouts cache;
    Layout own;
    Layout* l = &own;
    // `emit` may itself ask for a completed list. A nested call then uses a layout of its own, as
    // it would otherwise resize by_type or rewrite the steps this loop is walking.
    bool lease = !cache.busy;
    if (lease) {
        if (cache.by_type.size() <= s.index) cache.by_type.resize(s.index + 1);
        l = &cache.by_type[s.index];
        cache.busy = true;
    }
    if (!layout_fits(*l, stored)) make_layout(s, stored, *l);
    Group derived;
    for (int32_t step : l->steps) {
        if (step >= 0) {
            emit(context, stored[size_t(step)]);
            continue;
        }
        const Field& f = s.fields[size_t(-1 - step)];
        // Only the position of a default is kept in the layout. Its value is worked out anew for
        // every list, because lists of the same shape hold different values.
        if (f.derive) {
            derived = default_of(f, stored);
            emit(context, derived);
        } else {
            emit(context, f.def);
        }
    }
    if (lease) cache.busy = false;
}

void append_to(void* list, const Group& g) {
    static_cast<GroupList*>(list)->push_back(g);
}

} // namespace

// The version is not used, so the result is the same for all of them. A list of unknown type comes
// back as stored.
GroupList complete(const GroupList& stored, DxfVersion) {
    const TypeSchema* s = schema_of(type_of(stored));
    if (!s) return stored;
    GroupList out;
    out.reserve(stored.size() + s->fields.size());
    emit_complete(*s, stored, append_to, &out);
    if (s->after_complete) s->after_complete(out);
    return out;
}

void for_each_complete(const GroupList& stored, DxfVersion v, CompleteSink emit, void* context) {
    const TypeSchema* s = schema_of(type_of(stored));
    if (s && !s->after_complete) return emit_complete(*s, stored, emit, context);
    // Unknown types as stored; a fix-up works on the whole list, made first.
    for (const Group& g : s ? complete(stored, v) : stored)
        emit(context, g);
}

std::optional<Group> default_group(const GroupList& stored, int code) {
    if (const TypeSchema* s = schema_of(type_of(stored))) {
        // Takes the first field of this code that has a default, so the type's own value goes
        // before the general ones below. Those serve unknown types and codes the type lists as
        // Optional, such as 62.
        for (const Field& f : s->fields)
            if (f.code == code && (f.use == Use::Always || f.use == Use::Required))
                return default_of(f, stored);
    }
    switch (code) {
    case 8:
        return Group(8, "0");
    case 6:
        return Group(6, "BYLAYER");
    case 62:
        return Group(62, 256);
    case 370:
        return Group(370, -1);
    case 67:
        return Group(67, 0);
    default:
        return std::nullopt;
    }
}

// Tells whether the value of this one group can change without running the whole list through
// normalize(). A type with a check or a fix-up says no, as those look at other groups. A new 10 of
// a LINE passes; a 40 of -1 for a CIRCLE does not, nor does any group of a SOLID, whose 13 may
// follow its 12.
bool plain_value_edit(std::string_view type, const Group& g) {
    const TypeSchema* s = schema_of(type);
    if (!s || s->check || s->after_normalize) return false;
    // A default worked out from other groups would follow a change of
    // them, where the list handed back holds it as it was.
    if (s->derived) return false;
    const std::vector<int>* fields = s->fields_for(g.code);
    if (!fields) return false;
    for (int i : *fields) {
        const Field& f = s->fields[size_t(i)];
        // Written as !(>= 0) so that NaN is turned down as well. Markers are left out because
        // their text takes part in matching.
        if (f.use == Use::Marker || (f.not_negative && !(g.real() >= 0))) return false;
    }
    return true;
}

bool normalize(GroupList& groups, DxfVersion v, std::string& error) {
    // Erased before the type is looked for, so that a list starting with -1 ends up with its type
    // at index 0.
    std::erase_if(groups, [](const Group& g) { return g.code == -1; });
    auto type_it = std::find_if(groups.begin(), groups.end(), [](const Group& g) {
        return g.code == 0 && g.is_text() && !g.text().empty();
    });
    if (type_it == groups.end()) {
        error = "The entity list has no type (group 0)";
        return false;
    }
    // Brings the type to the front and moves the groups ahead of it back by one, keeping their
    // order.
    if (type_it != groups.begin()) std::rotate(groups.begin(), type_it, type_it + 1);
    const std::string type = groups[0].text();
    char buf[200];
    bool in_xdata = false;
    for (const Group& g : groups) {
        if (g.code >= 1000 || g.code == -3) in_xdata = true;
        if (g.code == 0 && &g != &groups[0] && !in_xdata) {
            std::snprintf(buf, sizeof buf, "%s has a second type group (0)", type.c_str());
            error = buf;
            return false;
        }
        if (g.code == -3) continue;
        if (!g.well_typed()) {
            std::snprintf(buf, sizeof buf, "Group %d of %s should hold %s, not %s", g.code,
                          type.c_str(), kind_name(value_type_of(g.code)), held_name(g));
            error = buf;
            return false;
        }
        // A 70 of 40000 is refused here, with the number in the message, before it can reach a
        // 16-bit field.
        if (value_type_of(g.code) == ValueType::Int16 &&
            (g.integer() < -32768 || g.integer() > 32767)) {
            std::snprintf(buf, sizeof buf, "Group %d of %s is out of range (%lld)", g.code,
                          type.c_str(), static_cast<long long>(g.integer()));
            error = buf;
            return false;
        }
    }
    const TypeSchema* s = schema_of(type);
    // An unknown type still had its values tested and its type group moved to the front, but its
    // groups keep their order.
    if (!s) return true;
    if (!groups[0].is_text() || groups[0].text() != s->name) groups[0] = Group(0, s->name);

    ScratchLease scratch;
    std::vector<Unit>& units = scratch->units;
    std::vector<bool>& taken = scratch->taken;
    split_units(groups, units);
    match_units(*s, groups, units, taken);
    for (size_t i = 0; i < s->fields.size(); ++i) {
        const Field& f = s->fields[i];
        if (f.use == Use::Required && !taken[i]) {
            std::snprintf(buf, sizeof buf, "%s needs %s (group %d)", s->name.c_str(), f.what,
                          f.code);
            error = buf;
            return false;
        }
        // `taken` is tested so that the sign is read only where a group matched the field. A
        // CIRCLE with 40 = -1 gives "CIRCLE needs a radius of zero or more (group 40)".
        if (f.not_negative && taken[i]) {
            const Group* g = find(groups, f.code);
            if (g && g->real() < 0) {
                std::snprintf(buf, sizeof buf, "%s needs %s of zero or more (group %d)",
                              s->name.c_str(), f.what, f.code);
                error = buf;
                return false;
            }
        }
    }
    // Has to precede the sorting: a refused list has not had its groups moved out.
    if (s->check && !s->check(groups, error)) return false;

    // Order: known groups by their place in the table, unknown ones after the
    // group they followed (or in the type's rest slot), XDATA last.
    const int rest = s->rest;
    // Units are sorted as ranges of `groups`; a marker made or chosen here
    // stands in for the range's first group (or alone, for a range of none).
    std::vector<Keyed>& keyed = scratch->keyed;
    keyed.clear();
    bool in_order = true; // nothing to move, drop or add: a list that was read and handed back
    long prev_key = -1;
    for (size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        Keyed e;
        e.secondary = long(k);
        e.begin = u.begin;
        e.end = u.end;
        if (u.kind == UnitKind::Xdata) {
            e.primary = long(s->fields.size()) + 1;
        } else if (u.field >= 0) {
            const Field& f = s->fields[size_t(u.field)];
            // R12 lists carry no subclass markers, so matched ones are dropped here and the step
            // that adds missing ones is skipped.
            if (f.use == Use::Marker && v == DxfVersion::R12) {
                in_order = false;
                continue;
            }
            // Chosen again even when a marker matched, so it follows the flags: a POLYLINE marked
            // AcDb2dPolyline whose 70 has become 8 gets AcDb3dPolyline.
            if (f.use == Use::Marker && f.choose) e.first = Group(100, f.choose(groups));
            e.primary = u.field;
        } else if (u.kind == UnitKind::Plain && rest >= 0 &&
                   belongs_to_rest(s->fields[size_t(rest)], groups[u.begin].code)) {
            e.primary = rest;
        } else {
            // Shares the key of the unit before it, so an unknown group or a 102 block travels
            // with its neighbour when that one is moved.
            e.primary = prev_key;
        }
        // A LINE with 11 ahead of 10 has keys 20 and then 19, so it has to be sorted.
        if (e.primary < prev_key) in_order = false;
        prev_key = e.primary;
        keyed.push_back(std::move(e));
    }
    if (v != DxfVersion::R12) {
        for (size_t i = 0; i < s->fields.size(); ++i) {
            const Field& f = s->fields[i];
            if (f.use == Use::Marker && !taken[i]) {
                // An empty range, 0 to 0, tells the output loop that there is no group to copy and
                // only the marker to write.
                keyed.push_back(
                    Keyed{long(i), -1, 0, 0,
                          Group(100, f.choose ? f.choose(groups) : f.def.text().c_str())});
                in_order = false;
            }
        }
    }
    // The short way writes new markers over the old ones and leaves the other groups where they
    // are, with no second list.
    if (in_order) {
        for (Keyed& e : keyed)
            if (e.first) groups[e.begin] = std::move(*e.first);
        if (s->after_normalize) s->after_normalize(groups);
        return true;
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
    });
    GroupList out;
    out.reserve(groups.size() + 4);
    // The type group is in no unit, as split_units() starts at index 1, so it has to be moved over
    // separately.
    out.push_back(std::move(groups[0]));
    for (Keyed& e : keyed) {
        if (e.begin == e.end) {
            if (e.first) out.push_back(std::move(*e.first));
            continue;
        }
        for (size_t i = e.begin; i < e.end; ++i)
            out.push_back(i == e.begin && e.first ? std::move(*e.first) : std::move(groups[i]));
    }
    groups = std::move(out);
    if (s->after_normalize) s->after_normalize(groups);
    return true;
}

namespace {

// An initializer_list does not own its elements. The arrays behind these last because the table is
// a constant at namespace scope; a row put together inside a function would not keep its codes.
struct DegreeAngles {
    std::string_view type;
    std::initializer_list<int> codes;
};

// Checked against real drawings: every group here holds degrees in files.
const DegreeAngles kDegreeAngles[] = {
    {"ARC", {50, 51}},               // start and end angle
    {"TEXT", {50, 51}},              // rotation, oblique angle
    {"ATTDEF", {50, 51}},            //
    {"ATTRIB", {50, 51}},            //
    {"SHAPE", {50, 51}},             // rotation, oblique angle
    {"MTEXT", {50}},                 // rotation (group 11, when present, wins)
    {"INSERT", {50}},                // rotation
    {"POINT", {50}},                 // angle of the x axis for display
    {"DIMENSION", {50, 51, 52, 53}}, // rotation, horizontal direction, oblique, text rotation
    {"HATCH", {50, 51, 52, 53}},     // edge start/end angles, pattern angle, pattern line angles
};

} // namespace

// Also keeps these codes out of a Rest slot that names no codes, so a colour or layer added behind
// the boundary data of a HATCH still matches its own field.
bool is_common_property(int code) {
    static const int common[] = {6, 8, 48, 60, 62, 67, 284, 347, 370, 390, 410, 420, 430, 440};
    return std::find(std::begin(common), std::end(common), code) != std::end(common);
}

// The type is compared exactly as written in the table, in upper case. A type without a row gives
// false, and so does a code its row does not list, such as 51 for INSERT.
bool angle_in_degrees(std::string_view type, int code) {
    if (code < 50 || code > 53) return false;
    for (const DegreeAngles& row : kDegreeAngles)
        if (row.type == type)
            return std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end();
    return false;
}

} // namespace brisk::drawing
