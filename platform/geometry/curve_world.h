// Curves brought into world coordinates through a transform, as the edges a
// block reference shows: the pieces meet other curves exactly where they are
// drawn. Circles and arcs become elliptic arcs (exact under any affine map),
// a polyline its line and arc segments, a spline its mapped control points.
#pragma once

#include "curve.h"
#include "matrix.h"

#include <vector>

namespace brisk::geometry {

std::vector<Curve> world_pieces(const Curve& c, const Matrix& m = Matrix::identity());

} // namespace brisk::geometry
