/*
 * Attaches another drawing by copying its model space into a block definition of the session's
 * drawing and then placing one INSERT of it. attach_xref settles the path, refuses files that
 * cannot serve, and either reuses a definition of the same file or lets leads_back look for cycles
 * before an XrefLoader builds a new one. The loader translates entity by entity and brings in
 * layers, linetypes, text styles and nested blocks at the moment a name is met, so what a block
 * needs is handled before the block itself is made. Its name maps belong to one load and are gone
 * afterwards.
 */
#include "xref.h"

#include "dxf/dxf.h"
#include "editing.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <sys/stat.h>

namespace brisk::commands {

namespace fs = std::filesystem;
using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;

namespace {

// Block flags (group 70 of BLOCK).
constexpr int kAnonymous = 1;
constexpr int kHasAttributes = 2;
constexpr int kExternal = 4;
// Together with kResolved this gives 48, which lacks bit 4; so copied dependent blocks are not
// mistaken for attachments where kExternal is tested.
constexpr int kDependent = 16;
constexpr int kResolved = 32;

// Entity types whose data stands on its own once handles are dropped; the
// others (images, viewports, tables...) point at objects of their file.
const std::set<std::string, std::less<>> kCopyable = {
    "LINE",      "POINT",  "CIRCLE", "ARC",     "ELLIPSE", "LWPOLYLINE", "POLYLINE",
    "VERTEX",    "SEQEND", "SPLINE", "TEXT",    "MTEXT",   "ATTDEF",     "ATTRIB",
    "INSERT",    "SOLID",  "3DFACE", "TRACE",   "HATCH",   "RAY",        "XLINE",
    "DIMENSION", "LEADER", "REGION", "3DSOLID", "BODY"};

// Gives paths one spelling so that they can be compared as text: links and ".." are resolved as
// far as the path exists. If the file system reports an error, the path is only tidied as text.
std::string canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

// Drops what ties a record to its own file: handles, owners, reactors,
// extension dictionaries, handle references and extended data.
GroupList detach(const GroupList& groups) {
    GroupList out;
    bool in_group = false;
    for (const Group& g : groups) {
        // A 102 group whose text starts with "{" opens a bracketed run and any other 102 closes
        // it. The brackets are dropped along with what lies between them.
        if (g.code == 102) {
            in_group = g.is_text() && !g.text().empty() && g.text()[0] == '{';
            continue;
        }
        // Handles of the source mean nothing in the target, where the same number may belong to
        // another record. A table record appended without one is numbered afresh by
        // Drawing::append, which also fills in the owner outside R12.
        if (in_group || g.code == 5 || g.code == 105 || g.code >= 1000 ||
            drawing::is_handle_ref_code(g.code))
            continue;
        out.push_back(g);
    }
    return out;
}

// Loads one drawing's model space into the target as an xref definition,
// with the layers, linetypes, text styles and blocks it uses, named
// "xref|name" as CAD programs name dependent symbols.
class XrefLoader {
  public:
    // With the name "plan", the source's layer "WALL" becomes "plan|WALL". The source is held by
    // reference and must outlive the loader.
    XrefLoader(Session& s, const drawing::Drawing& source, std::string name)
        : s_(s), target_(s.drawing()), source_(source), name_(std::move(name)),
          prefix_(name_ + "|") {}

    bool load(const std::string& given_path, std::string& error) {
        GroupList header;
        header.emplace_back(0, "BLOCK");
        header.emplace_back(8, "0");
        header.emplace_back(2, name_);
        header.emplace_back(70, kExternal | kResolved);
        drawing::Vec3 base{};
        // The source's insertion base becomes the block's base point, so the content lands where
        // that drawing says it should; without a usable $INSBASE the origin serves.
        if (const GroupList* v = source_.header_var("$INSBASE"))
            if (const Group* p = drawing::find(*v, 10); p && p->is_point()) base = p->point();
        header.emplace_back(10, base);
        header.emplace_back(3, name_);
        header.emplace_back(1, given_path);
        std::vector<GroupList> entities;
        for (ObjectId id = source_.first_live(source_.entities()); id;)
            id = copy_run(id, entities, true);
        GroupList end{Group(0, "ENDBLK"), Group(8, "0")};
        if (!make_block(s_, header, entities, end, error)) return false;
        if (skipped_ > 0)
            s_.out().error("External reference \"" + name_ + "\": " + std::to_string(skipped_) +
                           " entities of kinds this host cannot load were left out.\n");
        return true;
    }

  private:
    // Copies the entity `id` with its sub-entities into `out`; returns the
    // record after them.
    ObjectId copy_run(ObjectId id, std::vector<GroupList>& out, bool model_space) {
        // Treats an entity and the sub-entities behind it as one unit: a POLYLINE with three
        // VERTEX records and a SEQEND gives five records or none. A sub-entity met without its
        // parent is not kept.
        const GroupList& first = source_.get(id)->groups;
        bool paper = model_space && drawing::int_or(first, 67, 0) == 1;
        bool keep = kCopyable.count(drawing::type_of(first)) > 0 &&
                    !drawing::is_sub_entity(drawing::type_of(first)) && !paper;
        std::vector<GroupList> run;
        ObjectId next = id;
        // The body runs at least once, so the returned id lies beyond the one given and the
        // callers' loops need no step of their own. After keep turns false the walk goes on, to
        // pass the rest of the run.
        do {
            const GroupList& g = source_.get(next)->groups;
            if (keep) {
                GroupList copy = translate(g);
                if (copy.empty())
                    keep = false;
                else
                    run.push_back(std::move(copy));
            }
            next = source_.next_live(next);
        } while (next && drawing::is_sub_entity(drawing::type_of(source_.get(next)->groups)));
        if (keep) {
            // Check a copy first so one odd entity cannot fail the attach.
            std::string why;
            for (GroupList g : run)
                if (!check_entity(s_, g, why)) keep = false;
        }
        // A dropped run adds one to skipped_ however many records it had. Paper-space entities are
        // passed over without being counted, as they are not part of what an xref shows.
        if (keep)
            for (GroupList& g : run)
                out.push_back(std::move(g));
        else if (!paper)
            ++skipped_;
        return next;
    }

    // The entity's groups with every name it uses mapped into the target;
    // empty when it needs a block that cannot be had.
    GroupList translate(const GroupList& groups) {
        GroupList g = detach(groups);
        std::string_view type = drawing::type_of(g);
        // In a HATCH, 97 counts source boundary handles that follow it. detach has taken those
        // handles out, so the old count would announce groups that are gone.
        if (type == "HATCH")
            for (Group& x : g)
                if (x.code == 97) x.value = int64_t(0); // its boundary objects stay behind
        for (Group& x : g) {
            if (!x.is_text()) continue;
            if (x.code == 8)
                x.value = layer(x.text());
            else if (x.code == 6)
                x.value = linetype(x.text());
            else if (x.code == 7 && type != "INSERT")
                x.value = style(x.text());
            else if (x.code == 3 && type == "DIMENSION") {
                // Dimension styles are not copied: one of the same name in the target is used as
                // it is, otherwise Standard.
                if (!target_.find_record("DIMSTYLE", x.text())) x.value = std::string("Standard");
            } else if (x.code == 2 && (type == "INSERT" || type == "DIMENSION")) {
                // This may come back to translate for the entities inside that block, to any depth
                // of nesting. An empty name makes copy_run give up the whole run.
                std::string mapped = block(x.text());
                if (mapped.empty()) return {};
                x.value = mapped;
            }
        }
        return g;
    }

    // These names have a meaning of their own in each drawing, so they must stay without the
    // prefix.
    static bool standard_linetype(const std::string& name) {
        return drawing::iequals(name, "BYLAYER") || drawing::iequals(name, "BYBLOCK") ||
               drawing::iequals(name, "CONTINUOUS");
    }

    // Copies a table record under its dependent name unless it is there.
    std::string dependent_record(const char* table, const std::string& name) {
        std::string mapped = prefix_ + name;
        if (target_.find_record(table, mapped)) return mapped;
        GroupList rec;
        if (ObjectId src = source_.find_record(table, name))
            rec = detach(source_.get(src)->groups);
        else
            return "";
        // The record's own flag bits stay: a layer with 70 set to 1 comes out as 49, that is 1
        // with 16 and 32 added. A layer also brings in its linetype, which goes no deeper since
        // only LAYER records follow group 6.
        for (Group& x : rec) {
            if (x.code == 2)
                x.value = mapped;
            else if (x.code == 70 && x.is_integer())
                x.value = x.integer() | kDependent | kResolved;
            else if (x.code == 6 && x.is_text() && std::string_view(table) == "LAYER")
                x.value = linetype(x.text());
        }
        target_.append(target_.ensure_table(table).container, std::move(rec));
        target_.names_changed();
        return mapped;
    }

    // Layer "0" keeps its name because entities on it inside a block take the layer of the INSERT;
    // a prefix would end that.
    std::string layer(const std::string& name) {
        if (name == "0" || name.empty()) return name;
        std::string mapped = dependent_record("LAYER", name);
        return mapped.empty() ? prefix_ + name : mapped; // made plain on the fly
    }

    // Without a source record the entity falls back to the linetype of its layer.
    std::string linetype(const std::string& name) {
        if (standard_linetype(name)) return name;
        std::string mapped = dependent_record("LTYPE", name);
        return mapped.empty() ? std::string("BYLAYER") : mapped;
    }

    // Tries the source's style under its dependent name, then a style of the plain name in the
    // target, then Standard.
    std::string style(const std::string& name) {
        std::string mapped = dependent_record("STYLE", name);
        if (!mapped.empty()) return mapped;
        return target_.find_record("STYLE", name) ? name : std::string("Standard");
    }

    // The target's name for the source's block `name`, copying it (and what
    // it needs) the first time; empty when it is missing or refers to itself.
    std::string block(const std::string& name) {
        std::string key = drawing::upper(name);
        if (auto it = blocks_.find(key); it != blocks_.end()) return it->second;
        int index = source_.find_block(name);
        // Stops blocks that contain each other. If A holds B and B holds A, the inner request for
        // A finds it in loading_ and gets an empty name; B is then made without that INSERT, and A
        // is still completed.
        if (index < 0 || loading_.count(key)) return "";
        const drawing::BlockDef& def = source_.blocks()[uint32_t(index)];
        const GroupList& src_header = source_.get(def.begin)->groups;
        int flags = int(drawing::int_or(src_header, 70, 0));
        bool anonymous = !name.empty() && name[0] == '*';
        std::string mapped = anonymous ? anonymous_name(name) : prefix_ + name;
        // A definition already there under the prefixed name is used without copying. Anonymous
        // names cannot end here, since anonymous_name picks one that is free.
        if (target_.find_block(mapped) >= 0) return blocks_[key] = mapped;
        loading_.insert(key);
        std::vector<GroupList> entities;
        // Starts behind the BLOCK record and stops at ENDBLK, as both are built anew below. Group
        // 67 plays no part inside a block, hence the false.
        for (ObjectId id = source_.next_live(def.begin); id && id != def.end;)
            id = copy_run(id, entities, false);
        loading_.erase(key);
        GroupList header;
        header.emplace_back(0, "BLOCK");
        header.emplace_back(8, layer(drawing::text_or(src_header, 8, "0")));
        header.emplace_back(2, mapped);
        // Of the source's flags only these two survive: 2 becomes 50 for a named block, and an
        // xref nested in the source (4) becomes 48, an ordinary dependent block.
        int kept = flags & (kAnonymous | kHasAttributes);
        header.emplace_back(70, anonymous ? kept : kept | kDependent | kResolved);
        header.emplace_back(10, drawing::point_or(src_header, 10, {}));
        header.emplace_back(3, mapped);
        GroupList end{Group(0, "ENDBLK"), Group(8, "0")};
        std::string error;
        // On failure nothing is entered in blocks_, so the caller drops its INSERT and a later one
        // asks again.
        if (!make_block(s_, header, entities, end, error)) {
            s_.out().error("External reference \"" + name_ + "\": block \"" + name +
                           "\" left out: " + error + "\n");
            return "";
        }
        return blocks_[key] = mapped;
    }

    // A fresh anonymous name of the same kind ("*U7" for "*U2").
    std::string anonymous_name(const std::string& name) {
        // Keeps the first two characters as the kind, so "*D12" is numbered among the "*D" names
        // and a bare "*" is treated as "*U".
        std::string kind = name.size() > 1 ? name.substr(0, 2) : std::string("*U");
        for (int n = 1;; ++n) {
            std::string candidate = kind + std::to_string(n);
            // The target alone cannot tell whether a name is free: it is handed out before
            // make_block registers the block, and nested anonymous blocks may ask in between.
            // taken_ covers that gap.
            if (target_.find_block(candidate) < 0 && !taken_.count(drawing::upper(candidate))) {
                taken_.insert(drawing::upper(candidate));
                return candidate;
            }
        }
    }

    Session& s_;
    drawing::Drawing& target_;
    const drawing::Drawing& source_;
    std::string name_, prefix_;
    std::map<std::string, std::string> blocks_; // source name (upper) -> target name
    // Source names whose copying is under way, and anonymous target names already handed out; both
    // in upper case.
    std::set<std::string> loading_, taken_;
    // Runs left out so far, those in nested blocks included; load reports them once at the end.
    int skipped_ = 0;
};

// True when `file` or a drawing it attaches, at any depth, is `target`.
// Nested files that cannot be read (a FIFO is refused, not waited on) add
// why to `unread`.
bool leads_back(const std::string& file, const std::string& target, std::set<std::string>& seen,
                std::vector<std::string>& unread) {
    std::string here = canonical(file);
    // Compared as text, so the caller must pass the target in canonical form too.
    if (here == target) return true;
    // Entered before the file is read: a file reached by two routes is read once, and a loop among
    // other files ends here.
    if (!seen.insert(here).second) return false;
    dxf::ReadResult r = dxf::read_file(file);
    if (!r.drawing) { // unreadable nested files only show empty
        // With a single entry in seen, the unreadable file is the one being attached, and
        // attach_xref reports that itself when it reads it.
        if (seen.size() > 1) unread.push_back(r.error);
        return false;
    }
    const drawing::Drawing& d = *r.drawing;
    for (const drawing::BlockDef& b : d.blocks()) {
        if (b.life != drawing::Life::Live) continue;
        const GroupList& h = d.get(b.begin)->groups;
        if (!(drawing::int_or(h, 70, 0) & kExternal)) continue;
        std::string nested = drawing::text_or(h, 1, "");
        if (nested.empty()) continue;
        // A nested path counts from the folder of the file that names it, not from that of the
        // drawing being edited.
        if (leads_back(resolve_drawing_path(file, nested), target, seen, unread)) return true;
    }
    return false;
}

} // namespace

// Works on the text alone, without looking at the disk: "../x.dxf" named in "/a/b/plan.dxf" gives
// "/a/x.dxf".
std::string resolve_drawing_path(const std::string& drawing_path, const std::string& path) {
    fs::path p(path);
    if (p.is_absolute() || drawing_path.empty()) return p.string();
    fs::path folder = fs::path(drawing_path).parent_path();
    return (folder / p).lexically_normal().string();
}

// The first place that has something wins, so the order of the places matters. A folder or a FIFO
// counts as found here; callers that read the file must check its kind.
std::string find_drawing_file(const Session& s, const std::string& path, bool* found) {
    std::string first = resolve_drawing_path(s.path(), path);
    std::vector<std::string> places{first};
    if (!fs::path(path).is_absolute()) {
        if (!s.opened_from().empty()) places.push_back(resolve_drawing_path(s.opened_from(), path));
        places.push_back(path);
    }
    for (const std::string& p : places) {
        std::error_code ec;
        if (fs::exists(p, ec)) {
            if (found) *found = true;
            return p;
        }
    }
    if (found) *found = false;
    return first;
}

// Both slashes separate folders, whatever the platform. "/a/plan.v2.dxf" gives "plan.v2", ".dxf"
// keeps its whole name, and a path ending in a slash gives an empty name, which attach_xref
// refuses.
std::string xref_block_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The length test comes first because size() - 4 would wrap around for a shorter path.
bool is_dwg_path(const std::string& path) {
    return path.size() >= 4 &&
           drawing::iequals(std::string_view(path).substr(path.size() - 4), ".dwg");
}

std::string dwg_refusal(const std::string& path) {
    return "\"" + path + "\" is a DWG file, which this program cannot read; " +
           "save it as DXF in the program that made it and choose the DXF file.";
}

// The checks up to loader.load leave the drawing as it was, so a refusal there costs nothing to
// undo.
ObjectId attach_xref(Session& s, const std::string& path, drawing::Vec3 insert, double sx,
                     double sy, double sz, double rotation_radians, std::string& error) {
    if (path.empty()) {
        error = "no drawing file was named";
        return drawing::kNoObject;
    }
    if (is_dwg_path(path)) {
        error = dwg_refusal(path);
        return drawing::kNoObject;
    }
    std::string file = find_drawing_file(s, path);
    // Found elsewhere than beside the drawing, the file is named so that
    // the saved drawing still finds it.
    std::string stored = path;
    if (file != resolve_drawing_path(s.path(), path)) {
        std::error_code rel_ec;
        // If the drawing is to be saved as "/p/a/main.dxf" and the file was found at
        // "/p/lib/x.dxf", the definition stores "../lib/x.dxf". Where no relative path can be
        // formed the absolute one is stored.
        fs::path folder = fs::absolute(fs::path(s.path()).parent_path(), rel_ec);
        fs::path rel = fs::relative(fs::absolute(file, rel_ec), folder, rel_ec);
        stored = rel_ec || rel.empty() ? fs::absolute(file, rel_ec).string() : rel.string();
    }
    std::error_code ec;
    // Asks for the kind of file without opening it, since opening a FIFO would wait for a writer.
    fs::file_status st = fs::status(file, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        struct stat raw {};
        ::stat(file.c_str(), &raw);
        error = "\"" + path + "\" cannot be attached: " + dxf::not_a_file_reason(raw.st_mode);
        return drawing::kNoObject;
    }
    if (!fs::is_regular_file(st)) {
        error =
            "no drawing file \"" + path + "\"" + (file != path ? " (looked for " + file + ")" : "");
        return drawing::kNoObject;
    }
    // An unset may_read permits everything; a set one answers with a reason to refuse, or an empty
    // string. It has to be asked before the file's content is read.
    if (s.may_read) {
        if (std::string why = s.may_read(file); !why.empty()) {
            error = "\"" + path + "\" cannot be attached: " + why;
            return drawing::kNoObject;
        }
    }
    std::string name = xref_block_name(path);
    // A leading "*" marks anonymous blocks and "|" parts the xref's name from the symbol's, so
    // neither may occur in these places of the name itself.
    if (name.empty() || name[0] == '*' || name.find('|') != std::string::npos) {
        error = "\"" + name + "\" cannot name an external reference";
        return drawing::kNoObject;
    }
    drawing::Drawing& d = s.drawing();
    int existing = d.find_block(name);
    if (existing >= 0) {
        const GroupList& h = d.get(d.blocks()[uint32_t(existing)].begin)->groups;
        if (!(drawing::int_or(h, 70, 0) & kExternal)) {
            error = "the drawing has an ordinary block named \"" + name + "\" already";
            return drawing::kNoObject;
        }
        std::string other = resolve_drawing_path(s.path(), drawing::text_or(h, 1, ""));
        // Both sides are made canonical, so "./a.dxf" and "a.dxf" count as the same file. A match
        // reuses the definition as loaded, without reading the file again.
        if (canonical(other) != canonical(file)) {
            error = "the external reference \"" + name + "\" already attaches \"" +
                    drawing::text_or(h, 1, "") + "\"";
            return drawing::kNoObject;
        }
    } else {
        std::vector<std::string> unread;
        // A drawing that was never saved has no file another could refer to, so there is no cycle
        // to look for.
        if (!s.path().empty()) {
            std::set<std::string> seen;
            if (leads_back(file, canonical(s.path()), seen, unread)) {
                error = "\"" + path + "\" refers back to this drawing (a cycle of references)";
                return drawing::kNoObject;
            }
        }
        dxf::ReadResult r = dxf::read_file(file);
        if (!r.drawing) {
            error = "\"" + path + "\" is not a DXF drawing that can be read: " + r.error;
            return drawing::kNoObject;
        }
        XrefLoader loader(s, *r.drawing, name);
        if (!loader.load(stored, error)) return drawing::kNoObject;
        // Reported only after the load went through, so a failed attach gives just its own error.
        for (const std::string& why : unread)
            s.out().error("External reference \"" + name +
                          "\": a drawing it refers to is left out: " + why + "\n");
    }
    GroupList ref;
    ref.emplace_back(0, "INSERT");
    ref.emplace_back(2, name);
    ref.emplace_back(10, insert);
    ref.emplace_back(41, sx);
    ref.emplace_back(42, sy);
    ref.emplace_back(43, sz);
    // The database keeps angles as the file does, in degrees.
    ref.emplace_back(50, rotation_radians * 180.0 / std::numbers::pi);
    return make_entity(s, std::move(ref), error);
}

} // namespace brisk::commands
