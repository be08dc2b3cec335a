// A host with the module loaded and a drawing of lines, arcs and circles
// made to order, for OVERKILL's tests.
#pragma once

#include "finder_bridge.h"
#include "host_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace brisk::testing {

// One entity to draw: a line from a to b, a circle about a with radius r,
// or an arc about a from angle s to angle e (radians, as the module reads
// them). `extra` is added to its groups (layer, colour and so on).
struct Shape {
    enum Kind { Line, Circle, Arc, Polyline } kind = Line;
    drawing::Vec3 a, b;
    double r = 0, s = 0, e = 0;
    drawing::GroupList extra;
    std::vector<drawing::Vec3> points; // polyline vertices: x, y and the bulge as z
    bool closed = false;
};

Shape line(drawing::Vec3 a, drawing::Vec3 b, drawing::GroupList extra = {});
Shape circle(drawing::Vec3 c, double r, drawing::GroupList extra = {});
Shape arc(drawing::Vec3 c, double r, double s, double e, drawing::GroupList extra = {});
Shape polyline(std::vector<drawing::Vec3> points, bool closed, drawing::GroupList extra = {});

class OverkillTest : public HostTest {
  protected:
    void SetUp() override {
        open();
        stored_angle(1.0);
    }

    drawing::ObjectId add(const Shape& shape);
    std::vector<drawing::ObjectId> add(const std::vector<Shape>& shapes);

    // Runs OVERKILL on everything with the dialog actions given, then OK.
    void overkill(const std::vector<std::string>& dialog = {});

    // A line, circle or arc as text ("LINE 0,0,0 10,0,0", "ARC 0,0,0 r5 0.5..1.5"),
    // or "erased".
    std::string describe(drawing::ObjectId id);
    // Every live entity of the drawing, in order: handle and groups.
    std::vector<std::pair<uint64_t, drawing::GroupList>> snapshot();
    // Live entities of a type.
    std::vector<drawing::ObjectId> live_of_type(const std::string& type);
    bool host_has_command(const std::string& name);

    // Arc angles are stored so that the module reads radians: the host
    // hands angles over either as stored or converted from degrees.
    double stored_angle(double radians);

  private:
    double angle_factor_ = 0;
};

} // namespace brisk::testing
