/*
 * Turns an LWPOLYLINE group list into one polyline and writes an edited polyline back into such a
 * list. Reading goes over the list twice, header values first and then vertices, since each vertex
 * starts from the header's elevation and constant width. Writing walks the list in the same order
 * and pairs its group 10 points with the vertices by position, so both directions must agree on
 * which groups count as a vertex.
 */
#include "lwpolyline.h"

#include "extrusion.h"
#include "groups.h"

#include "geometry/vec.h"

#include <cmath>

namespace brisk::views {

using drawing::Group;
using geometry::finite_or;

namespace {

bool is_number(const Group& g) {
    return g.is_real() || g.is_integer();
}

} // namespace

LwPolyline read_lwpolyline(const GroupList& g) {
    LwPolyline p;
    geometry::Polyline& c = p.curve;
    // One pass for the header groups (the first of each code counts) and
    // the vertex count, one for the vertices.
    const Group *flags = nullptr, *width = nullptr, *elevation = nullptr, *normal = nullptr;
    // Counts every group 10, point or not, so it only sizes the reserves.
    size_t count = 0;
    for (const Group& gr : g) {
        switch (gr.code) {
        case 10:
            ++count;
            break;
        case 70:
            if (!flags) flags = &gr;
            break;
        case 43:
            if (!width) width = &gr;
            break;
        case 38:
            if (!elevation) elevation = &gr;
            break;
        case 210:
            if (!normal) normal = &gr;
            break;
        default:
            break;
        }
    }
    // Missing, non-numeric and non-finite values all become 0.
    auto real = [](const Group* gr) { return gr && is_number(*gr) ? finite_or(gr->real(), 0) : 0; };
    p.flags = drawing::int_or(flags, 0);
    c.closed = p.flags & 1;
    p.constant_width = real(width);
    c.elevation = real(elevation);
    c.normal = unit_extrusion(normal && normal->is_point() ? normal->point() : Vec3{0, 0, 1});
    c.vertices.reserve(count);
    p.ids.reserve(count);
    p.indices.reserve(count);
    for (size_t i = 0; i < g.size(); ++i) {
        const Group& gr = g[i];
        if (gr.code == 10 && gr.is_point()) {
            geometry::PolylineVertex v;
            v.point = {gr.point().x, gr.point().y, c.elevation};
            // With 43 = 2 and only a 40 = 5 after the point, the segment tapers from 5 to 2.
            v.start_width = v.end_width = p.constant_width;
            c.vertices.push_back(v);
            // Keeps ids parallel to the vertices; a later 91 replaces the 0.
            p.ids.push_back(0);
            p.indices.push_back(i);
        } else if (!c.vertices.empty() && is_number(gr)) {
            // A numeric group belongs to the last point before it.
            geometry::PolylineVertex& v = c.vertices.back();
            switch (gr.code) {
            case 40:
                v.start_width = finite_or(gr.real(), 0);
                break;
            case 41:
                v.end_width = finite_or(gr.real(), 0);
                break;
            case 42:
                v.bulge = finite_or(gr.real(), 0);
                break;
            case 91:
                if (gr.is_integer()) p.ids.back() = gr.integer();
                break;
            default:
                break;
            }
        }
    }
    return p;
}

void write_lwpolyline(GroupList& g, const LwPolyline& p) {
    const geometry::Polyline& c = p.curve;
    size_t k = 0;
    const geometry::PolylineVertex* v = nullptr;
    for (Group& gr : g) {
        if (gr.code == 10 && gr.is_point()) {
            // Once the vertices run out, v is null and the remaining points and their groups stay
            // as stored.
            v = k < c.vertices.size() ? &c.vertices[k++] : nullptr;
            if (v) set_point(gr, {v->point.x, v->point.y, 0});
        } else if (gr.code == 43) {
            gr = Group(43, p.constant_width);
        } else if (v && gr.code == 40) {
            gr = Group(40, v->start_width);
        } else if (v && gr.code == 41) {
            gr = Group(41, v->end_width);
        } else if (v && gr.code == 42) {
            gr = Group(42, v->bulge);
        } else if (v && gr.code == 91 && gr.is_integer() && k - 1 < p.ids.size()) {
            // k is already past the current vertex, hence k - 1.
            gr = Group(91, p.ids[k - 1]);
        }
    }
    // An existing 38 is overwritten even with 0, or the old elevation would survive.
    if (drawing::find(g, 38) || std::abs(c.elevation) > 0) set_group(g, Group(38, c.elevation));
    if (Group* f = drawing::find(g, 70); f && f->is_integer()) {
        // Only bit 1 changes, the rest coming from the list and not p.flags: 129 opened becomes
        // 128.
        int64_t flags = (f->integer() & ~int64_t(1)) | (c.closed ? 1 : 0);
        if (flags != f->integer()) *f = Group(70, flags);
    } else if (c.closed) {
        set_group(g, Group(70, 1));
    }
    write_extrusion(g, c.normal);
}

} // namespace brisk::views
