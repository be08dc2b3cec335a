/*
 * Turns a drawing's entities, with the contents of the blocks they refer to, into arrays of
 * primitives, points, arcs and styles ready to be painted at some view. A Builder walks the
 * entities, settles each one's layer, colour, linetype and lineweight against what its block
 * reference hands down, and appends primitives that point by index into the arrays of the same
 * scene. A large model space is cut into contiguous runs, built at the same time by a Builder
 * each. The runs are then joined in order with their indices moved, or handed out as parts beside
 * a scene of what they share. Linetypes and layers are read before the entities that look them up.
 */
#include "scene.h"

#include "at_once.h"
#include "raster_image.h"
#include "scene_mleader.h"
#include "text_source.h"

#include "drawing/views/clip_boundary.h"
#include "drawing/views/entity_shape.h"
#include "drawing/views/extrusion.h"
#include "drawing/views/hatch_boundary.h"
#include "drawing/views/lwpolyline.h"
#include "drawing/views/polyline.h"
#include "drawing/views/spline.h"
#include "drawing/wildcard.h"
#include "geometry/bulge.h"
#include "geometry/coords.h"
#include "geometry/spline.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brisk::render {

using drawing::Group;
using drawing::GroupList;
using drawing::iequals;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using drawing::text_or;
using drawing::type_of;
using geometry::EllipseArc;
using geometry::Matrix;
using geometry::Shape;
using views::EntityView;

namespace {

// Each step into a block takes one from this depth, so a block that contains itself ends after a
// fixed number of levels instead of recursing until the stack is gone.
constexpr int kMaxDepth = 16;
constexpr int64_t kMaxCells = 10000;     // MINSERT cells drawn per reference
constexpr size_t kMaxPrims = 20'000'000; // beyond this a picture would exhaust memory

struct LayerInfo {
    uint32_t rgb = 0;
    bool off = false, frozen = false, hidden = false; // hidden: not among --layers
    // An index into the scene's linetypes, or -1 for a line without dashes. Names that are
    // unknown, or whose pattern has no length, come out as -1 too.
    int linetype = -1;
    // Negative means no width of its own; resolve() turns what is still negative at the end into
    // the drawing's default.
    int lineweight = -3;
};

// What a block reference hands down to the entities of its block.
struct Inherit {
    const LayerInfo* layer = nullptr; // for entities on layer 0; null at the top
    uint32_t rgb = 0;
    int linetype = -1;
    int lineweight = -3;
    // The product of the linetype scales and block scales met on the way down. $LTSCALE is not in
    // it: style() multiplies that in once, at the end.
    double dash_scale = 1;
};

// Lineweight in hundredths of a millimetre to pixels at `dpi`: thin lines
// stay one pixel wide, as on a CAD screen.
float weight_px(int lw, const RenderOptions& o) {
    // A lineweight of 50 is 0.5 mm, which at 96 dpi is 1.89 pixels; 25 would be 0.94 and is raised
    // to 1. The upper bound keeps a large dpi or a strange weight from covering the picture with
    // one line.
    if (lw <= 0 || !o.lineweights) return 1.0f;
    double dpi = std::isfinite(o.dpi) && o.dpi > 0 ? o.dpi : 96.0;
    double px = lw / 100.0 * dpi / 25.4;
    return float(std::clamp(px, 1.0, 256.0));
}

bool is_sub_entity(std::string_view t) {
    // These belong to the record before them and are drawn through it, or not at all, so walk()
    // passes over them; drawn on their own as well, attributes would appear twice.
    return iequals(t, "VERTEX") || iequals(t, "SEQEND") || iequals(t, "ATTRIB");
}

// Equal styles hash alike (a zero of either sign is one zero).
struct StyleHash {
    static uint64_t bits(double x) {
        if (x == 0) x = 0;
        uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    size_t operator()(const Style& s) const {
        uint64_t h = s.rgb;
        // The fields hashed are the ones style() sets. The linetype goes through int64_t so that
        // -1 widens with its sign, and doubles are hashed by their bits.
        for (uint64_t b : {bits(s.weight_px), bits(s.world_width), uint64_t(int64_t(s.linetype)),
                           bits(s.dash_scale)})
            h = (h ^ b) * 0x100000001B3ull + (h >> 29);
        return size_t(h);
    }
};

// The types skipped: how many entities, and the first reason given.
struct Skipped {
    int count = 0;
    std::string why;
};
using SkippedTypes = std::map<std::string, Skipped>;

void add_skipped(Scene& s, const SkippedTypes& skipped) {
    // The types come out in the map's sorted order, so the order of the warnings does not depend
    // on which entity was met first. Three skipped bodies give one line with the count 3 and the
    // reason kept from the first.
    for (auto& [type, k] : skipped)
        s.warnings.push_back("skipped " + std::to_string(k.count) + " " + type +
                             (k.count == 1 ? " entity" : " entities") + ": " + k.why);
}

// Fills one scene from one drawing. It keeps references to the drawing, the options and the scene,
// so all three must outlive it. Its caches change as entities are drawn, so one Builder belongs to
// one thread; Builders that run at the same time share just the counter given to share_limit().
class Builder {
  public:
    Builder(const drawing::Drawing& d, const RenderOptions& o, Scene& s)
        : d_(d), opt_(o), sc_(s), blocks_(d), text_(d) {
        // The order in this constructor counts. The foreground is needed by aci(), the filters by
        // shown_by_filter() and the linetypes by linetype_index(), and read_layers() uses all
        // three, so it comes last.
        s.background = o.black_background ? 0x000000 : 0xFFFFFF;
        s.foreground = o.black_background ? 0xFFFFFF : 0x000000;
        if (auto* v = d.header_var("$LTSCALE"); v && !v->empty())
            ltscale_ = geometry::finite_or((*v)[0].real(), 1);
        // A zero, negative or NaN scale would give dashes without a usable length, so it is read
        // as 1.
        if (!(ltscale_ > 0)) ltscale_ = 1;
        if (auto* v = d.header_var("$LWDEFAULT"); v && !v->empty() && (*v)[0].is_integer())
            lwdefault_ = int((*v)[0].integer());
        if (auto* v = d.header_var("$PDMODE"); v && !v->empty() && (*v)[0].is_integer())
            s.pdmode = int((*v)[0].integer());
        if (auto* v = d.header_var("$PDSIZE"); v && !v->empty())
            s.pdsize = geometry::finite_or((*v)[0].real(), 0);
        for (const std::string& l : o.layers)
            if (!l.empty()) filters_.emplace_back(l, true);
        read_linetypes();
        read_layers();
    }

    // The top-level entities ids[from, to), in order.
    void walk(const std::vector<drawing::ObjectId>& ids, size_t from, size_t to,
              std::vector<EntityStart>* starts) {
        Inherit top;
        // Entities coloured "by block" that stand in no block take the foreground colour, black on
        // white or white on black.
        top.rgb = sc_.foreground;
        const bool paper = !opt_.space_block.empty();
        for (size_t i = from; i < to; ++i) {
            drawing::ObjectId id = ids[i];
            const drawing::Record* r = d_.get(id);
            if (!r || r->groups.empty()) continue;
            std::string_view t = type_of(r->groups);
            if (is_sub_entity(t)) continue;
            if ((int_or(r->groups, 67, 0) == 1) != paper) continue; // the other space
            // Noted before the entity is drawn, so its primitives run from here up to the next
            // entry's start. An entity that draws nothing has the same start as the one after it.
            if (starts) starts->push_back({id, uint32_t(sc_.prims.size())});
            EntityView e = views::entity_view(d_, id);
            // Identity is passed as a flag beside the matrix, so points at the top level are
            // copied without a multiplication.
            entity(e, Matrix::identity(), true, top, kMaxDepth);
            publish();
        }
    }

    // A sheet other than the active one keeps its entities in its block.
    void walk_sheet() {
        Inherit top;
        top.rgb = sc_.foreground;
        // An unknown block name draws nothing and gives no warning. No entity starts are recorded
        // here, as the contents of a block are not top-level entities.
        if (const views::BlockView* b = blocks_.find(opt_.space_block))
            block_content(*b, Matrix::identity(), true, top, kMaxDepth);
    }

    // To be called once, after the walk. Builders of parts leave it out: their skipped types and
    // text warnings are collected raw, so that join_meta can add the counts together before
    // wording them.
    void finish() {
        add_skipped(sc_, skipped_);
        for (std::string& w : text_.warnings())
            sc_.warnings.push_back(std::move(w));
    }

    // Parts of one scene built at the same time count their primitives
    // against one limit.
    void share_limit(std::atomic<size_t>* made) { made_elsewhere_ = made; }
    SkippedTypes& skipped() { return skipped_; }
    std::vector<std::string> text_warnings() { return text_.warnings(); }

  private:
    void skip(std::string_view type, const std::string& why) {
        Skipped& k = skipped_[std::string(type)];
        // The count goes up each time, while the reason of the first case stays and later ones are
        // dropped.
        if (k.count++ == 0) k.why = why;
    }

    size_t prims_made() const {
        if (!made_elsewhere_) return sc_.prims.size();
        // Our own primitives not yet published, plus what all parts have published. With 5000
        // made, 4200 of them published and a shared count of 90000, the answer is 800 + 90000 =
        // 90800, so our published ones are not counted twice.
        return sc_.prims.size() - published_ + made_elsewhere_->load(std::memory_order_relaxed);
    }
    void publish() {
        // Published in batches of 4096 or more, so the cores do not fight over one counter at each
        // entity. Between top-level entities each part holds back fewer than 4096, so the limit is
        // approximate across parts, which is enough for guarding memory.
        if (!made_elsewhere_ || sc_.prims.size() < published_ + 4096) return;
        made_elsewhere_->fetch_add(sc_.prims.size() - published_, std::memory_order_relaxed);
        published_ = sc_.prims.size();
    }

    uint32_t aci(int index) const {
        // A layer that is off stores its colour as a negative number, and the colour itself is the
        // absolute value. Index 7 follows the background, so it is answered here and not by
        // aci_rgb().
        index = std::abs(index);
        if (index == 7) return sc_.foreground;
        return aci_rgb(index);
    }

    static uint32_t true_color(const GroupList& g, bool& has) {
        return true_color(drawing::find(g, 420), has);
    }
    static uint32_t true_color(const Group* tc, bool& has) {
        // The colour is masked to its low 24 bits, so higher bits in the group cannot reach the
        // packed 0xRRGGBB value. Without an integer group `has` is false and the returned 0 is not
        // to be used as black.
        has = tc && tc->is_integer();
        return has ? uint32_t(tc->integer()) & 0xFFFFFF : 0;
    }

    void read_linetypes() {
        const drawing::Table* t = d_.table("LTYPE");
        if (!t) return;
        for (drawing::ObjectId id = d_.first_live(t->container); id != drawing::kNoObject;
             id = d_.next_live(id)) {
            const GroupList& g = d_.get(id)->groups;
            std::vector<double> dashes;
            double total = 0;
            for (const Group& gr : g)
                if (gr.code == 49 && (gr.is_real() || gr.is_integer()) &&
                    std::isfinite(gr.real())) {
                    dashes.push_back(gr.real());
                    // Gaps are stored as negative lengths, so absolute values are summed: 0.5,
                    // -0.25 has length 0.75. A pattern of nothing but zero lengths would never
                    // advance along a line, so it is recorded as -1, continuous.
                    total += std::abs(gr.real());
                }
            std::string name = drawing::upper(text_or(g, 2, ""));
            if (dashes.empty() || !(total > 0)) {
                linetypes_[name] = -1;
                continue;
            }
            // The index is taken before the push, so it names the entry about to be added.
            // Builders of the same drawing walk this table in the same order and number it alike,
            // which lets parts be joined without renumbering their linetypes.
            linetypes_[name] = int(sc_.linetypes.size());
            sc_.linetypes.push_back(std::move(dashes));
        }
    }

    int linetype_index(const std::string& name) const {
        auto it = linetypes_.find(drawing::upper(name));
        return it == linetypes_.end() ? -1 : it->second;
    }

    void read_layers() {
        const drawing::Table* t = d_.table("LAYER");
        if (!t) return;
        for (drawing::ObjectId id = d_.first_live(t->container); id != drawing::kNoObject;
             id = d_.next_live(id)) {
            const GroupList& g = d_.get(id)->groups;
            LayerInfo L;
            std::string name = text_or(g, 2, "");
            int color = int(int_or(g, 62, 7));
            bool has_tc = false;
            uint32_t tc = true_color(g, has_tc);
            // A true colour wins over the index. Colour 0 means "by block", which makes no sense
            // for a layer, so it is read as 7.
            L.rgb = has_tc ? tc : aci(color == 0 ? 7 : color);
            // Off and frozen are kept apart because they act differently on block references:
            // entity() stops at a frozen layer, but still goes into a reference whose layer is
            // off.
            L.off = color < 0;
            L.frozen = (int_or(g, 70, 0) & 1) || frozen_here(name);
            L.linetype = linetype_index(text_or(g, 6, "CONTINUOUS"));
            L.lineweight = int(int_or(g, 370, -3));
            L.hidden = !shown_by_filter(name);
            // Stored under the upper-case name, since layer names compare without regard to case.
            // A second record with the same name replaces the first.
            layers_[drawing::upper(name)] = L;
        }
    }

    bool frozen_here(const std::string& name) const {
        for (const std::string& f : opt_.frozen_layers)
            if (iequals(f, name)) return true;
        return false;
    }

    bool shown_by_filter(const std::string& name) const {
        if (filters_.empty()) return true;
        for (auto& f : filters_)
            if (f.matches(name)) return true;
        return false;
    }

    const LayerInfo* layer(const std::string& name) {
        // Two lookups: first by the exact spelling, which spares the upper-casing for names seen
        // before, then by the upper-case key. The pointers handed out stay good while layers are
        // added, because an unordered_map does not move its elements when it grows.
        auto hit = by_exact_.find(name);
        if (hit != by_exact_.end()) return hit->second;
        std::string key = drawing::upper(name);
        auto it = layers_.find(key);
        if (it == layers_.end()) { // a layer with no record: colour 7, continuous
            LayerInfo L;
            L.rgb = sc_.foreground;
            // The options still apply to a name the table does not have, so such a layer can be
            // frozen or filtered out like the others.
            L.frozen = frozen_here(name);
            L.hidden = !shown_by_filter(name);
            it = layers_.emplace(key, L).first;
        }
        by_exact_[name] = &it->second;
        return &it->second;
    }

    struct Resolved {
        const LayerInfo* layer = nullptr;
        uint32_t rgb = 0;
        int linetype = -1;
        int lineweight = -3;
        double dash_scale = 1;
        bool visible = true; // the entity itself shows (its layer is on)
        bool frozen = false; // it and everything in it is hidden
    };

    // The first group of each code resolve() reads, found in one pass: most
    // entities have none of them but the layer, and a search for each would
    // go through all their groups every time.
    struct Common {
        const Group *layer = nullptr, *linetype = nullptr, *ltscale = nullptr, *invisible = nullptr,
                    *color = nullptr, *lineweight = nullptr, *true_color = nullptr;
        explicit Common(const GroupList& g) {
            for (const Group& x : g) {
                const Group** slot = nullptr;
                switch (x.code) {
                case 8:
                    slot = &layer;
                    break;
                case 6:
                    slot = &linetype;
                    break;
                case 48:
                    slot = &ltscale;
                    break;
                case 60:
                    slot = &invisible;
                    break;
                case 62:
                    slot = &color;
                    break;
                case 370:
                    slot = &lineweight;
                    break;
                case 420:
                    slot = &true_color;
                    break;
                default:
                    continue;
                }
                // Only the first group of each code is kept, as a search from the start would find
                // it; later repeats are passed over.
                if (!*slot) *slot = &x;
            }
        }
    };

    // Settles what an entity looks like from its own groups, its layer and what the block
    // reference around it hands down. The results are final values, so child_inherit() can pass
    // them on and a "by block" entity several levels down needs no look further up.
    Resolved resolve(const GroupList& groups, const Inherit& in) {
        Resolved r;
        const Common g(groups);
        const Group* lg = g.layer;
        static const std::string zero = "0";
        const std::string& lname = lg && lg->is_text() ? lg->text() : zero;
        const LayerInfo* L = layer(lname);
        // An entity on layer 0 inside a block takes the layer of the reference, with its colour,
        // linetype and state. At the top level in.layer is null and layer 0 is itself.
        if (in.layer && lname == "0") L = in.layer;
        r.layer = L;
        r.frozen = L->frozen;
        r.visible = !L->off && !L->hidden && int_or(g.invisible, 0) == 0;
        bool has_tc = false;
        uint32_t tc = true_color(g.true_color, has_tc);
        // A true colour comes first. Without one, 0 takes the reference's colour, 256 the layer's,
        // and 1 to 255 are indices; values outside that range fall back to the layer. A missing
        // group counts as 256.
        int color = int(int_or(g.color, 256));
        if (has_tc)
            r.rgb = tc;
        else if (color == 0)
            r.rgb = in.rgb;
        else if (color == 256 || color < 0 || color > 256)
            r.rgb = L->rgb;
        else
            r.rgb = aci(color);
        const Group* lt = g.linetype;
        if (!lt || !lt->is_text() || iequals(lt->text(), "BYLAYER"))
            r.linetype = L->linetype;
        else if (iequals(lt->text(), "BYBLOCK"))
            r.linetype = in.linetype;
        else
            r.linetype = linetype_index(lt->text());
        int lw = int(int_or(g.lineweight, -1));
        // The tests run in this order so that each may feed the next: -1 takes the layer's weight,
        // -2 the reference's, and what is still negative becomes the default. An entity without
        // group 370 on a layer with 30 gets 30; a -2 at the top level finds -3 and ends at
        // lwdefault_.
        if (lw == -1) lw = L->lineweight;
        if (lw == -2) lw = in.lineweight;
        if (lw < 0) lw = lwdefault_;
        r.lineweight = lw;
        double celt = geometry::finite_or(real_or(g.ltscale, 1), 1);
        // Scales multiply down the nesting: an entity with scale 2 in a reference that hands down
        // 0.5 gets 1. A zero, negative or non-finite scale of its own counts as 1.
        r.dash_scale = in.dash_scale * (celt > 0 ? celt : 1);
        return r;
    }

    uint32_t style(uint32_t rgb, const Resolved& r, double world_width = 0) {
        Style s;
        s.rgb = rgb;
        s.weight_px = weight_px(r.lineweight, opt_);
        s.world_width = world_width;
        s.linetype = r.linetype;
        // Continuous lines are given scale 1 whatever their entity says, so that they share one
        // style instead of making a new one for each scale that has no effect.
        s.dash_scale = r.linetype >= 0 ? r.dash_scale * ltscale_ : 1;
        // Neighbouring entities often look the same, so the last style is compared before the map
        // is asked. The size test covers a scene that has no styles yet.
        if (last_style_ < sc_.styles.size() && sc_.styles[last_style_] == s) return last_style_;
        auto [it, fresh] = style_index_.try_emplace(s, uint32_t(sc_.styles.size()));
        if (fresh) sc_.styles.push_back(s);
        return last_style_ = it->second;
    }

    // ---- emitting primitives --------------------------------------------------
    static P2 xy(const Matrix& m, bool identity, const Vec3& p) {
        if (identity) return {p.x, p.y};
        Vec3 q = m.apply(p);
        return {q.x, q.y};
    }

    // Opens a primitive at the end of the list; open_sub() and add_pt() then add to it until
    // end_prim(). The reference returned points into a growing vector, so it must not be used
    // after another primitive is begun. The clip in force at this moment is the one the primitive
    // keeps.
    Prim& begin_prim(PrimKind kind, uint32_t st) {
        Prim p;
        p.kind = kind;
        p.style = st;
        p.clip = clip_;
        p.sub_first = uint32_t(sc_.subs.size());
        sc_.prims.push_back(p);
        return sc_.prims.back();
    }

    void end_prim() {
        Prim& p = sc_.prims.back();
        // Counts the subs added since begin_prim(), so nothing else may append subs in between.
        p.sub_count = uint32_t(sc_.subs.size()) - p.sub_first;
        // A primitive without outlines is dropped again, which lets callers begin one before they
        // know whether there is anything to draw. Hatches stay, as each has an entry in the hatch
        // list.
        if (p.sub_count == 0 && p.kind != PrimKind::Hatch) {
            sc_.prims.pop_back();
            return;
        }
        // Construction lines have no end, so they do not widen the extents; otherwise one of them
        // could decide how the whole drawing is fitted.
        if (p.kind != PrimKind::Infinite) sc_.extents.add(p.box);
    }

    void open_sub() {
        Sub s;
        // Points of a sub are contiguous from `first`, so all points of one sub have to be added
        // before the next is opened.
        s.first = uint32_t(sc_.points.size());
        sc_.subs.push_back(s);
    }
    void add_pt(P2 p) {
        sc_.points.push_back(p);
        sc_.subs.back().count++;
        // The box of the primitive grows with each point, so an open primitive and an open sub are
        // both required here.
        sc_.prims.back().box.add(p);
    }
    P2 last_pt() const { return sc_.points.back(); }

    void add_arc(const EllipseArc& a, const Matrix& m, bool identity) {
        EllipseArc w = a;
        if (!identity) {
            w.centre = m.apply(a.centre);
            // The axes are directions and the centre is a position, so a move in the matrix
            // reaches just the centre. Two transformed axes describe the arc even under unequal
            // scales, which turn a circle into an ellipse.
            w.u = m.apply_dir(a.u);
            w.v = m.apply_dir(a.v);
        }
        Sub s;
        // A sub with `arc` set refers to the arc list and has no points of its own; join() looks
        // at this field to know which index to move.
        s.arc = int32_t(sc_.arcs.size());
        s.closed = w.full();
        sc_.arcs.push_back(w);
        sc_.subs.push_back(s);
        // Box of the XY projection: the exact box of the arc in 3D contains it.
        geometry::Box b = w.box();
        sc_.prims.back().box.add(P2{b.min.x, b.min.y});
        sc_.prims.back().box.add(P2{b.max.x, b.max.y});
    }

    // Segments, arcs and regions of a shape, segments joined into runs.
    void add_shape(const Shape& s, const Matrix& m, bool identity, uint32_t st, bool fill_regions) {
        if (!s.segments.empty() || !s.arcs.empty()) {
            begin_prim(PrimKind::Stroke, st);
            bool open = false;
            Vec3 end{};
            for (const auto& seg : s.segments) {
                // Segments that begin exactly where the last one ended go on in the same run, so
                // corners are joined and dashes run through. (0,0)-(1,0) and (1,0)-(1,1) give one
                // sub of three points; the slightest gap begins a new one.
                if (!open || !(seg.a == end)) {
                    open_sub();
                    add_pt(xy(m, identity, seg.a));
                    open = true;
                }
                add_pt(xy(m, identity, seg.b));
                end = seg.b;
            }
            for (const auto& a : s.arcs)
                add_arc(a, m, identity);
            end_prim();
        }
        if (!s.regions.empty()) {
            // Regions are a primitive apart from segments and arcs, because the kind, filled or
            // stroked, holds for all of a primitive.
            begin_prim(fill_regions ? PrimKind::Fill : PrimKind::Stroke, st);
            for (const auto& r : s.regions) {
                if (r.polygon.size() < 2) continue;
                open_sub();
                sc_.subs.back().closed = true;
                for (const Vec3& p : r.polygon)
                    add_pt(xy(m, identity, p));
            }
            if (fill_regions) orient_subs(sc_.prims.back());
            end_prim();
        }
        for (const Vec3& p : s.points)
            marker(xy(m, identity, p), st);
    }

    // Makes every polygon of a fill turn the same way, so non-zero filling
    // shows the union of overlapping pieces.
    void orient_subs(const Prim& p) {
        // Sums the cross products around each polygon, twice its signed area, and reverses those
        // that are negative. The points (0,0), (0,1), (1,1), (1,0) sum to -2 and are turned round.
        // Arcs and subs of fewer than three points are left alone. It runs to the end of the sub
        // list because sub_count is not set until end_prim().
        for (uint32_t i = p.sub_first; i < sc_.subs.size(); ++i) {
            Sub& s = sc_.subs[i];
            if (s.arc >= 0 || s.count < 3) continue;
            double area = 0;
            for (uint32_t k = 0; k < s.count; ++k) {
                P2 a = sc_.points[s.first + k], b = sc_.points[s.first + (k + 1) % s.count];
                area += a.x * b.y - b.x * a.y;
            }
            if (area < 0)
                std::reverse(sc_.points.begin() + s.first, sc_.points.begin() + s.first + s.count);
        }
    }

    void marker(P2 p, uint32_t st) {
        begin_prim(PrimKind::Marker, st);
        open_sub();
        add_pt(p);
        end_prim();
    }

    // ---- entities -------------------------------------------------------------
    void entity(const EntityView& e, const Matrix& m, bool identity, const Inherit& in, int depth) {
        const GroupList& g = *e.groups;
        // Tested once for each entity, nested ones included, so a single entity may go past the
        // limit. The walk goes on, and the entities left out are counted under one warning.
        if (prims_made() >= kMaxPrims) {
            skip("drawing", "more than " + std::to_string(kMaxPrims) + " pieces to draw");
            return;
        }
        const std::string upper_type = drawing::upper(type_of(g));
        // Compared as a view: a name of another length fails at once, where
        // a string's compare with a literal goes through memcmp each time.
        const std::string_view type = upper_type;
        Resolved r = resolve(g, in);
        // A frozen layer hides the entity with all it contains, so this comes before references
        // are entered. An off or filtered layer is tested further down: in a reference, the
        // entities inside follow their own layers, and those on layer 0 inherit the hidden one.
        if (r.frozen) return;
        if (type == "INSERT") {
            insert(e, m, identity, in, r, depth);
            return;
        }
        if (type == "DIMENSION") { // its picture is an anonymous block in world coordinates
            // The block is drawn with the matrix of the dimension itself and not a reference's, as
            // its points are already where they belong. A spent depth gives no block, and the
            // entity is reported as skipped.
            const views::BlockView* b = depth > 0 ? blocks_.find(text_or(g, 2, "")) : nullptr;
            if (!b) {
                skip(type, "no picture block");
                return;
            }
            block_content(*b, m, identity, child_inherit(r), depth - 1);
            return;
        }
        // Everything from here on is drawn by the entity itself, so an off layer, the layer filter
        // or the invisible flag ends it.
        if (!r.visible) return;
        if (type == "MULTILEADER" || type == "MLEADER") { // drawn as the entities it looks like
            // The pieces are ordinary entities, so they go back through entity() with this
            // leader's look handed down; those marked "by block" then take its colour and weights.
            auto pieces = mleader_pieces(d_, g);
            if (pieces.empty()) skip(type, "no context data");
            for (const GroupList& piece : pieces)
                entity(EntityView(piece), m, identity, child_inherit(r), depth - 1);
            return;
        }
        // An entity whose data cannot be read is counted as skipped with the exception's text, and
        // the walk goes on with the next one.
        try {
            leaf(type, e, m, identity, r);
        } catch (const std::exception& ex) {
            skip(type, ex.what());
        }
    }

    Inherit child_inherit(const Resolved& r) const {
        Inherit c;
        c.layer = r.layer;
        c.rgb = r.rgb;
        c.linetype = r.linetype;
        c.lineweight = r.lineweight;
        c.dash_scale = r.dash_scale;
        return c;
    }

    void block_content(const views::BlockView& b, const Matrix& m, bool identity, const Inherit& in,
                       int depth) {
        for (const EntityView& be : b.entities) {
            if (!be.groups) continue;
            if (iequals(type_of(*be.groups), "ATTDEF")) {
                // Constant attributes have no ATTRIB: the definition shows its value.
                if ((int_or(*be.groups, 70, 0) & 3) == 2) constant_attribute(be, m, identity, in);
                continue;
            }
            entity(be, m, identity, in, depth);
        }
    }

    void constant_attribute(const EntityView& e, const Matrix& m, bool identity,
                            const Inherit& in) {
        GroupList shown = *e.groups;
        // The copy is given the type ATTRIB because a definition would show its tag instead of its
        // value, as text() does for ATTDEF. The original in the block stays as it was.
        shown[0] = Group(0, "ATTRIB");
        entity(EntityView(shown), m, identity, in, 0);
    }

    void insert(const EntityView& e, const Matrix& m, bool identity, const Inherit& in,
                const Resolved& r, int depth) {
        const GroupList& g = *e.groups;
        // Kept so that clips nest: each cell and the attributes start from this region, and it is
        // put back at the end, whichever way the reference was drawn.
        const int32_t outer = clip_;
        std::string name = text_or(g, 2, "");
        // A null block has two causes, told apart below by the depth: no block of that name, or
        // the nesting limit reached.
        const views::BlockView* b = depth > 0 ? blocks_.find(name) : nullptr;
        if (!b && depth > 0) {
            skip("INSERT", "block definition missing (e.g. " + name + ")");
        } else if (!b) {
            skip("INSERT", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (b) {
            int bi = d_.find_block(name);
            // An empty block whose flags say it is an external reference gets its own warning,
            // since an empty place in the picture would otherwise have no explanation.
            if (bi >= 0 && b->entities.empty()) {
                const drawing::Record* head = d_.get(d_.blocks()[size_t(bi)].begin);
                if (head && (int_or(head->groups, 70, 0) & 4))
                    skip("INSERT", "external reference not loaded (e.g. " + name + ")");
            }
            Inherit child = child_inherit(r);
            int64_t cols = std::clamp<int64_t>(int_or(g, 70, 1), 1, 32767);
            int64_t rows = std::clamp<int64_t>(int_or(g, 71, 1), 1, 32767);
            if (cols * rows > kMaxCells) {
                skip("MINSERT", "more than " + std::to_string(kMaxCells) + " cells");
                // Too large an array is cut down, not dropped. 300 columns by 100 rows are 30000
                // cells, so the rows become 10000 / 300 = 33. With 20000 columns the division
                // gives 0, raised to one row, and the columns are cut to 10000.
                rows = std::max<int64_t>(1, kMaxCells / cols);
                cols = std::min<int64_t>(cols, kMaxCells);
            }
            std::optional<views::ReferenceClip> cut = views::reference_clip(d_, g);
            // A boundary that is switched off is treated as if there were none.
            if (cut && !cut->enabled) cut.reset();
            for (int64_t row = 0; row < rows; ++row)
                for (int64_t col = 0; col < cols; ++col) {
                    Matrix im = views::insert_matrix(g, b->base, int(col), int(row));
                    // The linetype scale uses the reference's own matrix and not the combined one,
                    // since the outer scales are already in r.dash_scale. The square root of the
                    // plane's determinant evens out unequal scales: 2 by 8 gives sqrt(16) = 4.
                    Matrix cm = identity ? im : m * im;
                    // Linetype patterns are laid out in block units.
                    child.dash_scale =
                        r.dash_scale *
                        std::sqrt(std::abs(im.m[0][0] * im.m[1][1] - im.m[0][1] * im.m[1][0]));
                    // Each cell has its own region, because the boundary is given in block
                    // coordinates and moves with the cell. Primitives store the index, so
                    // resetting clip_ afterwards does not affect those already made.
                    if (cut) clip_ = push_clip(outer, cut->boundary, cm);
                    block_content(*b, cm, false, child, depth - 1);
                    clip_ = outer;
                }
            // The attributes are cut by the same boundary.
            if (cut) {
                Matrix im = views::insert_matrix(g, b->base);
                clip_ = push_clip(outer, cut->boundary, identity ? im : m * im);
            }
        }
        for (auto* sub : e.subs)
            if (sub && iequals(type_of(*sub), "ATTRIB")) {
                // Attributes carry their own positions in the space around the reference, so they
                // are drawn with the outer matrix and the outer inheritance, once, however many
                // cells there are.
                EntityView av(*sub);
                entity(av, m, identity, in, depth);
            }
        clip_ = outer;
    }

    void leaf(std::string_view type, const EntityView& e, const Matrix& m, bool identity,
              const Resolved& r) {
        const GroupList& g = *e.groups;
        if (type == "LINE") {
            // The commonest entity, drawn as add_shape() would draw its
            // shape of one segment, without making the shape.
            const Vec3 a = point_or(g, 10, {}), b = point_or(g, 11, {});
            // Odd lines go the long way: a line with equal ends or with non-finite coordinates is
            // left to entity_shape(), so that such cases are decided in one place.
            if (!geometry::is_finite(a) || !geometry::is_finite(b) || a == b) {
                add_shape(views::entity_shape(e), m, identity, style(r.rgb, r), false);
                return;
            }
            begin_prim(PrimKind::Stroke, style(r.rgb, r));
            open_sub();
            add_pt(xy(m, identity, a));
            add_pt(xy(m, identity, b));
            end_prim();
        } else if (type == "TEXT" || type == "MTEXT" || type == "ATTRIB" || type == "ATTDEF") {
            text(type, g, m, identity, r);
        } else if (type == "HATCH") {
            hatch(g, m, identity, r);
        } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
            // Without widths, or for 3D polylines and meshes, wide_polyline() has added nothing
            // and returned false, so the outline is drawn here as plain strokes.
            if (!wide_polyline(type, e, m, identity, r))
                add_shape(views::entity_shape(e, &blocks_, 0), m, identity, style(r.rgb, r), false);
        } else if (type == "SOLID" || type == "TRACE") {
            // Filled and not outlined, and so the pieces are all turned the same way by
            // add_shape().
            add_shape(views::entity_shape(e), m, identity, style(r.rgb, r), true);
        } else if (type == "SPLINE") {
            add_shape(geometry::spline_shape(spline_curve(g)), m, identity, style(r.rgb, r), false);
        } else if (type == "3DFACE" || type == "ARC" || type == "CIRCLE" || type == "ELLIPSE" ||
                   type == "POINT" || type == "LEADER") {
            add_shape(views::entity_shape(e), m, identity, style(r.rgb, r), false);
        } else if (type == "IMAGE") {
            image(e, m, identity, r);
        } else if (type == "WIPEOUT") {
            Shape s = views::entity_shape(e);
            if (s.regions.empty()) return;
            // A wipeout is a region in the background's colour, not a hole: it goes into the scene
            // as a hatch, in its place in the drawing order.
            uint32_t bg = style(sc_.background, r);
            Prim& p = begin_prim(PrimKind::Hatch, bg);
            p.extra = uint32_t(sc_.hatches.size());
            sc_.hatches.push_back(HatchFill{});
            for (auto& reg : s.regions) {
                open_sub();
                sc_.subs.back().closed = true;
                for (auto& q : reg.polygon)
                    add_pt(xy(m, identity, q));
            }
            end_prim();
        } else if (type == "XLINE" || type == "RAY") {
            Vec3 base = point_or(g, 10, {}), dir = point_or(g, 11, {1, 0, 0});
            P2 b = xy(m, identity, base);
            // The direction is carried through as a second point, so turns and unequal scales of
            // the block act on it; the difference is then brought back to length 1.
            P2 t = xy(m, identity, base + dir);
            P2 dv{t.x - b.x, t.y - b.y};
            double l = std::hypot(dv.x, dv.y);
            // Seen from above, a line along Z has no direction, and it cannot be drawn; a NaN
            // fails the first test as well.
            if (!(l > 0) || !std::isfinite(l)) return;
            Prim& p = begin_prim(PrimKind::Infinite, style(r.rgb, r));
            p.ray = type == "RAY";
            open_sub();
            add_pt(b);
            // The second entry is a unit direction, not a position. Code that reads the points of
            // an Infinite primitive must treat it so, and it is one more reason to keep this box
            // out of the extents.
            add_pt({dv.x / l, dv.y / l});
            end_prim();
        } else if (type == "MESH") {
            mesh(g, m, identity, r);
        } else if (type == "VIEWPORT") {
            // model space shows no viewports
        } else {
            skip(type, "this entity type is not drawn");
        }
    }

    // A MESH as the edges of its faces: vertices (10) after their count (92),
    // then the face list (90 after 93), each face its size and vertex indices.
    void mesh(const GroupList& g, const Matrix& m, bool identity, const Resolved& r) {
        std::vector<Vec3> vertices;
        std::vector<int64_t> faces;
        // The same codes mean different things in different lists, so the count groups switch
        // which list is being read. Codes 94 and 95 end the face list, and later 90 groups are not
        // taken for faces.
        enum { None, Vertices, Faces } part = None;
        for (const Group& gr : g) {
            if (gr.code == 92)
                part = Vertices;
            else if (gr.code == 93)
                part = Faces;
            else if (gr.code == 94 || gr.code == 95)
                part = None;
            else if (part == Vertices && gr.code == 10 && gr.is_point())
                vertices.push_back(gr.point());
            else if (part == Faces && gr.code == 90 && gr.is_integer())
                faces.push_back(gr.integer());
        }
        begin_prim(PrimKind::Stroke, style(r.rgb, r));
        for (size_t i = 0; i < faces.size();) {
            int64_t n = faces[i++];
            // The list reads as size, indices, size, indices: 4 0 1 2 3 3 0 1 4 is a quad and a
            // triangle. A size below 2, or larger than what is left, means the position in the
            // list is lost, so reading ends there.
            if (n < 2 || n > int64_t(faces.size() - i)) break;
            bool ok = true;
            for (int64_t k = 0; k < n; ++k)
                ok = ok && faces[i + size_t(k)] >= 0 &&
                     size_t(faces[i + size_t(k)]) < vertices.size();
            // A face with an index outside the vertices is left out alone; the list is still
            // stepped past it, so the faces after it are drawn. Two indices give an open edge,
            // three or more a closed outline.
            if (ok) {
                open_sub();
                sc_.subs.back().closed = n > 2;
                for (int64_t k = 0; k < n; ++k)
                    add_pt(xy(m, identity, vertices[size_t(faces[i + size_t(k)])]));
            }
            i += size_t(n);
        }
        end_prim();
    }

    // A spline given by fit points alone is the curve through them, leaving
    // along its start and end tangents (12, 13) when it has them; a closed
    // one runs on smoothly through its first point.
    static geometry::Spline spline_curve(const GroupList& g) {
        geometry::Spline sp = views::read_spline(g);
        // A curve that already has a usable domain is taken as stored. Fewer than two fit points
        // define no curve, so the spline is returned unchanged in that case too.
        if (geometry::spline_domain(sp) || sp.fit.size() < 2) return sp;
        // The groups are looked up as well as their values, because a missing tangent must be
        // passed as null: a zero vector from point_or() could not be told from a stored one.
        const Group* g12 = drawing::find(g, 12);
        const Group* g13 = drawing::find(g, 13);
        Vec3 t0 = point_or(g, 12, {}), t1 = point_or(g, 13, {});
        bool closed = int_or(g, 70, 0) & 1;
        geometry::Spline through =
            closed ? geometry::spline_through_closed(sp.fit)
                   : geometry::spline_through(sp.fit, g12 ? &t0 : nullptr, g13 ? &t1 : nullptr);
        // If no curve came out of the fit points, the spline as read is handed back.
        return through.control.empty() ? sp : through;
    }

    void text(std::string_view type, const GroupList& g, const Matrix& m, bool identity,
              const Resolved& r) {
        int flags = int(int_or(g, 70, 0));
        // Bit 1 marks an attribute as invisible; text of other types does not use the flag this
        // way, so the type is tested first.
        if ((type == "ATTRIB" || type == "ATTDEF") && (flags & 1)) return; // invisible
        // Strokes go straight into the scene's points: open ones into one
        // stroked primitive, glyph contours into one filled primitive after it.
        // A long text keeps only its boxes and is laid out again when painted.
        struct Sink final : TextSink {
            Sink(Builder& b, const Matrix& m, bool identity)
                : b(b), sc(b.sc_), m(m), identity(identity), points0(sc.points.size()),
                  subs0(sc.subs.size()), lazy_ok(b.lazy_texts_) {}
            void stroke(const Vec3* p, size_t n, bool filled) override {
                Box2& box = filled ? filled_box : open_box;
                (filled ? any_filled : any_open) = true;
                // The switch to lazy happens once, at the stroke that would pass the limit. Points
                // and subs already stored for this text are cut off again, while the boxes are
                // kept, since they are grown apart from the points and still hold.
                if (!lazy && lazy_ok && sc.points.size() - points0 + n > kLazyTextPoints) {
                    lazy = true;
                    sc.points.resize(points0);
                    sc.subs.resize(subs0);
                    filled_subs.clear();
                }
                if (lazy) {
                    for (size_t i = 0; i < n; ++i)
                        box.add(b.xy(m, identity, p[i]));
                    return;
                }
                // The points of open strokes and contours may alternate in the array, as each sub
                // says where its own begin. The subs may not: a primitive needs one unbroken range
                // of them, so contours wait in filled_subs.
                Sub s;
                s.first = uint32_t(sc.points.size());
                s.count = uint32_t(n);
                s.closed = filled;
                sc.points.resize(sc.points.size() + n);
                P2* out = sc.points.data() + s.first;
                for (size_t i = 0; i < n; ++i) {
                    out[i] = b.xy(m, identity, p[i]);
                    box.add(out[i]);
                }
                (filled ? filled_subs : sc.subs).push_back(s);
            }
            void discard() override {
                // Puts the scene back as it was when the sink was made, flags and boxes included,
                // so a text can be begun again from nothing or given up without a trace.
                sc.points.resize(points0);
                sc.subs.resize(subs0);
                filled_subs.clear();
                open_box = filled_box = Box2{};
                lazy = any_open = any_filled = false;
            }
            Builder& b;
            Scene& sc;
            const Matrix& m;
            bool identity;
            size_t points0, subs0;
            bool lazy_ok, lazy = false, any_open = false, any_filled = false;
            std::vector<Sub> filled_subs;
            Box2 open_box, filled_box;
        } sink(*this, m, identity);
        std::shared_ptr<GroupList> shown_tag;
        bool ok;
        if (type == "ATTDEF") { // shows its tag
            // A changed copy, since the drawing's own groups are constant. It is shared so that a
            // lazy text can keep it; the view of the definition's tag has to be the one laid out
            // again later.
            shown_tag = std::make_shared<GroupList>(g);
            GroupList& shown = *shown_tag;
            if (auto* v = drawing::find(shown, 1))
                *v = Group(1, text_or(g, 2, ""));
            else
                shown.push_back(Group(1, text_or(g, 2, "")));
            ok = text_.strokes(shown, sink);
        } else {
            ok = text_.strokes(g, sink);
        }
        if (!ok) {
            sink.discard();
            return;
        }
        uint32_t st = style(r.rgb, r);
        if (sink.lazy) {
            // The scene keeps a pointer to the drawing here, not a copy, so the drawing must
            // outlive a scene that holds lazy texts.
            sc_.text_drawing = &d_;
            SceneText t;
            t.groups = shown_tag ? std::move(shown_tag) : std::make_shared<const GroupList>(g);
            // Matrix and groups are stored by value or shared ownership, because the Builder and
            // its block views are gone by the time the text is painted.
            t.m = m;
            t.identity = identity;
            sc_.texts.push_back(std::move(t));
            // The strokes (then the contours) as prims of no points, which
            // end_prim would drop.
            for (bool filled : {false, true}) {
                if (!(filled ? sink.any_filled : sink.any_open)) continue;
                Prim& p = begin_prim(filled ? PrimKind::Fill : PrimKind::Stroke, st);
                p.text = true;
                p.extra = uint32_t(sc_.texts.size() - 1);
                p.box = filled ? sink.filled_box : sink.open_box;
                // Added by hand, as these primitives skip end_prim(), which is where extents
                // usually grow.
                sc_.extents.add(p.box);
            }
            return;
        }
        if (sc_.subs.size() > sink.subs0) {
            Prim& p = begin_prim(PrimKind::Stroke, st);
            // The strokes were stored before the primitive was begun, so its start is moved back
            // to the first of them, and the box gathered by the sink replaces the empty one.
            p.sub_first = uint32_t(sink.subs0);
            p.box = sink.open_box;
            end_prim();
        }
        if (!sink.filled_subs.empty()) {
            // Begun before the waiting contours are appended, so that its range starts with the
            // first contour and the strokes before it stay with their own primitive.
            Prim& p = begin_prim(PrimKind::Fill, st);
            sc_.subs.insert(sc_.subs.end(), sink.filled_subs.begin(), sink.filled_subs.end());
            p.box = sink.filled_box;
            end_prim();
        }
    }

    // Polylines with widths: bands filled; false when it has no width at all.
    bool wide_polyline(std::string_view type, const EntityView& e, const Matrix& m, bool identity,
                       const Resolved& r) {
        const GroupList& g = *e.groups;
        geometry::Polyline pl;
        if (type == "LWPOLYLINE") {
            pl = views::read_lwpolyline(g).curve;
        } else {
            int flags = int(int_or(g, 70, 0));
            // Bits 8, 16 and 64 mark 3D polylines and meshes, which take the ordinary way.
            if (flags & (8 | 16 | 64)) return false; // 3D polylines and meshes have no width
            pl = views::read_polyline(g, e.subs).curve;
        }
        const std::vector<geometry::PolylineVertex>& v = pl.vertices;
        bool closed = pl.closed;
        const Vec3& ext = pl.normal;
        if (v.size() < 2) return false;
        bool any = false, constant = true;
        double w = v[0].start_width;
        // A closed polyline has one more segment, from the last vertex to the first. The last
        // vertex of an open one has widths too, but no segment uses them, so the loop leaves it
        // out.
        size_t nseg = closed ? v.size() : v.size() - 1;
        for (size_t i = 0; i < nseg; ++i) {
            any = any || v[i].start_width != 0 || v[i].end_width != 0;
            constant = constant && v[i].start_width == w && v[i].end_width == w;
        }
        if (!any) return false;
        Matrix om = geometry::ocs_matrix(ext);
        // Vertices are in the polyline's own plane, so the plane's matrix is applied first and the
        // block's after it.
        Matrix full = identity ? om : m * om;
        if (constant && closed && v.size() == 2 && std::abs(std::abs(v[0].bulge) - 1) < 1e-9 &&
            std::abs(std::abs(v[1].bulge) - 1) < 1e-9 && v[0].bulge * v[1].bulge > 0 &&
            donut(v[0].point, v[1].point, std::abs(w), full, r))
            return true;
        if (constant) { // one stroke as wide as the band: mitred corners
            // The stroke is drawn at a width in world units, so the band is scaled by the mean
            // scale of the plane. In a block at 3 by 3, a width of 2 becomes 2 * sqrt(9) = 6.
            double s =
                std::sqrt(std::abs(full.m[0][0] * full.m[1][1] - full.m[0][1] * full.m[1][0]));
            add_shape(views::entity_shape(e), m, identity, style(r.rgb, r, std::abs(w) * s), false);
            return true;
        }
        begin_prim(PrimKind::Fill, style(r.rgb, r));
        for (size_t i = 0; i < nseg; ++i) {
            const geometry::PolylineVertex& a = v[i];
            const geometry::PolylineVertex& b = v[(i + 1) % v.size()];
            // Points along the centre line with their half widths.
            std::vector<std::pair<Vec3, double>> c;
            auto arc = geometry::bulge_arc(a.point, b.point, a.bulge);
            if (!arc) {
                c = {{a.point, a.start_width / 2}, {b.point, a.end_width / 2}};
            } else {
                // One step a degree, plus two: an arc of 90.5 degrees is cut into 92 steps. The
                // lower bound of 3 keeps short arcs from being a single chord.
                double sweep = arc->sweep();
                // Fine enough that the band's edges read as arcs.
                int n = std::clamp(int(sweep / geometry::kDegree) + 2, 3, 362);
                for (int k = 0; k <= n; ++k) {
                    double t = double(k) / n;
                    double ang =
                        arc->ccw ? arc->start_angle + sweep * t : arc->start_angle - sweep * t;
                    c.push_back({geometry::polar(arc->centre, ang, arc->radius),
                                 (a.start_width + (a.end_width - a.start_width) * t) / 2});
                }
            }
            std::vector<Vec3> left, right;
            for (size_t k = 0; k < c.size(); ++k) {
                // The direction at a point is that to the next one; the last point has none after
                // it and uses the one before. Each segment has at least two points, so one of the
                // two exists.
                Vec3 d =
                    k + 1 < c.size() ? c[k + 1].first - c[k].first : c[k].first - c[k - 1].first;
                // Turned a quarter to the left. Two equal points have no direction, and the zero
                // fallback then puts both edges on the centre line instead of dividing by zero.
                Vec3 n = geometry::normalized(Vec3{-d.y, d.x, 0}, {0, 0, 0});
                left.push_back(c[k].first + n * c[k].second);
                right.push_back(c[k].first - n * c[k].second);
            }
            open_sub();
            sc_.subs.back().closed = true;
            for (auto& p : left)
                add_pt(xy(full, false, p));
            // Back along the right edge in reverse, so that left and right together make one
            // outline that does not cross itself on a straight segment.
            for (auto it = right.rbegin(); it != right.rend(); ++it)
                add_pt(xy(full, false, *it));
        }
        // Segments bending left and right may come out turning opposite ways; where they overlap
        // at corners that would cancel the fill, so they are turned alike before the primitive is
        // closed.
        orient_subs(sc_.prims.back());
        end_prim();
        return true;
    }

    // A donut (two half circles, closed, with a width): a filled ring, or a
    // filled disc when the width reaches the centre.
    bool donut(const Vec3& a, const Vec3& b, double width, const Matrix& full, const Resolved& r) {
        Vec3 c = (a + b) * 0.5;
        Vec3 d = b - a;
        double radius = std::hypot(d.x, d.y) / 2;
        // Checked before a primitive is begun, so that on false the caller can go on with the
        // ordinary drawing of the polyline.
        if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(width)) return false;
        // The two vertices lie across from each other on the centre line of the ring. At (0,0) and
        // (10,0) with width 2 the radius is 5, so the ring runs from 4 to 6; with width 10 the
        // inner radius is 0 and the disc is full.
        double outer = radius + width / 2, inner = radius - width / 2;
        begin_prim(PrimKind::Fill, style(r.rgb, r));
        EllipseArc ring;
        ring.centre = c;
        ring.u = {outer, 0, 0};
        ring.v = {0, outer, 0};
        add_arc(ring, full, false);
        if (inner > 0) { // the hole runs the other way round
            ring.u = {inner, 0, 0};
            ring.v = {0, -inner, 0};
            add_arc(ring, full, false);
        }
        end_prim();
        return true;
    }

    // ---- clips and images -------------------------------------------------------
    // A region inside `outer` and the polygon (block coordinates of `m`).
    int32_t push_clip(int32_t outer, const std::vector<Vec3>& polygon, const Matrix& m) {
        ClipRegion region;
        // The outer region is copied and the new polygon added, so each region is complete in
        // itself and lists all the polygons that a primitive must lie in. A reference clipped
        // inside a clipped one has two.
        if (outer >= 0) region = sc_.clips[size_t(outer)];
        std::vector<P2> world;
        for (const Vec3& p : polygon)
            world.push_back(xy(m, false, p));
        region.polygons.push_back(std::move(world));
        sc_.clips.push_back(std::move(region));
        return int32_t(sc_.clips.size() - 1);
    }

    void image(const EntityView& e, const Matrix& m, bool identity, const Resolved& r) {
        const GroupList& g = *e.groups;
        std::vector<Vec3> outline = views::image_clip_polygon(g);
        for (const Vec3& p : outline)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        bool clipped = views::image_clipped(g);
        int32_t outer = clip_;
        if (clipped) clip_ = push_clip(outer, outline, m);
        // Bit 1 of the display flags shows the picture, and a missing group counts as shown. Only
        // the pixels are clipped: the clip is put back before the frame is drawn, so the frame is
        // not cut along its own middle.
        if (int_or(g, 70, 1) & 1) picture(g, m, identity);
        clip_ = outer;
        if (!clipped) {
            add_shape(views::entity_shape(e), m, identity, style(r.rgb, r), false);
            return;
        }
        // The frame of a clipped image is its clip boundary.
        begin_prim(PrimKind::Stroke, style(r.rgb, r));
        open_sub();
        sc_.subs.back().closed = true;
        for (const Vec3& p : outline)
            add_pt(xy(m, identity, p));
        end_prim();
    }

    // The image's pixels, from the file its IMAGEDEF names.
    void picture(const GroupList& g, const Matrix& m, bool identity) {
        const drawing::Group* def = drawing::find(g, 340);
        const drawing::Record* rec =
            def && def->is_integer() ? d_.get(d_.by_handle(def->handle())) : nullptr;
        if (!rec || !iequals(type_of(rec->groups), "IMAGEDEF")) {
            skip("IMAGE", "no image definition; the frame is drawn");
            return;
        }
        std::string stored = text_or(rec->groups, 1, "");
        // Kept under the stored name, failures too, so a file used by many images is searched for
        // and decoded once and a missing one gives one warning from this Builder.
        auto hit = pictures_.find(stored);
        if (hit == pictures_.end()) {
            std::string path = find_image_file(d_.file_name, stored);
            RasterPicture pic;
            std::string why = "the file is not found";
            if (!path.empty()) pic = load_raster(path, why);
            if (!pic.surface)
                sc_.warnings.push_back("image " + stored + " is not shown (" + why +
                                       "); its frame is drawn");
            hit = pictures_.emplace(stored, pic).first;
        }
        const RasterPicture& pic = hit->second;
        if (!pic.surface || pic.width < 1 || pic.height < 1) return;
        views::ImageFrame f = views::image_frame(g);
        // Surface rows run from the top of the image down.
        Vec3 top_left = f.origin + f.v * f.height;
        // The steps from one pixel to the next, with rows going down and hence the minus sign. A
        // frame 100 high with 50 rows moves by -2 times f.v for each row.
        Vec3 u = f.u * (f.width / pic.width), v = f.v * (-f.height / pic.height);
        Vec3 o = identity ? top_left : m.apply(top_left);
        if (!identity) u = m.apply_dir(u), v = m.apply_dir(v);
        // The surface is shared by the primitives that show it and by the cache, and lives as long
        // as the last of them.
        ScenePicture sp{pic.surface, {o.x, o.y}, {u.x, u.y}, {v.x, v.y}};
        Prim& p = begin_prim(PrimKind::Picture, 0);
        p.extra = uint32_t(sc_.pictures.size());
        sc_.pictures.push_back(std::move(sp));
        open_sub();
        sc_.subs.back().closed = true;
        Vec3 corners[4] = {top_left, top_left + f.u * f.width,
                           top_left + f.u * f.width - f.v * f.height, top_left - f.v * f.height};
        for (const Vec3& c : corners)
            add_pt(xy(m, identity, c));
        end_prim();
    }

    // ---- hatches ----------------------------------------------------------------
    // One boundary path as a closed polygon in OCS, from the groups at i.
    static void arc_points(std::vector<Vec3>& out, const Vec3& c, const Vec3& u, const Vec3& v,
                           double t0, double sweep) {
        // A step of about three degrees, with at least 4 and at most 240 steps: 91 degrees gives
        // 30 + 2 = 32 steps and 33 points. Coarser than the edges of wide polylines, and the sign
        // of the sweep gives the direction.
        int n = std::clamp(int(std::abs(sweep) / (3 * geometry::kDegree)) + 2, 4, 240);
        for (int k = 0; k <= n; ++k) {
            double t = t0 + sweep * k / n;
            out.push_back(c + u * std::cos(t) + v * std::sin(t));
        }
    }

    std::vector<std::vector<Vec3>> hatch_loops(const GroupList& g, size_t& i) {
        std::vector<std::vector<Vec3>> loops;
        views::HatchBoundary boundary = views::read_hatch_boundary(g);
        // Tells the caller where the boundary ends, so the search for pattern lines does not begin
        // among groups of the boundary that use the same codes.
        i = boundary.end;
        for (const views::HatchPath& path : boundary.paths) {
            std::vector<Vec3> loop;
            if (path.is_polyline()) {
                const auto& v = path.polyline.vertices;
                for (size_t k = 0; k < v.size(); ++k) {
                    const auto& a = v[k];
                    const auto& b = v[(k + 1) % v.size()];
                    loop.push_back(a.point);
                    auto arc = geometry::bulge_arc(a.point, b.point, a.bulge);
                    if (!arc) continue;
                    double sw = arc->sweep();
                    std::vector<Vec3> pts;
                    Vec3 ux{arc->radius, 0, 0}, vy{0, arc->radius, 0};
                    // The arc goes from the vertex at k to the next, by its bulge, with a negative
                    // sweep when clockwise.
                    arc_points(pts, arc->centre, ux, vy, arc->start_angle, arc->ccw ? sw : -sw);
                    // The first and last points are the vertices themselves, which the loop adds
                    // on its own, so just the points between are taken.
                    if (pts.size() > 2) loop.insert(loop.end(), pts.begin() + 1, pts.end() - 1);
                }
            } else {
                for (const views::HatchEdge& edge : path.edges)
                    edge_points(loop, edge);
            }
            // Fewer than three points enclose no area. If no path is left, hatch() reports the
            // entity as skipped.
            if (loop.size() >= 3) loops.push_back(std::move(loop));
        }
        return loops;
    }

    static void edge_points(std::vector<Vec3>& loop, const views::HatchEdge& edge) {
        if (auto* line = std::get_if<geometry::Line>(&edge.curve)) {
            loop.push_back(line->start);
            loop.push_back(line->end);
        } else if (std::holds_alternative<views::ArcEdge>(edge.curve) ||
                   std::holds_alternative<views::EllipseEdge>(edge.curve)) {
            Vec3 c, u, v;
            double a0, a1;
            bool ccw;
            if (auto* arc = std::get_if<views::ArcEdge>(&edge.curve)) {
                c = arc->centre;
                u = {arc->radius, 0, 0};
                v = {0, arc->radius, 0};
                a0 = arc->start_angle;
                a1 = arc->end_angle;
                ccw = arc->ccw;
            } else {
                auto& e = std::get<views::EllipseEdge>(edge.curve);
                c = e.centre;
                u = e.major;
                v = Vec3{-e.major.y, e.major.x, 0} * e.ratio;
                a0 = e.start_angle;
                a1 = e.end_angle;
                ccw = e.ccw;
                if (e.ratio > 0) { // angles to parameters
                    // The stored angle is that of a ray from the centre, while the curve needs its
                    // parameter. With a ratio of 0.5, a ray at 45 degrees gives atan2(1.414,
                    // 0.707), a parameter of about 63.4 degrees. atan2 keeps the quadrant.
                    a0 = std::atan2(std::sin(a0) / e.ratio, std::cos(a0));
                    a1 = std::atan2(std::sin(a1) / e.ratio, std::cos(a1));
                }
            }
            double sweep;
            if (ccw) {
                sweep = geometry::normalize_angle(a1 - a0);
                // Equal start and end angles mean the full circle; taken as a sweep of nothing
                // they would lose the edge.
                if (sweep <= geometry::kEpsilon) sweep = geometry::kTwoPi;
            } else { // clockwise edges store mirrored angles
                a0 = -a0;
                a1 = -a1;
                // For an edge stored as 0 to 90 degrees, the angles become 0 and -90, and the
                // sweep -90: the arc runs down from 0. A sweep near zero is a full turn here too,
                // clockwise.
                sweep = -geometry::normalize_angle(a0 - a1);
                if (sweep >= -geometry::kEpsilon) sweep = -geometry::kTwoPi;
            }
            arc_points(loop, c, u, v, a0, sweep);
        } else if (auto* sp = std::get_if<geometry::Spline>(&edge.curve)) {
            Shape s = geometry::spline_shape(*sp);
            for (size_t k = 0; k < s.segments.size(); ++k) {
                // The segments follow on each other, so after the first start point the ends are
                // enough.
                if (k == 0) loop.push_back(s.segments[k].a);
                loop.push_back(s.segments[k].b);
            }
        }
    }

    void hatch(const GroupList& g, const Matrix& m, bool identity, const Resolved& r) {
        Vec3 ext = views::extrusion_of(g);
        double elev = point_or(g, 10, {}).z;
        Matrix om = geometry::ocs_matrix(ext);
        // Boundary and pattern lie in the hatch's own plane at one elevation, so the plane's
        // matrix comes first, then the block's.
        Matrix full = identity ? om : m * om;
        size_t i = 0;
        auto loops = hatch_loops(g, i);
        if (loops.empty()) {
            skip("HATCH", "no usable boundary");
            return;
        }
        HatchFill hf;
        bool solid = int_or(g, 70, 0) & 1;
        bool gradient = int_or(g, 450, 0) != 0;
        // A gradient is shown as a plain fill in the hatch's colour, and its pattern lines are not
        // looked for.
        hf.solid = solid || gradient;
        if (!hf.solid) {
            // Pattern line definitions follow group 78.
            size_t n = g.size();
            while (i < n && g[i].code != 78)
                ++i;
            // The stated number of lines is an upper bound: the loop also ends when the groups run
            // out.
            int64_t count = i < n && g[i].is_integer() ? g[i].integer() : 0;
            ++i;
            for (int64_t k = 0; k < count && i < n; ++k) {
                while (i < n && g[i].code != 53)
                    ++i;
                if (i >= n) break;
                double ang = geometry::finite_or(g[i].real(), 0) * geometry::kDegree;
                double bx = 0, by = 0, ox = 0, oy = 0;
                std::vector<double> dashes;
                // Reads one line's groups up to the next line's angle (53), or to a 47 or 98,
                // which belong to what follows the lines. The index is left on that group, so the
                // next turn finds its 53 without skipping one.
                for (++i; i < n && g[i].code != 53 && g[i].code != 47 && g[i].code != 98; ++i) {
                    double x = g[i].is_real() || g[i].is_integer()
                                   ? geometry::finite_or(g[i].real(), 0)
                                   : 0;
                    switch (g[i].code) {
                    case 43:
                        bx = x;
                        break;
                    case 44:
                        by = x;
                        break;
                    case 45:
                        ox = x;
                        break;
                    case 46:
                        oy = x;
                        break;
                    case 49:
                        dashes.push_back(x);
                        break;
                    default:
                        break;
                    }
                }
                // The base is a place and takes the whole transform; direction and offset are
                // vectors and must not pick up the move of the block.
                Vec3 b = full.apply({bx, by, elev});
                Vec3 d = full.apply_dir({std::cos(ang), std::sin(ang), 0});
                Vec3 o = full.apply_dir({ox, oy, 0});
                double dl = std::hypot(d.x, d.y);
                // A line direction that vanishes when seen from above cannot repeat across the
                // picture, so that line is dropped and the others go on.
                if (!(dl > 0)) continue;
                PatternLine pl;
                pl.base = {b.x, b.y};
                pl.dir = {d.x / dl, d.y / dl};
                pl.offset = {o.x, o.y};
                // Dashes grow with the length that a unit along the line has after the transform:
                // in a block at scale 2, dl is 2 and a dash of 0.5 becomes 1. The direction itself
                // is stored at length 1.
                for (double x : dashes)
                    pl.dashes.push_back(x * dl);
                hf.lines.push_back(std::move(pl));
            }
            if (hf.lines.empty()) { // a pattern with no lines: shown as a light fill
                hf.solid = true;
                hf.alpha = 0.3;
            }
        }
        Prim& p = begin_prim(PrimKind::Hatch, style(r.rgb, r));
        p.extra = uint32_t(sc_.hatches.size());
        sc_.hatches.push_back(std::move(hf));
        for (auto& loop : loops) {
            open_sub();
            sc_.subs.back().closed = true;
            for (auto& q : loop)
                add_pt(xy(full, false, {q.x, q.y, elev}));
        }
        end_prim();
    }

    const drawing::Drawing& d_;
    const RenderOptions& opt_;
    Scene& sc_;
    views::DrawingBlocks blocks_;
    TextSource text_;

  public:
    bool lazy_texts_ = true; // long texts laid out again when painted
    // A text of more points than this is not kept as points.
    static constexpr size_t kLazyTextPoints = 1 << 14;

  private:
    double ltscale_ = 1;
    int lwdefault_ = 25;
    std::vector<drawing::WildcardPattern> filters_;
    std::unordered_map<std::string, int> linetypes_;
    std::unordered_map<std::string, LayerInfo> layers_;
    // Points into layers_, so entries of that map must not be erased while the Builder is in use.
    std::unordered_map<std::string, const LayerInfo*> by_exact_;
    SkippedTypes skipped_;
    // An index into the scene's styles, so it survives the growth of that list, where a pointer
    // would not.
    uint32_t last_style_ = 0;
    std::unordered_map<Style, uint32_t, StyleHash> style_index_;
    std::atomic<size_t>* made_elsewhere_ = nullptr;
    size_t published_ = 0; // of our primitives, counted in made_elsewhere_
    int32_t clip_ = -1;    // the region new primitives are clipped to
    std::map<std::string, RasterPicture> pictures_;
};

} // namespace

bool lineweight_display(const drawing::Drawing& d) {
    const drawing::GroupList* v = d.header_var("$LWDISPLAY");
    return v && !v->empty() && (*v)[0].is_integer() && (*v)[0].integer() != 0;
}

namespace {

// Below this many top-level entities a part is not worth a text engine and
// block cache of its own.
constexpr size_t kEntitiesPerPart = 4096;
// More parts than cores, so a core that gets an expensive run does not hold up the rest: the
// others take the remaining parts.
constexpr size_t kPartsPerCore = 4;

size_t threads_for(size_t work, size_t per_thread) {
    // One thread for the first share of the work and another for each full share after it, up to
    // the number of cores: 20 MB at 8 MB a thread gives 1 + 2 = 3.
    return std::min<size_t>(core_count(), 1 + work / per_thread);
}

// Fresh memory is zeroed by the kernel page by page as it is first
// touched, slowly for one thread: a few threads have it ready in a fraction
// of the time. Only the pages wholly inside the range are asked for.
void prefault(const std::vector<std::pair<void*, size_t>>& ranges) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<std::pair<uintptr_t, uintptr_t>> pages;
    size_t total = 0;
    for (auto [p, n] : ranges) {
        // The start is rounded up and the end down to a page. With pages of 4096, a range of 10000
        // bytes at 5000 becomes 8192 to 12288, one page; a range that holds no whole page is left
        // out.
        uintptr_t a = (uintptr_t(p) + page - 1) / page * page, b = (uintptr_t(p) + n) / page * page;
        if (b > a) {
            pages.push_back({a, b});
            total += b - a;
        }
    }
    // Below 8 MB one thread is as quick; beyond four threads they wait on
    // each other in the kernel.
    size_t threads = std::min(threads_for(total, size_t(8) << 20), size_t(4));
    if (threads <= 1) return;
    // Thread k takes the k-th slice of all the pages, end to end.
    at_once(threads, [&](size_t k) {
        // Both ends are rounded down by the same formula, so one slice ends exactly where the next
        // begins. The last takes the rest up to the total, which the rounding might otherwise cut
        // off.
        size_t from = total * k / threads / page * page;
        size_t to = k + 1 == threads ? total : total * (k + 1) / threads / page * page;
        size_t at = 0;
        for (auto [a, b] : pages) {
            size_t lo = std::max(from, at), hi = std::min(to, at + (b - a));
            // The overlap of this thread's slice with this range, turned back into an address. The
            // result of madvise is not read, as this is for speed alone: pages it does not prepare
            // are made when they are first written.
            if (lo < hi)
                madvise(reinterpret_cast<void*>(a + (lo - at)), hi - lo, MADV_POPULATE_WRITE);
            at += b - a;
        }
    });
#else
    (void)ranges;
#endif
}

// What one part of model space made.
struct Part {
    Scene scene;
    std::vector<EntityStart> starts;
    SkippedTypes skipped;
    std::vector<std::string> text_warnings;
};

void add_new(std::vector<std::string>& to, std::vector<std::string>& from,
             std::unordered_set<std::string>& seen) {
    // The warning is copied into `seen` and moved to the result after that, so the source strings
    // are used up and `from` must not be read for its text again.
    for (std::string& w : from)
        if (seen.insert(w).second) to.push_back(std::move(w));
}

template <class T> void move_all(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// What the parts make as a whole, apart from their bulk arrays: the
// tables, warnings and extents one pass would give, and in `style_of` each
// part's styles as one pass numbers them. The lists that primitives point
// into (hatches, pictures, clips, texts) are moved into the whole, or with
// `keep_lists` left in the parts, the whole taking a copy of the texts.
Scene join_meta(std::vector<Part>& parts, std::vector<std::vector<uint32_t>>& style_of,
                bool keep_lists) {
    const size_t n = parts.size();
    Scene s;
    // There has to be at least one part. The tables and colours are taken from the first, because
    // every part was built from the same drawing and options and has them alike.
    Scene& first = parts[0].scene;
    s.linetypes = keep_lists ? first.linetypes : std::move(first.linetypes); // one table for all
    s.pdmode = first.pdmode;
    s.pdsize = first.pdsize;
    s.background = first.background;
    s.foreground = first.foreground;
    // Styles in the order they were first used, as one pass numbers them.
    style_of.assign(n, {});
    std::unordered_map<Style, uint32_t, StyleHash> style_index;
    for (size_t k = 0; k < n; ++k)
        for (const Style& st : parts[k].scene.styles) {
            // If part 0 has styles A, B and part 1 has B, C, the whole has A, B, C and style_of is
            // {0, 1} and {1, 2}. The map for each part is as long as its style list.
            auto [it, fresh] = style_index.try_emplace(st, uint32_t(s.styles.size()));
            if (fresh) s.styles.push_back(st);
            style_of[k].push_back(it->second);
        }
    // Warnings as one pass gives them: those met on the way, then what was
    // skipped, then what the fonts said; each once.
    std::unordered_set<std::string> seen;
    SkippedTypes skipped;
    for (Part& p : parts) {
        add_new(s.warnings, p.scene.warnings, seen);
        for (auto& [type, k] : p.skipped) {
            Skipped& to = skipped[type];
            // Parts are gone through in drawing order, so the reason kept is the one the earliest
            // entity gave.
            if (to.count == 0) to.why = k.why;
            to.count += k.count;
        }
    }
    add_skipped(s, skipped);
    // Cleared so that the texts' warnings are compared among themselves and not with those before
    // them.
    seen.clear();
    for (Part& p : parts)
        add_new(s.warnings, p.text_warnings, seen);
    for (Part& p : parts) {
        if (keep_lists) {
            // Copied and not moved, since with keep_lists the parts stay in use and their
            // primitives go on pointing into their own lists.
            s.texts.insert(s.texts.end(), p.scene.texts.begin(), p.scene.texts.end());
        } else {
            move_all(s.hatches, p.scene.hatches);
            move_all(s.pictures, p.scene.pictures);
            move_all(s.clips, p.scene.clips);
            move_all(s.texts, p.scene.texts);
        }
        s.extents.add(p.scene.extents);
        if (p.scene.text_drawing) s.text_drawing = p.scene.text_drawing;
    }
    return s;
}

// The parts one after another, their indices moved past the parts before
// them: the scene one pass over all of model space builds.
Scene join(std::vector<Part>& parts, std::vector<EntityStart>* starts) {
    const size_t n = parts.size();
    struct Offsets {
        size_t points = 0, arcs = 0, subs = 0, prims = 0, starts = 0;
        uint32_t hatches = 0, pictures = 0, clips = 0, texts = 0;
    };
    // at[k] holds what the parts before k have in all, and at[n] the totals. With 100 and 50
    // points the entries are 0, 100 and 150, so point 7 of the second part ends up at 107.
    std::vector<Offsets> at(n + 1);
    for (size_t k = 0; k < n; ++k) {
        const Scene& p = parts[k].scene;
        Offsets& o = at[k + 1];
        o = at[k];
        o.points += p.points.size(), o.arcs += p.arcs.size(), o.subs += p.subs.size();
        o.prims += p.prims.size(), o.starts += parts[k].starts.size();
        o.hatches += uint32_t(p.hatches.size()), o.pictures += uint32_t(p.pictures.size());
        o.clips += uint32_t(p.clips.size()), o.texts += uint32_t(p.texts.size());
    }
    std::vector<std::vector<uint32_t>> style_of;
    Scene s = join_meta(parts, style_of, false);
    // The bulk is copied by the parts at once.
    s.points.reserve(at[n].points);
    s.arcs.reserve(at[n].arcs);
    s.subs.reserve(at[n].subs);
    s.prims.reserve(at[n].prims);
    // Between the reserve and the resize on purpose: the memory exists by then but has not been
    // written, so several threads can have its pages ready before resize() fills them on one.
    prefault({{s.points.data(), at[n].points * sizeof(P2)},
              {s.arcs.data(), at[n].arcs * sizeof(EllipseArc)},
              {s.subs.data(), at[n].subs * sizeof(Sub)},
              {s.prims.data(), at[n].prims * sizeof(Prim)}});
    s.points.resize(at[n].points);
    s.arcs.resize(at[n].arcs);
    s.subs.resize(at[n].subs);
    s.prims.resize(at[n].prims);
    // Entries already in the caller's list are kept, and the new ones go behind them.
    const size_t starts0 = starts ? starts->size() : 0;
    if (starts) starts->resize(starts0 + at[n].starts);
    each_at_once(n, [&](size_t k) {
        Scene& p = parts[k].scene;
        const Offsets& o = at[k];
        std::copy(p.points.begin(), p.points.end(), s.points.begin() + ptrdiff_t(o.points));
        std::copy(p.arcs.begin(), p.arcs.end(), s.arcs.begin() + ptrdiff_t(o.arcs));
        Sub* sub = s.subs.data() + o.subs;
        for (Sub q : p.subs) {
            // The copy q is changed, not the part. A sub points either into the arcs or into the
            // points, so exactly one index is moved.
            if (q.arc >= 0)
                q.arc += int32_t(o.arcs);
            else
                q.first += uint32_t(o.points);
            *sub++ = q;
        }
        Prim* prim = s.prims.data() + o.prims;
        for (Prim q : p.prims) {
            // Indices into lists are moved by the counts of the parts before; a clip of -1 means
            // none and stays. A lazy text is tested first, because its kind is Stroke or Fill and
            // its `extra` points into the texts.
            q.sub_first += uint32_t(o.subs);
            if (q.clip >= 0) q.clip += int32_t(o.clips);
            if (q.text)
                q.extra += o.texts;
            else if (q.kind == PrimKind::Hatch)
                q.extra += o.hatches;
            else if (q.kind == PrimKind::Picture)
                q.extra += o.pictures;
            if (q.kind != PrimKind::Picture) q.style = style_of[k][q.style]; // a picture has no pen
            *prim++ = q;
        }
        if (starts) {
            EntityStart* e = starts->data() + starts0 + o.starts;
            for (EntityStart q : parts[k].starts)
                *e++ = {q.id, q.first_prim + uint32_t(o.prims)};
        }
        // Each thread writes to its own stretch of the arrays and touches its own part, so no lock
        // is needed and the part can be emptied here.
        p = Scene{}; // freed here rather than one part after another
    });
    return s;
}

// Top-level entities `ids` in `parts` contiguous runs, each built with a
// text engine and block cache of its own, taken by the cores as they come
// free.
std::vector<Part> make_parts(const drawing::Drawing& d, const RenderOptions& o,
                             const std::vector<drawing::ObjectId>& ids, bool starts,
                             bool lazy_texts, size_t parts) {
    const size_t n = ids.size();
    // The drawing indexes its names when first asked: done here, before the
    // parts read it at once.
    d.find_block("");
    std::vector<Part> made(parts);
    std::atomic<size_t> prims{0};
    // What the parts built so far made, for the room a later part asks for
    // at once: its arrays do not grow, and fresh memory is touched once.
    std::atomic<size_t> done_entities{0}, done_points{0}, done_subs{0}, done_prims{0};
    each_at_once(parts, [&](size_t k) {
        Part& p = made[k];
        // The bounds come from one formula, so the runs meet without gap or overlap: 10 entities
        // in 4 parts are split at 0, 2, 5, 7 and 10.
        const size_t from = n * k / parts, to = n * (k + 1) / parts;
        // Pairs with the release at the end of the loop body: once a count of entities is seen,
        // the points, subs and primitives of those parts are visible as well. Zero means no part
        // is finished, and nothing is reserved.
        if (size_t seen = done_entities.load(std::memory_order_acquire)) {
            // A quarter more than the parts so far made for as many entities,
            // and never more than they made in all.
            auto room = [&](const std::atomic<size_t>& made_so_far) {
                double all = double(made_so_far.load(std::memory_order_relaxed));
                // After 8192 entities with 81920 points, a run of 4096 asks for 81920 / 2 * 1.25 =
                // 51200. After 4096 with 40960, the same run would ask for 51200 but is held to
                // 40960.
                return size_t(std::min(all, all / double(seen) * double(to - from) * 1.25));
            };
            p.scene.points.reserve(room(done_points));
            p.scene.subs.reserve(room(done_subs));
            p.scene.prims.reserve(room(done_prims));
        }
        Builder b(d, o, p.scene);
        b.lazy_texts_ = lazy_texts;
        b.share_limit(&prims);
        // Every part collects its own starts, counted from its own first primitive; join() moves
        // them.
        b.walk(ids, from, to, starts ? &p.starts : nullptr);
        p.skipped = std::move(b.skipped());
        p.text_warnings = b.text_warnings();
        done_points.fetch_add(p.scene.points.size(), std::memory_order_relaxed);
        done_subs.fetch_add(p.scene.subs.size(), std::memory_order_relaxed);
        done_prims.fetch_add(p.scene.prims.size(), std::memory_order_relaxed);
        // Added last, with release order, because the other parts divide by it: the sums it stands
        // for have to be there first.
        done_entities.fetch_add(to - from, std::memory_order_release);
    });
    return made;
}

// Model space in contiguous runs of its top-level entities (make_parts); or
// one finished scene in a single part, for a sheet or when parts are not
// worth it. `parts` 0: by the cores and the number of entities.
std::vector<Part> build_parts(const drawing::Drawing& d, const RenderOptions& o,
                              const std::vector<drawing::ObjectId>* only,
                              std::vector<EntityStart>* starts, bool lazy_texts, size_t parts) {
    std::vector<Part> one(1);
    // The active sheet goes on to the ordinary walk, as its entities are stored beside those of
    // model space and told apart by group 67. Other sheets are drawn from their block.
    if (!o.space_block.empty() && !iequals(o.space_block, "*Paper_Space")) {
        Builder b(d, o, one[0].scene);
        b.lazy_texts_ = lazy_texts;
        b.walk_sheet();
        b.finish();
        return one;
    }
    std::vector<drawing::ObjectId> ids;
    if (only) {
        ids.reserve(only->size());
        // A list from the caller may hold erased entities or ones from inside blocks, so just the
        // live ones in the drawing's own entity list are taken, in the order given.
        for (drawing::ObjectId id : *only)
            if (d.is_live(id) && d.get(id)->container == d.entities()) ids.push_back(id);
    } else {
        ids = d.live_ids(d.entities());
    }
    const size_t n = ids.size();
    // A few parts a core: cores that others on the machine slow down take
    // fewer of them.
    if (parts == 0) parts = std::min(kPartsPerCore * core_count(), 1 + n / kEntitiesPerPart);
    // No more parts than entities, so none is empty, yet at least one even for an empty drawing:
    // callers look at the first part. By default 10000 entities ask for 1 + 2 = 3 parts.
    parts = std::min(parts, std::max<size_t>(n, 1));
    if (parts <= 1) {
        Builder b(d, o, one[0].scene);
        b.lazy_texts_ = lazy_texts;
        b.walk(ids, 0, n, starts);
        b.finish();
        return one;
    }
    // More than one part is certain here, and these are unfinished: their warnings are still
    // apart. A result of one part is a finished scene, and the callers rely on that difference.
    return make_parts(d, o, ids, starts != nullptr, lazy_texts, parts);
}

// The parts joined in order into one scene.
Scene build(const drawing::Drawing& d, const RenderOptions& o,
            const std::vector<drawing::ObjectId>* only, std::vector<EntityStart>* starts,
            bool lazy_texts, size_t parts) {
    std::vector<Part> made = build_parts(d, o, only, starts, lazy_texts, parts);
    // A single part already has its warnings in place and its indices start at zero, so it is
    // returned as it is. Going through join() would word the warnings a second time.
    if (made.size() == 1) return std::move(made[0].scene);
    return join(made, starts);
}

} // namespace

Scene build_scene(const drawing::Drawing& d, const RenderOptions& options, size_t parts) {
    return build(d, options, nullptr, nullptr, true, parts);
}

SceneParts build_scene_parts(const drawing::Drawing& d, const RenderOptions& options,
                             size_t parts) {
    std::vector<Part> made = build_parts(d, options, nullptr, nullptr, true, parts);
    SceneParts out;
    if (made.size() == 1) {
        Scene& one = made[0].scene;
        // The same facts that join_meta gives for several parts, copied because the part keeps its
        // own for painting. Points, primitives, hatches, pictures and clips are not copied: they
        // stay in the part.
        out.whole.linetypes = one.linetypes;
        out.whole.styles = one.styles;
        out.whole.extents = one.extents;
        out.whole.pdmode = one.pdmode;
        out.whole.pdsize = one.pdsize;
        out.whole.background = one.background;
        out.whole.foreground = one.foreground;
        out.whole.warnings = one.warnings;
        out.whole.texts = one.texts;
        out.whole.text_drawing = one.text_drawing;
    } else {
        std::vector<std::vector<uint32_t>> style_of;
        out.whole = join_meta(made, style_of, true);
    }
    // Moved out after the whole was made, in drawing order. Each part keeps its own numbering of
    // styles, so its primitives must be read with the part's styles and not with those of the
    // whole.
    for (Part& p : made)
        out.parts.push_back(std::move(p.scene));
    return out;
}

Scene build_scene_of(const drawing::Drawing& d, const RenderOptions& options,
                     const std::vector<drawing::ObjectId>* only, std::vector<EntityStart>& starts,
                     size_t parts) {
    // The caller reads every text's points.
    return build(d, options, only, &starts, false, parts);
}

View fit_view(const Scene& s, const RenderOptions& o) {
    View v;
    v.width = std::max(1, o.width);
    v.height = std::max(1, o.height);
    Box2 box;
    if (o.window) {
        box.add(P2{o.window->x1, o.window->y1});
        box.add(P2{o.window->x2, o.window->y2});
    } else {
        box = s.extents;
        // Temporary vectors are not in the scene's extents, so they are added here to stay in
        // view. With a window the caller has chosen the area, and they may fall outside it.
        for (const TempLine& t : o.temporary) {
            box.add(P2{t.from.x, t.from.y});
            box.add(P2{t.to.x, t.to.y});
        }
    }
    // Nothing to show, as in an empty drawing: a unit square at the origin gives a valid view.
    if (box.empty()) {
        box.add(P2{0, 0});
        box.add(P2{1, 1});
    }
    double w = box.x1 - box.x0, h = box.y1 - box.y0;
    // A single point has a place but no size, so it is shown in an area one unit across. If just
    // one side is zero, the other alone sets the scale.
    if (!(w > 0) && !(h > 0)) w = h = 1;
    // A margin of 3% on each side, so nothing touches the edge.
    double margin = o.window ? 1.0 : 0.94;
    // The smaller scale wins, so the whole box fits. A window of 10 by 5 in 1600 x 1200 gives 160
    // and 240, hence 160 pixels a unit; the same box as extents has the margin and gives 150.4. A
    // side of zero counts as infinite and so loses.
    double sx = w > 0 ? v.width * margin / w : INFINITY,
           sy = h > 0 ? v.height * margin / h : INFINITY;
    v.scale = std::min(sx, sy);
    // Coordinates so large that the size overflows, or so small that the division does, would give
    // a scale of zero or infinity; 1 keeps later divisions by the scale sound.
    if (!std::isfinite(v.scale) || v.scale <= 0) v.scale = 1;
    v.cx = (box.x0 + box.x1) / 2;
    v.cy = (box.y0 + box.y1) / 2;
    return v;
}

} // namespace brisk::render
