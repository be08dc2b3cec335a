/*
 * Turns a drawing into JSON scene messages. The renderer's scene is built first; then its
 * primitives are taken entity by entity, curves are cut into straight runs, wide strokes and hatch
 * patterns become quadrilaterals and line pieces, and the result is appended as text. A position
 * in the touched log and a drawing size are kept between messages: a full scene sets both, and a
 * change message reads on from the first and reuses the second, so precision does not shift with
 * what changed. A touched block, linetype or text style makes the change message a full scene.
 */
#include "display_list.h"

#include "render.h"
#include "scene.h"

#include "drawing/wildcard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace brisk::render {

using drawing::ObjectId;

void json_string(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test
        // below. As unsigned values they fall through to the plain append, so multi-byte UTF-8
        // text is copied unchanged.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void json_number(std::string& out, double v) {
    json_number(out, v, 6);
}

void json_number(std::string& out, double v, int decimals) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // Fixed notation writes out each digit before the point, so a value like 1e300 does not fit
    // the 64 characters and is written as 0.
    if (r.ec != std::errc()) {
        out += '0';
        return;
    }
    char* end = r.ptr;
    while (end > buf && end[-1] == '0')
        --end;
    if (end > buf && end[-1] == '.') --end;
    std::string_view s(buf, size_t(end - buf));
    // A tiny negative value such as -0.0000001 at 6 decimals prints as "-0.000000", is trimmed to
    // "-0" and ends up as plain 0.
    if (s == "-0" || s.empty()) s = "0";
    out += s;
}

void json_color(std::string& out, uint32_t rgb) {
    static const char* hex = "0123456789abcdef";
    out += "\"#";
    // Six hex digits from bit 23 down, so anything in the top byte of the value is ignored.
    for (int shift = 20; shift >= 0; shift -= 4)
        out += hex[(rgb >> shift) & 15];
    out += '"';
}

namespace {

// Lineweights come out of the scene as pixels; at this resolution a pixel
// is a hundredth of a millimetre, so the weight reads back in mm.
constexpr double kHundredthsDpi = 2540;

using Path = std::vector<P2>;

// How finely curves are cut and numbers written: a hundredth of the radius
// off the curve, or `tolerance` (a small part of the drawing) for small arcs.
struct Precision {
    double tolerance = 0;
    int decimals = 6;
};

// A chord over the angle 2*acos(1 - off) strays from a circle by off times the radius. With radius
// 10 and a small tolerance, off is 0.01 and the step about 0.283, so a full circle gets 23
// segments. The cap of 0.3 keeps the step moderate for tiny arcs and also serves a zero radius,
// where the division would fail.
void flatten_arc(const geometry::EllipseArc& a, const Precision& pr, Path& out) {
    double r = std::max(std::hypot(a.u.x, a.u.y), std::hypot(a.v.x, a.v.y));
    double sweep = a.t1 - a.t0;
    double off = r > 0 ? std::min(std::max(r * 0.01, pr.tolerance) / r, 0.3) : 0.3;
    double step = 2 * std::acos(1 - off);
    int n = int(std::ceil(std::abs(sweep) / step));
    n = std::clamp(n, a.full() ? 8 : 2, 360);
    for (int i = 0; i <= n; ++i) {
        geometry::Vec3 p = a.at(a.t0 + sweep * i / n);
        out.push_back({p.x, p.y});
    }
    // The loop samples both ends, and on a full turn these are the same point. Dropping the last
    // one leaves a ring without a zero-length closing segment.
    if (a.full()) out.pop_back();
}

// Replaces the contents of `out`, so one buffer can serve many calls. An arc index of 0 or more
// wins; otherwise the run is `count` points starting at `first`.
void sub_points(const Scene& s, const Sub& sb, const Precision& pr, Path& out) {
    out.clear();
    if (sb.arc >= 0) {
        flatten_arc(s.arcs[size_t(sb.arc)], pr, out);
        return;
    }
    out.assign(s.points.begin() + sb.first, s.points.begin() + sb.first + sb.count);
}

// Gathers one entity's output. paths, closed and path_rgb run in parallel, as do fills and
// fill_rgb, so add through path() and fill(), which drop a rejected shape together with its flag
// and colour. The entity's own colour and lineweight come from the first styled primitive; later
// styles show up just in the per-path and per-fill colours.
struct EntityOut {
    std::vector<Path> paths;
    std::vector<bool> closed;
    std::vector<uint32_t> path_rgb;
    std::vector<Path> fills;
    std::vector<uint32_t> fill_rgb;
    uint32_t rgb = 0;
    double lw = 0;
    bool styled = false;
    void style(const Style& st) {
        if (styled) return;
        styled = true;
        rgb = st.rgb;
        // The scene is built at 2540 dpi, so 25 pixels become 0.25 mm. Weights of one pixel or
        // less are written as 0.
        lw = st.weight_px <= 1.0f ? 0 : st.weight_px / 100.0;
    }
    void path(Path p, bool c, uint32_t color) {
        if (p.empty()) return;
        if (p.size() == 1) p.push_back(p.front()); // a dot
        paths.push_back(std::move(p));
        closed.push_back(c);
        path_rgb.push_back(color);
    }
    void fill(Path p, uint32_t color) {
        if (p.size() < 3) return;
        fills.push_back(std::move(p));
        fill_rgb.push_back(color);
    }
};

// A band `width` wide along each segment of a run, as quadrilaterals.
void bands(const Path& run, bool closed, double width, uint32_t rgb, EntityOut& e) {
    size_t n = run.size();
    // An open run of n points has n - 1 segments, and a closed one has n, the last going back to
    // point 0 through the modulo.
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
        P2 a = run[i], b = run[(i + 1) % n];
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // A repeated point has no direction to set the width off from, and dividing by its length
        // would give not-a-number corners.
        if (!(len > 0)) continue;
        double nx = -dy / len * width / 2, ny = dx / len * width / 2;
        e.fill({{a.x + nx, a.y + ny},
                {b.x + nx, b.y + ny},
                {b.x - nx, b.y - ny},
                {a.x - nx, a.y - ny}},
               rgb);
    }
}

// Which of a pattern's parallel lines (numbered from its base line) cross
// the box: lo..hi. False for a pattern without spacing.
bool pattern_span(const PatternLine& pl, const Box2& box, double& lo, double& hi) {
    P2 N{-pl.dir.y, pl.dir.x};
    double spacing = pl.offset.x * N.x + pl.offset.y * N.y;
    if (!(std::abs(spacing) > 1e-12)) return false;
    lo = INFINITY, hi = -INFINITY;
    for (P2 c : {P2{box.x0, box.y0}, P2{box.x1, box.y0}, P2{box.x0, box.y1}, P2{box.x1, box.y1}}) {
        double t = ((c.x - pl.base.x) * N.x + (c.y - pl.base.y) * N.y) / spacing;
        lo = std::min(lo, t), hi = std::max(hi, t);
    }
    return true;
}

// Pattern lines of a hatch inside its boundary (even-odd), dashed as the
// pattern says. Too many lines to tell apart: the area is filled instead.
void hatch_lines(const HatchFill& hf, const std::vector<Path>& loops, uint32_t rgb, EntityOut& e) {
    Box2 box;
    for (const Path& l : loops)
        for (P2 p : l)
            box.add(p);
    if (box.empty()) return;
    constexpr size_t kMaxLines = 10000, kMaxPieces = 100000;
    // The lines are counted before anything is emitted, so the switch to plain fills is made for
    // the hatch as a whole and never leaves a half-drawn pattern behind.
    size_t lines = 0;
    for (const PatternLine& pl : hf.lines) {
        double lo, hi;
        if (pattern_span(pl, box, lo, hi))
            lines += size_t(std::max(0.0, std::floor(hi) - std::ceil(lo) + 1));
    }
    if (lines > kMaxLines) {
        for (const Path& l : loops)
            e.fill(l, rgb);
        return;
    }
    size_t pieces = 0;
    std::vector<double> cuts;
    for (const PatternLine& pl : hf.lines) {
        P2 D = pl.dir, N{-pl.dir.y, pl.dir.x};
        double lo, hi;
        if (!pattern_span(pl, box, lo, hi)) continue;
        double period = 0;
        for (double x : pl.dashes)
            period += std::abs(x);
        for (double n = std::ceil(lo); n <= hi; n += 1) {
            // Line n starts at the base moved by n whole offsets. The part of the offset that runs
            // along the line shifts its dashes too, which is how staggered patterns such as
            // brickwork come about.
            P2 Q{pl.base.x + pl.offset.x * n, pl.base.y + pl.offset.y * n};
            cuts.clear();
            for (const Path& l : loops)
                for (size_t i = 0; i < l.size(); ++i) {
                    P2 a = l[i], b = l[(i + 1) % l.size()];
                    double s0 = (a.x - Q.x) * N.x + (a.y - Q.y) * N.y;
                    double s1 = (b.x - Q.x) * N.x + (b.y - Q.y) * N.y;
                    // A point exactly on the line counts as the lower side. A boundary passing
                    // through the line at a vertex is thus cut once, not twice, and the number of
                    // cuts stays even. It also means s0 and s1 differ below, so the division by s0
                    // - s1 is never by zero.
                    if ((s0 > 0) == (s1 > 0)) continue;
                    double t = s0 / (s0 - s1);
                    P2 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                    cuts.push_back((p.x - Q.x) * D.x + (p.y - Q.y) * D.y);
                }
            std::sort(cuts.begin(), cuts.end());
            // Sorted cuts alternate between entering and leaving the area, so pairs 0-1, 2-3 and
            // so on are inside. This is the even-odd rule, and it keeps islands free of lines.
            for (size_t k = 0; k + 1 < cuts.size(); k += 2) {
                double a0 = cuts[k], a1 = cuts[k + 1];
                auto piece = [&](double from, double to) {
                    // The count runs over the whole hatch, not one line; once the limit is passed,
                    // further pieces are dropped silently.
                    if (++pieces > kMaxPieces) return;
                    e.path({{Q.x + D.x * from, Q.y + D.y * from}, {Q.x + D.x * to, Q.y + D.y * to}},
                           false, rgb);
                };
                // A pattern without dashes has period 0, which the floor below could not divide
                // by. Over 1000 periods in one piece the dashes are given up as well, and the
                // piece is drawn as a continuous line.
                if (!(period > 0) || (a1 - a0) / period > 1000) {
                    piece(a0, a1);
                    continue;
                }
                // Dashes start on a whole period from the base point.
                double at = std::floor(a0 / period) * period;
                // Negative lengths are gaps and 0 is a dot. With dashes {3, -2} and a piece from 7
                // to 14, the walk starts at 5: the dash 5-8 is clipped to 7-8, 10-13 is drawn
                // whole, and the gap after it passes the end.
                while (at < a1) {
                    for (double x : pl.dashes) {
                        double len = std::abs(x);
                        double from = std::max(at, a0), to = std::min(at + len, a1);
                        if (x >= 0 && to >= from && at + len >= a0) piece(from, x == 0 ? from : to);
                        at += len;
                        if (at >= a1) break;
                    }
                }
            }
        }
    }
}

// One entity's primitives prims[first, last) as paths and fills.
EntityOut entity_out(const Scene& s, uint32_t first, uint32_t last, const Precision& pr) {
    EntityOut e;
    Path pts;
    // The scene's diagonal, at least 1, sets how far infinite lines are drawn.
    double reach = 1;
    if (!s.extents.empty())
        reach = std::max(1.0, std::hypot(s.extents.x1 - s.extents.x0, s.extents.y1 - s.extents.y0));
    for (uint32_t i = first; i < last; ++i) {
        const Prim& p = s.prims[i];
        // Pictures take a default style instead of reading p.style, and they leave the entity's
        // colour and lineweight alone. Their subs are drawn as closed outlines.
        const Style& st = p.kind == PrimKind::Picture ? Style{} : s.styles[p.style];
        if (p.kind != PrimKind::Picture) e.style(st);
        uint32_t rgb = st.rgb;
        switch (p.kind) {
        case PrimKind::Stroke:
        case PrimKind::Marker:
        case PrimKind::Picture:
            for (uint32_t k = 0; k < p.sub_count; ++k) {
                const Sub& sb = s.subs[p.sub_first + k];
                sub_points(s, sb, pr, pts);
                bool closed = sb.closed || p.kind == PrimKind::Picture;
                if (st.world_width > 0)
                    bands(pts, closed, st.world_width, rgb, e);
                else
                    e.path(pts, closed, rgb);
            }
            break;
        case PrimKind::Fill:
            for (uint32_t k = 0; k < p.sub_count; ++k) {
                sub_points(s, s.subs[p.sub_first + k], pr, pts);
                e.fill(pts, rgb);
            }
            break;
        case PrimKind::Hatch: {
            std::vector<Path> loops;
            for (uint32_t k = 0; k < p.sub_count; ++k) {
                sub_points(s, s.subs[p.sub_first + k], pr, pts);
                // Loops of fewer than three points enclose nothing. sub_points overwrites pts on
                // the next round, so the loop is copied here, not moved.
                if (pts.size() >= 3) loops.push_back(pts);
            }
            const HatchFill& hf = s.hatches[p.extra];
            if (hf.solid)
                for (Path& l : loops)
                    e.fill(std::move(l), rgb);
            else
                hatch_lines(hf, loops, rgb, e);
            break;
        }
        case PrimKind::Infinite: {
            const Sub& sb = s.subs[p.sub_first];
            if (sb.count < 2) break;
            P2 b = s.points[sb.first], d = s.points[sb.first + 1];
            // The second point is a direction. With a diagonal of 50 and a base at (30,40) the
            // line runs 100 * 50 + 50 = 5050 times that direction: both ways from the base, or one
            // way for a ray.
            double far = reach * 100 + std::hypot(b.x, b.y);
            P2 from = p.ray ? b : P2{b.x - d.x * far, b.y - d.y * far};
            e.path({from, {b.x + d.x * far, b.y + d.y * far}}, false, rgb);
            break;
        }
        }
    }
    return e;
}

// Each path is one flat array of alternating x and y: the segment (0,0)-(10,5) is written as
// [0,0,10,5].
void write_paths(std::string& out, const std::vector<Path>& paths, int decimals) {
    out += '[';
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ',';
        out += '[';
        bool first = true;
        for (P2 p : paths[i]) {
            if (!first) out += ',';
            first = false;
            json_number(out, p.x, decimals);
            out += ',';
            json_number(out, p.y, decimals);
        }
        out += ']';
    }
    out += ']';
}

// Colours per path or fill, only where some differ from the entity's.
void write_colors(std::string& out, const char* key, const std::vector<uint32_t>& rgb,
                  uint32_t main) {
    // An empty list passes this test too, so an entity without fills gets no fillColors key. When
    // the key is written, it has one colour per path or fill, in the same order.
    if (std::all_of(rgb.begin(), rgb.end(), [&](uint32_t c) { return c == main; })) return;
    out += ",\"";
    out += key;
    out += "\":[";
    for (size_t i = 0; i < rgb.size(); ++i) {
        if (i) out += ',';
        json_color(out, rgb[i]);
    }
    out += ']';
}

// An entity read without a handle is named by its record number instead.
void write_handle(std::string& out, const drawing::Drawing& d, ObjectId id) {
    // A 64-bit number takes at most 20 decimal or 16 hex digits, so the conversion always fits and
    // its result needs no check.
    char buf[32];
    uint64_t h = d.handle_of(id);
    auto r = std::to_chars(buf, buf + sizeof buf, h ? h : uint64_t(id), h ? 16 : 10);
    out += h ? "\"" : "\"~";
    for (char* c = buf; c < r.ptr; ++c)
        out += char(std::toupper(static_cast<unsigned char>(*c)));
    out += '"';
}

RenderOptions display_options() {
    RenderOptions o;
    o.lineweights = true;
    o.dpi = kHundredthsDpi;
    return o;
}

} // namespace

void json_handle(std::string& out, const drawing::Drawing& d, ObjectId id) {
    write_handle(out, d, id);
}

void DisplayList::write_layers(std::string& out) const {
    out += "\"layers\":[";
    bool first = true;
    if (const drawing::Table* t = d_.table("LAYER")) {
        for (ObjectId id = d_.first_live(t->container); id; id = d_.next_live(id)) {
            const drawing::GroupList& g = d_.get(id)->groups;
            int color = int(drawing::int_or(g, 62, 7));
            // An integer group 420 is a direct RGB value and wins over the index in group 62.
            const drawing::Group* tc = drawing::find(g, 420);
            uint32_t rgb = tc && tc->is_integer()
                               ? uint32_t(tc->integer()) & 0xFFFFFF
                               : aci_rgb(std::abs(color) == 0 ? 7 : std::abs(color));
            // Index 7, and 0 which is treated like it, would come out white from the table and
            // vanish on the white background that full_scene announces, so it is written as black.
            if (!(tc && tc->is_integer()) && (std::abs(color) == 7 || color == 0)) rgb = 0;
            if (!first) out += ',';
            first = false;
            out += "{\"name\":";
            json_string(out, drawing::text_or(g, 2, ""));
            out += ",\"color\":";
            json_color(out, rgb);
            // The sign of the colour index carries the on/off state, which is why the index itself
            // is looked up by its absolute value.
            out += color < 0 ? ",\"on\":false" : ",\"on\":true";
            out += drawing::int_or(g, 70, 0) & 1 ? ",\"frozen\":true}" : ",\"frozen\":false}";
        }
    }
    out += ']';
}

void DisplayList::write_entities(std::string& out, const std::vector<ObjectId>* only,
                                 double* extents) {
    // build_scene_of fills `starts` with the entities and their first primitives. An entity's
    // primitives run up to the start of the next one, or to the end of the scene for the last. A
    // null `only` asks for the whole drawing.
    std::vector<EntityStart> starts;
    Scene s = build_scene_of(d_, display_options(), only, starts);
    if (extents) {
        Box2 b = s.extents;
        // With nothing to show, a unit square is reported, so the page never gets an empty or
        // inverted box.
        if (b.empty()) b = Box2{0, 0, 1, 1};
        extents[0] = b.x0, extents[1] = b.y0, extents[2] = b.x1, extents[3] = b.y1;
    }
    // Sizes relative to the whole drawing, as the full scene measured it.
    if (extents || !(size_ > 0)) {
        Box2 b = s.extents;
        size_ = b.empty() ? 1 : std::max({b.x1 - b.x0, b.y1 - b.y0, 1e-9});
    }
    Precision pr;
    // A drawing 1000 units across gets a tolerance of 0.02 and ceil(7 - 3) = 4 decimals; one of 5
    // units would need 7 and is held at 6.
    pr.tolerance = size_ * 2e-5;
    pr.decimals = std::clamp(int(std::ceil(7 - std::log10(size_))), 0, 6);
    bool first = true;
    for (size_t i = 0; i < starts.size(); ++i) {
        uint32_t end = i + 1 < starts.size() ? starts[i + 1].first_prim : uint32_t(s.prims.size());
        EntityOut e = entity_out(s, starts[i].first_prim, end, pr);
        const drawing::GroupList& g = d_.get(starts[i].id)->groups;
        if (!first) out += ',';
        first = false;
        out += "{\"h\":";
        write_handle(out, d_, starts[i].id);
        out += ",\"layer\":";
        json_string(out, drawing::text_or(g, 8, "0"));
        out += ",\"color\":";
        json_color(out, e.rgb);
        out += ",\"lw\":";
        json_number(out, e.lw);
        out += ",\"paths\":";
        write_paths(out, e.paths, pr.decimals);
        out += ",\"closed\":[";
        for (size_t k = 0; k < e.closed.size(); ++k) {
            if (k) out += ',';
            out += e.closed[k] ? "true" : "false";
        }
        out += "],\"fills\":";
        write_paths(out, e.fills, pr.decimals);
        write_colors(out, "pathColors", e.path_rgb, e.rgb);
        write_colors(out, "fillColors", e.fill_rgb, e.rgb);
        out += '}';
    }
}

std::string DisplayList::full_scene() {
    cursor_ = d_.touched().size();
    std::string out;
    out.reserve(1 << 16);
    // The extents come before the entities in the message but are known only after these are
    // written, so the entities go into a string of their own first.
    std::string entities;
    double ext[4];
    write_entities(entities, nullptr, ext);
    out += "{\"type\":\"scene\",\"full\":true,\"extents\":[";
    for (int i = 0; i < 4; ++i) {
        if (i) out += ',';
        json_number(out, ext[i]);
    }
    out += "],\"background\":\"#ffffff\",";
    write_layers(out);
    out += ",\"entities\":[";
    out += entities;
    out += "]}";
    return out;
}

std::string DisplayList::changes() {
    const std::vector<ObjectId>& touched = d_.touched();
    // A log shorter than the cursor has been restarted, so it is read again from its beginning.
    if (cursor_ > touched.size()) cursor_ = 0;
    if (cursor_ == touched.size()) return "";
    std::vector<ObjectId> changed, removed;
    std::unordered_set<ObjectId> seen;
    std::unordered_set<std::string> layers; // upper-case names whose state changed
    bool layers_changed = false, everything = false;
    const drawing::Table* layer_table = d_.table("LAYER");
    // Sorts the new log entries by what they affect. Block contents, linetypes and text styles ask
    // for a full scene, layers are gathered by name, and entities are listed once each as changed
    // or removed.
    for (size_t i = cursor_; i < touched.size(); ++i) {
        ObjectId id = touched[i];
        const drawing::Record* r = d_.get(id);
        if (!r) continue;
        drawing::ContainerKind kind = d_.container(r->container).kind;
        if (kind == drawing::ContainerKind::Block) {
            everything = true; // a block definition: every reference may look different
            continue;
        }
        if (kind == drawing::ContainerKind::Table) {
            if (layer_table && r->container == layer_table->container) {
                layers_changed = true;
                layers.insert(drawing::upper(drawing::text_or(r->groups, 2, "")));
            } else {
                std::string_view t = drawing::type_of(r->groups);
                if (drawing::iequals(t, "LTYPE") || drawing::iequals(t, "STYLE")) everything = true;
            }
            continue;
        }
        if (kind != drawing::ContainerKind::Entities) continue;
        // A vertex or attribute belongs to the entity before it.
        while (id && drawing::is_sub_entity(drawing::type_of(d_.get(id)->groups)))
            id = d_.get(id)->prev;
        // The walk back ends at 0 if no owning entity comes before it. Several touched vertices of
        // one polyline lead to the same owner, and `seen` lets it through once.
        if (!id || !seen.insert(id).second) continue;
        (d_.is_live(id) ? changed : removed).push_back(id);
    }
    // full_scene moves the cursor itself, so nothing has to be updated before leaving here.
    if (everything) return full_scene();
    cursor_ = touched.size();
    // Colours and visibility are resolved per entity, so a touched layer also brings in the live
    // entities that name it. The layer test comes first, so that just the matching ids enter
    // `seen`, and those already listed are not repeated.
    if (!layers.empty()) {
        for (ObjectId id = d_.first_live(d_.entities()); id; id = d_.next_live(id)) {
            const drawing::GroupList& g = d_.get(id)->groups;
            if (layers.count(drawing::upper(drawing::text_or(g, 8, "0"))) && seen.insert(id).second)
                changed.push_back(id);
        }
    }
    std::string out = "{\"type\":\"scene\",\"full\":false,\"changed\":[";
    write_entities(out, &changed, nullptr);
    out += "],\"removed\":[";
    for (size_t i = 0; i < removed.size(); ++i) {
        if (i) out += ',';
        write_handle(out, d_, removed[i]);
    }
    out += ']';
    if (layers_changed) {
        out += ',';
        write_layers(out);
    }
    out += '}';
    // The log may have grown through records that do not show here. The cursor has already moved
    // past them, so they are not looked at again.
    if (changed.empty() && removed.empty() && !layers_changed) return "";
    return out;
}

} // namespace brisk::render
