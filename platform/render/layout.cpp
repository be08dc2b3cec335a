/*
 * Puts together a paper sheet from a drawing's layout records. read_layouts describes the sheets;
 * build_layout_scene then draws model space through each viewport, mapped to paper and clipped to
 * its rectangle, and lays the sheet's own entities on top; sheet_area finally picks the region of
 * paper coordinates that fills the page. layout_texts takes the same route for text runs, with the
 * same viewport filter and the same mapping, so that text and drawing stay in register.
 */
#include "layout.h"

#include "drawing/group.h"
#include "drawing/views/entity_shape.h"

#include <algorithm>
#include <cmath>

namespace brisk::render {

using drawing::Group;
using drawing::GroupList;
using drawing::iequals;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using drawing::text_or;
using drawing::type_of;

namespace {

// The groups of one subclass (after its 100 marker), so that codes used by
// both PLOTSETTINGS and LAYOUT (1, 70) are told apart.
GroupList subclass(const GroupList& g, std::string_view name) {
    // The marker itself is not copied, and the next marker ends the section. If the subclass is
    // absent the result is empty, which layout_of takes as the sign to read the whole record
    // instead.
    GroupList out;
    bool in = false;
    for (const Group& gr : g) {
        if (gr.code == 100) {
            in = gr.is_text() && iequals(gr.text(), name);
            continue;
        }
        if (in) out.push_back(gr);
    }
    return out;
}

// The record a handle group names, or kNoObject.
drawing::ObjectId handle_target(const drawing::Drawing& d, const Group* g) {
    // The handle may be stored as a number or as text to be parsed. A handle of 0 names nothing
    // and is not looked up.
    uint64_t h = 0;
    if (g && g->is_integer())
        h = g->handle();
    else if (!g || !g->is_text() || !drawing::parse_handle(g->text(), h))
        return drawing::kNoObject;
    return h ? d.by_handle(h) : drawing::kNoObject;
}

std::string record_name(const drawing::Drawing& d, const Group* handle_group) {
    drawing::ObjectId id = handle_target(d, handle_group);
    const drawing::Record* r = id == drawing::kNoObject ? nullptr : d.get(id);
    // A deleted record counts as having no name. A layout whose block is gone thus gets an empty
    // block name, and read_layouts leaves it out.
    return r && d.is_live(id) ? text_or(r->groups, 2, "") : "";
}

// Compares the first 12 characters without regard to case, so numbered blocks such as
// "*Paper_Space0" match as well.
bool is_paper_space_block(const std::string& name) {
    return name.size() >= 12 && iequals(name.substr(0, 12), "*Paper_Space");
}

// Calls f(groups) for each entity of the layout's block.
template <class F>
void each_sheet_entity(const drawing::Drawing& d, const std::string& block, F f) {
    // The entities of the unnumbered paper space block are found in the main entity list, marked
    // by a 1 in group 67. Those of other sheets sit in the block's own container, where its begin
    // and end records have to be passed over.
    if (iequals(block, "*Paper_Space")) {
        for (drawing::ObjectId id = d.first_live(d.entities()); id != drawing::kNoObject;
             id = d.next_live(id)) {
            const drawing::Record* r = d.get(id);
            if (r && !r->groups.empty() && int_or(r->groups, 67, 0) == 1) f(id, r->groups);
        }
        return;
    }
    int bi = d.find_block(block);
    if (bi < 0) return;
    const drawing::BlockDef& b = d.blocks()[size_t(bi)];
    for (drawing::ObjectId id = d.first_live(b.container); id != drawing::kNoObject;
         id = d.next_live(id)) {
        const drawing::Record* r = d.get(id);
        if (r && !r->groups.empty() && id != b.begin && id != b.end) f(id, r->groups);
    }
}

bool any_paper_entity(const drawing::Drawing& d) {
    for (drawing::ObjectId id = d.first_live(d.entities()); id != drawing::kNoObject;
         id = d.next_live(id)) {
        const drawing::Record* r = d.get(id);
        if (r && int_or(r->groups, 67, 0) == 1) return true;
    }
    return false;
}

Window window_of(const GroupList& g, int c1, int c2) {
    Window w;
    drawing::Vec3 a = point_or(g, c1, {}), b = point_or(g, c2, {});
    w.x1 = a.x, w.y1 = a.y, w.x2 = b.x, w.y2 = b.y;
    return w;
}

LayoutInfo layout_of(const drawing::Drawing& d, const GroupList& g) {
    LayoutInfo L;
    GroupList plot = subclass(g, "AcDbPlotSettings");
    GroupList lay = subclass(g, "AcDbLayout");
    if (lay.empty()) lay = g; // no subclass markers: an old writer
    L.name = text_or(lay, 1, "");
    L.tab_order = int(int_or(lay, 71, 0));
    L.block = record_name(d, drawing::find(lay, 330));
    L.limits = window_of(lay, 10, 11);
    const GroupList& p = plot.empty() ? g : plot;
    double w = real_or(p, 44, 0), h = real_or(p, 45, 0);
    // Both sizes fall back together to 297 by 210 mm, even if one of them was usable. The division
    // in sheet_area relies on the paper being larger than zero.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) w = 297, h = 210;
    double ml = real_or(p, 40, 0), mb = real_or(p, 41, 0);
    int rotation = int(int_or(p, 73, 0)) & 3;
    // The paper is described upright; a quarter turn lays it on its side.
    if (rotation == 1 || rotation == 3) {
        // A sheet stored as 210 by 297 with rotation 1 becomes 297 by 210. The margins are swapped
        // with it, so they stay in the same axes as the size.
        std::swap(w, h);
        std::swap(ml, mb);
    }
    L.paper_width_mm = w;
    L.paper_height_mm = h;
    L.margin_left_mm = std::isfinite(ml) ? ml : 0;
    L.margin_bottom_mm = std::isfinite(mb) ? mb : 0;
    bool inches = int_or(p, 72, 1) == 0;
    double unit_mm = inches ? 25.4 : 1;
    drawing::Vec3 origin = {real_or(p, 46, 0), real_or(p, 47, 0), 0};
    L.origin_x_mm = std::isfinite(origin.x) ? origin.x : 0;
    L.origin_y_mm = std::isfinite(origin.y) ? origin.y : 0;
    double num = real_or(p, 142, 1), den = real_or(p, 143, 1);
    // Paper units over drawing units, brought to millimetres: 1 to 2 in inches gives 1 / 2 * 25.4
    // = 12.7 mm per unit. A ratio that is zero, negative or not finite is replaced by 1, which
    // matters because 0 has its own meaning below.
    L.mm_per_unit = num > 0 && den > 0 && std::isfinite(num / den) ? num / den * unit_mm : 1;
    int flags = int(int_or(p, 70, 0));
    L.centered = flags & 4;
    L.plot_type = int(int_or(p, 74, 5));
    // Standard scale 0 is "scaled to fit".
    if (drawing::find(p, 75) && int_or(p, 75, 0) == 0 && (flags & 16)) L.mm_per_unit = 0;
    drawing::Vec3 w1 = point_or(p, 48, {}), w2 = point_or(p, 140, {});
    // The window corners come either as whole points under 48 and 140 or as single numbers under
    // 48, 49 and 140, 141. The type of the group found decides which reading applies.
    if (const Group* x2 = drawing::find(p, 140); x2 && !x2->is_point()) {
        w2.x = real_or(p, 140, 0);
        w2.y = real_or(p, 141, 0);
    }
    if (const Group* x1 = drawing::find(p, 48); x1 && !x1->is_point()) {
        w1.x = real_or(p, 48, 0);
        w1.y = real_or(p, 49, 0);
    }
    L.window = {w1.x, w1.y, w2.x, w2.y};
    return L;
}

// Hides what a broken number would spoil.
double finite(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// A 2D similarity: p' = t + s R p.
struct Affine {
    // The defaults are the identity. map() moves positions; turn() leaves out the translation and
    // is meant for directions and axis vectors, which would be spoiled by it. scale() is the
    // factor for plain lengths such as widths and dashes.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    P2 map(P2 p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
    P2 turn(P2 p) const { return {a * p.x + b * p.y, c * p.x + d * p.y}; }
    drawing::Vec3 map(const drawing::Vec3& p) const {
        P2 q = map(P2{p.x, p.y});
        return {q.x, q.y, 0};
    }
    drawing::Vec3 turn(const drawing::Vec3& p) const {
        P2 q = turn(P2{p.x, p.y});
        return {q.x, q.y, 0};
    }
    double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

// Divides by view_height, so callers pick viewports with shows_model first, which asks for a view
// height above 0. A viewport 100 high that shows 50 units of the model scales by 2.
Affine viewport_affine(const ViewportInfo& v) {
    double s = v.height / v.view_height;
    // The twist turns the picture counterclockwise in the viewport.
    double cs = std::cos(v.twist) * s, sn = std::sin(v.twist) * s;
    Affine t;
    t.a = cs, t.b = -sn, t.c = sn, t.d = cs;
    // The translation is chosen so that the view centre lands on the viewport's centre. At scale 2
    // without twist, view centre (10,5) turns into (20,10); for a viewport centred on (100,100)
    // the shift is (80,90).
    P2 m = t.turn(v.view_centre);
    t.tx = v.centre.x - m.x;
    t.ty = v.centre.y - m.y;
    return t;
}

// Appends `from` mapped by `t`; with a clip rectangle, everything of it is
// drawn only inside it (and inside its own clips).
void append_scene(Scene& to, const Scene& from, const Affine& t, const std::vector<P2>* rect) {
    // Primitives refer to points, styles and the rest by index. The list sizes before anything is
    // added are the offsets for these indices: with 100 points already present, source point 3
    // becomes 103. They must be read before the first push.
    const uint32_t points0 = uint32_t(to.points.size()), arcs0 = uint32_t(to.arcs.size()),
                   subs0 = uint32_t(to.subs.size()), styles0 = uint32_t(to.styles.size()),
                   lts0 = uint32_t(to.linetypes.size()), hatches0 = uint32_t(to.hatches.size()),
                   pictures0 = uint32_t(to.pictures.size()),
                   texts0 = uint32_t(to.texts.size());
    double s = t.scale();
    for (const P2& p : from.points)
        to.points.push_back(t.map(p));
    for (const geometry::EllipseArc& a : from.arcs) {
        // An ellipse is given by its centre and two axis vectors. Turning the axes scales and
        // rotates the curve, while its start and end parameters stay valid.
        geometry::EllipseArc b = a;
        b.centre = t.map(a.centre);
        b.u = t.turn(a.u);
        b.v = t.turn(a.v);
        to.arcs.push_back(b);
    }
    for (Sub sb : from.subs) {
        sb.first += points0;
        if (sb.arc >= 0) sb.arc += int32_t(arcs0);
        to.subs.push_back(sb);
    }
    for (Style st : from.styles) {
        // Widths and dashes measured in drawing units scale with the view. weight_px is left as it
        // is, so a lineweight looks the same on paper at any viewport scale. A negative linetype
        // index means none and must not be shifted.
        st.world_width *= s;
        st.dash_scale *= s;
        if (st.linetype >= 0) st.linetype += int(lts0);
        to.styles.push_back(st);
    }
    to.linetypes.insert(to.linetypes.end(), from.linetypes.begin(), from.linetypes.end());
    for (HatchFill h : from.hatches) {
        for (PatternLine& pl : h.lines) {
            pl.base = t.map(pl.base);
            pl.dir = t.turn(pl.dir);
            // The direction is brought back to length 1 after scaling, because distances along and
            // across the pattern lines are measured with it. The change of size is carried by the
            // offset and the dashes.
            double l = std::hypot(pl.dir.x, pl.dir.y);
            if (l > 0) pl.dir = {pl.dir.x / l, pl.dir.y / l};
            pl.offset = t.turn(pl.offset);
            for (double& e : pl.dashes)
                e *= s;
        }
        to.hatches.push_back(std::move(h));
    }
    for (ScenePicture p : from.pictures) {
        p.origin = t.map(p.origin);
        p.u = t.turn(p.u);
        p.v = t.turn(p.v);
        to.pictures.push_back(std::move(p));
    }
    // Long texts are laid out again when painted: through the viewport too.
    geometry::Matrix tm;
    tm.m[0] = {t.a, t.b, 0, t.tx};
    tm.m[1] = {t.c, t.d, 0, t.ty};
    for (SceneText st : from.texts) {
        // The text's own matrix is applied first and the viewport's after it; the product in the
        // other order would scale and turn about the wrong point. The identity flag is cleared so
        // that the matrix is taken into account.
        st.m = tm * st.m;
        st.identity = false;
        to.texts.push_back(std::move(st));
    }
    if (!to.text_drawing) to.text_drawing = from.text_drawing;
    // Clip regions: each of the source's (inside the rectangle too), then
    // the rectangle alone.
    std::vector<int32_t> clip_of(from.clips.size(), -1);
    for (size_t i = 0; i < from.clips.size(); ++i) {
        // A rectangle is added as one more polygon of the region, and clip_of records where each
        // source region went, for the primitives below.
        ClipRegion r;
        for (const auto& poly : from.clips[i].polygons) {
            std::vector<P2> q;
            for (const P2& p : poly)
                q.push_back(t.map(p));
            r.polygons.push_back(std::move(q));
        }
        if (rect) r.polygons.push_back(*rect);
        clip_of[i] = int32_t(to.clips.size());
        to.clips.push_back(std::move(r));
    }
    int32_t rect_clip = -1;
    if (rect) {
        rect_clip = int32_t(to.clips.size());
        to.clips.push_back(ClipRegion{{*rect}});
    }
    Box2 rect_box;
    if (rect)
        for (const P2& p : *rect)
            rect_box.add(p);
    for (Prim p : from.prims) {
        // What `extra` refers to depends on the primitive: a hatch, a picture or a text. Each has
        // its own list, so the matching offset has to be added.
        p.style += styles0;
        p.sub_first += subs0;
        if (p.kind == PrimKind::Hatch) p.extra += hatches0;
        if (p.kind == PrimKind::Picture) p.extra += pictures0;
        if (p.text) p.extra += texts0;
        if (p.kind == PrimKind::Infinite) { // its second point is a direction
            // The direction was mapped as if it were a position when the points were copied, so it
            // now contains the translation. It is taken again from the source, turned and brought
            // back to length 1.
            P2& dir = to.points[to.subs[p.sub_first].first + 1];
            P2 d = from.points[from.subs[p.sub_first - subs0].first + 1];
            dir = t.turn(d);
            double l = std::hypot(dir.x, dir.y);
            if (l > 0) dir = {dir.x / l, dir.y / l};
        }
        // A primitive without a clip of its own gets the rectangle's region, or stays at -1 when
        // there is no rectangle.
        p.clip =
            p.clip >= 0 && size_t(p.clip) < clip_of.size() ? clip_of[size_t(p.clip)] : rect_clip;
        Box2 box;
        if (!p.box.empty()) {
            // All four corners are needed because the view may be twisted: after a 45 degree turn,
            // two opposite corners of a square lie on one vertical or horizontal line and would
            // give a box without area.
            box.add(t.map(P2{p.box.x0, p.box.y0}));
            box.add(t.map(P2{p.box.x1, p.box.y0}));
            box.add(t.map(P2{p.box.x0, p.box.y1}));
            box.add(t.map(P2{p.box.x1, p.box.y1}));
        }
        p.box = box;
        // Primitives wholly outside the viewport are left out, though their points and subs stay
        // in the lists, as later indices already count them. Infinite lines are kept, because a
        // box cannot bound them.
        if (rect && p.kind != PrimKind::Infinite && !p.box.overlaps(rect_box)) continue;
        to.prims.push_back(p);
    }
    // A viewport adds its rectangle to the extents, not the model behind it. Mapping just two
    // corners in the other branch suits the identity that the sheet is appended with; a rotation
    // would need all four.
    if (rect)
        to.extents.add(rect_box);
    else {
        Box2 e;
        if (!from.extents.empty()) {
            e.add(t.map(P2{from.extents.x0, from.extents.y0}));
            e.add(t.map(P2{from.extents.x1, from.extents.y1}));
        }
        to.extents.add(e);
    }
    // The model is built once per viewport and would bring the same warning each time, so repeats
    // are dropped.
    for (const std::string& w : from.warnings)
        if (std::find(to.warnings.begin(), to.warnings.end(), w) == to.warnings.end())
            to.warnings.push_back(w);
}

// The frame of a viewport, in its layer's colour.
void add_frame(Scene& s, const drawing::Drawing& d, const GroupList& g, const std::vector<P2>& rect,
               uint32_t foreground) {
    std::string layer = text_or(g, 8, "0");
    int color = int(int_or(g, 62, 256));
    drawing::ObjectId lid = d.find_record("LAYER", layer);
    const drawing::Record* lr = lid == drawing::kNoObject ? nullptr : d.get(lid);
    int layer_color = lr ? int(int_or(lr->groups, 62, 7)) : 7;
    if (layer_color < 0 || (lr && (int_or(lr->groups, 70, 0) & 1))) return; // off or frozen
    if (lr && int_or(lr->groups, 290, 1) == 0) return;                      // not plotted
    // 256, which also stands in for a missing group, and 0 both take the layer's colour. Index 7
    // then follows the scene's foreground, so the frame contrasts with the background.
    if (color == 256 || color == 0) color = layer_color;
    color = std::abs(color);
    Style st;
    st.rgb = color == 7 ? foreground : aci_rgb(color);
    Sub sb;
    sb.first = uint32_t(s.points.size());
    sb.count = uint32_t(rect.size());
    sb.closed = true;
    Prim p;
    p.kind = PrimKind::Stroke;
    // The indices are the list sizes before the pushes below, so style, sub and points must be
    // added in step with them.
    p.style = uint32_t(s.styles.size());
    p.sub_first = uint32_t(s.subs.size());
    p.sub_count = 1;
    for (const P2& q : rect) {
        s.points.push_back(q);
        p.box.add(q);
    }
    s.styles.push_back(st);
    s.subs.push_back(sb);
    s.prims.push_back(p);
    s.extents.add(p.box);
}

bool is_viewport(const GroupList& g) {
    return iequals(type_of(g), "VIEWPORT");
}

ViewportInfo viewport_of(const drawing::Drawing& d, drawing::ObjectId id, const GroupList& g) {
    ViewportInfo v;
    v.id = id;
    drawing::Vec3 c = point_or(g, 10, {});
    v.centre = {finite(c.x, 0), finite(c.y, 0)};
    v.width = finite(real_or(g, 40, 0), 0);
    v.height = finite(real_or(g, 41, 0), 0);
    drawing::Vec3 vc = point_or(g, 12, {}), target = point_or(g, 17, {});
    v.twist = finite(real_or(g, 51, 0), 0) * geometry::kPi / 180;
    // The view centre is in display coordinates: about the target, turned
    // back by the twist.
    double cs = std::cos(-v.twist), sn = std::sin(-v.twist);
    v.view_centre = {finite(target.x + cs * vc.x - sn * vc.y, 0),
                     finite(target.y + sn * vc.x + cs * vc.y, 0)};
    v.view_height = finite(real_or(g, 45, 0), 0);
    // Either a 0 in group 68 or bit 0x20000 of group 90 turns the viewport off. Without these
    // groups it counts as on.
    v.on = int_or(g, 68, 1) != 0 && (int_or(g, 90, 0) & 0x20000) == 0;
    for (const Group& gr : g) {
        // Layers frozen in this viewport are listed by handle under either code. Handles that lead
        // to other kinds of records are passed over.
        if (gr.code != 331 && gr.code != 341) continue;
        drawing::ObjectId lid = handle_target(d, &gr);
        const drawing::Record* r = lid == drawing::kNoObject ? nullptr : d.get(lid);
        if (r && iequals(type_of(r->groups), "LAYER"))
            v.frozen_layers.push_back(text_or(r->groups, 2, ""));
    }
    return v;
}

// The sheet's own viewport (id 1) shows the paper itself, not model space.
bool shows_model(const GroupList& g) {
    // A viewport without group 69 reads as 2 and is accepted. The sizes must be above 0 because
    // the mapping scales by their ratio.
    return int_or(g, 69, 2) != 1 && real_or(g, 40, 0) > 0 && real_or(g, 41, 0) > 0 &&
           real_or(g, 45, 0) > 0;
}

} // namespace

std::vector<LayoutInfo> read_layouts(const drawing::Drawing& d) {
    std::vector<LayoutInfo> out;
    for (drawing::ObjectId id = d.first_live(d.objects()); id != drawing::kNoObject;
         id = d.next_live(id)) {
        const drawing::Record* r = d.get(id);
        if (!r || !iequals(type_of(r->groups), "LAYOUT")) continue;
        LayoutInfo L = layout_of(d, r->groups);
        // The model tab is stored as a layout too, but it is not a sheet. A layout whose block
        // cannot be resolved is skipped for want of anything to draw.
        if (iequals(L.name, "Model") || !is_paper_space_block(L.block)) continue;
        out.push_back(std::move(L));
    }
    // Drawings without usable layout records may still hold paper entities; these get one made-up
    // A4 sheet.
    if (out.empty() && any_paper_entity(d)) {
        LayoutInfo L;
        L.name = "Layout1";
        L.block = "*Paper_Space";
        L.paper_width_mm = 297, L.paper_height_mm = 210;
        L.plot_type = 1; // no sheet is described: its extents, fitted
        L.mm_per_unit = 0;
        out.push_back(L);
    }
    // Stable, so layouts with equal tab order stay in the order in which the drawing holds them.
    std::stable_sort(out.begin(), out.end(), [](const LayoutInfo& a, const LayoutInfo& b) {
        return a.tab_order < b.tab_order;
    });
    for (LayoutInfo& L : out)
        L.viewports = int(read_viewports(d, L).size());
    return out;
}

// The result points into `layouts` and is valid until that vector changes. Names are compared
// without regard to case, and the first match wins; null means no match.
const LayoutInfo* find_layout(const std::vector<LayoutInfo>& layouts, const std::string& name) {
    for (const LayoutInfo& L : layouts)
        if (iequals(L.name, name)) return &L;
    return nullptr;
}

std::string layout_names(const std::vector<LayoutInfo>& layouts) {
    std::string s;
    for (const LayoutInfo& L : layouts)
        s += (s.empty() ? "" : ", ") + L.name;
    return s.empty() ? "none" : s;
}

std::vector<ViewportInfo> read_viewports(const drawing::Drawing& d, const LayoutInfo& layout) {
    std::vector<ViewportInfo> out;
    each_sheet_entity(d, layout.block, [&](drawing::ObjectId id, const GroupList& g) {
        if (is_viewport(g) && shows_model(g)) out.push_back(viewport_of(d, id, g));
    });
    return out;
}

Scene build_layout_scene(const drawing::Drawing& d, const LayoutInfo& layout,
                         const RenderOptions& options) {
    RenderOptions paper_options = options;
    paper_options.space_block = layout.block;
    paper_options.window.reset();
    // Built first, since the output takes its point style and colours from it and the frames need
    // the foreground, but appended last, so that paper entities lie over the viewports.
    Scene sheet = build_scene(d, paper_options);
    Scene out;
    out.pdmode = sheet.pdmode;
    out.pdsize = sheet.pdsize;
    out.background = sheet.background;
    out.foreground = sheet.foreground;
    RenderOptions model_options = options;
    // An empty space_block selects model space. The window is dropped as well, because it is not a
    // region of the model.
    model_options.space_block.clear();
    model_options.window.reset();
    std::vector<std::vector<P2>> frames;
    each_sheet_entity(d, layout.block, [&](drawing::ObjectId id, const GroupList& g) {
        if (!is_viewport(g) || !shows_model(g)) return;
        ViewportInfo v = viewport_of(d, id, g);
        double hw = v.width / 2, hh = v.height / 2;
        std::vector<P2> rect = {{v.centre.x - hw, v.centre.y - hh},
                                {v.centre.x + hw, v.centre.y - hh},
                                {v.centre.x + hw, v.centre.y + hh},
                                {v.centre.x - hw, v.centre.y + hh}};
        frames.push_back(rect);
        if (v.on) {
            // Starts again from the caller's list for each viewport; otherwise layers frozen in
            // one would stay hidden in the next. Since the lists differ, the model has to be built
            // anew each time.
            model_options.frozen_layers = options.frozen_layers;
            model_options.frozen_layers.insert(model_options.frozen_layers.end(),
                                               v.frozen_layers.begin(), v.frozen_layers.end());
            Scene model = build_scene(d, model_options);
            append_scene(out, model, viewport_affine(v), &rect);
        }
        // Drawn after the model, so the frame lies over it, and also for a viewport that is off
        // and shows nothing inside.
        add_frame(out, d, g, rect, out.foreground);
    });
    append_scene(out, sheet, Affine{}, nullptr);
    return out;
}

std::vector<TextRun> layout_texts(const drawing::Drawing& d, const LayoutInfo& layout,
                                  const RenderOptions& options) {
    RenderOptions o = options;
    o.space_block = layout.block;
    std::vector<TextRun> out = truetype_texts(d, o);
    // From here on the options select model space; the paper's own texts are already in `out`.
    o.space_block.clear();
    for (const ViewportInfo& v : read_viewports(d, layout)) {
        if (!v.on) continue;
        o.frozen_layers = options.frozen_layers;
        o.frozen_layers.insert(o.frozen_layers.end(), v.frozen_layers.begin(),
                               v.frozen_layers.end());
        Affine t = viewport_affine(v);
        for (TextRun r : truetype_texts(d, o)) {
            r.origin = t.map(r.origin);
            r.along = t.turn(r.along);
            r.height *= t.scale();
            // Only the texts the viewport shows.
            if (std::abs(r.origin.x - v.centre.x) > v.width / 2 ||
                std::abs(r.origin.y - v.centre.y) > v.height / 2)
                continue;
            out.push_back(std::move(r));
        }
    }
    return out;
}

// Finds the rectangle, in the scene's coordinates, that covers the full paper, margins included.
// The plot type picks the content: 1 the extents, 2 the limits, 4 the window, others the sheet
// itself.
SheetArea sheet_area(const LayoutInfo& layout, const Scene& scene) {
    SheetArea a;
    a.width_mm = layout.paper_width_mm;
    a.height_mm = layout.paper_height_mm;
    double s = layout.mm_per_unit;
    double left = layout.margin_left_mm + layout.origin_x_mm,
           bottom = layout.margin_bottom_mm + layout.origin_y_mm;
    Box2 box;
    switch (layout.plot_type) {
    case 1:
        box = scene.extents;
        break;
    case 2:
        box.add(P2{layout.limits.x1, layout.limits.y1});
        box.add(P2{layout.limits.x2, layout.limits.y2});
        break;
    case 4:
        box.add(P2{layout.window.x1, layout.window.y1});
        box.add(P2{layout.window.x2, layout.window.y2});
        break;
    default: // the sheet itself: paper units from the printable corner
        if (!(s > 0)) s = 1;
        // For 297 by 210 mm at scale 1 with margins of 5 and no origin shift, the area is -5, -5
        // to 292, 205, so the point (0,0) falls on the printable corner.
        a.area = {-left / s, -bottom / s, (a.width_mm - left) / s, (a.height_mm - bottom) / s};
        return a;
    }
    // A box without width or height cannot be fitted or placed, so the paper's own size from (0,0)
    // takes its place.
    if (box.empty() || !(box.x1 > box.x0) || !(box.y1 > box.y0)) {
        box = Box2{};
        box.add(P2{0, 0});
        box.add(P2{a.width_mm, a.height_mm});
    }
    if (!(s > 0)) { // fitted: the area, widened to the paper's shape about its centre
        // The tighter direction sets the scale. A 100 by 100 box on 297 by 210 gives k =
        // max(0.337, 0.476), so the area is about 141.4 by 100. Margins and origin play no part in
        // this case or in the centred one.
        double k = std::max((box.x1 - box.x0) / a.width_mm, (box.y1 - box.y0) / a.height_mm);
        double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
        a.area = {cx - a.width_mm * k / 2, cy - a.height_mm * k / 2, cx + a.width_mm * k / 2,
                  cy + a.height_mm * k / 2};
        return a;
    }
    if (layout.centered) {
        double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
        a.area = {cx - a.width_mm / s / 2, cy - a.height_mm / s / 2, cx + a.width_mm / s / 2,
                  cy + a.height_mm / s / 2};
    } else {
        // The lower left corner of the content is placed `left` and `bottom` millimetres in from
        // the paper's corner; dividing by s turns these into drawing units.
        a.area = {box.x0 - left / s, box.y0 - bottom / s, box.x0 + (a.width_mm - left) / s,
                  box.y0 + (a.height_mm - bottom) / s};
    }
    return a;
}

} // namespace brisk::render
