/*
 * Holds a fixed table of named settings and reads, checks and stores their values. Each entry
 * gives a setting's type, default and limits, and its kind decides where the value lives: in the
 * drawing's header, in this object's own map, or nowhere when a function works it out on each
 * read. User changes go through set(), which runs every check before store(), while the host's own
 * changes go through set_internal(), which tests little more than the type. store() drops changes
 * that alter nothing, and for values outside the header it can hand a record of the old and new
 * value to the drawing's sink. restore() takes a value in that same group form and puts it back
 * without recording it again.
 */
#include "sysvars.h"

#include "undo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace brisk::drawing {

namespace {

using V = VariableInfo;

// Both bounds are inclusive unless at_least() opens the lower one. The default is widened to
// int64_t because that is the integer type set() and to_groups() look for in a VarValue; a plain
// int would not match it. The header code is 70 unless the table entry replaces it.
V shortv(const char* name, int initial, double lo, double hi, bool header = true) {
    V v;
    v.name = name;
    v.type = VarType::Short;
    v.initial = int64_t(initial);
    v.lo = lo;
    v.hi = hi;
    v.in_header = header;
    v.header_code = 70;
    return v;
}
// Leaves lo and hi as VariableInfo sets them; at_least() narrows the lower one where a setting
// needs it.
V realv(const char* name, double initial, int code, bool header = true) {
    V v;
    v.name = name;
    v.type = VarType::Real;
    v.initial = initial;
    v.in_header = header;
    v.header_code = int16_t(code);
    return v;
}
V textv(const char* name, const char* initial, int code, bool header = true) {
    V v;
    v.name = name;
    v.type = VarType::String;
    v.initial = std::string(initial);
    v.in_header = header;
    v.header_code = int16_t(code);
    return v;
}
// Any bounds put on a point apply to each coordinate separately, not to its length. For a Point2
// the z of `initial` should be 0, since set() and from_groups() both force it to 0 and store()
// compares whole values.
V pointv(const char* name, VarType t, Vec3 initial, bool header = true) {
    V v;
    v.name = name;
    v.type = t;
    v.initial = initial;
    v.in_header = header;
    v.header_code = 10;
    return v;
}
// Stops set() only. set_internal() still writes such an entry, which is how the host can keep
// values like CMDNAMES current.
V ro(V v) {
    v.read_only = true;
    return v;
}
// With `open` true the bound itself is refused: SNAPUNIT (10, 0) fails because 0 is not greater
// than 0, while GRIDUNIT, with a closed bound, accepts (0, 0).
V at_least(V v, double lo, bool open) {
    v.lo = lo;
    v.lo_open = open;
    return v;
}
// The check runs last in set(), after type and range have passed, so it may take the value's type
// for granted. It may also rewrite the value, and what it leaves there is what gets stored.
V with_check(V v, VarCheck c) {
    v.check = c;
    return v;
}
// The entry's initial value is never read by get(), which calls the function first. Marking it
// read-only keeps set() out; set_internal() tests for the function itself.
V computed(V v, VarCompute c) {
    v.compute = c;
    v.read_only = true;
    return v;
}

// Returns an empty string on success, otherwise the message for the user. `name` is both input and
// output: on success it holds the spelling to store, so "bylayer" becomes "ByLayer" and a record's
// name takes the case used in its table. With `allow_by` the two BY names are accepted before any
// look-up, so they need no record.
std::string record_check(const SystemVariables& s, const char* table, const char* what,
                         std::string& name, bool allow_by) {
    if (allow_by && (iequals(name, "BYLAYER") || iequals(name, "BYBLOCK"))) {
        name = iequals(name, "BYLAYER") ? "ByLayer" : "ByBlock";
        return {};
    }
    const Drawing& d = s.drawing();
    ObjectId id = d.find_record(table, name);
    if (id == kNoObject) return std::string("No ") + what + " named \"" + name + "\"";
    name = text_or(d.get(id)->groups, 2, name); // the record's own spelling
    return {};
}

// The look-up is repeated after record_check() because that returns only a message, not the
// record. Bit 1 of group 70 marks a frozen layer, so flags of 5 are refused while 4 passes; a
// layer without group 70 counts as thawed.
std::string layer_check(const SystemVariables& s, const std::string&, VarValue& v) {
    std::string& name = std::get<std::string>(v);
    std::string e = record_check(s, "LAYER", "layer", name, false);
    if (!e.empty()) return e;
    const Record* r = s.drawing().get(s.drawing().find_record("LAYER", name));
    if (r && (int_or(r->groups, 70, 0) & 1))
        return "Layer \"" + name + "\" is frozen and cannot be made current";
    return {};
}
// No BYLAYER or BYBLOCK here, unlike linetypes: a text style must name a record.
std::string style_check(const SystemVariables& s, const std::string&, VarValue& v) {
    return record_check(s, "STYLE", "text style", std::get<std::string>(v), false);
}
std::string ltype_check(const SystemVariables& s, const std::string&, VarValue& v) {
    return record_check(s, "LTYPE", "linetype", std::get<std::string>(v), true);
}

// Takes what follows the last slash, so "work/plan.dxf" gives "plan.dxf". An empty file name gives
// the default name, and so does a path that ends in a slash.
VarValue dwgname(const SystemVariables& s) {
    const std::string& f = s.drawing().file_name;
    size_t slash = f.find_last_of('/');
    std::string n = slash == std::string::npos ? f : f.substr(slash + 1);
    return n.empty() ? std::string("Drawing1.dxf") : n; // this host saves DXF
}
// Keeps the trailing slash, so that prefix and DWGNAME joined give the path back: "work/plan.dxf"
// gives "work/". A name without a slash gives an empty text.
VarValue dwgprefix(const SystemVariables& s) {
    const std::string& f = s.drawing().file_name;
    size_t slash = f.find_last_of('/');
    return slash == std::string::npos ? std::string() : f.substr(0, slash + 1);
}
VarValue dwgtitled(const SystemVariables& s) {
    return int64_t(s.drawing().file_name.empty() ? 0 : 1);
}
VarValue acadver(const SystemVariables& s) {
    return std::string(acad_version_name(s.drawing().version));
}
// Reads both axes through get(), so a header that lacks them counts as world by their defaults.
// The comparison is exact: an x axis of (0.999999, 0, 0) gives 0. The origin plays no part, so a
// shifted system with world axes still gives 1.
VarValue worlducs(const SystemVariables& s) {
    auto x = s.get("UCSXDIR");
    auto y = s.get("UCSYDIR");
    bool world =
        x && y && std::get<Vec3>(*x) == Vec3{1, 0, 0} && std::get<Vec3>(*y) == Vec3{0, 1, 0};
    return int64_t(world ? 1 : 0);
}

// 1: undo on, 4: automatic grouping of menu items, 8: a group is open.
VarValue undoctl(const SystemVariables& s) {
    // Before attach() there is no journal, and the answer is 5, the same as for an enabled journal
    // with no group open. With a group open it is 13.
    const Journal* j = s.journal();
    if (!j) return int64_t(1 | 4);
    return int64_t((j->enabled() ? 1 | 4 : 0) | (j->group_open() ? 8 : 0));
}
VarValue undomarks(const SystemVariables& s) {
    return int64_t(s.journal() ? s.journal()->marks() : 0);
}

// The order here is the order names() reports. Names must be unique in capitals, since the look-up
// map keeps only the first of two equal ones. EXTMIN starts above EXTMAX on purpose: the reversed
// corners stand for a drawing without extents, and the first point taken in replaces both.
std::vector<V> build_table() {
    const VarType P2 = VarType::Point2, P3 = VarType::Point3;
    std::vector<V> t = {
        // ---- in the drawing's header
        with_check(textv("CLAYER", "0", 8), layer_check),
        with_check(textv("TEXTSTYLE", "Standard", 7), style_check),
        with_check(textv("CELTYPE", "ByLayer", 6), ltype_check),
        ro(textv("DIMSTYLE", "Standard", 2)),
        [] {
            V v = shortv("CECOLOR", 256, 0, 256);
            // Colour has its own group code in the header, so the 70 from shortv() is replaced.
            v.header_code = 62;
            return v;
        }(),
        [] {
            V v = shortv("CELWEIGHT", -1, -3, 211);
            // Lineweights are written under 370 instead of the usual 70.
            v.header_code = 370;
            return v;
        }(),
        shortv("LUPREC", 4, 0, 8),
        shortv("DIMZIN", 0, 0, 15),
        shortv("LUNITS", 2, 1, 5),
        shortv("AUPREC", 0, 0, 8),
        shortv("AUNITS", 0, 0, 4),
        realv("ANGBASE", 0, 50),
        shortv("ANGDIR", 0, 0, 1),
        shortv("OSMODE", 0, 0, 32767),
        shortv("ORTHOMODE", 0, 0, 1),
        realv("SNAPANG", 0, 50),
        shortv("SNAPMODE", 0, 0, 1),
        shortv("SNAPSTYL", 0, 0, 1),
        at_least(pointv("SNAPUNIT", P2, {10, 10, 0}), 0, true),
        pointv("SNAPBASE", P2, {0, 0, 0}),
        shortv("GRIDMODE", 0, 0, 1),
        at_least(pointv("GRIDUNIT", P2, {10, 10, 0}), 0, false),
        at_least(realv("TEXTSIZE", 2.5, 40), 0, true),
        [] {
            V v = shortv("PDMODE", 0, 0, 100);
            // A list of allowed values takes the place of the range test in set(), so 50 is
            // refused although it lies between 0 and 100. The valid numbers are a figure from 0 to
            // 4 plus 0, 32, 64 or 96 for what is drawn around it, such as 34 = 32 + 2.
            v.allowed = {0,  1,  2,  3,  4,  32, 33, 34, 35, 36,
                         64, 65, 66, 67, 68, 96, 97, 98, 99, 100};
            return v;
        }(),
        realv("PDSIZE", 0, 40),
        at_least(realv("LTSCALE", 1, 40), 0, true),
        at_least(realv("CELTSCALE", 1, 40), 0, true),
        at_least(realv("PLINEWID", 0, 40), 0, false),
        at_least(realv("FILLETRAD", 0, 40), 0, false),
        at_least(realv("CHAMFERA", 0, 40), 0, false),
        at_least(realv("CHAMFERB", 0, 40), 0, false),
        realv("ELEVATION", 0, 40),
        realv("THICKNESS", 0, 40),
        pointv("INSBASE", P3, {0, 0, 0}),
        ro(pointv("EXTMIN", P3, {1e20, 1e20, 1e20})),
        ro(pointv("EXTMAX", P3, {-1e20, -1e20, -1e20})),
        pointv("LIMMIN", P2, {0, 0, 0}),
        pointv("LIMMAX", P2, {420, 297, 0}),
        shortv("LIMCHECK", 0, 0, 1),
        at_least(realv("DIMSCALE", 1, 40), 0, false),
        shortv("ATTMODE", 1, 0, 2),
        shortv("MIRRTEXT", 0, 0, 1),
        shortv("FILLMODE", 1, 0, 1),
        shortv("QTEXTMODE", 0, 0, 1),
        shortv("TILEMODE", 1, 0, 1),
        shortv("PLINEGEN", 0, 0, 1),
        shortv("PELLIPSE", 0, 0, 1),
        shortv("SPLINESEGS", 8, -32768, 32767),
        [] {
            V v = shortv("SPLINETYPE", 6, 5, 6);
            return v;
        }(),
        shortv("MEASUREMENT", 1, 0, 1),
        shortv("INSUNITS", 4, 0, 24),
        shortv("PSLTSCALE", 1, 0, 1),
        shortv("UCSFOLLOW", 0, 0, 1),
        shortv("SKPOLY", 0, 0, 1),
        shortv("BLIPMODE", 0, 0, 1),
        shortv("USERI1", 0, -32768, 32767),
        shortv("USERI2", 0, -32768, 32767),
        shortv("USERI3", 0, -32768, 32767),
        shortv("USERI4", 0, -32768, 32767),
        shortv("USERI5", 0, -32768, 32767),
        realv("USERR1", 0, 40),
        realv("USERR2", 0, 40),
        realv("USERR3", 0, 40),
        realv("USERR4", 0, 40),
        realv("USERR5", 0, 40),
        ro(pointv("UCSORG", P3, {0, 0, 0})),
        ro(pointv("UCSXDIR", P3, {1, 0, 0})),
        ro(pointv("UCSYDIR", P3, {0, 1, 0})),
        ro(textv("UCSNAME", "", 2)),
        ro(textv("DWGCODEPAGE", "ANSI_1252", 3)),
        // ---- the host's own
        computed(textv("ACADVER", "", 1, false), acadver),
        computed(textv("DWGNAME", "", 1, false), dwgname),
        computed(textv("DWGPREFIX", "", 1, false), dwgprefix),
        computed(shortv("DWGTITLED", 0, 0, 1, false), dwgtitled),
        computed(shortv("WORLDUCS", 1, 0, 1, false), worlducs),
        shortv("CMDECHO", 1, 0, 1, false),
        ro(shortv("CMDACTIVE", 0, 0, 255, false)),
        ro(textv("CMDNAMES", "", 1, false)),
        shortv("OFFSETGAPTYPE", 0, 0, 2, false),
        shortv("COPYMODE", 0, 0, 1, false),
        realv("OFFSETDIST", -1, 40, false),
        shortv("OFFSETERASE", 0, 0, 1, false), // OFFSET erases its source
        shortv("OFFSETLAYER", 0, 0, 1, false), // OFFSET results: 0 source layer, 1 current
        ro(realv("VIEWSIZE", 297, 40, false)),
        ro(pointv("SCREENSIZE", P2, {1024, 768, 0}, false)),
        ro(pointv("VIEWCTR", P3, {210, 148.5, 0}, false)),
        ro(pointv("VIEWDIR", P3, {0, 0, 1}, false)),
        ro(pointv("TARGET", P3, {0, 0, 0}, false)),
        ro(realv("VIEWTWIST", 0, 40, false)),
        shortv("PICKBOX", 3, 0, 50, false),
        shortv("APERTURE", 10, 1, 50, false),
        shortv("PICKFIRST", 1, 0, 1, false),
        shortv("PICKADD", 1, 0, 2, false),
        shortv("PICKSTYLE", 1, 0, 3, false),
        shortv("HIGHLIGHT", 1, 0, 1, false),
        pointv("LASTPOINT", P3, {0, 0, 0}, false),
        ro(realv("LASTANGLE", 0, 50, false)),
        shortv("ERRNO", 0, -32768, 32767, false),
        shortv("EXPERT", 0, 0, 5, false),
        shortv("FILEDIA", 1, 0, 1, false),
        shortv("CMDDIA", 1, 0, 1, false),
        shortv("ATTDIA", 0, 0, 1, false),
        shortv("ATTREQ", 1, 0, 1, false),
        computed(shortv("UNDOCTL", 5, 0, 63, false), undoctl),
        computed(shortv("UNDOMARKS", 0, 0, 32767, false), undomarks),
        shortv("NOMUTT", 0, 0, 1, false),
        shortv("MENUECHO", 0, 0, 15, false),
        shortv("EDGEMODE", 0, 0, 1, false),
        shortv("PROJMODE", 1, 0, 2, false),
        shortv("DELOBJ", 1, -3, 3, false),
        shortv("XCLIPFRAME", 0, 0, 2, false),
        shortv("TEXTEVAL", 0, 0, 1, false),
        shortv("CVPORT", 2, 1, 32767, false),
        ro(textv("CTAB", "Model", 1, false)),
        ro(textv("PLATFORM", "Linux", 1, false)),
        textv("USERS1", "", 1, false),
        textv("USERS2", "", 1, false),
        textv("USERS3", "", 1, false),
        textv("USERS4", "", 1, false),
        textv("USERS5", "", 1, false),
    };
    return t;
}

// Built on first use and never changed afterwards. Pointers to its entries are handed out by
// info() and kept in the name map, so adding entries later would leave them dangling.
const std::vector<V>& table() {
    static const std::vector<V> t = build_table();
    return t;
}

// Lets callers use the header's spelling, so "$LTSCALE" and "LTSCALE" find the same entry. Only
// one leading sign is removed. The result is a view into the caller's text.
std::string_view bare(std::string_view name) {
    if (!name.empty() && name[0] == '$') name.remove_prefix(1);
    return name;
}

// The case numbers are the places of the types in VarValue, so changing the order of its
// alternatives means changing this switch and the numbers in set_internal().
const char* held(const VarValue& v) {
    switch (v.index()) {
    case 0:
        return "an integer";
    case 1:
        return "a real number";
    case 2:
        return "a point";
    default:
        return "a text";
    }
}

// For messages only: %g keeps six significant digits and drops trailing zeros, so 8.0 prints as
// "8" and 2.5 as "2.5".
std::string format_number(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

} // namespace

// Completes the sentence in set() after "needs", for instance "LTSCALE needs a real number, not a
// text". Both integer types read the same to the user.
const char* var_type_name(VarType t) {
    switch (t) {
    case VarType::Short:
    case VarType::Int32:
        return "an integer";
    case VarType::Real:
        return "a real number";
    case VarType::String:
        return "a text";
    case VarType::Point2:
        return "a 2D point";
    case VarType::Point3:
        return "a 3D point";
    }
    return "a value";
}

SystemVariables::SystemVariables(Drawing& drawing) : drawing_(drawing) {}

// Links the two both ways: this side reads the undo state from the journal, and the journal
// receives a pointer to this object. Only addresses are kept, so neither may be used through the
// other once one of them is gone.
void SystemVariables::attach(Journal& journal) {
    journal_ = &journal;
    journal.set_variables(this);
}

// Names in capitals to their entry: commands ask for variables per point.
const std::unordered_map<std::string, const V*>& table_by_name() {
    // Built once; its pointers stay good because the table they point into is itself static and
    // unchanging.
    static const std::unordered_map<std::string, const V*> by_name = [] {
        std::unordered_map<std::string, const V*> m;
        for (const V& v : table())
            m.emplace(upper(v.name), &v);
        return m;
    }();
    return by_name;
}

// Returns null for an unknown name. The entry lives as long as the program, so callers may keep
// the pointer.
const VariableInfo* SystemVariables::info(std::string_view name) const {
    auto it = table_by_name().find(upper(bare(name)));
    return it == table_by_name().end() ? nullptr : it->second;
}

std::vector<std::string> SystemVariables::names() const {
    std::vector<std::string> n;
    for (const V& v : table())
        n.push_back(v.name);
    return n;
}

// The value must hold the type the entry calls for, or std::get throws; set() and set_internal()
// see to that before they store. The last argument for points is the number of coordinates, so a
// Point2 carries no z.
GroupList SystemVariables::to_groups(const VariableInfo& v, const VarValue& value) {
    switch (v.type) {
    case VarType::Short:
    case VarType::Int32:
        return {Group(v.header_code, std::get<int64_t>(value))};
    case VarType::Real:
        return {Group(v.header_code, std::get<double>(value))};
    case VarType::String:
        return {Group(v.header_code, std::get<std::string>(value))};
    case VarType::Point2:
        return {Group(v.header_code, std::get<Vec3>(value), 2)};
    case VarType::Point3:
        return {Group(v.header_code, std::get<Vec3>(value), 3)};
    }
    return {};
}

// Looks only at the first group and ignores its code, so a value filed under an unexpected code is
// still read. Returns nothing when the list is empty or the kind does not fit, and leaves the
// fallback to the caller.
std::optional<VarValue> SystemVariables::from_groups(const VariableInfo& v, const GroupList& g) {
    if (g.empty()) return std::nullopt;
    const Group& x = g[0];
    switch (v.type) {
    case VarType::Short:
    case VarType::Int32:
        if (x.is_integer()) return x.integer();
        // Files may hold a real where an integer belongs. It is rounded to the nearest, halves
        // away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (x.is_real()) return int64_t(std::lround(x.real()));
        break;
    case VarType::Real:
        if (x.is_real() || x.is_integer()) return x.real();
        break;
    case VarType::String:
        if (x.is_text()) return x.text();
        break;
    case VarType::Point2:
        if (x.is_point()) return Vec3{x.point().x, x.point().y, 0};
        break;
    case VarType::Point3:
        if (x.is_point()) return x.point();
        break;
    }
    return std::nullopt;
}

std::optional<VarValue> SystemVariables::get(std::string_view name) const {
    const V* v = info(name);
    if (!v) return std::nullopt;
    return get(*v);
}

// Never comes back empty: a header variable that is missing or of the wrong kind gives its
// default, and so does one of the host's own that was never set. Values read from the header are
// not range-checked here, so a file may show one that set() would refuse.
std::optional<VarValue> SystemVariables::get(const VariableInfo& v) const {
    if (v.compute) return v.compute(*this);
    if (v.in_header) {
        if (const GroupList* g = drawing_.header_var(v.name))
            if (auto value = from_groups(v, *g)) return value;
        return v.initial;
    }
    auto it = own_.find(v.name);
    return it == own_.end() ? v.initial : it->second;
}

// `value` is a copy that the steps below may alter: an integer may become a real, z may be
// cleared, and a check may correct the spelling. Nothing is stored unless every step passes, and
// `error` is written only on failure.
bool SystemVariables::set(std::string_view name, VarValue value, std::string& error) {
    const V* v = info(name);
    if (!v) {
        error = "Unknown variable name " + upper(bare(name));
        return false;
    }
    if (v->read_only) {
        error = v->name + " is read-only";
        return false;
    }
    // A whole number is a fine real; nothing else converts.
    if (v->type == VarType::Real && std::holds_alternative<int64_t>(value))
        value = double(std::get<int64_t>(value));
    // Compares the declared type with what the value holds, so that the std::get calls below
    // cannot throw. A real given for an integer is refused here, even 2.0.
    const bool fits = ((v->type == VarType::Short || v->type == VarType::Int32) &&
                       std::holds_alternative<int64_t>(value)) ||
                      (v->type == VarType::Real && std::holds_alternative<double>(value)) ||
                      (v->type == VarType::String && std::holds_alternative<std::string>(value)) ||
                      ((v->type == VarType::Point2 || v->type == VarType::Point3) &&
                       std::holds_alternative<Vec3>(value));
    if (!fits) {
        error = v->name + " needs " + var_type_name(v->type) + ", not " + held(value);
        return false;
    }
    // The finiteness test comes first because an infinity could otherwise pass a bound that is
    // itself infinite.
    auto in_range = [&](double d) {
        return std::isfinite(d) && (v->lo_open ? d > v->lo : d >= v->lo) && d <= v->hi;
    };
    // Limits of 1e300 and beyond count as no limit and are left out of the text. LUPREC set to 9
    // reads "LUPREC must be an integer from 0 to 8".
    auto range_text = [&] {
        if (v->lo <= -1e300 && v->hi >= 1e300) return std::string("that is finite");
        if (v->hi >= 1e300)
            return std::string(v->lo_open ? "greater than " : "at least ") + format_number(v->lo);
        return "from " + format_number(v->lo) + " to " + format_number(v->hi);
    };
    switch (v->type) {
    case VarType::Short:
    case VarType::Int32: {
        int64_t i = std::get<int64_t>(value);
        if (!v->allowed.empty()) {
            if (std::find(v->allowed.begin(), v->allowed.end(), i) == v->allowed.end()) {
                error = v->name + " must be one of";
                for (size_t k = 0; k < v->allowed.size(); ++k)
                    error += (k ? ", " : " ") + std::to_string(v->allowed[k]);
                return false;
            }
        } else if (!in_range(double(i))) {
            error = v->name + " must be an integer " + range_text();
            return false;
        }
        break;
    }
    case VarType::Real:
        if (!in_range(std::get<double>(value))) {
            error = v->name + " must be a number " + range_text();
            return false;
        }
        break;
    case VarType::Point2:
    case VarType::Point3: {
        Vec3& p = std::get<Vec3>(value);
        // Cleared before the test and the store, so a z given for a 2D point is dropped silently
        // and cannot make two equal settings look different.
        if (v->type == VarType::Point2) p.z = 0;
        if (!in_range(p.x) || !in_range(p.y) || (v->type == VarType::Point3 && !in_range(p.z))) {
            error = v->name + " needs coordinates " + range_text();
            return false;
        }
        break;
    }
    case VarType::String:
        break;
    }
    if (v->check) {
        std::string e = v->check(*this, v->name, value);
        if (!e.empty()) {
            error = e;
            return false;
        }
    }
    return store(*v, std::move(value), true);
}

// For values the host itself keeps up to date. Read-only marks, ranges, allowed lists and checks
// are all passed over, so the caller answers for the value; it fails only for an unknown name, a
// computed variable or a wrong type.
bool SystemVariables::set_internal(std::string_view name, VarValue value) {
    const V* v = info(name);
    if (!v || v->compute) return false;
    if (v->type == VarType::Real && std::holds_alternative<int64_t>(value))
        value = double(std::get<int64_t>(value));
    // The expected place of the type in VarValue: integer 0, real 1, point 2, text 3.
    const size_t want = v->type == VarType::Short || v->type == VarType::Int32 ? 0
                        : v->type == VarType::Real                             ? 1
                        : v->type == VarType::String                           ? 3
                                                                               : 2;
    if (value.index() != want) return false;
    if (v->type == VarType::Point2) std::get<Vec3>(value).z = 0;
    return store(*v, std::move(value), false);
}

// Expects a value already of the entry's type. `journal` matters only for variables outside the
// header.
bool SystemVariables::store(const VariableInfo& v, VarValue value, bool journal) {
    std::optional<VarValue> old = get(v.name);
    // The comparison is with what a reader sees, defaults included. Setting LUPREC to 4 in a
    // drawing whose header lacks it therefore succeeds without writing anything to the header.
    if (old && *old == value) return true;
    if (v.in_header) {
        // Returns before the recording below, so a header change is passed to the drawing whatever
        // `journal` says.
        drawing_.set_header_var("$" + v.name, to_groups(v, value));
        return true;
    }
    if (journal && drawing_.sink()) {
        Change c;
        c.kind = Change::Kind::Variable;
        c.setting = std::make_unique<Change::Setting>();
        c.setting->name = v.name;
        // Both values are stored as group lists, the form restore() takes, so either can be put
        // back.
        if (old) c.setting->before = to_groups(v, *old);
        c.setting->after = to_groups(v, value);
        drawing_.sink()->record(std::move(c));
    }
    own_[v.name] = std::move(value);
    return true;
}

// Header variables are left alone, since their values are not held in own_. The value goes
// straight into the map rather than through store(), so putting one back makes no new record. A
// missing or unreadable value gives the default.
void SystemVariables::restore(std::string_view name, const std::optional<GroupList>& groups) {
    const V* v = info(name);
    if (!v || v->in_header) return;
    std::optional<VarValue> value = groups ? from_groups(*v, *groups) : std::nullopt;
    own_[v->name] = value ? *value : v->initial;
}

} // namespace brisk::drawing
