#include "paint.h"

#include "at_once.h"
#include "text_source.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The pixel steps go four at a time on cores with AVX2, chosen as it runs.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BRISK_PAINT_AVX2 1
#include <immintrin.h>
#endif

namespace brisk::render {

namespace {

// Cairo keeps coordinates in 24.8 fixed point; geometry far outside the
// picture is cut down to this band around it first.
constexpr double kFar = 1e6;
// A run is cut only if some point of it is beyond kFar, but then it is cut to this nearer margin
// around the picture. 24.8 fixed point reaches about 8.3 million pixels, so points within kFar
// still fit uncut.
constexpr double kBand = 1e4;

struct DevPath {
    // Runs are gathered in groups of this many, so that painting a band of
    // rows skips a group its rows miss at once.
    static constexpr uint32_t kGroup = 32;
    std::vector<float> xy;
    std::vector<uint32_t> start; // first point of each run (index into xy / 2)
    std::vector<uint8_t> closed;
    // Rows each run spans, and each group of runs: made by finish().
    std::vector<float> lo, hi;
    std::vector<float> group_lo, group_hi;

    bool empty() const { return start.empty(); }
    void move(double x, double y) {
        start.push_back(uint32_t(xy.size() / 2));
        closed.push_back(0);
        line(x, y);
    }
    void line(double x, double y) {
        xy.push_back(float(x));
        xy.push_back(float(y));
    }
    void close() { closed.back() = 1; }
    // A run of n points at once, as move() then line() for each would add
    // it: where its coordinates go, x then y.
    float* add_run(size_t n, bool closed_run) {
        start.push_back(uint32_t(xy.size() / 2));
        closed.push_back(closed_run ? 1 : 0);
        xy.resize(xy.size() + 2 * n);
        return xy.data() + xy.size() - 2 * n;
    }
    // Takes back the run add_run() added last.
    void drop_last_run() {
        xy.resize(size_t(start.back()) * 2);
        start.pop_back();
        closed.pop_back();
    }
    // Once every run is in. With `row_work` (row by row differences, one
    // more than the rows), each run's steps are added to it, spread evenly
    // over the rows it spans, in the same pass over the points: it only
    // weighs parts of the picture against each other.
    void finish(std::vector<double>* row_work = nullptr) {
        size_t n = runs();
        lo.assign(n, INFINITY), hi.assign(n, -INFINITY);
        for (size_t r = 0; r < n; ++r) {
            const uint32_t b = start[r], e = run_end(r);
            float l = xy[2 * b + 1], h = l, steps = 1;
            for (uint32_t k = b + 1; k < e; ++k) {
                const float y = xy[2 * k + 1];
                l = std::min(l, y), h = std::max(h, y);
                steps += std::max(std::abs(xy[2 * k] - xy[2 * k - 2]), std::abs(y - xy[2 * k - 1]));
            }
            if (closed[r] && e - b > 2)
                steps += std::max(std::abs(xy[2 * b] - xy[2 * e - 2]),
                                  std::abs(xy[2 * b + 1] - xy[2 * e - 1]));
            lo[r] = l, hi[r] = h;
            if (row_work) add_work(*row_work, l, h, steps);
        }
        regroup();
    }
    // `steps` over rows l..u.
    static void add_work(std::vector<double>& diff, float l, float u, float steps) {
        const int h = int(diff.size()) - 1;
        if (!(u >= 0 && l < float(h))) return; // off the rows, or not a number
        int r0 = int(std::max(l, 0.0f)), r1 = int(std::min(u, float(h - 1)));
        double each = double(steps) / double(u - l + 1);
        diff[size_t(r0)] += each;
        diff[size_t(r1) + 1] -= each;
    }
    void regroup() {
        size_t n = runs();
        group_lo.assign((n + kGroup - 1) / kGroup, INFINITY);
        group_hi.assign(group_lo.size(), -INFINITY);
        for (size_t r = 0; r < n; ++r) {
            group_lo[r / kGroup] = std::min(group_lo[r / kGroup], lo[r]);
            group_hi[r / kGroup] = std::max(group_hi[r / kGroup], hi[r]);
        }
    }
    size_t runs() const { return start.size(); }
    uint32_t run_end(size_t r) const {
        return r + 1 < start.size() ? start[r + 1] : uint32_t(xy.size() / 2);
    }
    // Calls f(run) for the runs from..to that reach rows y0..y1.
    template <class F> void each_run(size_t from, size_t to, double y0, double y1, F&& f) const {
        for (size_t g = from / kGroup; g * kGroup < to; ++g) {
            if (group_hi[g] < y0 || group_lo[g] > y1) continue;
            size_t end = std::min(to, (g + 1) * kGroup);
            // The runs that reach the rows have their points asked for
            // first: runs far apart in the path each wait on memory alone.
            // Runs of random lines reach a band or not as a coin falls: they
            // are picked without a branch to guess wrong.
            uint32_t reach[kGroup];
            size_t m = 0;
            for (size_t r = std::max(from, g * kGroup); r < end; ++r) {
                reach[m] = uint32_t(r);
                m += !(hi[r] < y0 || lo[r] > y1);
            }
            for (size_t i = 0; i < m; ++i)
                __builtin_prefetch(xy.data() + 2 * size_t(start[reach[i]]));
            for (size_t i = 0; i < m; ++i)
                f(reach[i]);
        }
    }
    template <class F> void each_run(double y0, double y1, F&& f) const {
        each_run(0, runs(), y0, y1, f);
    }
    void clear() {
        xy.clear(), start.clear(), closed.clear(), lo.clear(), hi.clear();
        group_lo.clear(), group_hi.clear();
    }

    // A long text drawn in its place among the runs: before run `at`.
    struct TextRef {
        // `at` equal to runs() puts the text after the last run. References are stored with `at`
        // rising, and Painter::each_run relies on that order.
        uint32_t at = 0, text = 0; // into PaintList::texts (the scene's)
        float lo = 0, hi = 0;      // rows it may reach
        bool filled = false;       // its glyph contours, else its open strokes
    };
    std::vector<TextRef> texts;
};

// What decides whether two styles share a batch: strokes with equal pens go into one path and are
// stroked by a single cairo call. The comparison is exact, dashes included.
struct Pen {
    uint32_t rgb = 0;
    double width = 1;
    std::vector<double> dashes; // cairo form: on, off, on, off ... in pixels
    bool operator==(const Pen& o) const {
        return rgb == o.rgb && width == o.width && dashes == o.dashes;
    }
};

// Thin solid lines, which an image's raster takes straight into its pixels.
bool direct_pen(const Pen& pen) {
    return pen.width <= 1.0 && pen.dashes.empty();
}

// alpha counts only while solid is set; pattern lines are drawn opaque. Each family has its own
// dashes, and all of them are clipped to the boundary.
struct HatchLayer {
    uint32_t rgb = 0;
    double alpha = 1;
    bool solid = true;
    double width = 1;
    DevPath boundary;
    struct Family {
        DevPath lines;
        std::vector<double> dashes;
    };
    std::vector<Family> families;
};

struct PictureLayer {
    std::shared_ptr<cairo_surface_t> surface;
    cairo_matrix_t to_device; // surface pixels to device
};

struct Layer {
    std::vector<std::pair<Pen, DevPath>> strokes;
    std::vector<std::pair<uint32_t, DevPath>> fills;
    std::unique_ptr<HatchLayer> hatch;     // a layer is either batches or one hatch
    std::unique_ptr<PictureLayer> picture; // ... or one picture
    std::vector<DevPath> clip;             // drawn only inside each of these
};

} // namespace

struct PaintList {
    int width = 0, height = 0;
    uint32_t background = 0xFFFFFF;
    std::vector<Layer> layers;
    // Long texts, laid out again by each painting thread with a source of
    // its own (a text engine is for one thread at a time).
    View view;
    std::vector<SceneText> texts;
    const drawing::Drawing* text_drawing = nullptr;
    mutable std::mutex sources_mutex;
    mutable std::vector<std::unique_ptr<TextSource>> idle_sources;
    // Pixel steps the thin solid lines take on each row, about: for cutting
    // the rows into parts of like work.
    std::vector<float> row_work;
};

namespace {

// Colours are packed as 0xRRGGBB: 0xFF8000 becomes red 1, green 0.502, blue 0.
void source(cairo_t* cr, uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                          (rgb & 255) / 255.0, alpha);
}

// DXF dash elements (+ dash, - gap, 0 dot) in pixels to cairo's on/off list;
// empty when the pattern is too fine to see, and the line is drawn solid.
std::vector<double> cairo_dashes(const std::vector<double>& elements, double px_per_unit) {
    std::vector<double> out;
    double total = 0;
    for (double e : elements)
        total += std::abs(e) * px_per_unit;
    // Written as a negation so that a NaN total also ends here, with a solid line. Past this point
    // some element is not zero, which cairo demands of a dash list.
    if (!(total >= 3) || !std::isfinite(total)) return out;
    // Cairo takes the list as strictly alternating, so a zero length goes in wherever two dashes
    // or two gaps follow each other or the pattern opens with a gap. {-1, 2} at one pixel per unit
    // becomes {0, 1, 2, 0}.
    bool want_on = true;
    for (double e : elements) {
        bool on = e >= 0;
        // A dot gets one pixel of length, as a dash of zero length shows nothing with the butt
        // caps that paint sets.
        double len = on ? std::max(e * px_per_unit, e == 0 ? 1.0 : 0.0) : -e * px_per_unit;
        if (on != want_on) out.push_back(0);
        out.push_back(len);
        want_on = !on;
    }
    // Cairo would go through an odd list with on and off swapped on every second pass; the closing
    // zero gap keeps the pattern the same.
    if (out.size() % 2) out.push_back(0);
    return out;
}

bool far(P2 p) {
    return std::abs(p.x) > kFar || std::abs(p.y) > kFar;
}

// Liang-Barsky against the band around the picture.
bool clip_band(const View& v, P2& a, P2& b) {
    // The line is a + t * (b - a), and each of the four edges narrows the range t0..t1. With a
    // picture 800 wide, a = (0, 0) and b = (2000000, 0), the right edge gives t = 10800 / 2000000
    // = 0.0054, so b becomes (10800, 0). a and b are written only when something is left of the
    // line.
    double x0 = -kBand, y0 = -kBand, x1 = v.width + kBand, y1 = v.height + kBand;
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the line is either wholly outside it or not limited by it, and
        // dividing by p would fail.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // With t0 still 0, a comes out exactly as it went in. emit_run compares coordinates for
    // equality to tell whether an end was cut.
    P2 na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
    a = na;
    b = nb;
    return true;
}

// Device points of a run, cut where it leaves the far band.
void emit_run(const View& v, DevPath& path, const std::vector<P2>& pts, bool closed) {
    bool any_far = false;
    for (const P2& p : pts) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        any_far = any_far || far(p);
    }
    if (!any_far) {
        float* out = path.add_run(pts.size(), closed);
        for (const P2& p : pts)
            *out++ = float(p.x), *out++ = float(p.y);
        return;
    }
    size_t n = closed ? pts.size() : pts.size() - 1;
    bool open = false;
    for (size_t i = 0; i < n; ++i) {
        P2 a = pts[i], b = pts[(i + 1) % pts.size()];
        P2 ca = a, cb = b;
        if (!clip_band(v, ca, cb)) {
            open = false;
            continue;
        }
        if (!open || ca.x != a.x || ca.y != a.y) path.move(ca.x, ca.y);
        path.line(cb.x, cb.y);
        open = cb.x == b.x && cb.y == b.y;
    }
}

// Where one part of a scene built in parts sits in the whole: the number
// in the whole of its first text and first clip region, every clip region
// by that number, and the widest pen of all.
struct InWhole {
    double widest = 0;
    uint32_t text_base = 0;
    int32_t clip_base = 0;
    const std::vector<const ClipRegion*>* clips = nullptr;
};

double widest_pen(const std::vector<Style>& styles) {
    double widest = 0;
    for (const Style& st : styles)
        widest = std::max<double>(widest, st.weight_px);
    return widest;
}

class Preparer {
  public:
    Preparer(const Scene& s, const View& v, const RenderOptions& o, std::vector<Layer>& out,
             const InWhole* whole = nullptr)
        : s_(s), v_(v), o_(o), out_(out) {
        if (whole) {
            text_base_ = whole->text_base, clip_base_ = whole->clip_base, clips_ = whole->clips;
        } else {
            for (const ClipRegion& c : s.clips)
                own_clips_.push_back(&c);
            clips_ = &own_clips_;
        }
        double widest = whole ? whole->widest : widest_pen(s.styles);
        // World rectangle in view, widened for thick pens and markers.
        double pad = std::max(64.0, widest) / v.scale;
        view_.x0 = v.cx - (v.width * 0.5) / v.scale - pad;
        view_.x1 = v.cx + (v.width * 0.5) / v.scale + pad;
        view_.y0 = v.cy - (v.height * 0.5) / v.scale - pad;
        view_.y1 = v.cy + (v.height * 0.5) / v.scale + pad;
        marker_px_ = s.pdsize == 0  ? v.height * 0.05
                     : s.pdsize < 0 ? v.height * -s.pdsize / 100
                                    : s.pdsize * v.scale;
        marker_px_ = std::clamp(marker_px_, 2.0, 200.0);
        pens_.resize(s.styles.size());
        for (size_t i = 0; i < s.styles.size(); ++i) {
            const Style& st = s.styles[i];
            Pen& p = pens_[i];
            p.rgb = st.rgb;
            p.width = std::min(std::max<double>(st.weight_px, st.world_width * v.scale), 1e4);
            if (st.linetype >= 0 && size_t(st.linetype) < s.linetypes.size())
                p.dashes = cairo_dashes(s.linetypes[size_t(st.linetype)], st.dash_scale * v.scale);
        }
    }

    bool shows(const Prim& p) const {
        return p.kind == PrimKind::Infinite || p.box.overlaps(view_);
    }
    // Its clip region by the whole's numbering.
    int32_t clip_of(const Prim& p) const { return p.clip >= 0 ? p.clip + clip_base_ : -1; }

    // The primitives from..to, the first of them drawn in the clip region
    // `clip`; the last part also draws the temporary vectors.
    void run(size_t from, size_t to, int32_t clip, bool last) {
        count_strokes(from, to);
        clip_ = clip;
        clip_paths(clip);
        new_layer();
        for (size_t i = from; i < to; ++i) {
            const Prim& p = s_.prims[i];
            if (!shows(p)) continue;
            if (int32_t c = clip_of(p); c != clip_) set_clip(c);
            switch (p.kind) {
            case PrimKind::Stroke:
                if (p.text)
                    text_into(p, stroke_path(p.style), false);
                else
                    subs_into(p, stroke_path(p.style), false);
                break;
            case PrimKind::Fill:
                if (p.text)
                    text_into(p, fill_path(s_.styles[p.style].rgb), true);
                else
                    subs_into(p, fill_path(s_.styles[p.style].rgb), true);
                break;
            case PrimKind::Marker:
                marker(p);
                break;
            case PrimKind::Hatch:
                hatch(p);
                break;
            case PrimKind::Infinite:
                infinite(p);
                break;
            case PrimKind::Picture:
                picture(p);
                break;
            }
        }
        if (!last) return;
        if (clip_ >= 0) set_clip(-1);
        if (!o_.temporary.empty()) {
            new_layer();
            for (const TempLine& t : o_.temporary) {
                Pen pen;
                // A vector in the background's own colour (255, white, on
                // the white preview) would not show: it takes the contrast.
                pen.rgb =
                    t.color < 0 || t.color == 7 || t.color == 0 || aci_rgb(t.color) == s_.background
                        ? (s_.background == 0 ? 0xFFFFFF : 0)
                        : aci_rgb(t.color);
                DevPath& path = stroke_pen(pen);
                P2 a = v_.to_device({t.from.x, t.from.y}), b = v_.to_device({t.to.x, t.to.y});
                segment_clipped(path, a, b);
            }
        }
    }

  private:
    // The indexes hold positions in the newest layer's batches, so they must be emptied whenever
    // that layer changes. A layer that stays empty is harmless: painting finds nothing in it.
    void new_layer() {
        out_.emplace_back();
        out_.back().clip = clip_paths_;
        stroke_index_.clear();
        fill_index_.clear();
    }

    DevPath& stroke_path(uint32_t style) {
        auto it = stroke_index_.find(style);
        Layer& L = out_.back();
        if (it != stroke_index_.end()) return L.strokes[it->second].second;
        // Styles that differ only in ways the pen does not show share a batch.
        for (size_t i = 0; i < L.strokes.size(); ++i)
            if (L.strokes[i].first == pens_[style]) {
                stroke_index_[style] = i;
                return L.strokes[i].second;
            }
        stroke_index_[style] = L.strokes.size();
        L.strokes.push_back({pens_[style], DevPath{}});
        DevPath& path = L.strokes.back().second;
        // Room for the style's points at once: a path that doubles as it
        // grows copies itself and touches twice the memory.
        if (style < style_runs_.size()) {
            path.xy.reserve(2 * style_points_[style]);
            path.start.reserve(style_runs_[style]);
            path.closed.reserve(style_runs_[style]);
        }
        return path;
    }

    // The points and runs each style's strokes among the primitives
    // from..to take, about (an arc at most 64 points).
    void count_strokes(size_t from, size_t to) {
        style_points_.assign(s_.styles.size(), 0);
        style_runs_.assign(s_.styles.size(), 0);
        for (size_t i = from; i < to; ++i) {
            const Prim& p = s_.prims[i];
            if (p.kind != PrimKind::Stroke || p.text || p.style >= s_.styles.size()) continue;
            for (uint32_t k = 0; k < p.sub_count; ++k) {
                const Sub& sb = s_.subs[p.sub_first + k];
                style_points_[p.style] += sb.arc >= 0 ? 64 : std::max<size_t>(sb.count, 2);
                ++style_runs_[p.style];
            }
        }
    }

    DevPath& stroke_pen(const Pen& pen) {
        Layer& L = out_.back();
        for (auto& [p, path] : L.strokes)
            if (p == pen) return path;
        L.strokes.push_back({pen, DevPath{}});
        return L.strokes.back().second;
    }

    DevPath& fill_path(uint32_t rgb) {
        auto it = fill_index_.find(rgb);
        Layer& L = out_.back();
        if (it != fill_index_.end()) return L.fills[it->second].second;
        fill_index_[rgb] = L.fills.size();
        L.fills.push_back({rgb, DevPath{}});
        return L.fills.back().second;
    }

    // Clips every segment, not only far ones, and takes its points by value so the caller's ends
    // stay as they are. A segment that is not finite or misses the band adds nothing.
    void segment_clipped(DevPath& path, P2 a, P2 b) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y) || !clip_band(v_, a, b))
            return;
        path.move(a.x, a.y);
        path.line(b.x, b.y);
    }

    // Points are centre + cos(t) * u + sin(t) * v, with u and v the half axes, so a tilted ellipse
    // needs no case of its own.
    void arc_points(const geometry::EllipseArc& a, std::vector<P2>& pts) const {
        double ru = std::hypot(a.u.x, a.u.y) * v_.scale, rv = std::hypot(a.v.x, a.v.y) * v_.scale;
        double r = std::max(ru, rv);
        double sweep = a.t1 - a.t0;
        int n;
        if (r < 0.25) {
            n = 1;
        } else {
            // The angle whose chord strays a quarter pixel from a circle of radius r. For r = 100
            // that is 2 * acos(0.9975), about 0.1414, so a full circle gets ceil(44.4) = 45
            // segments. Tiny full circles still get 8, and no arc gets more than 4096.
            double step = 2 * std::acos(std::max(-1.0, 1 - 0.25 / r));
            n = int(std::ceil(sweep / std::max(step, 1e-4)));
        }
        n = std::clamp(n, a.full() ? 8 : 1, 4096);
        if (a.full()) n = std::max(n, 8);
        pts.clear();
        // A full ellipse leaves out its last point, which would repeat the first; the closing edge
        // of the run joins the two.
        int last = a.full() ? n - 1 : n;
        for (int k = 0; k <= last; ++k) {
            double t = a.t0 + sweep * k / n;
            double c = std::cos(t), s = std::sin(t);
            pts.push_back(v_.to_device(
                {a.centre.x + c * a.u.x + s * a.v.x, a.centre.y + c * a.u.y + s * a.v.y}));
        }
    }

    void subs_into(const Prim& p, DevPath& path, bool fill) {
        for (uint32_t i = 0; i < p.sub_count; ++i) {
            const Sub& sb = s_.subs[p.sub_first + i];
            if (sb.arc >= 0) {
                arc_points(s_.arcs[size_t(sb.arc)], tmp_);
                if (tmp_.size() >= 2) emit_run(v_, path, tmp_, sb.closed);
                continue;
            }
            if (sb.count == 0) continue;
            if (sb.count > 1 && straight_in(path, sb, sb.closed || fill)) continue;
            tmp_.clear();
            for (uint32_t k = 0; k < sb.count; ++k)
                tmp_.push_back(v_.to_device(s_.points[sb.first + k]));
            if (tmp_.size() == 1) { // a run of one point: a dot
                P2 q = tmp_[0];
                tmp_ = {{q.x - 0.5, q.y}, {q.x + 0.5, q.y}};
            }
            emit_run(v_, path, tmp_, sb.closed || fill);
        }
    }

    // A run of the scene's points straight into the path, as emit_run takes
    // them, when none is far: true when done (or when a point is not a
    // number, which drops the run as emit_run does); false, with nothing
    // added, for a run to cut at the far band.
    bool straight_in(DevPath& path, const Sub& sb, bool closed) {
        float* out = path.add_run(sb.count, closed);
        const P2* in = s_.points.data() + sb.first;
        bool any_far = false, all_finite = true;
        for (uint32_t k = 0; k < sb.count; ++k) {
            const P2 d = v_.to_device(in[k]);
            all_finite = all_finite && std::isfinite(d.x) && std::isfinite(d.y);
            any_far = any_far || far(d);
            *out++ = float(d.x), *out++ = float(d.y);
        }
        if (!all_finite || any_far) path.drop_last_run();
        return !any_far || !all_finite;
    }

    // Only where the text goes: its strokes are made while painting.
    void text_into(const Prim& p, DevPath& path, bool fill) {
        if (p.extra >= s_.texts.size() || !s_.text_drawing) return; // a copy without its texts
        P2 a = v_.to_device({p.box.x0, p.box.y0}), b = v_.to_device({p.box.x1, p.box.y1});
        float lo = float(std::min(a.y, b.y)), hi = float(std::max(a.y, b.y));
        if (!(lo <= hi)) return;
        path.texts.push_back({uint32_t(path.runs()), p.extra + text_base_, lo - 1, hi + 1, fill});
    }

    // The low three bits of the mode choose the figure, 32 adds a circle and 64 a square, so 35 is
    // a diagonal cross in a circle. Values without a case draw no figure. With a marker size of
    // 30, the arms reach 15 pixels and the circle's radius is 10.5.
    void marker(const Prim& p) {
        P2 c = v_.to_device(s_.points[s_.subs[p.sub_first].first]);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || far(c)) return;
        int mode = s_.pdmode;
        double h = marker_px_ / 2;
        uint32_t rgb = s_.styles[p.style].rgb;
        // Stays valid while the dot asks for its fill path, because fills and strokes are kept in
        // separate vectors.
        DevPath& pen = stroke_path(p.style);
        switch (mode & 7) {
        case 0: {
            DevPath& f = fill_path(rgb);
            f.move(c.x - 1, c.y - 1);
            f.line(c.x + 1, c.y - 1);
            f.line(c.x + 1, c.y + 1);
            f.line(c.x - 1, c.y + 1);
            f.close();
            break;
        }
        case 2:
            pen.move(c.x - h, c.y), pen.line(c.x + h, c.y);
            pen.move(c.x, c.y - h), pen.line(c.x, c.y + h);
            break;
        case 3:
            pen.move(c.x - h, c.y - h), pen.line(c.x + h, c.y + h);
            pen.move(c.x - h, c.y + h), pen.line(c.x + h, c.y - h);
            break;
        case 4:
            pen.move(c.x, c.y), pen.line(c.x, c.y - h);
            break;
        default:
            break;
        }
        if (mode & 32) {
            double r = h * 0.7;
            pen.move(c.x + r, c.y);
            // 24 corners, pi / 12 apart. The first was set by move, and close draws the last edge.
            for (int k = 1; k < 24; ++k)
                pen.line(c.x + r * std::cos(k * geometry::kPi / 12),
                         c.y + r * std::sin(k * geometry::kPi / 12));
            pen.close();
        }
        if (mode & 64) {
            double r = h * 0.7;
            pen.move(c.x - r, c.y - r), pen.line(c.x + r, c.y - r);
            pen.line(c.x + r, c.y + r), pen.line(c.x - r, c.y + r);
            pen.close();
        }
    }

    void infinite(const Prim& p) {
        const Sub& sb = s_.subs[p.sub_first];
        P2 b = s_.points[sb.first], d = s_.points[sb.first + 1];
        // Width plus height is longer than the picture's diagonal, and the distance from base to
        // view centre is added, so with a unit direction the ends lie past the picture. For 800 by
        // 600 pixels at scale 2 and a base 300 units off centre, reach is 700 + 300 = 1000 units.
        double reach = (v_.width + v_.height) / v_.scale + std::hypot(b.x - v_.cx, b.y - v_.cy);
        P2 from = p.ray ? b : P2{b.x - d.x * reach, b.y - d.y * reach};
        P2 to{b.x + d.x * reach, b.y + d.y * reach};
        segment_clipped(stroke_path(p.style), v_.to_device(from), v_.to_device(to));
    }

    void hatch(const Prim& p) {
        const HatchFill& hf = s_.hatches[p.extra];
        auto h = std::make_unique<HatchLayer>();
        const Pen& pen = pens_[p.style];
        h->rgb = pen.rgb;
        h->width = s_.styles[p.style].weight_px;
        h->alpha = hf.alpha;
        h->solid = hf.solid;
        Box2 dev;
        for (uint32_t i = 0; i < p.sub_count; ++i) {
            const Sub& sb = s_.subs[p.sub_first + i];
            tmp_.clear();
            for (uint32_t k = 0; k < sb.count; ++k) {
                tmp_.push_back(v_.to_device(s_.points[sb.first + k]));
                dev.add(tmp_.back());
            }
            if (tmp_.size() >= 3) emit_run(v_, h->boundary, tmp_, true);
        }
        if (h->boundary.empty()) return;
        // Pattern lines only where they can be seen.
        dev.x0 = std::max(dev.x0, -2.0), dev.y0 = std::max(dev.y0, -2.0);
        dev.x1 = std::min(dev.x1, v_.width + 2.0), dev.y1 = std::min(dev.y1, v_.height + 2.0);
        if (dev.empty()) return;
        if (!h->solid) {
            size_t total = 0;
            for (const PatternLine& pl : hf.lines) {
                P2 B = v_.to_device(pl.base);
                P2 D{pl.dir.x, -pl.dir.y};
                P2 O{pl.offset.x * v_.scale, -pl.offset.y * v_.scale};
                P2 N{-D.y, D.x};
                double spacing = O.x * N.x + O.y * N.y;
                if (!(std::abs(spacing) > 1e-9)) continue;
                if (std::abs(spacing) < 1.5) { // too dense to tell lines apart
                    h->solid = true;
                    h->alpha = 0.5;
                    break;
                }
                P2 corners[4] = {
                    {dev.x0, dev.y0}, {dev.x1, dev.y0}, {dev.x0, dev.y1}, {dev.x1, dev.y1}};
                double nmin = INFINITY, nmax = -INFINITY;
                for (P2 c : corners) {
                    double t = ((c.x - B.x) * N.x + (c.y - B.y) * N.y) / spacing;
                    nmin = std::min(nmin, t), nmax = std::max(nmax, t);
                }
                double lines = std::floor(nmax) - std::ceil(nmin) + 1;
                total += size_t(std::max(0.0, lines));
                if (total > 20000) {
                    h->solid = true;
                    h->alpha = 0.5;
                    break;
                }
                HatchLayer::Family fam;
                fam.dashes = cairo_dashes(pl.dashes, v_.scale);
                double period = 0;
                for (double x : fam.dashes)
                    period += x;
                for (double n = std::ceil(nmin); n <= nmax; n += 1) {
                    P2 Q{B.x + O.x * n, B.y + O.y * n};
                    double amin = INFINITY, amax = -INFINITY;
                    for (P2 c : corners) {
                        double a = (c.x - Q.x) * D.x + (c.y - Q.y) * D.y;
                        amin = std::min(amin, a), amax = std::max(amax, a);
                    }
                    // Start on a whole period so the dashes line up with the base point.
                    if (period > 0) amin = std::floor(amin / period) * period;
                    fam.lines.move(Q.x + D.x * amin, Q.y + D.y * amin);
                    fam.lines.line(Q.x + D.x * amax, Q.y + D.y * amax);
                }
                h->families.push_back(std::move(fam));
            }
            if (h->solid) h->families.clear();
        }
        if (out_.back().strokes.empty() && out_.back().fills.empty() && !out_.back().hatch) {
            out_.back().hatch = std::move(h);
        } else {
            new_layer();
            out_.back().hatch = std::move(h);
        }
        new_layer();
    }

    // Primitives of another clip region go to layers of their own.
    void set_clip(int32_t clip) {
        // The order matters: new_layer copies clip_paths_ as it stands at that moment.
        clip_ = clip;
        clip_paths(clip);
        new_layer();
    }

    void clip_paths(int32_t clip) {
        clip_paths_.clear();
        if (clip >= 0)
            for (const std::vector<P2>& polygon : (*clips_)[size_t(clip)]->polygons) {
                DevPath path;
                for (const P2& w : polygon) {
                    P2 q = v_.to_device(w);
                    q.x = std::clamp(q.x, -kFar, kFar), q.y = std::clamp(q.y, -kFar, kFar);
                    if (path.empty())
                        path.move(q.x, q.y);
                    else
                        path.line(q.x, q.y);
                }
                if (path.empty()) continue;
                path.close();
                clip_paths_.push_back(std::move(path));
            }
    }

    void picture(const Prim& p) {
        const ScenePicture& sp = s_.pictures[p.extra];
        auto pic = std::make_unique<PictureLayer>();
        pic->surface = sp.surface;
        P2 o = v_.to_device(sp.origin);
        double k = v_.scale;
        // Takes surface pixel (i, j) to origin + i * u + j * v, scaled, with y turned downwards.
        // At scale 4 and u = (0.5, 0), one surface pixel is 2 device pixels wide.
        cairo_matrix_init(&pic->to_device, k * sp.u.x, -k * sp.u.y, k * sp.v.x, -k * sp.v.y, o.x,
                          o.y);
        double det = pic->to_device.xx * pic->to_device.yy - pic->to_device.xy * pic->to_device.yx;
        // A picture squeezed to a line or a point has no inverse matrix, which painting needs, so
        // it is left out here.
        if (!(std::abs(det) > 1e-12) || !std::isfinite(det) || far(o)) return;
        new_layer();
        out_.back().picture = std::move(pic);
        new_layer();
    }

    const Scene& s_;
    const View& v_;
    const RenderOptions& o_;
    std::vector<Layer>& out_;
    int32_t clip_ = -1; // by the whole's numbering
    uint32_t text_base_ = 0;
    int32_t clip_base_ = 0;
    const std::vector<const ClipRegion*>* clips_ = nullptr;
    std::vector<const ClipRegion*> own_clips_;
    std::vector<DevPath> clip_paths_;
    Box2 view_;
    double marker_px_ = 5;
    std::vector<Pen> pens_;
    std::unordered_map<uint32_t, size_t> stroke_index_, fill_index_;
    std::vector<P2> tmp_;
    std::vector<size_t> style_points_, style_runs_;
};

// Adds every run to the current path whatever rows it spans, as clip regions and hatch areas need
// their whole outline. Text references are not looked at; such paths have none.
void append(cairo_t* cr, const DevPath& p) {
    for (size_t r = 0; r < p.runs(); ++r) {
        uint32_t b = p.start[r], e = p.run_end(r);
        cairo_move_to(cr, p.xy[2 * b], p.xy[2 * b + 1]);
        for (uint32_t k = b + 1; k < e; ++k)
            cairo_line_to(cr, p.xy[2 * k], p.xy[2 * k + 1]);
        if (p.closed[r]) cairo_close_path(cr);
    }
}

void append_run(cairo_t* cr, const DevPath& p, size_t r) {
    uint32_t b = p.start[r], e = p.run_end(r);
    cairo_move_to(cr, p.xy[2 * b], p.xy[2 * b + 1]);
    for (uint32_t k = b + 1; k < e; ++k)
        cairo_line_to(cr, p.xy[2 * k], p.xy[2 * k + 1]);
    if (p.closed[r]) cairo_close_path(cr);
}

// Runs whose points all lie above or below the rows being drawn are left out.
void append_rows(cairo_t* cr, const DevPath& p, double y0, double y1) {
    p.each_run(y0, y1, [&](size_t r) { append_run(cr, p, r); });
}

} // namespace

// What the bands of one picture share while they paint. Every band must arrive at `meet` equally
// often, or the others wait for ever. This holds because all bands go through the same layers,
// batches and texts in the same order, so nothing that depends on a band's rows may decide whether
// it arrives.
struct PaintTogether {
    explicit PaintTogether(int bands) : meet(bands) {}
    std::barrier<> meet;
    std::mutex one_text; // a text engine's layout can take much memory
};

namespace {

// What one painting call needs to draw long texts: a text source of its own
// while it runs, and room for one stroke's device points.
class Painter {
  public:
    explicit Painter(const PaintList& list) : list_(list) {}
    // Hands the text source back for a later painter, so that it need not be built again. The
    // mutex is needed because other bands may end at the same time.
    ~Painter() {
        if (!source_) return;
        std::lock_guard<std::mutex> lock(list_.sources_mutex);
        list_.idle_sources.push_back(std::move(source_));
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Calls f(path, run) for every run of `p` that reaches the device box
    // x0..x1, y0..y1 (rows only, for runs of points), long texts laid out in
    // their place among them.
    template <class F>
    void each_run(const DevPath& p, double x0, double y0, double x1, double y1, F&& f) {
        each_run(p, x0, y0, x1, y1, f, [&](const DevPath::TextRef& t) {
            if (!(t.hi < y0 || t.lo > y1)) text_runs(t, x0, y0, x1, y1, f);
        });
    }
    // The same, with each long text handed to `text` instead.
    template <class F, class T>
    void each_run(const DevPath& p, double, double y0, double, double y1, F&& f, T&& text) {
        // Draws in the order the path was filled: with one text at 5 among 9 runs, runs 0 to 4
        // come first, then the text, then 5 to 8. Every text is handed over, even one outside the
        // rows; the callback decides what to do with it.
        size_t from = 0;
        for (const DevPath::TextRef& t : p.texts) {
            p.each_run(from, t.at, y0, y1, [&](size_t r) { f(p, r); });
            from = t.at;
            text(t);
        }
        p.each_run(from, p.runs(), y0, y1, [&](size_t r) { f(p, r); });
    }

    // The runs the prepared list would have held for the text, made one
    // stroke at a time; a stroke wholly outside the box is left out.
    template <class F>
    void text_runs(const DevPath::TextRef& t, double x0, double y0, double x1, double y1, F& f) {
        // Lays the text out and gives f each stroke as it comes, so the strokes are never all in
        // memory at once. f gets the scratch path runs_, which the next stroke overwrites, and
        // must use it before returning.
        const SceneText& st = list_.texts[t.text];
        struct Sink final : TextSink {
            void stroke(const drawing::Vec3* p, size_t n, bool filled) override {
                // A reference stands for one kind only, contours to fill or strokes to draw; those
                // of the other kind are passed over.
                if (filled != t.filled) return;
                Painter& pr = *painter;
                std::vector<P2>& pts = pr.pts_;
                pts.clear();
                double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
                for (size_t i = 0; i < n; ++i) {
                    P2 w{p[i].x, p[i].y};
                    if (!st.identity) {
                        drawing::Vec3 q = st.m.apply(p[i]);
                        w = {q.x, q.y};
                    }
                    P2 d = pr.list_.view.to_device(w);
                    lx = std::min(lx, d.x), hx = std::max(hx, d.x);
                    ly = std::min(ly, d.y), hy = std::max(hy, d.y);
                    pts.push_back(d);
                }
                // NaNs fail these and go on to emit_run, which drops them.
                if (hx < x0 || lx > x1 || hy < y0 || ly > y1) return;
                if (pts.size() == 1) { // a run of one point: a dot
                    P2 q = pts[0];
                    pts = {{q.x - 0.5, q.y}, {q.x + 0.5, q.y}};
                }
                DevPath& path = pr.runs_;
                path.clear();
                emit_run(pr.list_.view, path, pts, filled);
                // Needed before each_run, which reads the row tables. emit_run may have made no
                // run or several out of this one stroke.
                path.finish();
                path.each_run(y0, y1, [&](size_t r) { (*out)(path, r); });
            }
            void discard() override {} // what was painted stays
            Sink(Painter* painter, const SceneText& st, const DevPath::TextRef& t, double x0,
                 double y0, double x1, double y1, F* out)
                : painter(painter), st(st), t(t), x0(x0), y0(y0), x1(x1), y1(y1), out(out) {}
            Painter* painter;
            const SceneText& st;
            const DevPath::TextRef& t;
            double x0, y0, x1, y1;
            F* out;
        } sink(this, st, t, x0, y0, x1, y1, &f);
        source().strokes(*st.groups, sink);
    }

  private:
    // Takes an idle source or else builds one, and keeps it until the painter ends. Building
    // happens outside the lock, so other threads need not wait for it. The drawing pointer is set
    // here, because text references are only recorded when the scene has one.
    TextSource& source() {
        if (source_) return *source_;
        {
            std::lock_guard<std::mutex> lock(list_.sources_mutex);
            if (!list_.idle_sources.empty()) {
                source_ = std::move(list_.idle_sources.back());
                list_.idle_sources.pop_back();
            }
        }
        if (!source_) source_ = std::make_unique<TextSource>(*list_.text_drawing);
        return *source_;
    }

    const PaintList& list_;
    std::unique_ptr<TextSource> source_;
    std::vector<P2> pts_;
    DevPath runs_;
};

// Xiaolin Wu's antialiased line, one pixel wide, blended into RGB24 pixels.
class HairlineRaster {
  public:
    HairlineRaster(const Raster& r, uint32_t rgb)
        : r_(r), rgb_(rgb), rb_(rgb & 0xFF00FFu), g_(rgb & 0xFF00u) {}

    void path(Painter& painter, const DevPath& path) {
        auto draw = [&](const DevPath& p, size_t r) { run(p, r); };
        // Two pixels away from the raster, a run cannot touch it.
        double x0 = -2, y0 = r_.row0 - 2, x1 = r_.width + 2, y1 = r_.row1 + 2;
        if (!r_.together) {
            painter.each_run(path, x0, y0, x1, y1, draw);
            return;
        }
        // Every band stops where the text comes; the first draws it all.
        painter.each_run(path, x0, y0, x1, y1, draw, [&](const DevPath::TextRef& t) {
            // First meeting: all bands have drawn the runs before the text. Band 0, the one
            // starting at row 0, then draws the text over every row while the others wait at the
            // second meeting. The text is laid out once and not once per band, and without the
            // waits two threads could blend the same pixels or draw in the wrong order.
            r_.together->meet.arrive_and_wait();
            if (r_.row0 == 0) {
                Raster whole = r_;
                whole.row1 = r_.height;
                HairlineRaster all(whole, rgb_);
                auto draw_all = [&](const DevPath& p, size_t r) { all.run(p, r); };
                painter.text_runs(t, x0, -2, x1, r_.height + 2, draw_all);
            }
            r_.together->meet.arrive_and_wait();
        });
    }

    void run(const DevPath& p, size_t run) {
        uint32_t b = p.start[run], e = p.run_end(run);
        if (e - b == 1) {
            plot(int(std::floor(p.xy[2 * b])), int(std::floor(p.xy[2 * b + 1])), 1);
            return;
        }
        // A segment whose ends are both two rows or more above the raster,
        // or both below, leaves no pixel on it: a run that only passes
        // through spends its time on the segments that do.
        const float above = float(r_.row0 - 2), below = float(r_.row1 + 2);
        for (uint32_t k = b; k + 1 < e; ++k) {
            const float ya = p.xy[2 * k + 1], yb = p.xy[2 * k + 3];
            if ((ya < above && yb < above) || (ya > below && yb > below)) continue;
            segment(p.xy[2 * k], ya, p.xy[2 * k + 2], yb);
        }
        if (p.closed[run] && e - b > 2)
            segment(p.xy[2 * (e - 1)], p.xy[2 * (e - 1) + 1], p.xy[2 * b], p.xy[2 * b + 1]);
    }

  private:
    // std::floor, ceil and round without the library calls (exactly theirs,
    // but for the sign of a zero result).
    static double trunc_of(double v) {
        return std::abs(v) < 0x1p52 ? double(int64_t(v)) : v; // larger are whole
    }
    // Without branches: lines' ends fall anywhere, and a guess at which way
    // costs more than the sum.
    static double floor_of(double v) {
        double t = trunc_of(v);
        return t - double(t > v);
    }
    static double ceil_of(double v) {
        double t = trunc_of(v);
        return t + double(t < v);
    }
    static double round_of(double v) {
        double t = trunc_of(v), d = v - t;
        return t + double(d >= 0.5) - double(d <= -0.5);
    }

    // Blends one pixel a of the way to the colour; the fourth byte stays.
    void plot(int x, int y, double a) {
        if (x < 0 || x >= r_.width || y < r_.row0 || y >= r_.row1) return;
        int ai = int(a * 256);
        if (ai <= 0) return; // no change
        blend(r_.data + size_t(y) * size_t(r_.stride) + size_t(x) * 4, uint32_t(ai));
    }

    // Each channel v becomes v + floor((c - v) * ai / 256), that is
    // (v * (256 - ai) + c * ai) >> 8: red and blue side by side in one
    // word, green in another (no lane outgrows its 16 bits).
    void blend(unsigned char* px, uint32_t ai) const {
        uint32_t w;
        std::memcpy(&w, px, 4);
        uint32_t keep = 256 - ai;
        uint32_t rb = (((w & 0xFF00FFu) * keep + rb_ * ai) >> 8) & 0xFF00FFu;
        uint32_t g = (((w & 0xFF00u) * keep + g_ * ai) >> 8) & 0xFF00u;
        w = (w & 0xFF000000u) | rb | g;
        std::memcpy(px, &w, 4);
    }

    void segment(double x0, double y0, double x1, double y1) {
        // Pixel centres at whole numbers.
        x0 -= 0.5, y0 -= 0.5, x1 -= 0.5, y1 -= 0.5;
        bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep) std::swap(x0, y0), std::swap(x1, y1);
        if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
        double dx = x1 - x0, g = dx > 0 ? (y1 - y0) / dx : 0;
        // The part of the line that falls on this raster.
        double lo = round_of(x0), hi = round_of(x1);
        if (steep) {
            lo = std::max(lo, double(r_.row0)), hi = std::min(hi, double(r_.row1 - 1));
        } else {
            lo = std::max(lo, 0.0), hi = std::min(hi, double(r_.width - 1));
            // A step at y covers rows floor(y) and the next: it reaches the
            // raster's rows for y from row0 - 1 up to row1. Ends that are
            // both there: the line cuts nothing off.
            const double in0 = r_.row0 - 1, in1 = r_.row1;
            if (y0 > in0 && y0 < in1 && y1 > in0 && y1 < in1) {
            } else if (g != 0) {
                // Columns per row, divided apart from g so that the two
                // divisions overlap: it only places the cut, and the row to
                // spare on either side covers its rounding.
                const double across = dx / (y1 - y0);
                double xa = x0 + (in0 - y0) * across, xb = x0 + (in1 - y0) * across;
                if (xa > xb) std::swap(xa, xb);
                lo = std::max(lo, floor_of(xa)), hi = std::min(hi, ceil_of(xb));
            } else if (y0 < in0 || y0 >= in1) {
                return;
            }
        }
        if (!(lo <= hi)) return;
        if (steep)
            steps<true>(lo, hi, x0, y0, g);
        else
            steps<false>(lo, hi, x0, y0, g);
    }

    // Step x (a row when steep, else a column) covers the pixel at floor(y)
    // across and the next one, y = y0 + g * (x - x0), weighed by how near.
    template <bool steep> void step(double x, double x0, double y0, double g) {
        double y = y0 + g * (x - x0);
        double fy = floor_of(y), f = y - fy;
        int xi = int(x), yi = int(fy);
        if (steep) {
            plot(yi, xi, 1 - f);
            plot(yi + 1, xi, f);
        } else {
            plot(xi, yi, 1 - f);
            plot(xi, yi + 1, f);
        }
    }

    // Steps lo..hi, whole numbers. Two at a time where the vector unit can:
    // the same arithmetic, in the same order, as step() does one by one.
    template <bool steep> void steps(double lo, double hi, double x0, double y0, double g) {
        int n = int(hi - lo) + 1, k = 0;
#if defined(BRISK_PAINT_AVX2)
        if (n >= 4 && avx2()) k = steps4<steep>(lo, n, x0, y0, g);
#endif
#if defined(__SSE2__)
        unsigned char* const data = r_.data;
        const size_t stride = size_t(r_.stride);
        const int first = int(lo);
        // Both pixels of a step are inside when y_first <= y < y_end.
        const __m128d y_first = _mm_set1_pd(steep ? 0.0 : double(r_.row0));
        const __m128d y_end = _mm_set1_pd(double(steep ? r_.width - 1 : r_.row1 - 1));
        const __m128d vx0 = _mm_set1_pd(x0), vy0 = _mm_set1_pd(y0), vg = _mm_set1_pd(g);
        const __m128d one = _mm_set1_pd(1), k256 = _mm_set1_pd(256), two = _mm_set1_pd(2);
        const __m128i colour = colour2();
        __m128d vx = _mm_set_pd(lo + k + 1, lo + k);
        for (; k + 2 <= n; k += 2, vx = _mm_add_pd(vx, two)) {
            __m128d y = _mm_add_pd(vy0, _mm_mul_pd(vg, _mm_sub_pd(vx, vx0)));
            // Both pixels of both steps inside: y >= 0 there, so floor is
            // the truncation. Else (and for not-a-number) step() takes them.
            __m128d in = _mm_and_pd(_mm_cmpge_pd(y, y_first), _mm_cmplt_pd(y, y_end));
            if (_mm_movemask_pd(in) != 3) {
                step<steep>(lo + k, x0, y0, g);
                step<steep>(lo + k + 1, x0, y0, g);
                continue;
            }
            __m128i yi = _mm_cvttpd_epi32(y);
            __m128d f = _mm_sub_pd(y, _mm_cvtepi32_pd(yi));
            __m128i a = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, f), k256));
            __m128i b = _mm_cvttpd_epi32(_mm_mul_pd(f, k256));
            // Each step's pixel above, then below.
            const __m128i w = _mm_unpacklo_epi32(a, b);
            int y0i = _mm_cvtsi128_si32(yi), y1i = _mm_cvtsi128_si32(_mm_shuffle_epi32(yi, 1));
            unsigned char *p0, *p1;
            __m128i px;
            if (steep) { // the two pixels of a step side by side
                p0 = data + size_t(first + k) * stride + size_t(y0i) * 4;
                p1 = p0 + stride + (ptrdiff_t(y1i) - y0i) * 4;
                px = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)));
            } else if (y0i == y1i) { // both on one pair of rows, side by side
                p0 = p1 = data + size_t(y0i) * stride + size_t(first + k) * 4;
                px = _mm_unpacklo_epi32(load64(p0), load64(p0 + stride));
            } else { // one above the other
                p0 = data + size_t(y0i) * stride + size_t(first + k) * 4;
                p1 = p0 + 4 + (ptrdiff_t(y1i) - y0i) * ptrdiff_t(stride);
                px = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load32(p0), load32(p0 + stride)),
                                        _mm_unpacklo_epi32(load32(p1), load32(p1 + stride)));
            }
            __m128i done = blend4(px, w, colour);
            if (steep) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p0), done);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p1), _mm_unpackhi_epi64(done, done));
            } else if (y0i == y1i) {
                // Each step's pixel above then below, to the rows they sit in.
                __m128i rows = _mm_shuffle_epi32(done, _MM_SHUFFLE(3, 1, 2, 0));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p0), rows);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p0 + stride),
                                 _mm_unpackhi_epi64(rows, rows));
            } else {
                store32(p0, done);
                store32(p0 + stride, _mm_shuffle_epi32(done, 1));
                store32(p1, _mm_shuffle_epi32(done, 2));
                store32(p1 + stride, _mm_shuffle_epi32(done, 3));
            }
        }
#endif
        for (; k < n; ++k)
            step<steep>(lo + k, x0, y0, g);
    }

#if defined(BRISK_PAINT_AVX2)
    static bool avx2() {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }

    // steps() four at a time, on cores that have the wider vectors; returns
    // how many steps it took (all but the last n % 4).
    template <bool steep>
    __attribute__((target("avx2"))) int steps4(double lo, int n, double x0, double y0, double g) {
        unsigned char* const data = r_.data;
        const size_t stride = size_t(r_.stride);
        const int first = int(lo);
        const __m256d y_first = _mm256_set1_pd(steep ? 0.0 : double(r_.row0));
        const __m256d y_end = _mm256_set1_pd(double(steep ? r_.width - 1 : r_.row1 - 1));
        const __m256d vx0 = _mm256_set1_pd(x0), vy0 = _mm256_set1_pd(y0), vg = _mm256_set1_pd(g);
        const __m256d one = _mm256_set1_pd(1), k256 = _mm256_set1_pd(256), four = _mm256_set1_pd(4);
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(256);
        const __m256i colour = _mm256_broadcastsi128_si256(colour2());
        // Bytes of (a, b, a, b) weights, as 32-bit lanes, to 16-bit lanes
        // a a a 0 b b b 0 for the first step of a pair, and the second.
        const __m256i spread_lo =
            _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1, 0, 1, 0, 1, 0, 1,
                             -1, -1, 4, 5, 4, 5, 4, 5, -1, -1);
        const __m256i spread_hi =
            _mm256_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1, 8, 9, 8, 9,
                             8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1);
        __m256d vx = _mm256_set_pd(lo + 3, lo + 2, lo + 1, lo);
        int k = 0;
        for (; k + 4 <= n; k += 4, vx = _mm256_add_pd(vx, four)) {
            __m256d y = _mm256_add_pd(vy0, _mm256_mul_pd(vg, _mm256_sub_pd(vx, vx0)));
            __m256d in = _mm256_and_pd(_mm256_cmp_pd(y, y_first, _CMP_GE_OQ),
                                       _mm256_cmp_pd(y, y_end, _CMP_LT_OQ));
            if (_mm256_movemask_pd(in) != 15) {
                if (steep || !edge4(y, first + k))
                    for (int j = 0; j < 4; ++j)
                        step<steep>(lo + k + j, x0, y0, g);
                continue;
            }
            __m128i yi = _mm256_cvttpd_epi32(y);
            __m256d f = _mm256_sub_pd(y, _mm256_cvtepi32_pd(yi));
            __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(one, f), k256));
            __m128i b = _mm256_cvttpd_epi32(_mm256_mul_pd(f, k256));
            // Steps 0 and 1 in the low half, 2 and 3 in the high one, as in
            // steps(): each weight (16 bits are enough) copied to its
            // pixel's blue, green and red.
            __m256i ab = _mm256_set_m128i(_mm_unpackhi_epi32(a, b), _mm_unpacklo_epi32(a, b));
            __m256i w_lo = _mm256_shuffle_epi8(ab, spread_lo);
            __m256i w_hi = _mm256_shuffle_epi8(ab, spread_hi);
            int y0i = _mm_cvtsi128_si32(yi), y1i = _mm_extract_epi32(yi, 1),
                y2i = _mm_extract_epi32(yi, 2), y3i = _mm_extract_epi32(yi, 3);
            unsigned char *p0, *p1, *p2, *p3;
            __m256i px;
            if (steep) {
                p0 = data + size_t(first + k) * stride + size_t(y0i) * 4;
                p1 = p0 + stride + (ptrdiff_t(y1i) - y0i) * 4;
                p2 = p1 + stride + (ptrdiff_t(y2i) - y1i) * 4;
                p3 = p2 + stride + (ptrdiff_t(y3i) - y2i) * 4;
                px = _mm256_set_m128i(_mm_unpacklo_epi64(load64(p2), load64(p3)),
                                      _mm_unpacklo_epi64(load64(p0), load64(p1)));
            } else if (y0i == y3i) { // all four on one pair of rows, side by side
                p0 = data + size_t(y0i) * stride + size_t(first + k) * 4;
                p1 = p2 = p3 = p0;
                __m128i above = load128(p0), below = load128(p0 + stride);
                px = _mm256_set_m128i(_mm_unpackhi_epi32(above, below),
                                      _mm_unpacklo_epi32(above, below));
            } else {
                const ptrdiff_t down = ptrdiff_t(stride);
                p0 = data + size_t(y0i) * stride + size_t(first + k) * 4;
                p1 = p0 + 4 + (ptrdiff_t(y1i) - y0i) * down;
                p2 = p1 + 4 + (ptrdiff_t(y2i) - y1i) * down;
                p3 = p2 + 4 + (ptrdiff_t(y3i) - y2i) * down;
                auto pair = [&](const unsigned char* p) {
                    return _mm_unpacklo_epi32(load32(p), load32(p + down));
                };
                px = _mm256_set_m128i(_mm_unpacklo_epi64(pair(p2), pair(p3)),
                                      _mm_unpacklo_epi64(pair(p0), pair(p1)));
            }
            __m256i lo16 = _mm256_unpacklo_epi8(px, zero), hi16 = _mm256_unpackhi_epi8(px, zero);
            lo16 = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(lo16, _mm256_sub_epi16(full, w_lo)),
                                 _mm256_mullo_epi16(colour, w_lo)),
                8);
            hi16 = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(hi16, _mm256_sub_epi16(full, w_hi)),
                                 _mm256_mullo_epi16(colour, w_hi)),
                8);
            __m256i done = _mm256_packus_epi16(lo16, hi16);
            __m128i d01 = _mm256_castsi256_si128(done), d23 = _mm256_extracti128_si256(done, 1);
            if (steep) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p0), d01);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p1), _mm_unpackhi_epi64(d01, d01));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p2), d23);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p3), _mm_unpackhi_epi64(d23, d23));
            } else if (y0i == y3i) {
                // d01 holds steps 0 and 1, each its pixel above then below.
                __m128i s01 = _mm_shuffle_epi32(d01, _MM_SHUFFLE(3, 1, 2, 0));
                __m128i s23 = _mm_shuffle_epi32(d23, _MM_SHUFFLE(3, 1, 2, 0));
                store128(p0, _mm_unpacklo_epi64(s01, s23));
                store128(p0 + stride, _mm_unpackhi_epi64(s01, s23));
            } else {
                const ptrdiff_t down = ptrdiff_t(stride);
                store32(p0, d01);
                store32(p0 + down, _mm_shuffle_epi32(d01, 1));
                store32(p1, _mm_shuffle_epi32(d01, 2));
                store32(p1 + down, _mm_shuffle_epi32(d01, 3));
                store32(p2, d23);
                store32(p2 + down, _mm_shuffle_epi32(d23, 1));
                store32(p3, _mm_shuffle_epi32(d23, 2));
                store32(p3 + down, _mm_shuffle_epi32(d23, 3));
            }
        }
        return k;
    }

    // Four steps of a flat line, at columns x..x+3, that share one pair of
    // rows of which only one is the raster's (at the edge of a band of
    // rows): that row's four pixels blend side by side. False, with nothing
    // done, for any other four.
    __attribute__((target("avx2"))) bool edge4(__m256d y, int x) {
        const double first = std::max(r_.row0 - 1, 0);
        __m256d in = _mm256_and_pd(_mm256_cmp_pd(y, _mm256_set1_pd(first), _CMP_GE_OQ),
                                   _mm256_cmp_pd(y, _mm256_set1_pd(r_.row1), _CMP_LT_OQ));
        if (_mm256_movemask_pd(in) != 15 || x < 0 || x + 4 > r_.width) return false;
        __m128i yi = _mm256_cvttpd_epi32(y);
        int row = _mm_cvtsi128_si32(yi);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(yi, _mm_set1_epi32(row))) != 0xFFFF) return false;
        __m256d f = _mm256_sub_pd(y, _mm256_cvtepi32_pd(yi));
        // The row above the pair's lower one is the raster's, or the lower one is.
        const bool above = row >= r_.row0;
        __m256d share = above ? _mm256_sub_pd(_mm256_set1_pd(1), f) : f;
        __m128i w = _mm256_cvttpd_epi32(_mm256_mul_pd(share, _mm256_set1_pd(256)));
        unsigned char* p =
            r_.data + size_t(above ? row : row + 1) * size_t(r_.stride) + size_t(x) * 4;
        store128(p, blend4(load128(p), w, colour2()));
        return true;
    }
#endif

#if defined(__SSE2__)
    // The colour as two pixels' 16-bit lanes: blue, green, red, the byte that stays.
    __m128i colour2() const {
        return _mm_set_epi16(0, short((rb_ >> 16) & 255), short(g_ >> 8), short(rb_ & 255), 0,
                             short((rb_ >> 16) & 255), short(g_ >> 8), short(rb_ & 255));
    }
    // Four pixels, each channel v taken to (v * (256 - w) + c * w) >> 8 by
    // its pixel's weight w (0 to 256, one a 32-bit lane); no lane outgrows
    // its 16 bits.
    static __m128i blend4(__m128i px, __m128i weights, __m128i colour) {
        // Each weight to its pixel's blue, green and red lanes.
        __m128i w = _mm_packs_epi32(weights, weights);
        w = _mm_unpacklo_epi16(w, w);
        const __m128i rgb_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        const __m128i w01 = _mm_and_si128(_mm_unpacklo_epi32(w, w), rgb_lanes);
        const __m128i w23 = _mm_and_si128(_mm_unpackhi_epi32(w, w), rgb_lanes);
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
        __m128i lo16 = _mm_unpacklo_epi8(px, zero), hi16 = _mm_unpackhi_epi8(px, zero);
        lo16 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo16, _mm_sub_epi16(full, w01)),
                                            _mm_mullo_epi16(colour, w01)),
                              8);
        hi16 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi16, _mm_sub_epi16(full, w23)),
                                            _mm_mullo_epi16(colour, w23)),
                              8);
        return _mm_packus_epi16(lo16, hi16);
    }
    static __m128i load64(const unsigned char* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i load128(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store128(unsigned char* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static __m128i load32(const unsigned char* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    static void store32(unsigned char* p, __m128i v) {
        int w = _mm_cvtsi128_si32(v);
        std::memcpy(p, &w, 4);
    }
#endif

    const Raster r_; // a copy: the pixels written cannot alias it
    uint32_t rgb_;
    uint32_t rb_, g_; // the colour's red and blue, and its green, as blend() takes them
};

// Clips a layer's drawing to its regions for as long as it lives.
class LayerClip {
  public:
    // Without regions cr_ stays null and nothing is saved or restored. The path is emptied first,
    // as cairo_save does not put it aside. Each cairo_clip narrows the region left by the one
    // before, so drawing shows only where all polygons overlap.
    LayerClip(cairo_t* cr, const std::vector<DevPath>& clip) : cr_(clip.empty() ? nullptr : cr) {
        if (!cr_) return;
        cairo_save(cr_);
        cairo_new_path(cr_);
        for (const DevPath& p : clip) {
            append(cr_, p);
            cairo_clip(cr_);
        }
    }
    ~LayerClip() {
        if (cr_) cairo_restore(cr_);
    }
    LayerClip(const LayerClip&) = delete;
    LayerClip& operator=(const LayerClip&) = delete;

  private:
    cairo_t* cr_;
};

void paint_picture(cairo_t* cr, const PictureLayer& pic) {
    // Cairo wants the pattern matrix from device to surface, the inverse of what the layer holds.
    cairo_matrix_t to_surface = pic.to_device;
    if (cairo_matrix_invert(&to_surface) != CAIRO_STATUS_SUCCESS) return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pic.surface.get());
    cairo_pattern_set_matrix(pattern, &to_surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    // Enlarged pixels stay square, as CAD programs show them.
    double grow = std::hypot(pic.to_device.xx, pic.to_device.yx);
    cairo_pattern_set_filter(pattern, grow > 2 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

// Dashing is switched off explicitly, since cairo would otherwise keep the previous pen's dashes.
void set_pen(cairo_t* cr, double width, const std::vector<double>& dashes) {
    cairo_set_line_width(cr, width);
    if (dashes.empty())
        cairo_set_dash(cr, nullptr, 0, 0);
    else
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0);
}

} // namespace

namespace {

// f(path, thin) for every path of the layers, thin for a thin solid line
// that a raster takes straight into its pixels.
template <class F> void each_path(std::vector<Layer>& layers, F&& f) {
    for (Layer& L : layers) {
        for (auto& [pen, path] : L.strokes)
            f(path, L.clip.empty() && direct_pen(pen));
        for (auto& [rgb, path] : L.fills)
            f(path, false);
        if (L.hatch) {
            f(L.hatch->boundary, false);
            for (auto& fam : L.hatch->families)
                f(fam.lines, false);
        }
        for (DevPath& c : L.clip)
            f(c, false);
    }
}

// Paths already finished, one after the other.
void append(DevPath& to, DevPath&& from) {
    // Both tests are needed, as a path can hold texts and no runs.
    if (to.empty() && to.texts.empty()) {
        to = std::move(from);
        return;
    }
    // Taken before anything is added. If `to` has 100 points in 3 runs, the other path's first run
    // starts at 100 and its text at run 2 moves to run 5. lo and hi are simply appended, but the
    // group tables are left stale and need regroup() once everything is joined.
    uint32_t base = uint32_t(to.xy.size() / 2), runs = uint32_t(to.runs());
    to.xy.insert(to.xy.end(), from.xy.begin(), from.xy.end());
    for (uint32_t first : from.start)
        to.start.push_back(first + base);
    to.closed.insert(to.closed.end(), from.closed.begin(), from.closed.end());
    to.lo.insert(to.lo.end(), from.lo.begin(), from.lo.end());
    to.hi.insert(to.hi.end(), from.hi.begin(), from.hi.end());
    for (DevPath::TextRef t : from.texts) {
        t.at += runs;
        to.texts.push_back(t);
    }
    from = DevPath{};
}

// Paths of later parts that go on the end of one path of the joined layers,
// in order: appended at the end, each path's room made once.
struct Tail {
    size_t layer = 0;
    bool fill = false;
    size_t index = 0; // in the layer's fills or strokes
    std::vector<DevPath> parts;
};

void add_tail(std::vector<Tail>& tails, size_t layer, bool fill, size_t index, DevPath&& p) {
    for (Tail& t : tails)
        if (t.layer == layer && t.fill == fill && t.index == index) {
            t.parts.push_back(std::move(p));
            return;
        }
    tails.push_back({layer, fill, index, {}});
    tails.back().parts.push_back(std::move(p));
}

// Adds the layers a later part of the primitives made. Its first layer goes
// on with the last one so far, as one pass over them all would have gone on.
void join(std::vector<Layer>& to, std::vector<Layer>&& part, std::vector<Tail>& tails) {
    Layer& last = to.back();
    Layer& first = part.front();
    bool last_empty = last.strokes.empty() && last.fills.empty() && !last.hatch && !last.picture;
    if (first.hatch) { // placed in the layer so far only when that was empty
        if (last_empty)
            last = std::move(first);
        else
            to.push_back(std::move(first));
    } else {
        for (auto& [pen, path] : first.strokes) {
            // A structured binding cannot be captured by every compiler.
            const auto& key = pen;
            auto it = std::find_if(last.strokes.begin(), last.strokes.end(),
                                   [&](const auto& b) { return b.first == key; });
            if (it != last.strokes.end())
                add_tail(tails, to.size() - 1, false, size_t(it - last.strokes.begin()),
                         std::move(path));
            else
                last.strokes.push_back({pen, std::move(path)});
        }
        for (auto& [rgb, path] : first.fills) {
            const auto& key = rgb;
            auto it = std::find_if(last.fills.begin(), last.fills.end(),
                                   [&](const auto& b) { return b.first == key; });
            if (it != last.fills.end())
                add_tail(tails, to.size() - 1, true, size_t(it - last.fills.begin()),
                         std::move(path));
            else
                last.fills.push_back({rgb, std::move(path)});
        }
    }
    for (size_t i = 1; i < part.size(); ++i)
        to.push_back(std::move(part[i]));
}

// The tails' paths are apart, so they are appended at the same time. A
// later part's thin solid lines in a layer that nothing clips are not
// copied: they are drawn into pixels run by run, so their path stays one
// of its own, just after the one it goes on with, and is drawn in the
// same order.
void append_tails(std::vector<Layer>& layers, std::vector<Tail>& tails) {
    std::vector<Tail*> copied, apart;
    for (Tail& t : tails) {
        const Layer& L = layers[t.layer];
        bool direct = !t.fill && L.clip.empty() && direct_pen(L.strokes[t.index].first);
        (direct ? apart : copied).push_back(&t);
    }
    auto one = [&](Tail& t) {
        Layer& L = layers[t.layer];
        DevPath& to = t.fill ? L.fills[t.index].second : L.strokes[t.index].second;
        size_t i = 0;
        if (to.empty() && to.texts.empty()) to = std::move(t.parts[i++]);
        size_t xy = to.xy.size(), runs = to.runs(), texts = to.texts.size();
        for (size_t k = i; k < t.parts.size(); ++k)
            xy += t.parts[k].xy.size(), runs += t.parts[k].runs(), texts += t.parts[k].texts.size();
        to.xy.reserve(xy), to.start.reserve(runs), to.closed.reserve(runs);
        to.lo.reserve(runs), to.hi.reserve(runs), to.texts.reserve(texts);
        for (; i < t.parts.size(); ++i)
            append(to, std::move(t.parts[i]));
        to.regroup();
    };
    each_at_once(copied.size(), [&](size_t k) { one(*copied[k]); });
    // Then the paths kept apart, each after the one it goes on with.
    std::sort(apart.begin(), apart.end(), [](const Tail* a, const Tail* b) {
        return a->layer != b->layer ? a->layer < b->layer : a->index < b->index;
    });
    for (size_t k = 0; k < apart.size();) {
        const size_t layer = apart[k]->layer;
        Layer& L = layers[layer];
        std::vector<std::pair<Pen, DevPath>> strokes;
        size_t i = 0;
        for (; k < apart.size() && apart[k]->layer == layer; ++k) {
            Tail& t = *apart[k];
            for (; i <= t.index; ++i)
                strokes.push_back(std::move(L.strokes[i]));
            for (DevPath& p : t.parts)
                strokes.push_back({strokes.back().first, std::move(p)});
        }
        for (; i < L.strokes.size(); ++i)
            strokes.push_back(std::move(L.strokes[i]));
        L.strokes = std::move(strokes);
    }
}

} // namespace

namespace {

// Finishes every path of the layers; the thin solid lines a raster takes
// (of layers nothing clips) add their steps to `diff` as they do.
void finish_paths(std::vector<Layer>& layers, std::vector<double>& diff) {
    each_path(layers, [&](DevPath& p, bool thin) { p.finish(thin ? &diff : nullptr); });
}

std::vector<float> row_work(const std::vector<double>& diff) {
    std::vector<float> rows(diff.size() - 1);
    double sum = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        sum += diff[y];
        rows[y] = float(std::max(sum, 0.0));
    }
    return rows;
}

// A list for the scene in view, its layers still to be prepared.
std::shared_ptr<PaintList> empty_list(const Scene& s, const View& v) {
    auto list = std::make_shared<PaintList>();
    list->width = v.width;
    list->height = v.height;
    list->background = s.background;
    list->view = v;
    list->text_drawing = s.text_drawing;
    list->texts = s.texts;
    return list;
}

// Layers made by `parts` preparations at the same time (prepare(k, layers)),
// joined in order as one pass would have made them.
template <class F> void prepare_in_parts(PaintList& list, const View& v, size_t parts, F prepare) {
    std::vector<std::vector<Layer>> made(parts);
    std::vector<std::vector<double>> diffs(parts);
    each_at_once(parts, [&](size_t k) {
        prepare(k, made[k]);
        diffs[k].assign(size_t(std::max(v.height, 0)) + 1, 0.0);
        finish_paths(made[k], diffs[k]);
    });
    list.layers = std::move(made[0]);
    std::vector<Tail> tails;
    for (size_t k = 1; k < parts; ++k)
        join(list.layers, std::move(made[k]), tails);
    append_tails(list.layers, tails);
    for (size_t k = 1; k < parts; ++k)
        for (size_t y = 0; y < diffs[0].size(); ++y)
            diffs[0][y] += diffs[k][y];
    list.row_work = row_work(diffs[0]);
}

} // namespace

std::shared_ptr<const PaintList> prepare_paint(const Scene& s, const View& v,
                                               const RenderOptions& o, size_t parts) {
    auto list = empty_list(s, v);
    // Parts of the primitives prepared at the same time, then joined in order.
    size_t n = s.prims.size();
    if (parts == 0) parts = std::min<size_t>(core_count(), 1 + n / 16384);
    parts = std::min(parts, std::max<size_t>(n, 1));
    if (parts <= 1) {
        Preparer(s, v, o, list->layers).run(0, n, -1, true);
        std::vector<double> diff(size_t(std::max(v.height, 0)) + 1, 0.0);
        finish_paths(list->layers, diff);
        list->row_work = row_work(diff);
    } else {
        // Each part starts in the clip region one pass would be in there.
        std::vector<size_t> from(parts + 1);
        std::vector<int32_t> clip(parts, -1);
        {
            std::vector<Layer> none;
            Preparer scan(s, v, o, none);
            int32_t now = -1;
            for (size_t k = 0; k < parts; ++k) {
                from[k] = n * k / parts;
                from[k + 1] = n * (k + 1) / parts;
                clip[k] = now;
                for (size_t i = from[k + 1]; i-- > from[k];)
                    if (scan.shows(s.prims[i])) {
                        now = s.prims[i].clip;
                        break;
                    }
            }
        }
        prepare_in_parts(*list, v, parts, [&](size_t k, std::vector<Layer>& made) {
            Preparer(s, v, o, made).run(from[k], from[k + 1], clip[k], k + 1 == parts);
        });
    }
    return list;
}

std::shared_ptr<const PaintList> prepare_paint(const Scene& whole, const std::vector<Scene>& scenes,
                                               const View& v, const RenderOptions& o) {
    if (scenes.size() <= 1) return prepare_paint(scenes.empty() ? whole : scenes[0], v, o);
    auto list = empty_list(whole, v);
    const size_t parts = scenes.size();
    std::vector<const ClipRegion*> clips;
    std::vector<InWhole> at(parts);
    const double widest = widest_pen(whole.styles);
    for (size_t k = 0; k < parts; ++k) {
        at[k].widest = widest;
        at[k].clips = &clips;
        at[k].clip_base = int32_t(clips.size());
        at[k].text_base = k == 0 ? 0 : at[k - 1].text_base + uint32_t(scenes[k - 1].texts.size());
        for (const ClipRegion& c : scenes[k].clips)
            clips.push_back(&c);
    }
    // Each part starts in the clip region one pass would be in there: the
    // one the last primitive shown before it is in, found from each part's end.
    std::vector<int32_t> clip(parts, -1);
    int32_t now = -1;
    for (size_t k = 0; k < parts; ++k) {
        clip[k] = now;
        std::vector<Layer> none;
        Preparer scan(scenes[k], v, o, none, &at[k]);
        const std::vector<Prim>& prims = scenes[k].prims;
        for (size_t i = prims.size(); i-- > 0;)
            if (scan.shows(prims[i])) {
                now = scan.clip_of(prims[i]);
                break;
            }
    }
    prepare_in_parts(*list, v, parts, [&](size_t k, std::vector<Layer>& made) {
        Preparer(scenes[k], v, o, made, &at[k])
            .run(0, scenes[k].prims.size(), clip[k], k + 1 == parts);
    });
    return list;
}

namespace {

// What of a layer cairo draws, when thin solid lines go straight into pixels.
bool cairo_work(const Layer& L) {
    if (L.picture || L.hatch || !L.fills.empty()) return true;
    for (const auto& [pen, path] : L.strokes)
        if (!L.clip.empty() || !direct_pen(pen)) return true;
    return false;
}

bool direct_work(const Layer& L) {
    if (!L.clip.empty() || L.picture || L.hatch) return false;
    for (const auto& [pen, path] : L.strokes)
        if (direct_pen(pen)) return true;
    return false;
}

enum class Part { All, Cairo, Direct };

// Drawing onto one cairo context, limited to rows y0..y1, layer by layer.
class BandPainter {
  public:
    BandPainter(cairo_t* cr, const PaintList& list, double y0, double y1, const Raster* raster)
        : cr_(cr), list_(list), y0_(y0), y1_(y1), raster_(raster), painter_(list),
          // A vector surface keeps a path, several times over, until it is
          // written out: a very long stroked path goes in pieces there, the
          // same lines. On an image pieces would blend where they overlap,
          // so paths stay whole.
          in_pieces_(cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) {}

    // The background, and the pen settings every layer shares.
    void begin() {
        source(cr_, list_.background);
        cairo_paint(cr_);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr_, 4);
    }

    // With Part::Cairo the thin solid lines a raster would take are left
    // out; Part::Direct draws only those.
    void layer(const Layer& L, Part part) {
        // Pixels written directly would not be clipped.
        const Raster* direct_raster = L.clip.empty() ? raster_ : nullptr;
        if (part != Part::Direct) {
            LayerClip clip(cr_, L.clip);
            if (L.picture) {
                paint_picture(cr_, *L.picture);
                return;
            }
            if (L.hatch) {
                hatch(*L.hatch);
                return;
            }
            for (const auto& [rgb, path] : L.fills) {
                cairo_runs(path, kPad, kPad);
                source(cr_, rgb);
                cairo_fill(cr_);
            }
            for (const auto& [pen, path] : L.strokes) {
                if (direct_raster && direct_pen(pen)) continue;
                set_pen(cr_, pen.width, pen.dashes);
                source(cr_, pen.rgb);
                // Mitres reach twice the width from a corner.
                cairo_runs(path, 2 * pen.width + kPad, pen.width + kPad, in_pieces_);
                cairo_stroke(cr_);
            }
        }
        if (part == Part::Cairo || !direct_raster || !direct_work(L)) return;
        cairo_surface_t* target = cairo_get_target(cr_);
        cairo_surface_flush(target);
        for (const auto& [pen, path] : L.strokes)
            if (direct_pen(pen)) HairlineRaster(*direct_raster, pen.rgb).path(painter_, path);
        cairo_surface_mark_dirty(target);
    }

  private:
    // The widest pen reaches this far beyond the rows.
    static constexpr double kPad = 64;
    static constexpr size_t kPiecePoints = 65536;

    void hatch(const HatchLayer& h) {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        if (h.solid) {
            append(cr_, h.boundary);
            source(cr_, h.rgb, h.alpha);
            cairo_fill(cr_);
        } else {
            cairo_save(cr_);
            append(cr_, h.boundary);
            cairo_clip(cr_);
            source(cr_, h.rgb);
            for (const auto& f : h.families) {
                set_pen(cr_, h.width, f.dashes);
                append_rows(cr_, f.lines, y0_ - kPad, y1_ + kPad);
                cairo_stroke(cr_);
            }
            cairo_restore(cr_);
        }
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }

    // Appends the runs within `across` pixels of the picture and `rows` of
    // the rows to the path; with `stroke_pieces`, strokes it as it grows.
    void cairo_runs(const DevPath& path, double across, double rows, bool stroke_pieces = false) {
        double bx0 = -across, by0 = y0_ - rows, bx1 = list_.width + across, by1 = y1_ + rows;
        size_t points = 0;
        auto add = [&](const DevPath& p, size_t r) {
            append_run(cr_, p, r);
            if (!stroke_pieces) return;
            points += p.run_end(r) - p.start[r];
            if (points >= kPiecePoints) {
                cairo_stroke(cr_);
                points = 0;
            }
        };
        painter_.each_run(path, bx0, by0, bx1, by1, add, [&](const DevPath::TextRef& t) {
            if (t.hi < by0 || t.lo > by1) return;
            std::unique_lock<std::mutex> one;
            if (raster_ && raster_->together) one = std::unique_lock(raster_->together->one_text);
            painter_.text_runs(t, bx0, by0, bx1, by1, add);
        });
    }

    cairo_t* cr_;
    const PaintList& list_;
    double y0_, y1_;
    const Raster* raster_;
    Painter painter_;
    bool in_pieces_;
};

// One band of rows of an image, with a cairo context of its own.
struct Band {
    Band(unsigned char* data, cairo_format_t format, int width, int stride, int y0, int y1,
         int height, PaintTogether* together)
        : part(cairo_image_surface_create_for_data(data + size_t(y0) * size_t(stride), format,
                                                   width, y1 - y0, stride)),
          cr(cairo_create(part)), raster{data, stride, width, y0, y1, together, height} {
        cairo_translate(cr, 0, -y0);
    }
    ~Band() {
        cairo_destroy(cr);
        cairo_surface_flush(part);
        cairo_surface_destroy(part);
    }
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;
    cairo_surface_t* part;
    cairo_t* cr;
    Raster raster;
};

// Layers drawn one after the other: their cairo parts band by band, or their
// thin solid lines over tiles of rows that any core may take.
struct Stage {
    bool tiles = false;
    std::vector<size_t> layers;
};

// The first row of each of `n` tiles, and the image's height: rows cut
// where the thin lines' work so far reaches a whole share.
std::vector<int> work_tiles(const PaintList& list, int height, int n) {
    std::vector<int> at{0};
    double total = 0;
    if (list.row_work.size() == size_t(height))
        for (float w : list.row_work)
            total += w;
    if (!(total > 0)) { // no estimate: rows alike
        for (int k = 1; k <= n; ++k)
            at.push_back(int(int64_t(height) * k / n));
        return at;
    }
    double sum = 0;
    for (int y = 0; y < height && int(at.size()) < n; ++y) {
        sum += list.row_work[size_t(y)];
        if (sum >= total * double(at.size()) / n) at.push_back(y + 1);
    }
    at.push_back(height);
    return at;
}

// The thin solid lines of a stage's layers over tiles of rows. Cores do not
// run alike (a busy machine slows some down by half), so a core that has
// no tile left takes the lower rows of the tile with the most work left,
// from the run its painter has reached: every run before it is in those
// rows already, and every run after is the new painter's. A pixel still
// sees each line in order. Splitting only then, not cutting more tiles
// to begin with, spares a tile's set-up of every line that crosses it.
//
// Each tile paints from a list of the runs that reach it, made once by all
// the cores at the start: walking every path for every tile cost more than
// a tenth of the painting.
class TileStage {
  public:
    struct Lines {
        uint32_t rgb;
        const DevPath* path;
        size_t runs_before; // of the stage's lines: a run's number is this and its own
    };

    TileStage(const PaintList& list, const std::vector<size_t>& layers, const Raster& image,
              const std::vector<int>& tile_at, int cores)
        : image_(image), tile_at_(tile_at), slots_(size_t(cores)), lists_(size_t(cores)) {
        for (size_t i : layers)
            for (const auto& [pen, path] : list.layers[i].strokes)
                if (direct_pen(pen)) {
                    lines_.push_back({pen.rgb, &path, runs_});
                    runs_ += path.runs();
                }
        work_before_.assign(size_t(image.height) + 1, 0);
        bool estimate = list.row_work.size() == size_t(image.height);
        for (int y = 0; y < image.height; ++y)
            work_before_[size_t(y) + 1] =
                work_before_[size_t(y)] + (estimate ? double(list.row_work[size_t(y)]) : 1);
        // Less than this left is not worth setting up again every line that
        // crosses it: about a millisecond of a core's work on a full picture.
        worth_splitting_ = work_before_.back() / double(std::max(cores, 1)) / 64;
        tile_of_row_.resize(size_t(std::max(image.height, 0)));
        for (size_t t = 0; t + 1 < tile_at.size(); ++t)
            for (int y = tile_at[t]; y < tile_at[t + 1]; ++y)
                tile_of_row_[size_t(y)] = uint32_t(t);
    }

    // Core `me` paints tiles until none is left and none is worth
    // splitting; `finished` is told of each range of rows it completes.
    // Splitting a tile comes before work of other kinds that `spare` does:
    // a tile on a core that runs slow (a busy machine's cores do, for tens
    // of milliseconds) otherwise ends the picture late, and that work can
    // be done by any core at the end.
    template <class F, class S> void work(int me, F&& finished, S&& spare) {
        const int tiles = int(tile_at_.size()) - 1, evens = (tiles + 1) / 2;
        for (int k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < tiles;) {
            // Every other tile first: two cores on neighbouring rows slow
            // each other down by half (the rows' cache lines go back and
            // forth between them), and with a tile between them they do not.
            int t = k < evens ? 2 * k : 2 * (k - evens) + 1;
            paint({tile_at_[size_t(t)], tile_at_[size_t(t) + 1], t, 0, lists_[0].first[size_t(t)]},
                  me, finished);
        }
        for (Job job;;) {
            if (steal(me, job))
                paint(job, me, finished);
            else if (!spare())
                return;
        }
    }

    // Core `me`'s share of the lists, made by every core before any calls
    // work(): while the stages before this one are drawn, before they meet.
    void list(int me) { list_part(size_t(me)); }

  private:
    static constexpr int kFewest = 8;            // rows a part of a split tile keeps
    static constexpr uint32_t kBetweenAsks = 32; // runs painted between looks for a thief

    // Where in its tile's list a painter starts: its `part`, at `at`.
    struct Job {
        int y0 = 0, y1 = 0;
        int tile = 0;
        size_t part = 0;
        uint32_t at = 0;
    };
    // The runs a share of all the stage's runs sends to each tile: tile t's
    // are runs[first[t] .. first[t + 1]], by number.
    struct Part {
        std::vector<uint32_t> runs, first;
    };
    struct alignas(64) Slot {
        static constexpr int kIdle = -2, kBusy = -1; // else: the core asking
        std::atomic<int> state{kIdle};
        // What its tile has left, for a core choosing whom to ask.
        std::atomic<int> y0{0}, y1{0};
        std::atomic<size_t> runs_done{0};
        // Handed over by the core this one asked.
        std::atomic<bool> handed{false};
        Job given;
    };

    double work_in(int y0, int y1) const {
        return work_before_[size_t(y1)] - work_before_[size_t(y0)];
    }

    size_t line_of(uint32_t run) const {
        size_t l =
            size_t(std::upper_bound(lines_.begin(), lines_.end(), size_t(run),
                                    [](size_t r, const Lines& L) { return r < L.runs_before; }) -
                   lines_.begin());
        return l - 1;
    }
    // The line of run n, looked for onward from line l: a list's runs only
    // go forward. From the start when l is none yet, or past n.
    size_t line_from(size_t l, uint32_t n) const {
        if (l >= lines_.size() || n < lines_[l].runs_before) return line_of(n);
        while (n >= lines_[l].runs_before + lines_[l].path->runs())
            ++l;
        return l;
    }

    // Tiles from..to that a run of rows lo..hi reaches, two rows to spare
    // as a painter asks; false for none (or not a number).
    bool tiles_of(float lo, float hi, uint32_t& from, uint32_t& to) const {
        const double a = double(lo) - 2, b = double(hi) + 2;
        const int h = image_.height;
        if (!(a <= b) || b < 0 || a > h) return false;
        // The first tile that ends at a or after, and the last that starts at b or before.
        int r0 = std::max(0, int(std::ceil(a)) - 1),
            r1 = int(std::min(double(h - 1), std::floor(b)));
        if (r0 > r1) return false;
        from = tile_of_row_[size_t(r0)], to = tile_of_row_[size_t(r1)];
        return true;
    }

    // Part k of the runs, in order, sorted into the tiles they reach: counted
    // first, so that each list is one array. A run's tiles are found once;
    // a line across the picture is in a dozen lists.
    void list_part(size_t k) {
        const size_t parts = lists_.size(), tiles = tile_at_.size() - 1;
        const uint32_t from = uint32_t(runs_ * k / parts), to = uint32_t(runs_ * (k + 1) / parts);
        Part& part = lists_[k];
        // Tiles t0..t1 of each run, t1 < t0 for none; counted as differences.
        std::vector<std::pair<uint32_t, uint32_t>> reach(to > from ? to - from : 0);
        std::vector<int64_t> starts(tiles + 1, 0);
        size_t l = lines_.size();
        for (uint32_t n = from; n < to; ++n) {
            l = line_from(l, n);
            const DevPath& p = *lines_[l].path;
            const size_t r = n - lines_[l].runs_before;
            uint32_t t0 = 1, t1 = 0;
            if (tiles_of(p.lo[r], p.hi[r], t0, t1)) ++starts[t0], --starts[t1 + 1];
            reach[n - from] = {t0, t1};
        }
        part.first.assign(tiles + 1, 0);
        for (size_t t = 0, crossing = 0; t < tiles; ++t) {
            crossing = size_t(int64_t(crossing) + starts[t]);
            part.first[t + 1] = part.first[t] + uint32_t(crossing);
        }
        part.runs.resize(part.first[tiles]);
        std::vector<uint32_t> fill(part.first.begin(), part.first.end() - 1);
        for (uint32_t n = from; n < to; ++n)
            for (uint32_t t = reach[n - from].first; t <= reach[n - from].second; ++t)
                part.runs[fill[t]++] = n;
    }

    template <class F> void paint(Job job, int me, F& finished) {
        Slot& slot = slots_[size_t(me)];
        slot.y0.store(job.y0, std::memory_order_relaxed);
        slot.y1.store(job.y1, std::memory_order_relaxed);
        // Too few rows to halve: thieves see nothing left in them.
        if (job.y1 - job.y0 < 2 * kFewest) slot.y1.store(job.y0, std::memory_order_relaxed);
        slot.runs_done.store(0, std::memory_order_relaxed);
        slot.state.store(Slot::kBusy, std::memory_order_release);
        const size_t t = size_t(job.tile);
        Raster rows = image_;
        rows.row0 = job.y0, rows.row1 = job.y1;
        size_t line = lines_.size();
        std::optional<HairlineRaster> r;
        uint32_t until_ask = 0;
        for (size_t k = job.part; k < lists_.size(); ++k) {
            const Part& part = lists_[k];
            const uint32_t end = part.first[t + 1];
            for (uint32_t i = k == job.part ? job.at : part.first[t]; i < end; ++i) {
                const uint32_t n = part.runs[i];
                if (until_ask-- == 0) {
                    until_ask = kBetweenAsks - 1;
                    if (slot.state.load(std::memory_order_acquire) >= 0 && give(slot, job, k, i)) {
                        rows.row1 = job.y1;
                        if (r) r.emplace(rows, lines_[line].rgb);
                    }
                    slot.runs_done.store(n, std::memory_order_relaxed);
                    // The points of the runs a little ahead are asked for now:
                    // runs far apart in the paths each wait on memory alone.
                    for (uint32_t j = i + 1, e = std::min(end, i + kBetweenAsks + 1); j < e; ++j) {
                        const uint32_t m = part.runs[j];
                        const size_t lm = line_from(line, m);
                        const DevPath& q = *lines_[lm].path;
                        __builtin_prefetch(q.xy.data() +
                                           2 * size_t(q.start[m - lines_[lm].runs_before]));
                    }
                }
                if (const size_t l = line_from(line, n); l != line) {
                    line = l;
                    r.emplace(rows, lines_[line].rgb);
                }
                const DevPath& p = *lines_[line].path;
                const size_t run = n - lines_[line].runs_before;
                // A split tile's rows are fewer than those its list was made for.
                if (p.hi[run] < job.y0 - 2 || p.lo[run] > job.y1 + 2) continue;
                r->run(p, run);
            }
        }
        // Whoever asks now finds the tile done.
        int asking = slot.state.exchange(Slot::kIdle, std::memory_order_acq_rel);
        if (asking >= 0) hand(asking, Job{});
        finished(job.y0, job.y1);
    }

    // Asked for work at run `at` of part k of the tile's list: the lower
    // rows go, unless too few.
    bool give(Slot& slot, Job& job, size_t k, uint32_t at) {
        int asking = slot.state.load(std::memory_order_acquire);
        double half = work_in(job.y0, job.y1) / 2;
        int mid = int(std::lower_bound(work_before_.begin() + job.y0, work_before_.begin() + job.y1,
                                       work_before_[size_t(job.y0)] + half) -
                      work_before_.begin());
        Job rest{};
        if (mid - job.y0 >= kFewest && job.y1 - mid >= kFewest) {
            rest = {mid, job.y1, job.tile, k, at};
            job.y1 = mid;
        }
        slot.y1.store(rest.y1 > rest.y0 && mid - job.y0 >= 2 * kFewest ? mid : job.y0,
                      std::memory_order_relaxed);
        slot.state.store(Slot::kBusy, std::memory_order_release);
        hand(asking, rest);
        return rest.y1 > rest.y0;
    }

    void hand(int to, Job job) {
        Slot& s = slots_[size_t(to)];
        s.given = job;
        s.handed.store(true, std::memory_order_release);
    }

    // Asks the tile with the most work left for its lower rows.
    bool steal(int me, Job& job) {
        Slot& mine = slots_[size_t(me)];
        for (;;) {
            int best = -1;
            double most = worth_splitting_;
            for (size_t i = 0; i < slots_.size(); ++i) {
                const Slot& s = slots_[i];
                if (s.state.load(std::memory_order_relaxed) != Slot::kBusy) continue;
                double left = work_in(s.y0.load(std::memory_order_relaxed),
                                      s.y1.load(std::memory_order_relaxed)) *
                              (1 - double(s.runs_done.load(std::memory_order_relaxed)) /
                                       double(std::max<size_t>(runs_, 1)));
                if (left > most) most = left, best = int(i);
            }
            if (best < 0) return false;
            int busy = Slot::kBusy;
            if (!slots_[size_t(best)].state.compare_exchange_strong(busy, me,
                                                                    std::memory_order_acq_rel))
                continue;
            while (!mine.handed.load(std::memory_order_acquire))
                std::this_thread::yield();
            mine.handed.store(false, std::memory_order_relaxed);
            if (mine.given.y1 > mine.given.y0) {
                job = mine.given;
                return true;
            }
        }
    }

    Raster image_;
    const std::vector<int>& tile_at_;
    std::vector<Lines> lines_;
    size_t runs_ = 0;
    std::vector<double> work_before_; // the estimate summed over the rows above each
    double worth_splitting_ = 0;
    std::vector<uint32_t> tile_of_row_;
    std::atomic<int> next_{0};
    std::vector<Slot> slots_;
    std::vector<Part> lists_; // one a core
};

} // namespace

void paint(cairo_t* cr, const PaintList& list, double y0, double y1, const Raster* raster) {
    BandPainter band(cr, list, y0, y1, raster);
    band.begin();
    for (const Layer& L : list.layers)
        band.layer(L, Part::All);
}

void paint_image(cairo_surface_t* surface, const PaintList& list, const PaintProgress* progress,
                 int tiles) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    // One band a core, at least 64 rows each. Where cairo draws, how a path
    // is cut at a band's edge can change its pixels slightly, so the bands
    // stay as they were.
    int threads = int(core_count());
    threads = std::clamp(height / 64, 1, threads);
    int rows = (height + threads - 1) / threads;
    int bands = (height + rows - 1) / rows;
    const bool raster = format == CAIRO_FORMAT_RGB24;
    auto finished = [&](int y0, int y1) {
        if (progress && progress->rows_done) progress->rows_done(y0, y1);
    };
    auto spare_time = [&] {
        if (progress && progress->spare)
            while (progress->spare(true)) {
            }
    };

    // The thin solid lines' pixels do not depend on how the rows are cut: they
    // go in smaller tiles that the cores take as they come free, which
    // evens out bands where more lines cross. A pixel still sees every layer
    // in order. Long texts are drawn band by band, as before.
    std::vector<Stage> stages(1);
    if (raster && list.texts.empty())
        for (size_t i = 0; i < list.layers.size(); ++i) {
            const Layer& L = list.layers[i];
            if (cairo_work(L)) {
                if (stages.back().tiles) stages.emplace_back();
                stages.back().layers.push_back(i);
            }
            if (direct_work(L)) {
                if (!stages.back().tiles) stages.push_back({true, {}});
                stages.back().layers.push_back(i);
            }
        }
    // Each stage waits for the one before on every core.
    constexpr size_t kMaxStages = 64;
    if (stages.size() < 2 || stages.size() > kMaxStages || bands < 2) {
        std::unique_ptr<PaintTogether> together;
        if (!list.texts.empty()) together = std::make_unique<PaintTogether>(bands);
        auto band = [&](int k) {
            int y0 = k * rows, y1 = std::min(height, y0 + rows);
            {
                Band b(data, format, width, stride, y0, y1, height, together.get());
                paint(b.cr, list, y0, y1, raster ? &b.raster : nullptr);
            }
            finished(y0, y1);
            // Every band has met every long text by now: none waits on this one.
            spare_time();
        };
        run_together(size_t(bands), band);
        cairo_surface_mark_dirty(surface);
        return;
    }

    std::vector<std::unique_ptr<Band>> parts(static_cast<size_t>(bands));
    for (int k = 0; k < bands; ++k)
        parts[size_t(k)] =
            std::make_unique<Band>(data, format, width, stride, k * rows,
                                   std::min(height, (k + 1) * rows), height, nullptr);
    // Two tiles a core, of like work, to begin with: every other one is
    // painted first. A line sets up again in every tile it crosses, so more
    // of them cost more than they even out.
    std::vector<int> tile_at = work_tiles(list, height, tiles > 0 ? tiles : 2 * threads);
    const Raster image{data, stride, width, 0, height, nullptr, height};
    std::vector<std::unique_ptr<TileStage>> tiled(stages.size());
    for (size_t s = 0; s < stages.size(); ++s)
        if (stages[s].tiles)
            tiled[s] = std::make_unique<TileStage>(list, stages[s].layers, image, tile_at, threads);
    std::vector<std::atomic<int>> next(stages.size());
    std::barrier<> meet(threads);
    // The tiles' lists are made first, while the stages before them are
    // drawn: the first stage draws the background, and every tiled stage
    // comes after cores meet.
    auto work = [&](int me) {
        for (size_t s = 0; s < stages.size(); ++s)
            if (stages[s].tiles) tiled[s]->list(me);
        if (stages[0].tiles) meet.arrive_and_wait();
        for (size_t s = 0; s < stages.size(); ++s) {
            const Stage& st = stages[s];
            const bool last = s + 1 == stages.size();
            if (st.tiles)
                tiled[s]->work(
                    me,
                    [&](int y0, int y1) {
                        if (last) finished(y0, y1);
                    },
                    [&] { return last && progress && progress->spare && progress->spare(false); });
            else
                for (int k; (k = next[s].fetch_add(1, std::memory_order_relaxed)) < bands;) {
                    Band& b = *parts[size_t(k)];
                    BandPainter bp(b.cr, list, b.raster.row0, b.raster.row1, &b.raster);
                    if (s == 0)
                        bp.begin();
                    else
                        cairo_surface_mark_dirty(b.part); // the tiles wrote into it
                    for (size_t i : st.layers)
                        bp.layer(list.layers[i], Part::Cairo);
                    cairo_surface_flush(b.part);
                    if (last) finished(b.raster.row0, b.raster.row1);
                }
            // After the last stage nothing waits: every part of it is taken.
            if (last)
                spare_time();
            else
                meet.arrive_and_wait();
        }
    };
    run_together(size_t(threads), work);
    parts.clear();
    cairo_surface_mark_dirty(surface);
}

} // namespace brisk::render
