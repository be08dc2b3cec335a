#include "edit/duplicate_finder.h"

#include "common/entity_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace brisk::tools {

OverkillOptions OverkillSettings;
SelectionSet OverkillSelection = {0, 0};

namespace {

// Added to an arc's end angle when it lies below the start angle.
constexpr double kUnwrap = 6.283192;
constexpr double kFullTurn = 6.283185307179586;
constexpr int32_t kAbsent = std::numeric_limits<int32_t>::min();

bool is_null(const int32_t* name) {
    return name[0] == 0 && name[1] == 0;
}

bool same_name(const int32_t* a, const int32_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

void copy_name(const int32_t* from, int32_t* to) {
    to[0] = from[0];
    to[1] = from[1];
}

struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}
bool finite(Vec a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
Vec vec_of(const double* p) {
    return {p[0], p[1], p[2]};
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// How far apart two boxes lie along the axis where they are farthest.
double gap(const Box& a, const Box& b) {
    double gx = std::max(b.x0 - a.x1, a.x0 - b.x1);
    double gy = std::max(b.y0 - a.y1, a.y0 - b.y1);
    return std::max({0.0, gx, gy});
}

enum class Kind : uint8_t { Other, Line, Circle, Arc };

// What the finder knows of one entity of the selection.
struct View {
    EntityName name = {0, 0};
    Kind kind = Kind::Other;
    bool polyline = false;
    bool collected = false; // in the erase set
    bool piece = false;     // a temporary segment of a polyline
    int32_t layer = kAbsent, linetype = kAbsent, colour = kAbsent, lineweight = kAbsent;
    int32_t plot_key = 0;
    int32_t plot_name[2] = {0, 0};
    Vec p1, p2;                  // line
    Vec centre, normal{0, 0, 1}; // circle, arc
    double radius = 0;
    double start = 0, end = 0; // arc; end unwrapped past start
    double raw_start = 0, raw_end = 0;
    Box box;
};

// Layer and linetype names become numbers, so that comparing two entities
// costs no string compare.
class Names {
  public:
    int32_t id(const char* text) {
        auto [it, added] = ids_.try_emplace(text ? text : "", int32_t(ids_.size()));
        (void)added;
        return it->second;
    }

  private:
    std::unordered_map<std::string, int32_t> ids_;
};

void read_view(const ResultBuffer* list, View& v, Names& names) {
    const char* type = nullptr;
    bool has10 = false, has11 = false, has40 = false, has50 = false, has51 = false;
    bool has380 = false, has390 = false;
    int32_t style = 0;
    int32_t style_name[2] = {0, 0};
    v.layer = v.linetype = v.colour = v.lineweight = kAbsent;
    v.normal = {0, 0, 1};
    for (const ResultBuffer* node = list; node; node = node->next) {
        switch (node->type) {
        case 0:
            type = node->value.text;
            break;
        case 8:
            v.layer = names.id(node->value.text);
            break;
        case 6:
            v.linetype = names.id(node->value.text);
            break;
        case 62:
            v.colour = node->value.int16;
            break;
        case 370:
            v.lineweight = node->value.int16;
            break;
        case 380:
            has380 = true;
            style = node->value.int16;
            break;
        case 390:
            if (!has390) copy_name(node->value.name, style_name);
            has390 = true;
            break;
        case 10:
            has10 = true;
            v.p1 = v.centre = vec_of(node->value.point);
            break;
        case 11:
            has11 = true;
            v.p2 = vec_of(node->value.point);
            break;
        case 40:
            has40 = true;
            v.radius = node->value.real;
            break;
        case 50:
            has50 = true;
            v.raw_start = node->value.real;
            break;
        case 51:
            has51 = true;
            v.raw_end = node->value.real;
            break;
        case 210:
            v.normal = vec_of(node->value.point);
            break;
        default:
            break;
        }
    }
    // A plot style named by object is told apart by the whole name; the host
    // puts the drawing in the name's first word and the object in its second.
    v.plot_key = has380 ? style : 0;
    if (v.plot_key == 3 && has390)
        copy_name(style_name, v.plot_name);
    else
        v.plot_name[0] = v.plot_name[1] = 0;

    v.kind = Kind::Other;
    v.polyline = type && std::strcmp(type, "LWPOLYLINE") == 0;
    if (!type) return;
    if (std::strcmp(type, "LINE") == 0) {
        if (!has10 || !has11 || !finite(v.p1) || !finite(v.p2)) return;
        v.kind = Kind::Line;
        v.box = {std::min(v.p1.x, v.p2.x), std::min(v.p1.y, v.p2.y), std::max(v.p1.x, v.p2.x),
                 std::max(v.p1.y, v.p2.y)};
        return;
    }
    bool circle = std::strcmp(type, "CIRCLE") == 0;
    bool arc = std::strcmp(type, "ARC") == 0;
    if (!circle && !arc) return;
    if (!has10 || !has40 || !finite(v.centre) || !std::isfinite(v.radius) || !finite(v.normal))
        return;
    if (arc) {
        if (!has50 || !has51 || !std::isfinite(v.raw_start) || !std::isfinite(v.raw_end)) return;
        v.start = v.raw_start;
        v.end = v.raw_end < v.raw_start ? v.raw_end + kUnwrap : v.raw_end;
    }
    v.kind = circle ? Kind::Circle : Kind::Arc;
    double r = std::fabs(v.radius);
    v.box = {v.centre.x - r, v.centre.y - r, v.centre.x + r, v.centre.y + r};
}

// Buckets of a uniform grid over the boxes of one kind of entity. An entity
// is listed in every cell its box touches; one that would touch very many
// cells is kept apart and offered to every query.
class Grid {
  public:
    void build(const std::vector<View>& views, const std::vector<uint32_t>& members) {
        views_ = &views;
        seen_.assign(views.size(), 0);
        if (members.empty()) return;
        Box all = views[members[0]].box;
        double extent = 0;
        for (uint32_t m : members) {
            const Box& b = views[m].box;
            all.x0 = std::min(all.x0, b.x0), all.y0 = std::min(all.y0, b.y0);
            all.x1 = std::max(all.x1, b.x1), all.y1 = std::max(all.y1, b.y1);
            extent += std::max(b.x1 - b.x0, b.y1 - b.y0);
        }
        double width = all.x1 - all.x0, height = all.y1 - all.y0;
        // Cells about the size of a typical entity, and about as many cells
        // as entities.
        double by_count = std::sqrt(width * height / double(members.size()));
        double by_size = extent / double(members.size());
        cell_ = std::max({by_count, by_size, width / kMaxCells, height / kMaxCells});
        if (!(cell_ > 0) || !std::isfinite(cell_)) cell_ = std::max(1.0, std::max(width, height));
        if (!std::isfinite(cell_)) cell_ = std::numeric_limits<double>::max();
        x0_ = all.x0, y0_ = all.y0;
        nx_ = cell_of(all.x1, x0_, kMaxCells) + 1;
        ny_ = cell_of(all.y1, y0_, kMaxCells) + 1;

        std::vector<uint32_t> counts(size_t(nx_) * size_t(ny_) + 1, 0);
        for (uint32_t m : members) {
            Span s = span_of(views[m].box, 0);
            if (s.cells() > kMaxCellsPerEntity) continue;
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x)
                    ++counts[size_t(y) * nx_ + x];
        }
        start_.assign(counts.size(), 0);
        for (size_t c = 1; c < counts.size(); ++c)
            start_[c] = start_[c - 1] + counts[c - 1];
        items_.resize(start_.back());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t m : members) {
            Span s = span_of(views[m].box, 0);
            if (s.cells() > kMaxCellsPerEntity) {
                wide_.push_back(m);
                continue;
            }
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x)
                    items_[fill[size_t(y) * nx_ + x]++] = m;
        }
    }

    // The members after `after` whose boxes lie within `margin` of `box`, in
    // ascending order.
    void query(const Box& box, double margin, uint32_t after, std::vector<uint32_t>& out) {
        out.clear();
        if (!views_ || (start_.empty() && wide_.empty())) return;
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        auto offer = [&](uint32_t m) {
            if (m <= after || seen_[m] == stamp_) return;
            seen_[m] = stamp_;
            if (gap(box, (*views_)[m].box) <= margin) out.push_back(m);
        };
        if (!start_.empty()) {
            Span s = span_of(box, margin);
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x) {
                    size_t c = size_t(y) * nx_ + x;
                    for (uint32_t k = start_[c]; k < start_[c + 1]; ++k)
                        offer(items_[k]);
                }
        }
        for (uint32_t m : wide_)
            offer(m);
        std::sort(out.begin(), out.end());
    }

  private:
    static constexpr int kMaxCells = 2048;
    static constexpr long kMaxCellsPerEntity = 256;

    struct Span {
        int x0, y0, x1, y1;
        long cells() const { return long(x1 - x0 + 1) * long(y1 - y0 + 1); }
    };

    int cell_of(double v, double origin, int count) const {
        double c = std::floor((v - origin) / cell_);
        if (!(c >= 0)) return 0;
        if (c >= double(count - 1)) return count - 1;
        return int(c);
    }

    Span span_of(const Box& b, double margin) const {
        return {cell_of(b.x0 - margin, x0_, nx_), cell_of(b.y0 - margin, y0_, ny_),
                cell_of(b.x1 + margin, x0_, nx_), cell_of(b.y1 + margin, y0_, ny_)};
    }

    const std::vector<View>* views_ = nullptr;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 0, ny_ = 0;
    std::vector<uint32_t> start_, items_, wide_, seen_;
    uint32_t stamp_ = 0;
};

// Whether the four endpoints of two lines lie on one line within `tol`:
// both endpoints of the shorter line lie that close to the longer line.
// `along` is the longer line's direction, turned toward increasing x (then
// y, then z), to order the endpoints by.
bool on_one_line(Vec p1, Vec p2, Vec q1, Vec q2, double tol, Vec& along) {
    Vec da = p2 - p1, db = q2 - q1;
    double la = length(da), lb = length(db);
    Vec origin = p1, dir = da, other1 = q1, other2 = q2;
    double l = la;
    if (lb > la) origin = q1, dir = db, other1 = p1, other2 = p2, l = lb;
    if (!(l > 0)) {
        along = {1, 0, 0};
        return length(q1 - p1) <= tol;
    }
    along = {dir.x / l, dir.y / l, dir.z / l};
    bool backward = along.x < 0 || (along.x == 0 && (along.y < 0 || (along.y == 0 && along.z < 0)));
    if (backward) along = {-along.x, -along.y, -along.z};
    return length(cross(other1 - origin, along)) <= tol &&
           length(cross(other2 - origin, along)) <= tol;
}

bool within_extent(Vec p, const View& line) {
    return p.x >= std::min(line.p1.x, line.p2.x) && p.x <= std::max(line.p1.x, line.p2.x) &&
           p.y >= std::min(line.p1.y, line.p2.y) && p.y <= std::max(line.p1.y, line.p2.y);
}

class Finder {
  public:
    explicit Finder(PairVisit visit) : options_(OverkillSettings), visit_(visit) {
        tol_ = options_.tolerance;
    }

    void run() {
        int32_t count = 0;
        if (is_null(OverkillSelection) || sds_sslength(OverkillSelection, &count) != HOST_OK)
            count = 0;
        if (sds_ssadd(nullptr, nullptr, erase_) != HOST_OK) erase_[0] = erase_[1] = 0;
        if (count > 0) {
            read_views(0, count, false);
            if (options_.splitPolylines) {
                split_polylines(count);
                int32_t grown = count;
                if (sds_sslength(OverkillSelection, &grown) == HOST_OK && grown > count)
                    read_views(count, grown, true);
            }
            if (visit_ == PairVisit::Near)
                pair_pass_near();
            else
                pair_pass_every();
        }
        erase_collected();
    }

  private:
    void read_views(int32_t from, int32_t to, bool pieces) {
        views_.resize(size_t(to));
        for (int32_t i = from; i < to; ++i) {
            View& v = views_[size_t(i)];
            if (sds_ssname(OverkillSelection, i, v.name) != HOST_OK) continue;
            ResultBuffer* list = sds_entget(v.name);
            if (!list) continue;
            read_view(list, v, names_);
            sds_relrb(list);
            // Pieces went into the erase set as they were made.
            v.collected = v.piece = pieces;
        }
    }

    // Reads an entity again after the finder changed it, so that later
    // pairs see what the host now holds.
    void refresh(size_t i) {
        View& v = views_[i];
        ResultBuffer* list = sds_entget(v.name);
        if (!list) {
            v.kind = Kind::Other;
            return;
        }
        read_view(list, v, names_);
        sds_relrb(list);
    }

    void collect(size_t i) {
        View& v = views_[i];
        if (v.collected) return;
        v.collected = true;
        sds_ssadd(v.name, erase_, erase_);
    }

    // B goes because A now reaches over it.
    void join(size_t i) {
        if (!views_[i].collected && !views_[i].piece) ++joined_;
        collect(i);
    }

    // Polylines take part through their segments: the polyline is copied
    // onto itself, the copy exploded, and the pieces join the selection and
    // the erase set. The original stays as it was, handle and data: other
    // programs and extended data refer to it by its handle.
    void split_polylines(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            if (views_[size_t(i)].polyline) split_polyline(views_[size_t(i)].name);
    }

    void split_polyline(const int32_t* polyline) {
        SelectionSet single = {0, 0};
        if (sds_ssadd(polyline, nullptr, single) != HOST_OK) return;
        EntityName before = {0, 0};
        sds_entlast(before);
        sds_sssetfirst(single, single);
        sds_command(VT_STRING, "_.copy", VT_STRING, "_v", VT_STRING, "0,0,0", VT_NONE);
        sds_sssetfirst(single, single);
        EntityName copy = {0, 0};
        if (sds_entlast(copy) != HOST_OK || same_name(copy, before)) {
            // Without a copy, exploding would take the polyline away.
            sds_sssetfirst(nullptr, nullptr);
            sds_ssfree(single);
            return;
        }
        SelectionSet copied = {0, 0};
        if (sds_ssadd(copy, nullptr, copied) == HOST_OK) {
            sds_sssetfirst(copied, copied);
            sds_command(VT_STRING, "_.explode", VT_NONE);
            sds_ssfree(copied);
        }
        // Everything after the copy was made by the explode: every piece,
        // the closing segment of a closed polyline among them.
        EntityName at = {0, 0};
        copy_name(before, at);
        EntityName next = {0, 0};
        while (sds_entnext(at, next) == HOST_OK) {
            copy_name(next, at);
            if (same_name(at, copy)) continue;
            EntityName resolved = {0, 0}, owner = {0, 0};
            copy_name(at, resolved);
            if (!owner_of_subentity(resolved, owner) || !same_name(owner, at)) continue;
            ResultBuffer* list = sds_entget(at);
            if (!list) continue;
            bool seqend = false;
            for (const ResultBuffer* node = list; node; node = node->next)
                if (node->type == 0) {
                    seqend = node->value.text && std::strcmp(node->value.text, "SEQEND") == 0;
                    break;
                }
            sds_relrb(list);
            if (seqend) continue;
            sds_ssadd(at, erase_, erase_);
            sds_ssadd(at, OverkillSelection, OverkillSelection);
        }
        // An explode that was refused leaves the copy, which goes too.
        if (ResultBuffer* left = sds_entget(copy)) {
            sds_relrb(left);
            sds_ssadd(copy, erase_, erase_);
        }
        sds_sssetfirst(nullptr, nullptr);
        sds_ssfree(single);
    }

    bool same_properties(const View& a, const View& b) const {
        return (options_.ignoreLayer || a.layer == b.layer) &&
               (options_.ignoreLinetype || a.linetype == b.linetype) &&
               (options_.ignoreColor || a.colour == b.colour) &&
               (options_.ignoreLineweight || a.lineweight == b.lineweight) &&
               (options_.ignorePlotStyle ||
                (a.plot_key == b.plot_key && same_name(a.plot_name, b.plot_name)));
    }

    bool concentric(const View& a, const View& b) const {
        constexpr double kSameNormal = 1e-9;
        return length(a.centre - b.centre) <= tol_ && std::fabs(a.radius - b.radius) <= tol_ &&
               std::fabs(a.normal.x - b.normal.x) <= kSameNormal &&
               std::fabs(a.normal.y - b.normal.y) <= kSameNormal &&
               std::fabs(a.normal.z - b.normal.z) <= kSameNormal;
    }

    // Gives the first node `code` of the entity the value `set` writes, and
    // writes the entity back.
    template <typename Set> void write_group(size_t i, int code, Set set) {
        ResultBuffer* list = sds_entget(views_[i].name);
        if (!list) return;
        for (ResultBuffer* node = list; node; node = node->next)
            if (node->type == code) {
                set(node);
                sds_entmod(list);
                break;
            }
        sds_relrb(list);
        refresh(i);
    }

    // One pair, A before B in selection order. True when A changed.
    bool meet(size_t ia, size_t ib) {
        View& a = views_[ia];
        View& b = views_[ib];
        if (b.kind == Kind::Other) return false;
        switch (a.kind) {
        case Kind::Line:
            if (b.kind != Kind::Line || !same_properties(a, b)) return false;
            return meet_lines(ia, ib);
        case Kind::Circle:
            if (!same_properties(a, b)) return false;
            if (options_.removeOverlaps && concentric(a, b)) collect(ib);
            return false;
        case Kind::Arc:
            if (!same_properties(a, b)) return false;
            if (b.kind == Kind::Circle) {
                if (options_.removeOverlaps && concentric(a, b)) collect(ia);
                return false;
            }
            if (b.kind == Kind::Arc) return meet_arcs(ia, ib);
            return false;
        case Kind::Other:
            return false;
        }
        return false;
    }

    bool meet_lines(size_t ia, size_t ib) {
        View& a = views_[ia];
        View& b = views_[ib];
        Vec along;
        if (!on_one_line(a.p1, a.p2, b.p1, b.p2, tol_, along)) return false;
        // Something that is going away absorbs nothing, and what is going
        // away already is kept by another.
        if (options_.combineOverlaps && !a.collected && !b.collected) {
            double ta1 = dot(a.p1, along), ta2 = dot(a.p2, along);
            double tb1 = dot(b.p1, along), tb2 = dot(b.p2, along);
            bool a_forward = ta1 <= ta2, b_forward = tb1 <= tb2;
            double a_lo = std::min(ta1, ta2), a_hi = std::max(ta1, ta2);
            double b_lo = std::min(tb1, tb2), b_hi = std::max(tb1, tb2);
            if (a_lo <= b_lo && b_lo <= a_hi && a_hi <= b_hi) {
                Vec far = b_forward ? b.p2 : b.p1;
                Vec mine = a_forward ? a.p2 : a.p1;
                // Ending where A ends, B only duplicated a part of it.
                if (far.x == mine.x && far.y == mine.y && far.z == mine.z) {
                    collect(ib);
                    return false;
                }
                join(ib);
                write_group(ia, a_forward ? 11 : 10, [&](ResultBuffer* node) {
                    node->value.point[0] = far.x;
                    node->value.point[1] = far.y;
                    node->value.point[2] = far.z;
                });
                return true;
            }
        }
        if (options_.removeOverlaps) {
            // A piece goes anyway; the polyline it stands for keeps what a
            // line on it duplicates.
            bool b_within = !b.piece && within_extent(b.p1, a) && within_extent(b.p2, a);
            if (b_within)
                collect(ib);
            else if (within_extent(a.p1, b) && within_extent(a.p2, b))
                collect(ia);
        }
        return false;
    }

    bool meet_arcs(size_t ia, size_t ib) {
        View& a = views_[ia];
        View& b = views_[ib];
        if (!concentric(a, b)) return false;
        const double as = a.start, ae = a.end, bs = b.start, be = b.end;
        if (options_.removeOverlaps) {
            if (b.piece) {
                if (bs <= as && ae <= be) collect(ia);
            } else {
                if (as <= bs && bs <= ae && as <= be && be <= ae) collect(ib);
                if (bs < as && be > ae) collect(ia);
            }
        }
        if (!options_.combineOverlaps || a.collected || b.collected) return false;
        bool at_end = as <= bs && bs <= ae && ae <= be;
        bool at_start = bs <= as && as <= be && be <= ae;
        // Spans that together close the circle cannot become one arc.
        constexpr double kClosing = kFullTurn - 1e-9;
        bool changed = false;
        if (at_end && be - as < kClosing) {
            // B's own end angle: the same direction as the unwrapped one,
            // without the unwrapping constant's excess.
            if (b.raw_end == a.raw_end)
                collect(ib);
            else
                join(ib);
            if (b.raw_end != a.raw_end) {
                double value = b.raw_end;
                write_group(ia, 51, [&](ResultBuffer* node) { node->value.real = value; });
                changed = true;
            }
        }
        if (at_start && ae - bs < kClosing) {
            if (views_[ib].raw_start == views_[ia].raw_start)
                collect(ib);
            else
                join(ib);
            if (views_[ib].raw_start != views_[ia].raw_start) {
                double value = views_[ib].raw_start;
                write_group(ia, 50, [&](ResultBuffer* node) { node->value.real = value; });
                changed = true;
            }
        }
        return changed;
    }

    void pair_pass_every() {
        size_t n = views_.size();
        for (size_t i = 0; i < n; ++i) {
            if (views_[i].kind == Kind::Other) continue;
            for (size_t j = i + 1; j < n; ++j)
                meet(i, j);
        }
    }

    // Pairs whose boxes lie farther apart than any rule allows cannot change
    // anything; the others are met in the same order as in the full pass.
    void pair_pass_near() {
        std::vector<uint32_t> lines, rounds;
        double scale = 1;
        for (uint32_t i = 0; i < views_.size(); ++i) {
            const View& v = views_[i];
            if (v.kind == Kind::Other) continue;
            (v.kind == Kind::Line ? lines : rounds).push_back(i);
            scale = std::max({scale, std::fabs(v.box.x0), std::fabs(v.box.x1), std::fabs(v.box.y0),
                              std::fabs(v.box.y1)});
        }
        // Two tolerances cover an endpoint near the other line; the rest
        // covers rounding.
        double margin = 2 * tol_ * (1 + 1e-9) + scale * 1e-12;
        Grid line_grid, round_grid;
        line_grid.build(views_, lines);
        round_grid.build(views_, rounds);
        std::vector<uint32_t> near;
        for (uint32_t i = 0; i < views_.size(); ++i) {
            Kind kind = views_[i].kind;
            if (kind == Kind::Other) continue;
            Grid& grid = kind == Kind::Line ? line_grid : round_grid;
            grid.query(views_[i].box, margin, i, near);
            for (size_t k = 0; k < near.size(); ++k) {
                uint32_t j = near[k];
                if (!meet(i, j) || views_[i].kind != Kind::Line) continue;
                // A grew: the pairs still to come are those near its new extent.
                grid.query(views_[i].box, margin, j, near);
                k = size_t(-1);
            }
        }
    }

    void erase_collected() {
        int deleted = -joined_;
        for (const View& v : views_)
            deleted += v.collected && !v.piece;
        sds_printf("\nOVERKILL deleted %d %s and joined %d.\n", deleted,
                   deleted == 1 ? "entity" : "entities", joined_);
        if (is_null(erase_)) return;
        int32_t count = 0;
        if (sds_sslength(erase_, &count) == HOST_OK && count > 0) {
            sds_sssetfirst(erase_, erase_);
            sds_command(VT_STRING, "_.erase", VT_NONE);
        }
        sds_ssfree(erase_);
        erase_[0] = erase_[1] = 0;
    }

    OverkillOptions options_;
    PairVisit visit_;
    double tol_ = 1e-6;
    std::vector<View> views_;
    Names names_;
    SelectionSet erase_ = {0, 0};
    int joined_ = 0;
};

} // namespace

void find_duplicates() {
    find_duplicates(PairVisit::Near);
}

void find_duplicates(PairVisit visit) {
    Finder finder(visit);
    finder.run();
}

} // namespace brisk::tools
