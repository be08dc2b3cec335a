/*
 * Holds a drawing in memory as DXF group lists: records chained into containers, with tables,
 * block definitions and header variables beside them. Changes come in two layers. The public
 * methods fill in handles and owners where needed, apply the change through the raw operations,
 * and pass a Change to the sink if one is set; the raw operations only alter the data and its
 * indexes. Erased records stay in their chain with another life, so walks skip them and ids stay
 * valid. Lookups by name go through an index rebuilt on first use after names_dirty_ is set, and
 * lookups by handle through HandleIndex.
 */
#include "drawing.h"

#include <algorithm>
#include <atomic>

namespace brisk::drawing {

namespace {

// Each Drawing takes the next number on construction. The counter is atomic so that drawings made
// on different threads still get different serials.
std::atomic<uint32_t> g_serial{1};

struct VersionName {
    DxfVersion version;
    const char* name;
};
// Read in both directions: acad_version_name looks up by enum value, parse_acad_version by string.
constexpr VersionName kVersions[] = {
    {DxfVersion::R12, "AC1009"},   {DxfVersion::R2000, "AC1015"}, {DxfVersion::R2004, "AC1018"},
    {DxfVersion::R2007, "AC1021"}, {DxfVersion::R2010, "AC1024"}, {DxfVersion::R2013, "AC1027"},
    {DxfVersion::R2018, "AC1032"},
};

// Upper-cases the name and adds the dollar sign only where it is absent: "clayer" and "$clayer"
// both give "$CLAYER".
std::string with_dollar(std::string_view name) {
    std::string n = upper(name);
    if (n.empty() || n[0] != '$') n.insert(n.begin(), '$');
    return n;
}

// In a DIMSTYLE record group 5 is a dimension variable, so its handle is kept under 105.
int handle_code_for(const GroupList& groups) {
    return type_of(groups) == "DIMSTYLE" ? 105 : 5;
}

// Where a record's own handle sits: 5 (105 for DIMSTYLE), holding an integer.
const Group* own_handle(const GroupList& groups) {
    // A handle normally stands right behind the type, so the first three groups after it are tried
    // before the whole list is searched. A matching group that holds text ends the search with
    // null: such a handle is not indexed.
    int code = handle_code_for(groups);
    for (size_t i = 1; i < groups.size() && i < 4; ++i)
        if (groups[i].code == code) return groups[i].is_integer() ? &groups[i] : nullptr;
    const Group* g = find(groups, code);
    return g && g->is_integer() ? g : nullptr;
}

} // namespace

// These types are owned by the entity they follow rather than by the space or block they lie in;
// prepare_new relies on this to choose the owner.
bool is_sub_entity(std::string_view type) {
    return type == "ATTRIB" || type == "VERTEX" || type == "SEQEND";
}

const char* acad_version_name(DxfVersion v) {
    for (const auto& e : kVersions)
        if (e.version == v) return e.name;
    // A version not in the table is written as the newest one listed.
    return "AC1032";
}

// Ignores case; a string not in the table gives nullopt, leaving the fallback to the caller.
std::optional<DxfVersion> parse_acad_version(std::string_view name) {
    for (const auto& e : kVersions)
        if (iequals(name, e.name)) return e.version;
    return std::nullopt;
}

// ---- construction -----------------------------------------------------------

Drawing::Drawing() : Drawing(true) {
    // The delegated constructor has already made the entity and object containers, which
    // build_default appends to.
    build_default();
}

// The parameter only selects this overload and its value is not read: make_bare passes true as
// well and still gets no default content.
Drawing::Drawing(bool) : serial_(g_serial.fetch_add(1)) {
    // raw_add_table and ensure_table hand out references into this vector. The reserved room keeps
    // it from reallocating under them while there are at most sixteen tables.
    tables_.reserve(16);
    entities_ = raw_new_container(ContainerKind::Entities);
    objects_ = raw_new_container(ContainerKind::Objects);
}

// Gives a drawing with the two fixed containers and nothing else: no tables, blocks or header
// variables, not even $HANDSEED, which next_handle creates when first needed.
std::unique_ptr<Drawing> Drawing::make_bare() {
    return std::unique_ptr<Drawing>(new Drawing(true));
}

// Builds the content of a new drawing with raw operations only. Nothing is journaled and nothing
// is filled in on the way, so each record here must spell out its own handle and owner.
void Drawing::build_default() {
    version = DxfVersion::R2018;
    code_page = "ANSI_1252";
    uint64_t seed = 1;
    // Deals out handles from 1 upwards in the order of the calls. Adding or moving a call
    // renumbers everything after it.
    auto h = [&seed] { return int64_t(seed++); };
    using G = Group;
    // A point of two coordinates. Its code is a dummy 0 until `at` sets the real one.
    auto p2 = [](double x, double y) { return G(0, Vec3{x, y, 0}, 2); };
    auto at = [](G g, int code) {
        g.code = int16_t(code);
        return g;
    };

    raw_set_header("$ACADVER", GroupList{G(1, "AC1032")});
    raw_set_header("$ACADMAINTVER", GroupList{G(70, 105)});
    raw_set_header("$DWGCODEPAGE", GroupList{G(3, "ANSI_1252")});
    raw_set_header("$INSBASE", GroupList{G(10, Vec3{})});
    // The minimum lies above the maximum, the usual way to say that the extents are empty.
    raw_set_header("$EXTMIN", GroupList{G(10, Vec3{1e20, 1e20, 1e20})});
    raw_set_header("$EXTMAX", GroupList{G(10, Vec3{-1e20, -1e20, -1e20})});
    raw_set_header("$LIMMIN", GroupList{at(p2(0, 0), 10)});
    raw_set_header("$LIMMAX", GroupList{at(p2(420, 297), 10)});
    raw_set_header("$ORTHOMODE", GroupList{G(70, 0)});
    raw_set_header("$LTSCALE", GroupList{G(40, 1.0)});
    raw_set_header("$TEXTSIZE", GroupList{G(40, 2.5)});
    raw_set_header("$TEXTSTYLE", GroupList{G(7, "Standard")});
    raw_set_header("$CLAYER", GroupList{G(8, "0")});
    raw_set_header("$CELTYPE", GroupList{G(6, "ByLayer")});
    raw_set_header("$CECOLOR", GroupList{G(62, 256)});
    raw_set_header("$DIMSTYLE", GroupList{G(2, "Standard")});
    raw_set_header("$LUNITS", GroupList{G(70, 2)});
    raw_set_header("$LUPREC", GroupList{G(70, 4)});
    raw_set_header("$AUNITS", GroupList{G(70, 0)});
    raw_set_header("$AUPREC", GroupList{G(70, 0)});
    raw_set_header("$ANGBASE", GroupList{G(50, 0.0)});
    raw_set_header("$ANGDIR", GroupList{G(70, 0)});
    raw_set_header("$PDMODE", GroupList{G(70, 0)});
    raw_set_header("$PDSIZE", GroupList{G(40, 0.0)});
    raw_set_header("$INSUNITS", GroupList{G(70, 4)});
    raw_set_header("$MEASUREMENT", GroupList{G(70, 1)});
    // Only holds the variable's place in the header order; the real seed is written at the end,
    // once all handles have been dealt out.
    raw_set_header("$HANDSEED", GroupList{G(5, int64_t(1))});

    // Handles fixed up front so records can point at each other.
    const int64_t root = h(), group_dict = h(), layout_dict = h(), plot_dict = h(),
                  plot_normal = h(), mline_dict = h(), mline_std = h(), model_layout = h(),
                  paper_layout = h();
    // The nine handles above are 1 to 9, the tables get 10 to 18 and the two block records 19 and
    // 20. Records that draw their handle when they are built start at 21.
    const int64_t t_vport = h(), t_ltype = h(), t_layer = h(), t_style = h(), t_view = h(),
                  t_ucs = h(), t_appid = h(), t_dimstyle = h(), t_brec = h();
    const int64_t br_model = h(), br_paper = h();

    // Returns the container id and not the Table, as an id stays good while further tables are
    // added.
    auto table_head = [&](const char* name, int64_t handle) {
        GroupList head{
            G(0, "TABLE"), G(2, name), G(5, handle), G(330, int64_t(0)), G(100, "AcDbSymbolTable"),
            G(70, 0)};
        if (std::string_view(name) == "DIMSTYLE") {
            head.push_back(G(100, "AcDbDimStyleTable"));
            head.push_back(G(71, 0));
        }
        return raw_add_table(name, std::move(head)).container;
    };
    // Writes the groups common to all symbol table records, then `rest` in the order given. The
    // handle is drawn here, so the order of the calls decides the numbering.
    auto record = [&](ContainerId c, const char* type, int64_t table_handle, const char* subclass,
                      const char* name, GroupList rest) {
        GroupList g{G(0, type),
                    G(std::string_view(type) == "DIMSTYLE" ? 105 : 5, h()),
                    G(330, table_handle),
                    G(100, "AcDbSymbolTableRecord"),
                    G(100, subclass),
                    G(2, name),
                    G(70, 0)};
        for (auto& x : rest)
            g.push_back(std::move(x));
        return raw_append(c, std::move(g));
    };

    ContainerId c = table_head("VPORT", t_vport);
    record(c, "VPORT", t_vport, "AcDbViewportTableRecord", "*Active",
           {at(p2(0, 0), 10),
            at(p2(1, 1), 11),
            at(p2(210, 148.5), 12),
            at(p2(0, 0), 13),
            at(p2(10, 10), 14),
            at(p2(10, 10), 15),
            G(16, Vec3{0, 0, 1}),
            G(17, Vec3{}),
            G(40, 297.0),
            G(41, 1.5),
            G(42, 50.0),
            G(43, 0.0),
            G(44, 0.0),
            G(50, 0.0),
            G(51, 0.0),
            G(71, 0),
            G(72, 1000),
            G(73, 1),
            G(74, 3),
            G(75, 0),
            G(76, 0),
            G(77, 0),
            G(78, 0),
            G(281, 0),
            G(65, 1),
            G(110, Vec3{}),
            G(111, Vec3{1, 0, 0}),
            G(112, Vec3{0, 1, 0}),
            G(79, 0),
            G(146, 0.0)});
    c = table_head("LTYPE", t_ltype);
    for (const char* name : {"ByBlock", "ByLayer", "Continuous"})
        record(c, "LTYPE", t_ltype, "AcDbLinetypeTableRecord", name,
               {G(3, std::string_view(name) == "Continuous" ? "Solid line" : ""), G(72, 65),
                G(73, 0), G(40, 0.0)});
    c = table_head("LAYER", t_layer);
    // Group 390 points at the plot style placeholder, whose record is appended much later; this
    // works because its handle was fixed up front.
    record(c, "LAYER", t_layer, "AcDbLayerTableRecord", "0",
           {G(62, 7), G(6, "Continuous"), G(370, -3), G(390, plot_normal)});
    c = table_head("STYLE", t_style);
    record(c, "STYLE", t_style, "AcDbTextStyleTableRecord", "Standard",
           {G(40, 0.0), G(41, 1.0), G(50, 0.0), G(71, 0), G(42, 2.5), G(3, "txt"), G(4, "")});
    // VIEW and UCS get a table head but no records.
    table_head("VIEW", t_view);
    table_head("UCS", t_ucs);
    c = table_head("APPID", t_appid);
    record(c, "APPID", t_appid, "AcDbRegAppTableRecord", "ACAD", {});
    c = table_head("DIMSTYLE", t_dimstyle);
    record(c, "DIMSTYLE", t_dimstyle, "AcDbDimStyleTableRecord", "Standard",
           {G(40, 1.0), G(41, 2.5), G(42, 0.625), G(43, 3.75), G(44, 1.25), G(140, 2.5),
            G(141, 2.5), G(147, 0.625)});
    c = table_head("BLOCK_RECORD", t_brec);
    GroupList brec_model{G(0, "BLOCK_RECORD"),
                         G(5, br_model),
                         G(330, t_brec),
                         G(100, "AcDbSymbolTableRecord"),
                         G(100, "AcDbBlockTableRecord"),
                         G(2, "*Model_Space"),
                         G(340, model_layout),
                         G(70, 0),
                         G(280, 1),
                         G(281, 0)};
    // Copied before the model record is moved away. The three lines below replace groups by
    // position (1 the handle, 5 the name, 6 the layout), so a group added to the list above shifts
    // these indexes.
    GroupList brec_paper = brec_model;
    brec_paper[1] = G(5, br_paper);
    brec_paper[5] = G(2, "*Paper_Space");
    brec_paper[6] = G(340, paper_layout);
    ObjectId model_rec = raw_append(c, std::move(brec_model));
    ObjectId paper_rec = raw_append(c, std::move(brec_paper));

    // Makes a block whose own container holds its BLOCK and ENDBLK records. Both draw a handle
    // here: 29 and 30 for model space, 31 and 32 for paper space.
    auto block = [&](const char* name, int64_t owner, ObjectId rec, bool paper) {
        BlockDef def;
        def.container = raw_new_container(ContainerKind::Block);
        def.block_record = rec;
        GroupList begin{G(0, "BLOCK"), G(5, h()), G(330, owner), G(100, "AcDbEntity")};
        GroupList end{G(0, "ENDBLK"), G(5, h()), G(330, owner), G(100, "AcDbEntity")};
        if (paper) {
            // Group 67 set to 1 marks what belongs to paper space.
            begin.push_back(G(67, 1));
            end.push_back(G(67, 1));
        }
        for (GroupList* g : {&begin, &end})
            g->push_back(G(8, "0"));
        begin.insert(begin.end(), {G(100, "AcDbBlockBegin"), G(2, name), G(70, 0), G(10, Vec3{}),
                                   G(3, name), G(1, "")});
        end.push_back(G(100, "AcDbBlockEnd"));
        def.begin = raw_append(def.container, std::move(begin));
        def.end = raw_append(def.container, std::move(end));
        // The definition is copied on registration, so this comes after its begin and end ids are
        // filled in.
        raw_add_block(def);
    };
    block("*Model_Space", br_model, model_rec, false);
    block("*Paper_Space", br_paper, paper_rec, true);

    // Writes a dictionary as pairs of name (3) and handle (350). The root passes owner 0 and so
    // gets no reactor groups, while its 330 is still written, as 0.
    auto dict = [&](int64_t handle, int64_t owner,
                    std::vector<std::pair<const char*, int64_t>> items, bool hard_owner = true) {
        GroupList g{G(0, "DICTIONARY"), G(5, handle)};
        if (owner) {
            g.insert(g.end(), {G(102, "{ACAD_REACTORS"), G(330, owner), G(102, "}")});
        }
        g.insert(g.end(), {G(330, owner), G(100, "AcDbDictionary")});
        if (hard_owner) g.push_back(G(281, 1));
        for (auto& [name, ref] : items) {
            g.push_back(G(3, name));
            g.push_back(G(350, ref));
        }
        raw_append(objects_, std::move(g));
    };
    dict(root, 0,
         {{"ACAD_GROUP", group_dict},
          {"ACAD_LAYOUT", layout_dict},
          {"ACAD_MLINESTYLE", mline_dict},
          {"ACAD_PLOTSTYLENAME", plot_dict}});
    dict(group_dict, root, {});
    dict(layout_dict, root, {{"Layout1", paper_layout}, {"Model", model_layout}});
    dict(mline_dict, root, {{"Standard", mline_std}});
    // The plot style dictionary has a default entry (ACDBDICTIONARYWDFLT).
    raw_append(objects_,
               GroupList{G(0, "ACDBDICTIONARYWDFLT"), G(5, plot_dict), G(102, "{ACAD_REACTORS"),
                         G(330, root), G(102, "}"), G(330, root), G(100, "AcDbDictionary"),
                         G(281, 1), G(3, "Normal"), G(350, plot_normal),
                         G(100, "AcDbDictionaryWithDefault"), G(340, plot_normal)});
    raw_append(objects_,
               GroupList{G(0, "ACDBPLACEHOLDER"), G(5, plot_normal), G(102, "{ACAD_REACTORS"),
                         G(330, plot_dict), G(102, "}"), G(330, plot_dict)});
    raw_append(objects_, GroupList{G(0, "MLINESTYLE"),
                                   G(5, mline_std),
                                   G(102, "{ACAD_REACTORS"),
                                   G(330, mline_dict),
                                   G(102, "}"),
                                   G(330, mline_dict),
                                   G(100, "AcDbMlineStyle"),
                                   G(2, "Standard"),
                                   G(70, 0),
                                   G(3, ""),
                                   G(62, 256),
                                   G(51, 90.0),
                                   G(52, 90.0),
                                   G(71, 2),
                                   G(49, 0.5),
                                   G(62, 256),
                                   G(6, "BYLAYER"),
                                   G(49, -0.5),
                                   G(62, 256),
                                   G(6, "BYLAYER")});
    // The two layouts share the same plot settings. They differ in handle, name, tab order, block
    // record and in group 70, where the model layout has bit 1024 set as well.
    auto layout = [&](int64_t handle, const char* name, int order, int64_t owner_rec, bool model) {
        GroupList g{G(0, "LAYOUT"),
                    G(5, handle),
                    G(102, "{ACAD_REACTORS"),
                    G(330, layout_dict),
                    G(102, "}"),
                    G(330, layout_dict),
                    G(100, "AcDbPlotSettings"),
                    G(1, ""),
                    G(2, "none_device"),
                    G(4, "ISO_A3_(420.00_x_297.00_MM)"),
                    G(6, ""),
                    G(40, 7.5),
                    G(41, 20.0),
                    G(42, 7.5),
                    G(43, 20.0),
                    G(44, 420.0),
                    G(45, 297.0),
                    G(46, 0.0),
                    G(47, 0.0),
                    G(48, 0.0),
                    G(49, 0.0),
                    G(140, 0.0),
                    G(141, 0.0),
                    G(142, 1.0),
                    G(143, 1.0),
                    G(70, model ? 1712 : 688),
                    G(72, 1),
                    G(73, 0),
                    G(74, 5),
                    G(7, ""),
                    G(75, 16),
                    G(76, 0),
                    G(77, 2),
                    G(78, 300),
                    G(147, 1.0),
                    G(148, 0.0),
                    G(149, 0.0),
                    G(100, "AcDbLayout"),
                    G(1, name),
                    G(70, 1),
                    G(71, order),
                    at(p2(0, 0), 10),
                    at(p2(420, 297), 11),
                    G(12, Vec3{}),
                    G(14, Vec3{1e20, 1e20, 1e20}),
                    G(15, Vec3{-1e20, -1e20, -1e20}),
                    G(146, 0.0),
                    G(13, Vec3{}),
                    G(16, Vec3{1, 0, 0}),
                    G(17, Vec3{0, 1, 0}),
                    G(76, 0),
                    G(330, owner_rec)};
        raw_append(objects_, std::move(g));
    };
    layout(model_layout, "Model", 0, br_model, true);
    layout(paper_layout, "Layout1", 1, br_paper, false);

    // With the last handle dealt out being 32, this stores 33, the first free one. The variable
    // exists already, so its value is replaced where it stands.
    raw_set_header("$HANDSEED", GroupList{G(5, int64_t(seed))});
}

// ---- records ------------------------------------------------------------------

Record* Drawing::get(ObjectId id) {
    // Ids count from 1, so record 1 sits at index 0. Id 0 and ids past the end give null; an
    // erased record is still returned.
    return id >= 1 && id <= records_.size() ? &records_[id - 1] : nullptr;
}

const Record* Drawing::get(ObjectId id) const {
    return id >= 1 && id <= records_.size() ? &records_[id - 1] : nullptr;
}

// False both for an id that names no record and for a record that was erased.
bool Drawing::is_live(ObjectId id) const {
    const Record* r = get(id);
    return r && r->life == Life::Live;
}

// May return an erased record: a change of life leaves the handle index alone, so callers that
// need a live one must check is_live.
ObjectId Drawing::by_handle(uint64_t handle) const {
    return by_handle_.find(handle);
}

// Reads the handle from the record's groups, not from the index. Gives 0 when there is no such
// record or it has no integer handle.
uint64_t Drawing::handle_of(ObjectId id) const {
    const Record* r = get(id);
    if (!r) return 0;
    const Group* g = own_handle(r->groups);
    return g ? g->handle() : 0;
}

// Works from an erased record too, because erasing keeps the links. A loop may therefore erase the
// current record and still step on from it.
ObjectId Drawing::next_live(ObjectId id) const {
    const Record* r = get(id);
    ObjectId n = r ? r->next : kNoObject;
    while (n != kNoObject && records_[n - 1].life != Life::Live)
        n = records_[n - 1].next;
    return n;
}

// The container's first record may be erased, so the chain is followed to the first live one. An
// unknown container counts as empty.
ObjectId Drawing::first_live(ContainerId container) const {
    if (container >= containers_.size()) return kNoObject;
    ObjectId n = containers_[container].first;
    while (n != kNoObject && records_[n - 1].life != Life::Live)
        n = records_[n - 1].next;
    return n;
}

// Returns the ids in chain order, which need not be ascending once records were inserted in
// between. The list is a snapshot: later changes to the drawing do not alter it.
std::vector<ObjectId> Drawing::live_ids(ContainerId container) const {
    std::vector<ObjectId> out;
    if (container >= containers_.size()) return out;
    // Room for every record is only address space until it is used.
    out.reserve(records_.size());
    // Records mostly follow one another: the next is stepped to, not looked up.
    ObjectId at = containers_[container].first;
    if (at == kNoObject) return out;
    auto it = records_.begin() + std::ptrdiff_t(at - 1);
    for (;;) {
        if (it->life == Life::Live) out.push_back(at);
        const ObjectId n = it->next;
        if (n == kNoObject) break;
        // For a chain 4, 5, 9 the iterator moves one step to reach 5 and is set anew to index 8 to
        // reach 9.
        if (n == at + 1)
            ++it;
        else
            it = records_.begin() + std::ptrdiff_t(n - 1);
        at = n;
    }
    return out;
}

ObjectId Drawing::last_live(ContainerId container) const {
    if (container >= containers_.size()) return kNoObject;
    ObjectId n = containers_[container].last;
    while (n != kNoObject && records_[n - 1].life != Life::Live)
        n = records_[n - 1].prev;
    return n;
}

// ---- changes -------------------------------------------------------------------

uint64_t Drawing::owner_handle_for(ContainerId container, const GroupList& groups) const {
    // Finds the owner for a new record by the kind of its container. A result of 0 means no owner
    // is known, and prepare_new then writes no owner group.
    if (container >= containers_.size()) return 0;
    switch (containers_[container].kind) {
    case ContainerKind::Entities: {
        // Model and paper space entities share one container; group 67 alone tells them apart.
        bool paper = int_or(groups, 67, 0) == 1;
        return handle_of(find_record("BLOCK_RECORD", paper ? "*Paper_Space" : "*Model_Space"));
    }
    case ContainerKind::Block: {
        int b = block_of_container(container);
        if (b < 0) return 0;
        // The stored block record is preferred; the lookup by name serves definitions registered
        // without one.
        if (blocks_[b].block_record != kNoObject) return handle_of(blocks_[b].block_record);
        return handle_of(find_record("BLOCK_RECORD", block_name(b)));
    }
    case ContainerKind::Table:
        // A table record is owned by its table, whose handle stands in the table head.
        for (const Table& t : tables_)
            if (t.container == container) {
                const Group* g = find(t.head, 5);
                return g && g->is_integer() ? g->handle() : 0;
            }
        return 0;
    case ContainerKind::Objects:
        return 0;
    }
    return 0;
}

// Completes a group list before it becomes a record: a type group in front, a handle that no other
// record holds, and from R2000 on an owner in group 330. `after` is the record the new one will
// follow and matters only for sub-entities.
void Drawing::prepare_new(ContainerId container, GroupList& groups, ObjectId after) {
    if (groups.empty() || groups[0].code != 0) groups.insert(groups.begin(), Group(0, ""));
    const int hcode = handle_code_for(groups);
    size_t pos = 1;
    Group* hg = nullptr;
    for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i].code == hcode) {
            hg = &groups[i];
            pos = i;
            break;
        }
    // A handle given by the caller is kept if it is a nonzero integer and free; otherwise a new
    // one replaces it. An erased record's handle still counts as taken, so reviving that record
    // causes no clash.
    if (hg && hg->is_integer() && hg->integer() != 0 && !by_handle_.contains(hg->handle())) {
        // Keep the given handle, and keep $HANDSEED above it.
        GroupList* seed = header_slot("$HANDSEED");
        // With the seed at 33, a given handle 40 raises it to 41, while a free handle 20 leaves it
        // at 33.
        if (seed && !seed->empty() && (*seed)[0].is_integer() &&
            (*seed)[0].handle() <= hg->handle())
            (*seed)[0] = Group(5, int64_t(hg->handle() + 1));
    } else if (hg) {
        *hg = Group(hcode, int64_t(next_handle()));
    } else {
        groups.insert(groups.begin() + 1, Group(hcode, int64_t(next_handle())));
        pos = 1;
    }
    // R12 records carry no owner, and an owner given by the caller is kept.
    if (version == DxfVersion::R12 || find(groups, 330)) return;
    uint64_t owner = 0;
    std::string_view type = type_of(groups);
    if (is_sub_entity(type) && container < containers_.size() &&
        containers_[container].kind != ContainerKind::Table &&
        containers_[container].kind != ContainerKind::Objects) {
        // Sub-entities belong to the INSERT or POLYLINE they follow.
        ObjectId o = after;
        // Steps back over sibling sub-entities to the first other entity. After INSERT, ATTRIB,
        // ATTRIB, a new SEQEND walks past both attributes and gets the INSERT as its owner.
        while (o != kNoObject && is_sub_entity(type_of(records_[o - 1].groups)))
            o = records_[o - 1].prev;
        if (o != kNoObject) owner = handle_of(o);
    } else {
        owner = owner_handle_for(container, groups);
    }
    if (owner == 0) return;
    size_t at = pos + 1;
    // After the reactor and extension dictionary groups that follow the handle.
    while (at < groups.size() && groups[at].code == 102 && groups[at].is_text() &&
           !groups[at].text().empty() && groups[at].text()[0] == '{') {
        // Skips one bracketed run. In 0, 5, 102 "{ACAD_XDICTIONARY", 360, 102 "}", 100 the search
        // starts at index 2, finds the closing brace at 4 and stops at 5, so the owner goes in
        // just before the 100. A run that is never closed puts the owner at the end.
        while (at < groups.size() &&
               !(groups[at].code == 102 && groups[at].is_text() && groups[at].text() == "}"))
            ++at;
        if (at < groups.size()) ++at;
    }
    groups.insert(groups.begin() + std::min(at, groups.size()), Group(330, int64_t(owner)));
}

// Passes the current last record as the predecessor, so insert_after need not relink anything and
// a sub-entity can find its parent.
ObjectId Drawing::append(ContainerId container, GroupList groups) {
    ObjectId after = container < containers_.size() ? containers_[container].last : kNoObject;
    return insert_after(container, after, std::move(groups));
}

// Inserts behind `after`, or at the front when it is kNoObject. A predecessor that does not exist
// or lies in another container is replaced by the last record. Returns kNoObject only for an
// unknown container.
ObjectId Drawing::insert_after(ContainerId container, ObjectId after, GroupList groups) {
    if (container >= containers_.size()) return kNoObject;
    if (after != kNoObject && (!get(after) || get(after)->container != container))
        after = containers_[container].last;
    // Must come before raw_append, which reads the handle out of the groups to index it.
    prepare_new(container, groups, after);
    // Taken before the append, since afterwards the new record itself is the last. Only if it
    // belongs elsewhere is it moved from the end.
    const ObjectId last = containers_[container].last;
    ObjectId id = raw_append(container, std::move(groups));
    if (after != last) raw_link_after(id, after);
    if (sink_) {
        Change c;
        c.kind = Change::Kind::Create;
        c.id = id;
        // The predecessor is journaled as it was finally chosen, after the fallback above.
        c.after = after;
        sink_->record(std::move(c));
    }
    return id;
}

// Replaces the whole group list. The journal gets the old list only; the new one is in the record.
// An unknown id is ignored and leaves no Change.
void Drawing::modify(ObjectId id, GroupList groups) {
    Record* r = get(id);
    if (!r) return;
    Change c;
    c.kind = Change::Kind::Modify;
    c.id = id;
    // The old groups go to the journal as they are, not copied.
    c.before = replace_groups(id, std::move(groups));
    if (sink_) sink_->record(std::move(c));
}

// Changes some groups of a record without replacing its list. `changes` must be sorted by
// position, with insertions before a replacement at the same position, and its groups are moved
// out. Handles are not reindexed on this path, so a change of handle has to go through modify.
void Drawing::set_values(ObjectId id, std::vector<ValueChange>& changes) {
    Record* r = get(id);
    if (!r || changes.empty()) return;
    GroupList& groups = r->groups;
    // The span runs from the first change up to, not including, `end`. A replacement covers its
    // group, an insertion covers none: replacing at 3 and inserting at 5 gives first 3 and end 5.
    uint32_t first = changes.front().at, end = first;
    for (const ValueChange& c : changes)
        end = std::max(end, c.insert ? c.at : c.at + 1);
    // An insertion may stand right at the end of the list, a replacement may not. If the span does
    // not fit, nothing is changed.
    if (end > groups.size()) return;
    touched_.push_back(id);
    Change c;
    c.kind = Change::Kind::Modify;
    c.id = id;
    c.in_place = true;
    c.at = first;
    // The groups from `first` to `end` as they will be, the old ones going
    // to the journal.
    GroupList now;
    now.reserve(end - first + changes.size());
    c.before.reserve(end - first);
    size_t next = 0;
    // Runs one step past the span to take insertions at `end`, and breaks before reading
    // groups[end], which may not exist.
    for (uint32_t k = first; k <= end; ++k) {
        while (next < changes.size() && changes[next].at == k && changes[next].insert)
            now.push_back(std::move(changes[next++].group));
        if (k == end) break;
        if (next < changes.size() && changes[next].at == k) {
            c.before.push_back(std::move(groups[k]));
            now.push_back(std::move(changes[next++].group));
        } else {
            // An untouched group inside the span is needed twice, in the old span and in the new
            // one, so this one is copied.
            c.before.push_back(groups[k]);
            now.push_back(std::move(groups[k]));
        }
    }
    // Counts the new groups in the span, so that undoing knows how many to take out again.
    // Replacing at 3 and inserting at 5 leaves two groups in `before` and a span of 3.
    c.span = uint32_t(now.size());
    // With the count unchanged the groups are overwritten in place, and the rest of the list need
    // not shift.
    if (now.size() == end - first) {
        std::move(now.begin(), now.end(), groups.begin() + first);
    } else {
        groups.erase(groups.begin() + first, groups.begin() + end);
        groups.insert(groups.begin() + first, std::make_move_iterator(now.begin()),
                      std::make_move_iterator(now.end()));
    }
    if (holds_a_name(*r)) names_dirty_ = true;
    if (sink_) sink_->record(std::move(c));
}

// Erases or revives a record. Setting the life it already has does nothing, which keeps empty
// steps out of the journal.
void Drawing::set_life(ObjectId id, Life life) {
    Record* r = get(id);
    if (!r || r->life == life) return;
    Change c;
    c.kind = Change::Kind::Life;
    c.id = id;
    c.life_before = r->life;
    c.life_after = life;
    raw_set_life(id, life);
    if (sink_) sink_->record(std::move(c));
}

// ---- block definitions ------------------------------------------------------------

int Drawing::find_block(std::string_view name) const {
    // Finds live definitions only, ignoring case; -1 when there is none.
    index_names();
    auto it = block_names_.find(upper(name));
    return it == block_names_.end() ? -1 : int(it->second);
}

std::string Drawing::block_name(uint32_t index) const {
    // The name is read from the BLOCK record each time, not from the index, so it also works for
    // an erased definition.
    if (index >= blocks_.size()) return {};
    const Record* r = get(blocks_[index].begin);
    return r ? text_or(r->groups, 2, "") : std::string();
}

// Creates a definition in a container of its own, along with its block record unless the drawing
// is R12. A live block record of the same name is taken over.
uint32_t Drawing::add_block(GroupList header, GroupList end) {
    BlockDef def;
    def.container = raw_new_container(ContainerKind::Block);
    std::string name = text_or(header, 2, "");
    if (version != DxfVersion::R12) {
        ObjectId rec = find_record("BLOCK_RECORD", name);
        if (rec == kNoObject) {
            Table& t = ensure_table("BLOCK_RECORD");
            // Goes through append, so the block record is journaled as a change of its own, ahead
            // of the BlockCreate below.
            rec = append(t.container,
                         GroupList{Group(0, "BLOCK_RECORD"), Group(100, "AcDbSymbolTableRecord"),
                                   Group(100, "AcDbBlockTableRecord"), Group(2, name), Group(70, 0),
                                   Group(280, 1), Group(281, 0)});
        }
        def.block_record = rec;
    }
    // The header and end take the block record as owner (owner_handle_for
    // finds it once the definition is registered).
    uint32_t index = raw_add_block(def);
    // The header comes first, so that it precedes the end record in the chain and gets the lower
    // handle when both are newly numbered.
    prepare_new(def.container, header, kNoObject);
    ObjectId b = raw_append(def.container, std::move(header));
    prepare_new(def.container, end, b);
    ObjectId e = raw_append(def.container, std::move(end));
    // Registration stored a copy of `def` without these ids, so they are set on the stored
    // definition.
    blocks_[index].begin = b;
    blocks_[index].end = e;
    // The index reads a block's name through its begin record, which has only now been set.
    names_dirty_ = true;
    if (sink_) {
        Change c;
        c.kind = Change::Kind::BlockCreate;
        c.block = index;
        sink_->record(std::move(c));
    }
    return index;
}

// Erases or revives a definition together with its block record. The records inside the block keep
// their own life.
void Drawing::set_block_life(uint32_t index, Life life) {
    if (index >= blocks_.size() || blocks_[index].life == life) return;
    Change c;
    c.kind = Change::Kind::BlockLife;
    c.block = index;
    c.life_before = blocks_[index].life;
    c.life_after = life;
    raw_set_block_life(index, life);
    if (sink_) sink_->record(std::move(c));
    // Journaled as a second change after the block's own; it does nothing if the block record
    // already has that life.
    if (blocks_[index].block_record != kNoObject) set_life(blocks_[index].block_record, life);
}

int Drawing::block_of_container(ContainerId container) const {
    // container_index_ holds a block index for a block container but a table index for a table
    // container, so the kind must be checked before the number is used.
    if (container < container_index_.size() && containers_[container].kind == ContainerKind::Block)
        return container_index_[container];
    return -1;
}

// The index is not rebuilt here but at the next find_block or find_record, so many changes in a
// row cost one rebuild.
void Drawing::names_changed() {
    names_dirty_ = true;
}

bool Drawing::holds_a_name(const Record& r) const {
    // Table records and block headers are what the name index reads.
    if (r.container < containers_.size() && containers_[r.container].kind == ContainerKind::Table)
        return true;
    return type_of(r.groups) == "BLOCK";
}

// Rebuilds both name maps from scratch if anything they read has changed. emplace keeps an
// existing entry, so of two live blocks or records with the same name the first one is found.
void Drawing::index_names() const {
    if (!names_dirty_) return;
    block_names_.clear();
    record_names_.clear();
    for (uint32_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].life != Life::Live) continue;
        const Record* r = get(blocks_[i].begin);
        if (r) block_names_.emplace(upper(text_or(r->groups, 2, "")), i);
    }
    for (const Table& t : tables_) {
        // A record's key is its table's name, a newline and its own name, as in "LAYER", newline,
        // "WALLS". The separator keeps two different pairs from running together into one key.
        std::string prefix = upper(t.name) + '\n';
        for (ObjectId id = first_live(t.container); id != kNoObject; id = next_live(id)) {
            const Group* g = find(records_[id - 1].groups, 2);
            if (g && g->is_text()) record_names_.emplace(prefix + upper(g->text()), id);
        }
    }
    names_dirty_ = false;
}

// ---- tables ----------------------------------------------------------------------

Table* Drawing::table(std::string_view name) {
    for (Table& t : tables_)
        if (iequals(t.name, name)) return &t;
    return nullptr;
}

const Table* Drawing::table(std::string_view name) const {
    for (const Table& t : tables_)
        if (iequals(t.name, name)) return &t;
    return nullptr;
}

// Returns the table, creating it with an empty record list if needed. The creation is not
// journaled. The reference is good until another table is added.
Table& Drawing::ensure_table(std::string_view name) {
    if (Table* t = table(name)) return *t;
    std::string n = upper(name);
    GroupList head{Group(0, "TABLE"), Group(2, n), Group(5, int64_t(next_handle()))};
    if (version != DxfVersion::R12) {
        head.push_back(Group(330, int64_t(0)));
        head.push_back(Group(100, "AcDbSymbolTable"));
    }
    head.push_back(Group(70, 0));
    if (n == "DIMSTYLE" && version != DxfVersion::R12) {
        head.push_back(Group(100, "AcDbDimStyleTable"));
        head.push_back(Group(71, 0));
    }
    return raw_add_table(n, std::move(head));
}

// Compares both names without regard to case, by building the same key as index_names. Returns
// kNoObject when there is no live match.
ObjectId Drawing::find_record(std::string_view table_name, std::string_view name) const {
    index_names();
    std::string key = upper(table_name);
    key += '\n';
    key += upper(name);
    auto it = record_names_.find(key);
    if (it == record_names_.end() || !is_live(it->second)) return kNoObject;
    return it->second;
}

// ---- header ------------------------------------------------------------------------

namespace {

// "$clayer" and "CLAYER" alike become "CLAYER".
std::string header_key(std::string_view name) {
    if (!name.empty() && name[0] == '$') name.remove_prefix(1);
    return upper(name);
}

} // namespace

// Must run whenever variables change position in header_, as the index stores positions. If a name
// occurs twice, the first one is found.
void Drawing::index_header() {
    header_index_.clear();
    for (size_t i = 0; i < header_.size(); ++i)
        header_index_.emplace(header_key(header_[i].name), i);
}

// The pointer leads into header_ itself, so it must not be kept across the adding or removing of a
// variable.
GroupList* Drawing::header_slot(std::string_view name) {
    auto it = header_index_.find(header_key(name));
    return it == header_index_.end() ? nullptr : &header_[it->second].groups;
}

const GroupList* Drawing::header_var(std::string_view name) const {
    // Casting away const is harmless here: header_slot only reads, and the result is const again.
    return const_cast<Drawing*>(this)->header_slot(name);
}

void Drawing::set_header_var(std::string_view name, GroupList groups) {
    Change c;
    c.kind = Change::Kind::Header;
    c.setting = std::make_unique<Change::Setting>();
    c.setting->name = with_dollar(name);
    // Copied before raw_set_header overwrites the list that `old` points to. If the variable did
    // not exist, `before` stays as it was constructed.
    if (const GroupList* old = header_var(name)) c.setting->before = *old;
    c.setting->after = groups;
    raw_set_header(name, groups);
    if (sink_) sink_->record(std::move(c));
}

// Only an existing variable leaves a Change, with `before` filled and `after` not.
void Drawing::remove_header_var(std::string_view name) {
    const GroupList* old = header_var(name);
    if (!old) return;
    Change c;
    c.kind = Change::Kind::Header;
    c.setting = std::make_unique<Change::Setting>();
    c.setting->name = with_dollar(name);
    c.setting->before = *old;
    raw_set_header(name, std::nullopt);
    if (sink_) sink_->record(std::move(c));
}

// Hands out the seed, or the first free handle above it, and stores the one after that. With the
// seed at 33 and both 33 and 34 taken, it returns 35 and stores 36. Without a usable seed it
// starts just above the largest handle in use. The new seed is not journaled.
uint64_t Drawing::next_handle() {
    GroupList* slot = header_slot("$HANDSEED");
    uint64_t seed = 0;
    if (slot && !slot->empty() && (*slot)[0].is_integer()) seed = (*slot)[0].handle();
    if (seed == 0) seed = by_handle_.largest() + 1;
    while (by_handle_.contains(seed))
        ++seed;
    Group next(5, int64_t(seed + 1));
    if (slot && !slot->empty())
        (*slot)[0] = next;
    else
        raw_set_header("$HANDSEED", GroupList{next});
    return seed;
}

// ---- raw operations -----------------------------------------------------------------

ObjectId Drawing::raw_append(ContainerId container, GroupList&& groups) {
    // Read before the groups are moved on. A record without an integer handle is stored but not
    // indexed.
    const Group* h = own_handle(groups);
    std::optional<uint64_t> handle;
    if (h) handle = h->handle();
    return raw_append_with_handle(container, std::move(groups), handle);
}

ObjectId Drawing::raw_append_with_handle(ContainerId container, GroupList&& groups,
                                         std::optional<uint64_t> handle) {
    // The id the record is about to get: ids are positions plus one and are not reused.
    touched_.push_back(ObjectId(records_.size() + 1));
    records_.emplace_back();
    ObjectId id = ObjectId(records_.size());
    Record& r = records_.back();
    r.groups = std::move(groups);
    r.container = container;
    // A record for an unknown container still gets an id, but is linked into no chain.
    if (container < containers_.size()) {
        Container& c = containers_[container];
        r.prev = c.last;
        if (c.last != kNoObject)
            records_[c.last - 1].next = id;
        else
            c.first = id;
        c.last = id;
        // Only table records are covered here; the name of a block is announced when its
        // definition is registered.
        if (c.kind == ContainerKind::Table) names_dirty_ = true;
    }
    // If another record already holds this handle, it stays the one that by_handle finds.
    if (handle) by_handle_.add(*handle, id);
    return id;
}

void Drawing::raw_unlink(ObjectId id) {
    touched_.push_back(id);
    Record* r = get(id);
    if (!r || r->container >= containers_.size()) return;
    Container& c = containers_[r->container];
    // Without a predecessor, a record is in the chain only if it is the first. An unlinked one
    // must stop here, or the code below would set both ends of the chain to none and lose all its
    // records.
    bool linked = r->prev != kNoObject || c.first == id;
    if (!linked) return;
    if (r->prev != kNoObject)
        records_[r->prev - 1].next = r->next;
    else
        c.first = r->next;
    if (r->next != kNoObject)
        records_[r->next - 1].prev = r->prev;
    else
        c.last = r->prev;
    r->prev = r->next = kNoObject;
    if (holds_a_name(*r)) names_dirty_ = true;
}

// Moves a record within its own container. An `after` that is none, unknown or in another
// container means the front, unlike in insert_after, where a bad one means the end.
void Drawing::raw_link_after(ObjectId id, ObjectId after) {
    Record* r = get(id);
    if (!r || r->container >= containers_.size() || id == after) return;
    // Done before any link is read, because it may change them. Moving C behind A in A, B, C first
    // leaves A, B; then C takes B as its next and A takes C.
    raw_unlink(id);
    Container& c = containers_[r->container];
    if (after == kNoObject || !get(after) || get(after)->container != r->container) {
        r->prev = kNoObject;
        r->next = c.first;
        if (c.first != kNoObject)
            records_[c.first - 1].prev = id;
        else
            c.last = id;
        c.first = id;
    } else {
        Record& a = records_[after - 1];
        r->prev = after;
        r->next = a.next;
        if (a.next != kNoObject)
            records_[a.next - 1].prev = id;
        else
            c.last = id;
        a.next = id;
    }
    if (holds_a_name(*r)) names_dirty_ = true;
}

void Drawing::raw_set_groups(ObjectId id, GroupList groups) {
    replace_groups(id, std::move(groups));
}

// Swaps in the new groups and returns the old ones uncopied, keeping the handle index and the name
// flag in step.
GroupList Drawing::replace_groups(ObjectId id, GroupList groups) {
    touched_.push_back(id);
    Record* r = get(id);
    if (!r) return {};
    uint64_t old_handle = handle_of(id);
    // Asked before the swap and again after it, so a record that stops being a BLOCK counts as
    // well as one that becomes one.
    bool named = holds_a_name(*r);
    r->groups.swap(groups);
    uint64_t new_handle = handle_of(id);
    if (old_handle != new_handle) {
        // The old entry is cleared only if it leads to this record; with a duplicate handle it may
        // belong to another one. The new handle is taken over even if another record holds it.
        if (by_handle_.find(old_handle) == id) by_handle_.set(old_handle, kNoObject);
        if (new_handle) by_handle_.set(new_handle, id);
    }
    // An entity's change leaves the names alone: most edits are of entities.
    if (named || holds_a_name(*r)) names_dirty_ = true;
    return groups;
}

// Leaves the links and the handle index as they are, so a revived record is back in its old place.
void Drawing::raw_set_life(ObjectId id, Life life) {
    touched_.push_back(id);
    if (Record* r = get(id)) {
        r->life = life;
        if (holds_a_name(*r)) names_dirty_ = true;
    }
}

// Sets a variable, or removes it when given nullopt. The generation goes up on every call, even
// one that finds nothing to remove.
void Drawing::raw_set_header(std::string_view name, const std::optional<GroupList>& groups) {
    ++header_generation_;
    GroupList* slot = header_slot(name);
    if (groups) {
        if (slot) {
            *slot = *groups;
        } else {
            header_.push_back(HeaderVariable{with_dollar(name), *groups});
            header_index_.emplace(header_key(name), header_.size() - 1);
        }
        return;
    }
    if (!slot) return;
    // Searches by the address of the groups, which singles out the variable that header_slot
    // found.
    header_.erase(std::find_if(header_.begin(), header_.end(),
                               [slot](const HeaderVariable& v) { return &v.groups == slot; }));
    // The variables behind the erased one have moved up by one, so their stored positions are out
    // of date.
    index_header();
}

void Drawing::raw_set_block_life(uint32_t index, Life life) {
    // The life is kept on the definition, not on a record, so the begin record is reported as
    // touched in its place.
    if (index < blocks_.size()) touched_.push_back(blocks_[index].begin);
    if (index < blocks_.size()) {
        blocks_[index].life = life;
        names_dirty_ = true;
    }
}

// Grows container_index_ in step with containers_, so one id serves both. The -1 stays until a
// block or table claims the container.
ContainerId Drawing::raw_new_container(ContainerKind kind) {
    containers_.push_back(Container{kind, kNoObject, kNoObject});
    container_index_.push_back(-1);
    return ContainerId(containers_.size() - 1);
}

// Stores a copy of the definition, so later changes must be made to blocks_[index], not to `def`.
uint32_t Drawing::raw_add_block(const BlockDef& def) {
    touched_.push_back(def.begin);
    blocks_.push_back(def);
    uint32_t index = uint32_t(blocks_.size() - 1);
    if (def.container < container_index_.size()) container_index_[def.container] = int32_t(index);
    names_dirty_ = true;
    return index;
}

void Drawing::raw_set_block_record(uint32_t index, ObjectId record) {
    if (index < blocks_.size()) blocks_[index].block_record = record;
}

Table& Drawing::raw_add_table(std::string name, GroupList head) {
    Table t;
    t.name = std::move(name);
    t.head = std::move(head);
    t.container = raw_new_container(ContainerKind::Table);
    container_index_[t.container] = int32_t(tables_.size());
    tables_.push_back(std::move(t));
    names_dirty_ = true;
    return tables_.back();
}

// Makes room in the handle index only; the records themselves are not reserved for.
void Drawing::raw_reserve(size_t records) {
    by_handle_.reserve(records);
}

// Overrides whichever record held the handle, unlike raw_append, which leaves an earlier holder in
// place.
void Drawing::raw_set_handle_index(ObjectId id, uint64_t handle) {
    by_handle_.set(handle, id);
}

// ---- handle index ----------------------------------------------------------------

namespace {

// Room in the table for handles up to a few times the count: numbering with
// gaps stays in it, a stray huge handle does not.
size_t dense_limit(size_t count) {
    // With no handles the limit is 4096, with 1000 it is 8096.
    return 4 * count + 4096;
}

} // namespace

// Relies on a rule that `set` keeps: handles below the size of dense_ are never in the map, so an
// empty slot there is a final answer.
ObjectId HandleIndex::find(uint64_t handle) const {
    if (handle < dense_.size()) return dense_[handle];
    if (sparse_.empty()) return kNoObject;
    auto it = sparse_.find(handle);
    return it == sparse_.end() ? kNoObject : it->second;
}

// Points a handle at a record, or frees it when given kNoObject. Handles near the others go into
// the array, which grows to take them; far ones go into the map.
void HandleIndex::set(uint64_t handle, ObjectId id) {
    if (handle >= dense_.size() && id != kNoObject && handle < dense_limit(count_ + 1)) {
        // Grown by half again at least, taking in the map's handles it now covers.
        size_t size = std::min(dense_limit(count_ + 1),
                               std::max(size_t(handle) + 1, dense_.size() + dense_.size() / 2));
        // From an empty index, handle 33 makes the array 34 long (the limit is 4100). Handle 34
        // then grows it to 51, half again, so that rising handles do not resize it each time.
        dense_.resize(size, kNoObject);
        // Entries the array now covers must leave the map, since find no longer looks there for
        // them. The count is unchanged, as they only move.
        for (auto it = sparse_.begin(); it != sparse_.end();) {
            if (it->first < size) {
                dense_[it->first] = it->second;
                it = sparse_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (handle < dense_.size()) {
        ObjectId& slot = dense_[handle];
        // count_ covers array and map together and sets the limit for growth, so it changes only
        // when a slot turns from empty to used or back.
        if (slot == kNoObject && id != kNoObject) ++count_;
        if (slot != kNoObject && id == kNoObject) --count_;
        slot = id;
        return;
    }
    if (id == kNoObject) {
        // erase returns the number of entries removed, 0 or 1, so freeing an unknown handle leaves
        // the count right.
        count_ -= sparse_.erase(handle);
        return;
    }
    auto [it, added] = sparse_.try_emplace(handle, id);
    if (added)
        ++count_;
    else
        it->second = id;
}

void HandleIndex::add(uint64_t handle, ObjectId id) {
    // The first holder of a handle keeps it; `set` would replace it.
    if (!contains(handle)) set(handle, id);
}

// Gives 0 for an empty index, so that next_handle then starts at 1.
uint64_t HandleIndex::largest() const {
    uint64_t top = 0;
    // Counts down from the top to the first used slot. The test comes before the decrement takes
    // effect, so the unsigned index does not wrap below 0 inside the loop.
    for (size_t h = dense_.size(); h-- > 0;) {
        if (dense_[h] != kNoObject) {
            top = h;
            break;
        }
    }
    for (const auto& [h, id] : sparse_)
        top = std::max(top, h);
    return top;
}

void HandleIndex::reserve(size_t handles) {
    // Only capacity is set aside, so the array's size and with it the split between array and map
    // stay the same. The cap of 2^26 entries bounds what a huge count can ask for.
    dense_.reserve(std::min(dense_limit(handles), size_t(1) << 26));
}

} // namespace brisk::drawing
