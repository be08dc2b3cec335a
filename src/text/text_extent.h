// Where the host draws a text, measured in the text's own frame: each
// display point is turned about an origin by minus the text's rotation, so
// u runs along the baseline and w across it (both read as coordinates
// through the origin). TEXTFIT and TORIENT measure texts this way.
#pragma once

#include "host/sds.h"

#include <cmath>
#include <cstdio>

namespace brisk::tools {

struct TextExtent {
    bool empty = true; // no display point at all
    double u_min = 0, u_max = 0, w_min = 0, w_max = 0;

    double width() const { return u_max - u_min; }
    double height() const { return w_max - w_min; }
};

// Turning by the rotation matrix gives the same u and w as measuring each
// point's distance and direction from the origin, without the undefined
// direction of a point that lies on the origin itself.
inline TextExtent measure_text_extent(const EntityName entity, double origin_x, double origin_y,
                                      double rotation) {
    TextExtent extent;
    DisplayObject* list = nullptr;
    if (sds_dispobjs(entity, &list, 0) != HOST_OK) list = nullptr;
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (const DisplayObject* run = list; run; run = run->next) {
        for (int i = 0; run->points && i < run->count; ++i) {
            double dx = run->points[i][0] - origin_x, dy = run->points[i][1] - origin_y;
            double u = origin_x + dx * c + dy * s;
            double w = origin_y - dx * s + dy * c;
            if (!std::isfinite(u) || !std::isfinite(w)) continue;
            if (extent.empty) {
                extent = {false, u, u, w, w};
                continue;
            }
            if (u < extent.u_min) extent.u_min = u;
            if (u > extent.u_max) extent.u_max = u;
            if (w < extent.w_min) extent.w_min = w;
            if (w > extent.w_max) extent.w_max = w;
        }
    }
    if (list) sds_freedispobjs(list);
    return extent;
}

// Said once per command when texts show nothing to measure, so they are
// left as they were rather than changed by a division by zero.
inline void report_no_extent(int count) {
    char line[256];
    if (count == 1)
        std::snprintf(line, sizeof line,
                      "The text shows no extent to measure (no strokes, or all on one point); "
                      "it was left as it was.\n");
    else
        std::snprintf(line, sizeof line,
                      "%d texts show no extent to measure (no strokes, or all on one point); "
                      "they were left as they were.\n",
                      count);
    sds_printf("%s", line);
}

} // namespace brisk::tools
