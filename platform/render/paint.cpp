#include "paint.h"

#include <unordered_map>

namespace brisk::render {

namespace {

// Cairo keeps coordinates in 24.8 fixed point; geometry far outside the
// picture is cut down to this band around it first.
constexpr double kFar = 1e6;
constexpr double kBand = 1e4;

struct DevPath {
    std::vector<float> xy;
    std::vector<uint32_t> start; // first point of each run (index into xy / 2)
    std::vector<uint8_t> closed;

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
    size_t runs() const { return start.size(); }
    uint32_t run_end(size_t r) const {
        return r + 1 < start.size() ? start[r + 1] : uint32_t(xy.size() / 2);
    }
};

struct Pen {
    uint32_t rgb = 0;
    double width = 1;
    std::vector<double> dashes; // cairo form: on, off, on, off ... in pixels
    bool operator==(const Pen& o) const {
        return rgb == o.rgb && width == o.width && dashes == o.dashes;
    }
};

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
    std::unique_ptr<HatchLayer> hatch; // a layer is either batches or one hatch
    std::unique_ptr<PictureLayer> picture; // ... or one picture
    std::vector<DevPath> clip;             // drawn only inside each of these
};

} // namespace

struct PaintList {
    int width = 0, height = 0;
    uint32_t background = 0xFFFFFF;
    std::vector<Layer> layers;
};

namespace {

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
    if (!(total >= 3) || !std::isfinite(total)) return out;
    bool want_on = true;
    for (double e : elements) {
        bool on = e >= 0;
        double len = on ? std::max(e * px_per_unit, e == 0 ? 1.0 : 0.0) : -e * px_per_unit;
        if (on != want_on) out.push_back(0);
        out.push_back(len);
        want_on = !on;
    }
    if (out.size() % 2) out.push_back(0);
    return out;
}

class Preparer {
  public:
    Preparer(const Scene& s, const View& v, const RenderOptions& o, PaintList& out)
        : s_(s), v_(v), o_(o), out_(out) {
        double widest = 0;
        for (const Style& st : s.styles)
            widest = std::max<double>(widest, st.weight_px);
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

    void run() {
        new_layer();
        for (const Prim& p : s_.prims) {
            if (p.kind != PrimKind::Infinite && !p.box.overlaps(view_)) continue;
            if (p.clip != clip_) set_clip(p.clip);
            switch (p.kind) {
            case PrimKind::Stroke:
                subs_into(p, stroke_path(p.style), false);
                break;
            case PrimKind::Fill:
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
    void new_layer() {
        out_.layers.emplace_back();
        out_.layers.back().clip = clip_paths_;
        stroke_index_.clear();
        fill_index_.clear();
    }

    DevPath& stroke_path(uint32_t style) {
        auto it = stroke_index_.find(style);
        Layer& L = out_.layers.back();
        if (it != stroke_index_.end()) return L.strokes[it->second].second;
        // Styles that differ only in ways the pen does not show share a batch.
        for (size_t i = 0; i < L.strokes.size(); ++i)
            if (L.strokes[i].first == pens_[style]) {
                stroke_index_[style] = i;
                return L.strokes[i].second;
            }
        stroke_index_[style] = L.strokes.size();
        L.strokes.push_back({pens_[style], DevPath{}});
        return L.strokes.back().second;
    }

    DevPath& stroke_pen(const Pen& pen) {
        Layer& L = out_.layers.back();
        for (auto& [p, path] : L.strokes)
            if (p == pen) return path;
        L.strokes.push_back({pen, DevPath{}});
        return L.strokes.back().second;
    }

    DevPath& fill_path(uint32_t rgb) {
        auto it = fill_index_.find(rgb);
        Layer& L = out_.layers.back();
        if (it != fill_index_.end()) return L.fills[it->second].second;
        fill_index_[rgb] = L.fills.size();
        L.fills.push_back({rgb, DevPath{}});
        return L.fills.back().second;
    }

    static bool far(P2 p) { return std::abs(p.x) > kFar || std::abs(p.y) > kFar; }

    // Liang-Barsky against the band around the picture.
    bool clip(P2& a, P2& b) const {
        double x0 = -kBand, y0 = -kBand, x1 = v_.width + kBand, y1 = v_.height + kBand;
        double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
        double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
        for (int i = 0; i < 4; ++i) {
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
        P2 na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
        a = na;
        b = nb;
        return true;
    }

    void segment_clipped(DevPath& path, P2 a, P2 b) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y) || !clip(a, b))
            return;
        path.move(a.x, a.y);
        path.line(b.x, b.y);
    }

    // Device points of a run, cut where it leaves the far band.
    void emit_run(DevPath& path, const std::vector<P2>& pts, bool closed) {
        bool any_far = false;
        for (const P2& p : pts) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
            any_far = any_far || far(p);
        }
        if (!any_far) {
            path.move(pts[0].x, pts[0].y);
            for (size_t i = 1; i < pts.size(); ++i)
                path.line(pts[i].x, pts[i].y);
            if (closed) path.close();
            return;
        }
        size_t n = closed ? pts.size() : pts.size() - 1;
        bool open = false;
        for (size_t i = 0; i < n; ++i) {
            P2 a = pts[i], b = pts[(i + 1) % pts.size()];
            P2 ca = a, cb = b;
            if (!clip(ca, cb)) {
                open = false;
                continue;
            }
            if (!open || ca.x != a.x || ca.y != a.y) path.move(ca.x, ca.y);
            path.line(cb.x, cb.y);
            open = cb.x == b.x && cb.y == b.y;
        }
    }

    void arc_points(const geometry::EllipseArc& a, std::vector<P2>& pts) const {
        double ru = std::hypot(a.u.x, a.u.y) * v_.scale, rv = std::hypot(a.v.x, a.v.y) * v_.scale;
        double r = std::max(ru, rv);
        double sweep = a.t1 - a.t0;
        int n;
        if (r < 0.25) {
            n = 1;
        } else {
            double step = 2 * std::acos(std::max(-1.0, 1 - 0.25 / r));
            n = int(std::ceil(sweep / std::max(step, 1e-4)));
        }
        n = std::clamp(n, a.full() ? 8 : 1, 4096);
        if (a.full()) n = std::max(n, 8);
        pts.clear();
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
                if (tmp_.size() >= 2) emit_run(path, tmp_, sb.closed);
                continue;
            }
            if (sb.count == 0) continue;
            tmp_.clear();
            for (uint32_t k = 0; k < sb.count; ++k)
                tmp_.push_back(v_.to_device(s_.points[sb.first + k]));
            if (tmp_.size() == 1) { // a run of one point: a dot
                P2 q = tmp_[0];
                tmp_ = {{q.x - 0.5, q.y}, {q.x + 0.5, q.y}};
            }
            emit_run(path, tmp_, sb.closed || fill);
        }
    }

    void marker(const Prim& p) {
        P2 c = v_.to_device(s_.points[s_.subs[p.sub_first].first]);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || far(c)) return;
        int mode = s_.pdmode;
        double h = marker_px_ / 2;
        uint32_t rgb = s_.styles[p.style].rgb;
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
            if (tmp_.size() >= 3) emit_run(h->boundary, tmp_, true);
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
        if (out_.layers.back().strokes.empty() && out_.layers.back().fills.empty() &&
            !out_.layers.back().hatch) {
            out_.layers.back().hatch = std::move(h);
        } else {
            new_layer();
            out_.layers.back().hatch = std::move(h);
        }
        new_layer();
    }

    // Primitives of another clip region go to layers of their own.
    void set_clip(int32_t clip) {
        clip_ = clip;
        clip_paths_.clear();
        if (clip >= 0)
            for (const std::vector<P2>& polygon : s_.clips[size_t(clip)].polygons) {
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
        new_layer();
    }

    void picture(const Prim& p) {
        const ScenePicture& sp = s_.pictures[p.extra];
        auto pic = std::make_unique<PictureLayer>();
        pic->surface = sp.surface;
        P2 o = v_.to_device(sp.origin);
        double k = v_.scale;
        cairo_matrix_init(&pic->to_device, k * sp.u.x, -k * sp.u.y, k * sp.v.x, -k * sp.v.y, o.x,
                          o.y);
        double det = pic->to_device.xx * pic->to_device.yy - pic->to_device.xy * pic->to_device.yx;
        if (!(std::abs(det) > 1e-12) || !std::isfinite(det) || far(o)) return;
        new_layer();
        out_.layers.back().picture = std::move(pic);
        new_layer();
    }

    const Scene& s_;
    const View& v_;
    const RenderOptions& o_;
    PaintList& out_;
    int32_t clip_ = -1;
    std::vector<DevPath> clip_paths_;
    Box2 view_;
    double marker_px_ = 5;
    std::vector<Pen> pens_;
    std::unordered_map<uint32_t, size_t> stroke_index_, fill_index_;
    std::vector<P2> tmp_;
};

void append(cairo_t* cr, const DevPath& p) {
    for (size_t r = 0; r < p.runs(); ++r) {
        uint32_t b = p.start[r], e = p.run_end(r);
        cairo_move_to(cr, p.xy[2 * b], p.xy[2 * b + 1]);
        for (uint32_t k = b + 1; k < e; ++k)
            cairo_line_to(cr, p.xy[2 * k], p.xy[2 * k + 1]);
        if (p.closed[r]) cairo_close_path(cr);
    }
}

// Runs whose points all lie above or below the rows being drawn are left out.
void append_rows(cairo_t* cr, const DevPath& p, double y0, double y1) {
    for (size_t r = 0; r < p.runs(); ++r) {
        uint32_t b = p.start[r], e = p.run_end(r);
        float lo = p.xy[2 * b + 1], hi = lo;
        for (uint32_t k = b + 1; k < e; ++k) {
            float y = p.xy[2 * k + 1];
            lo = std::min(lo, y), hi = std::max(hi, y);
        }
        if (hi < y0 || lo > y1) continue;
        cairo_move_to(cr, p.xy[2 * b], p.xy[2 * b + 1]);
        for (uint32_t k = b + 1; k < e; ++k)
            cairo_line_to(cr, p.xy[2 * k], p.xy[2 * k + 1]);
        if (p.closed[r]) cairo_close_path(cr);
    }
}

// Xiaolin Wu's antialiased line, one pixel wide, blended into RGB24 pixels.
class HairlineRaster {
  public:
    HairlineRaster(const Raster& r, uint32_t rgb) : r_(r) {
        c_[0] = rgb & 255, c_[1] = (rgb >> 8) & 255, c_[2] = (rgb >> 16) & 255;
    }

    void path(const DevPath& p) {
        for (size_t run = 0; run < p.runs(); ++run) {
            uint32_t b = p.start[run], e = p.run_end(run);
            if (e - b == 1) {
                plot(int(std::floor(p.xy[2 * b])), int(std::floor(p.xy[2 * b + 1])), 1);
                continue;
            }
            for (uint32_t k = b; k + 1 < e; ++k)
                segment(p.xy[2 * k], p.xy[2 * k + 1], p.xy[2 * k + 2], p.xy[2 * k + 3]);
            if (p.closed[run] && e - b > 2)
                segment(p.xy[2 * (e - 1)], p.xy[2 * (e - 1) + 1], p.xy[2 * b], p.xy[2 * b + 1]);
        }
    }

  private:
    void plot(int x, int y, double a) {
        if (x < 0 || x >= r_.width || y < r_.row0 || y >= r_.row1 || a <= 0) return;
        unsigned char* px = r_.data + size_t(y) * size_t(r_.stride) + size_t(x) * 4;
        int ai = int(a * 256);
        for (int k = 0; k < 3; ++k)
            px[k] = (unsigned char)(px[k] + (((c_[k] - px[k]) * ai) >> 8));
    }

    void segment(double x0, double y0, double x1, double y1) {
        // Pixel centres at whole numbers.
        x0 -= 0.5, y0 -= 0.5, x1 -= 0.5, y1 -= 0.5;
        bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep) std::swap(x0, y0), std::swap(x1, y1);
        if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
        double dx = x1 - x0, g = dx > 0 ? (y1 - y0) / dx : 0;
        // The part of the line that falls on this raster.
        double lo = std::round(x0), hi = std::round(x1);
        if (steep) {
            lo = std::max(lo, double(r_.row0)), hi = std::min(hi, double(r_.row1 - 1));
        } else {
            lo = std::max(lo, 0.0), hi = std::min(hi, double(r_.width - 1));
            if (g != 0) {
                double xa = x0 + (r_.row0 - 1 - y0) / g, xb = x0 + (r_.row1 + 1 - y0) / g;
                if (xa > xb) std::swap(xa, xb);
                lo = std::max(lo, std::floor(xa)), hi = std::min(hi, std::ceil(xb));
            } else if (y0 < r_.row0 - 1 || y0 > r_.row1 + 1) {
                return;
            }
        }
        for (double x = lo; x <= hi; x += 1) {
            double y = y0 + g * (x - x0);
            double fy = std::floor(y), f = y - fy;
            int xi = int(x), yi = int(fy);
            if (steep) {
                plot(yi, xi, 1 - f);
                plot(yi + 1, xi, f);
            } else {
                plot(xi, yi, 1 - f);
                plot(xi, yi + 1, f);
            }
        }
    }

    const Raster& r_;
    int c_[3];
};

// Clips a layer's drawing to its regions for as long as it lives.
class LayerClip {
  public:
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

void set_pen(cairo_t* cr, double width, const std::vector<double>& dashes) {
    cairo_set_line_width(cr, width);
    if (dashes.empty())
        cairo_set_dash(cr, nullptr, 0, 0);
    else
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0);
}

} // namespace

std::shared_ptr<const PaintList> prepare_paint(const Scene& s, const View& v,
                                               const RenderOptions& o) {
    auto list = std::make_shared<PaintList>();
    list->width = v.width;
    list->height = v.height;
    list->background = s.background;
    Preparer(s, v, o, *list).run();
    return list;
}

void paint(cairo_t* cr, const PaintList& list, double y0, double y1, const Raster* raster) {
    source(cr, list.background);
    cairo_paint(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    // The widest pen reaches this far beyond the rows.
    double pad = 64;
    for (const Layer& L : list.layers) {
        LayerClip clip(cr, L.clip);
        // Pixels written directly would not be clipped.
        const Raster* direct_raster = L.clip.empty() ? raster : nullptr;
        if (L.picture) {
            paint_picture(cr, *L.picture);
            continue;
        }
        if (L.hatch) {
            const HatchLayer& h = *L.hatch;
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            if (h.solid) {
                append(cr, h.boundary);
                source(cr, h.rgb, h.alpha);
                cairo_fill(cr);
            } else {
                cairo_save(cr);
                append(cr, h.boundary);
                cairo_clip(cr);
                source(cr, h.rgb);
                for (const auto& f : h.families) {
                    set_pen(cr, h.width, f.dashes);
                    append_rows(cr, f.lines, y0 - pad, y1 + pad);
                    cairo_stroke(cr);
                }
                cairo_restore(cr);
            }
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            continue;
        }
        for (const auto& [rgb, path] : L.fills) {
            append_rows(cr, path, y0 - pad, y1 + pad);
            source(cr, rgb);
            cairo_fill(cr);
        }
        bool direct = false;
        for (const auto& [pen, path] : L.strokes) {
            if (direct_raster && pen.width <= 1.0 && pen.dashes.empty()) {
                direct = true;
                continue;
            }
            set_pen(cr, pen.width, pen.dashes);
            append_rows(cr, path, y0 - pen.width - pad, y1 + pen.width + pad);
            source(cr, pen.rgb);
            cairo_stroke(cr);
        }
        if (direct) {
            cairo_surface_t* target = cairo_get_target(cr);
            cairo_surface_flush(target);
            for (const auto& [pen, path] : L.strokes)
                if (pen.width <= 1.0 && pen.dashes.empty())
                    HairlineRaster(*direct_raster, pen.rgb).path(path);
            cairo_surface_mark_dirty(target);
        }
    }
}

} // namespace brisk::render
