/*
 * Turns Shape records into entities in the host's drawing, runs the command with scripted input
 * and reads the result back as text or as a snapshot. The builder functions fill in just the
 * fields their kind uses, and add translates those into a group list. Both add and describe go
 * through stored_angle, so tests write and read arc angles in radians whatever the host does with
 * them.
 */
#include "overkill_fixture.h"

#include "commands/runner.h"

#include <cmath>
#include <cstdio>

namespace brisk::testing {

Shape line(drawing::Vec3 a, drawing::Vec3 b, drawing::GroupList extra) {
    Shape s;
    s.kind = Shape::Line, s.a = a, s.b = b, s.extra = std::move(extra);
    return s;
}

Shape circle(drawing::Vec3 c, double r, drawing::GroupList extra) {
    Shape s;
    s.kind = Shape::Circle, s.a = c, s.r = r, s.extra = std::move(extra);
    return s;
}

Shape arc(drawing::Vec3 c, double r, double start, double end, drawing::GroupList extra) {
    Shape s;
    s.kind = Shape::Arc, s.a = c, s.r = r, s.s = start, s.e = end, s.extra = std::move(extra);
    return s;
}

Shape polyline(std::vector<drawing::Vec3> points, bool closed, drawing::GroupList extra) {
    Shape s;
    s.kind = Shape::Polyline, s.points = std::move(points), s.closed = closed;
    s.extra = std::move(extra);
    return s;
}

// Measures once how the host hands over angles: an arc stored with start angle 90 is read back
// through the module. If 90 returns, radians can be stored unchanged and the factor is 1;
// otherwise the host converts from degrees and the factor is 180/pi, so 0.5 is stored as about
// 28.648. A factor of 0 means not measured yet.
double OverkillTest::stored_angle(double radians) {
    if (angle_factor_ == 0) {
        drawing::GroupList g{{0, "ARC"}, {8, "0"},   {10, drawing::Vec3{}},
                             {40, 1.0},  {50, 90.0}, {51, 180.0}};
        std::string error;
        drawing::ObjectId probe = commands::make_entity(session(), std::move(g), error);
        double seen = entget_real(int32_t(drawing().serial()), int32_t(probe), 50);
        angle_factor_ = std::fabs(seen - 90.0) < 1e-9 ? 1.0 : 180.0 / M_PI;
        // The probe arc must not stay live, or it would turn up in snapshots and in selections of
        // the whole drawing.
        commands::toggle_erased(session(), probe);
    }
    return radians * angle_factor_;
}

drawing::ObjectId OverkillTest::add(const Shape& shape) {
    drawing::GroupList g;
    switch (shape.kind) {
    case Shape::Line:
        g = {{0, "LINE"}, {8, "0"}, {10, shape.a}, {11, shape.b}};
        break;
    case Shape::Circle:
        g = {{0, "CIRCLE"}, {8, "0"}, {10, shape.a}, {40, shape.r}};
        break;
    case Shape::Arc:
        g = {{0, "ARC"},
             {8, "0"},
             {10, shape.a},
             {40, shape.r},
             {50, stored_angle(shape.s)},
             {51, stored_angle(shape.e)}};
        break;
    case Shape::Polyline:
        // Group 90 has to agree with the number of vertices written below, and a bulge must
        // directly follow the vertex whose segment it bends.
        g = {{0, "LWPOLYLINE"},
             {8, "0"},
             {90, int(shape.points.size())},
             {70, shape.closed ? 1 : 0}};
        for (const drawing::Vec3& p : shape.points) {
            g.emplace_back(10, drawing::Vec3{p.x, p.y, 0}, uint8_t(2));
            if (p.z != 0) g.emplace_back(42, p.z); // z carries the bulge
        }
        break;
    }
    for (const drawing::Group& extra : shape.extra) {
        // An extra group replaces the default with the same code, so {8, "WALLS"} takes the place
        // of layer "0"; a code not there yet, such as 62, is appended.
        if (drawing::Group* same = drawing::find(g, extra.code))
            *same = extra;
        else
            g.push_back(extra);
    }
    std::string error;
    drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
    // A failure is recorded but does not stop the test, and the null id is still returned.
    EXPECT_TRUE(id) << error;
    return id;
}

std::vector<drawing::ObjectId> OverkillTest::add(const std::vector<Shape>& shapes) {
    std::vector<drawing::ObjectId> ids;
    for (const Shape& s : shapes)
        ids.push_back(add(s));
    return ids;
}

void OverkillTest::overkill(const std::vector<std::string>& dialog) {
    // ALL answers the selection prompt and the empty line ends the selection; the lines after that
    // go to the dialog.
    std::vector<std::string> lines = {"overkill", "ALL", ""};
    lines.insert(lines.end(), dialog.begin(), dialog.end());
    lines.push_back("click OK");
    run(lines);
}

namespace {

std::string point_text(const drawing::Vec3& p) {
    char text[128];
    // Nine significant digits hide the noise of floating-point arithmetic and print whole numbers
    // without a decimal point, so expected strings can say 10 or 5.1.
    std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g", p.x, p.y, p.z);
    return text;
}

} // namespace

std::string OverkillTest::describe(drawing::ObjectId id) {
    if (!drawing().is_live(id)) return "erased";
    const drawing::GroupList& g = drawing().get(id)->groups;
    std::string type(drawing::type_of(g));
    std::string out = type + " " + point_text(drawing::point_or(g, 10, {}));
    if (type == "LINE") return out + " " + point_text(drawing::point_or(g, 11, {}));
    char text[128];
    std::snprintf(text, sizeof text, " r%.9g", drawing::real_or(g, 40, 0));
    out += text;
    if (type == "ARC") {
        // stored_angle(1.0) is the factor itself, so the division undoes what add did and the text
        // shows radians again.
        std::snprintf(text, sizeof text, " %.9g..%.9g",
                      drawing::real_or(g, 50, 0) / stored_angle(1.0),
                      drawing::real_or(g, 51, 0) / stored_angle(1.0));
        out += text;
    }
    return out;
}

// The groups are copied, so a snapshot stays as it was while the drawing changes. Comparing two of
// them with == notices changed groups, a changed order and an entity replaced by an equal one with
// a new handle.
std::vector<std::pair<uint64_t, drawing::GroupList>> OverkillTest::snapshot() {
    std::vector<std::pair<uint64_t, drawing::GroupList>> all;
    for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
        all.emplace_back(drawing().handle_of(id), drawing().get(id)->groups);
    return all;
}

std::vector<drawing::ObjectId> OverkillTest::live_of_type(const std::string& type) {
    std::vector<drawing::ObjectId> ids;
    for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
        if (drawing::type_of(drawing().get(id)->groups) == type) ids.push_back(id);
    return ids;
}

bool OverkillTest::host_has_command(const std::string& name) {
    return session().find_host_command(name) != nullptr;
}

} // namespace brisk::testing
