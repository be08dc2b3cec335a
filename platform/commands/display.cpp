/*
 * Turns an entity into point runs, taking texts from the font engine and other entities from their
 * geometric shape, whose regions become filled runs.
 */
#include "display.h"

#include "drawing/views/entity_shape.h"
#include "text/text_engine.h"

#include <cmath>

namespace brisk::commands {

std::vector<DisplayRun> display_runs(Session& s, drawing::ObjectId id) {
    drawing::Drawing& d = s.drawing();
    std::vector<DisplayRun> runs;
    const drawing::Record* r = d.get(id);
    if (!r) return runs;
    std::string_view type = drawing::type_of(r->groups);
    if (type == "TEXT" || type == "MTEXT" || type == "ATTDEF" || type == "ATTRIB") {
        // Texts are drawn with their fonts: exactly what the renderer shows.
        for (text::Stroke& st : s.text().strokes(r->groups))
            runs.push_back({std::move(st.points), st.filled});
        // Reported after the strokes are made, since making them is what can raise warnings.
        s.report_text_warnings();
        return runs;
    }
    views::DrawingBlocks blocks(d);
    geometry::Shape shape = views::entity_shape(views::entity_view(d, id), &blocks);
    for (const drawing::Vec3& p : shape.points) runs.push_back({{p}, false});
    for (const geometry::Segment& seg : shape.segments) runs.push_back({{seg.a, seg.b}, false});
    for (const geometry::EllipseArc& arc : shape.arcs) {
        double sweep = arc.t1 - arc.t0;
        // A full turn takes 72 steps and a quarter turn 18, so the latter gives 19 points with
        // both ends. The minimum of two keeps a middle point on very short arcs.
        int steps = std::max(2, int(std::ceil(std::fabs(sweep) / (2 * M_PI) * 72)));
        DisplayRun run;
        for (int i = 0; i <= steps; ++i) run.points.push_back(arc.at(arc.t0 + sweep * i / steps));
        runs.push_back(std::move(run));
    }
    for (const geometry::Region& r : shape.regions) runs.push_back({r.polygon, true});
    return runs;
}

}  // namespace brisk::commands
