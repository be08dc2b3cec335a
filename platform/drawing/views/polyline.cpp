/*
 * Builds a polyline from a header record and the separate records that follow it. The header is
 * read first, because its flags decide how each vertex is read and its elevation and widths fill
 * in what the vertices leave out.
 */
#include "polyline.h"

#include "extrusion.h"

#include "geometry/vec.h"

namespace brisk::views {

using drawing::int_or;
using drawing::point_or;
using drawing::real_or;
using geometry::finite_or;

PolylineEntity read_polyline(const GroupList& g, const std::vector<const GroupList*>& subs) {
    PolylineEntity p;
    geometry::Polyline& c = p.curve;
    p.flags = int_or(g, 70, 0);
    c.closed = p.flags & 1;
    p.is_3d = p.flags & 8;
    c.elevation = finite_or(point_or(g, 10, {}).z, 0);
    p.start_width = finite_or(real_or(g, 40, 0), 0);
    p.end_width = finite_or(real_or(g, 41, 0), 0);
    c.normal = extrusion_of(g);
    for (const GroupList* sub : subs) {
        // Null entries and other records, such as the closing SEQEND, are passed over, so a vertex
        // index need not equal its index in subs.
        if (!sub || !drawing::iequals(drawing::type_of(*sub), "VERTEX")) continue;
        if (int_or(*sub, 70, 0) & 16) continue;
        geometry::PolylineVertex v;
        v.point = point_or(*sub, 10, {});
        if (!p.is_3d) {
            v.point.z = c.elevation;
            v.start_width = finite_or(real_or(*sub, 40, p.start_width), 0);
            v.end_width = finite_or(real_or(*sub, 41, p.end_width), 0);
            v.bulge = finite_or(real_or(*sub, 42, 0), 0);
        }
        c.vertices.push_back(v);
    }
    return p;
}

} // namespace brisk::views
