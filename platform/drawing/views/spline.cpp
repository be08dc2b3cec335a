/*
 * Gathers the repeated groups of a spline into separate arrays in one pass, so each array keeps
 * the order of the list however the codes are mixed.
 */
#include "spline.h"

namespace brisk::views {

using drawing::Group;

geometry::Spline read_spline(const drawing::GroupList& g) {
    geometry::Spline s;
    s.degree = int(drawing::int_or(g, 71, 3));
    for (const Group& gr : g) {
        bool number = gr.is_real() || gr.is_integer();
        if (gr.code == 40 && number) s.knots.push_back(gr.real());
        if (gr.code == 41 && number) s.weights.push_back(gr.real());
        if (gr.code == 10 && gr.is_point()) s.control.push_back(gr.point());
        if (gr.code == 11 && gr.is_point()) s.fit.push_back(gr.point());
    }
    return s;
}

} // namespace brisk::views
