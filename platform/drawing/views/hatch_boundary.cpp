/*
 * Parses the boundary part of a HATCH group list into paths of polyline vertices or typed edges.
 * read_hatch_boundary moves one index forward through the list, cuts out each edge's groups and
 * hands them to read_edge. Since code 97 has two meanings, is_spline_fit_count decides whether one
 * belongs to a spline edge or ends it.
 */
#include "hatch_boundary.h"

#include "geometry/vec.h"

#include <cmath>

namespace brisk::views {

using drawing::Group;
using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using geometry::finite_or;
using geometry::kDegree;

namespace {

bool ends_edge(int code) {
    return code == 72 || code == 97 || code == 92;
}

void read_edge(HatchEdge& e, const GroupList& edge) {
    if (e.type == 1) {
        e.curve = geometry::Line{point_or(edge, 10, {}), point_or(edge, 11, {})};
    } else if (e.type == 2) {
        ArcEdge a;
        a.centre = point_or(edge, 10, {});
        a.radius = std::abs(finite_or(real_or(edge, 40, 0), 0));
        a.start_angle = finite_or(real_or(edge, 50, 0), 0) * kDegree;
        a.end_angle = finite_or(real_or(edge, 51, 360), 0) * kDegree;
        a.ccw = int_or(edge, 73, 1) != 0;
        e.curve = a;
    } else if (e.type == 3) {
        EllipseEdge a;
        a.centre = point_or(edge, 10, {});
        a.major = point_or(edge, 11, {1, 0, 0});
        a.major.z = 0;
        a.ratio = finite_or(real_or(edge, 40, 1), 1);
        a.start_angle = finite_or(real_or(edge, 50, 0), 0) * kDegree;
        a.end_angle = finite_or(real_or(edge, 51, 360), 0) * kDegree;
        a.ccw = int_or(edge, 73, 1) != 0;
        e.curve = a;
    } else if (e.type == 4) {
        geometry::Spline s;
        s.degree = int(int_or(edge, 94, 3));
        // Knots, weights and points repeat their codes, so the slice is scanned in order rather
        // than looked up by code.
        for (const Group& gr : edge) {
            if (gr.code == 40 && (gr.is_real() || gr.is_integer())) s.knots.push_back(gr.real());
            if (gr.code == 42) s.weights.push_back(gr.real());
            if (gr.code == 10 && gr.is_point()) s.control.push_back(gr.point());
            if (gr.code == 11 && gr.is_point()) s.fit.push_back(gr.point());
        }
        e.curve = std::move(s);
    }
}

} // namespace

bool is_spline_fit_count(const GroupList& g, size_t i) {
    // A fit point right after the 97 settles it, as does a 330, which refers to a source object.
    // Otherwise, as with a fit count of 0, only a second 97 before the next edge, path or end of
    // the boundary shows that this one is the edge's.
    if (i + 1 < g.size() && g[i + 1].code == 11) return true;
    if (i + 1 < g.size() && g[i + 1].code == 330) return false;
    // The path's own 97 (its source objects) still comes after the edge's.
    for (size_t j = i + 1; j < g.size(); ++j) {
        int c = g[j].code;
        if (c == 97) return true;
        if (c == 72 || c == 92 || c == 75) return false;
    }
    return false;
}

HatchBoundary read_hatch_boundary(const GroupList& g) {
    HatchBoundary b;
    size_t i = 0, n = g.size();
    while (i < n && g[i].code != 91)
        ++i;
    if (i == n) {
        b.end = n;
        return b;
    }
    // A count that isn't an integer reads as 0. The loops also stop at the end of the list, so a
    // count that is too large just ends early.
    int64_t paths = g[i].is_integer() ? g[i].integer() : 0;
    ++i;
    for (int64_t k = 0; k < paths && i < n; ++k) {
        while (i < n && g[i].code != 92)
            ++i;
        if (i >= n) break;
        HatchPath path;
        path.flags = g[i].is_integer() ? g[i].integer() : 0;
        ++i;
        if (path.is_polyline()) {
            for (; i < n && g[i].code != 97 && g[i].code != 92; ++i) {
                const Group& gr = g[i];
                if (gr.code == 73 && gr.is_integer()) path.polyline.closed = gr.integer() != 0;
                if (gr.code == 10 && gr.is_point()) path.polyline.vertices.push_back({gr.point()});
                // A bulge follows the vertex it belongs to, so it goes to the last one read; a 42
                // before the first vertex is ignored.
                if (gr.code == 42 && !path.polyline.vertices.empty() && gr.is_real())
                    path.polyline.vertices.back().bulge = finite_or(gr.real(), 0);
            }
        } else {
            int64_t edges = (i < n && g[i].code == 93 && g[i].is_integer()) ? g[i].integer() : 0;
            if (i < n && g[i].code == 93) ++i;
            for (int64_t e = 0; e < edges && i < n && g[i].code == 72; ++e) {
                HatchEdge edge;
                edge.type = g[i].is_integer() ? g[i].integer() : 0;
                // The range starts after the 72 and grows until a group that ends the edge, which
                // stays outside it.
                edge.first = edge.last = i + 1;
                // A spline edge's fit data starts with its own 97 (fit point count).
                while (edge.last < n && (!ends_edge(g[edge.last].code) ||
                                         (edge.type == 4 && g[edge.last].code == 97 &&
                                          is_spline_fit_count(g, edge.last))))
                    ++edge.last;
                read_edge(edge,
                          GroupList(g.begin() + long(edge.first), g.begin() + long(edge.last)));
                // Now at the group that ended the edge: a 72 continues the loop, a 92 or 97 leaves
                // it.
                i = edge.last;
                path.edges.push_back(std::move(edge));
            }
        }
        b.paths.push_back(std::move(path));
        // Skip the path's source boundary references.
        while (i < n && g[i].code != 92 && g[i].code != 75 && g[i].code != 98)
            ++i;
    }
    // After the last path, i rests on the 75 or 98 that follows the boundary, or at the end of the
    // list.
    b.end = i;
    return b;
}

} // namespace brisk::views
