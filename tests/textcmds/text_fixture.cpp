/*
 * Sets up text tests by writing groups and variables into the host, and measures what the host
 * draws. Each setter asserts that the host took the change and prints its error if not. Such an
 * assert leaves only the helper, so the calling test runs on.
 */
#include "text_fixture.h"

#include <cmath>

namespace brisk::testing {

void TextCommandTest::set_group(drawing::ObjectId id, drawing::Group g) {
    drawing::GroupList list = drawing().get(id)->groups;
    if (drawing::Group* old = drawing::find(list, g.code))
        *old = std::move(g);
    else
        list.push_back(std::move(g));
    std::string error;
    ASSERT_TRUE(commands::modify_entity(session(), id, std::move(list), error)) << error;
}

void TextCommandTest::set_short(const std::string& name, int value) {
    commands::VarValue v;
    v.kind = commands::VarValue::Kind::Short;
    v.integer = value;
    std::string error;
    ASSERT_TRUE(session().set_var(name, v, error)) << error;
}

void TextCommandTest::set_real(const std::string& name, double value) {
    commands::VarValue v;
    v.kind = commands::VarValue::Kind::Real;
    v.real = value;
    std::string error;
    ASSERT_TRUE(session().set_var(name, v, error)) << error;
}

Box TextCommandTest::box(drawing::ObjectId id, drawing::Vec3 origin, double rotation) {
    Box b;
    double c = std::cos(rotation), s = std::sin(rotation);
    for (const commands::DisplayRun& run : runs(id)) {
        for (const drawing::Vec3& p : run.points) {
            double dx = p.x - origin.x, dy = p.y - origin.y;
            // Turns by minus the rotation: at 90 degrees, a point one unit above the origin gives
            // u = 1, w = 0.
            double u = dx * c + dy * s, w = -dx * s + dy * c;
            // The first point seeds all four bounds; starting from zeros would pull the origin
            // into the box.
            if (b.empty) {
                b = {false, u, u, w, w};
                continue;
            }
            b.u0 = std::min(b.u0, u);
            b.u1 = std::max(b.u1, u);
            b.w0 = std::min(b.w0, w);
            b.w1 = std::max(b.w1, w);
        }
    }
    return b;
}

std::string TextCommandTest::take_printed() {
    std::string t = out.printed;
    out.printed.clear();
    return t;
}

} // namespace brisk::testing
