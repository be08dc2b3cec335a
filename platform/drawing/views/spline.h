// SPLINE group lists read as a spline.
#pragma once

#include "drawing/group.h"
#include "geometry/curve.h"

namespace brisk::views {

// Degree (71, default 3), knots (40), weights (41), control points (10)
// and fit points (11) as stored; geometry::spline_points checks they fit.
geometry::Spline read_spline(const drawing::GroupList& g);

} // namespace brisk::views
