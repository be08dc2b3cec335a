// A host on a drawing holding every entity type, with ways to find entities,
// compare shapes and take snapshots for undo checks.
#pragma once

#include "dxf/dxf.h"
#include "drawing/views/entity_shape.h"
#include "host/host_fixture.h"

#include <string>
#include <vector>

namespace brisk::testing {

class CommandsTest : public HostTest {
  protected:
    void open_all_types() { open(std::string(BRISK_COMMANDS_DATA) + "/all_types.dxf"); }

    std::vector<drawing::ObjectId> live(std::string_view type = "") {
        std::vector<drawing::ObjectId> ids;
        for (auto id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id)) {
            std::string_view t = drawing::type_of(drawing().get(id)->groups);
            if (t == "ATTRIB" || t == "VERTEX" || t == "SEQEND") continue;
            if (type.empty() || t == type) ids.push_back(id);
        }
        return ids;
    }
    drawing::ObjectId first(std::string_view type) {
        auto ids = live(type);
        return ids.empty() ? drawing::kNoObject : ids.front();
    }
    const drawing::GroupList& groups(drawing::ObjectId id) { return drawing().get(id)->groups; }

    // The drawing as it would be saved, without the next free handle (undo
    // does not give handles back).
    std::string snapshot() {
        std::string s = dxf::write_string(drawing());
        size_t at = s.find("$HANDSEED\n");
        if (at != std::string::npos) {
            size_t value = s.find('\n', s.find('\n', at + 10) + 1);
            s.erase(at, value - at);
        }
        return s;
    }

    // The first lines where two snapshots differ, for a readable failure.
    static ::testing::AssertionResult same_drawing(const std::string& a, const std::string& b) {
        if (a == b) return ::testing::AssertionSuccess();
        size_t i = 0, line = 1;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            if (a[i++] == '\n') ++line;
        size_t from = a.rfind('\n', i > 300 ? i - 300 : 0);
        from = from == std::string::npos ? 0 : from;
        return ::testing::AssertionFailure()
               << "drawings differ at line " << line << ":\n--- expected\n"
               << a.substr(from, i - from + 200) << "\n--- actual\n"
               << b.substr(from, i - from + 200);
    }

    geometry::Shape shape(drawing::ObjectId id) {
        views::DrawingBlocks blocks(drawing());
        return views::entity_shape(views::entity_view(drawing(), id), &blocks);
    }

    // Points spread over every primitive of a shape.
    static std::vector<drawing::Vec3> samples(const geometry::Shape& s) {
        std::vector<drawing::Vec3> p = s.points;
        for (const auto& seg : s.segments)
            for (double t : {0.0, 0.3, 0.5, 1.0})
                p.push_back(geometry::lerp(seg.a, seg.b, t));
        for (const auto& a : s.arcs)
            for (int i = 0; i <= 8; ++i)
                p.push_back(a.at(a.t0 + (a.t1 - a.t0) * i / 8));
        for (const auto& r : s.regions)
            p.insert(p.end(), r.polygon.begin(), r.polygon.end());
        return p;
    }

    // The two shapes cover the same places (in XY, within `tol`).
    static ::testing::AssertionResult same_shape(const geometry::Shape& expected,
                                                 const geometry::Shape& actual, double tol = 1e-6) {
        if (expected.empty() != actual.empty())
            return ::testing::AssertionFailure() << "one shape is empty";
        for (const auto& p : samples(expected))
            if (double d = geometry::distance_to(actual, p); d > tol)
                return ::testing::AssertionFailure()
                       << "expected point " << p.x << "," << p.y << " is " << d << " away";
        for (const auto& p : samples(actual))
            if (double d = geometry::distance_to(expected, p); d > tol)
                return ::testing::AssertionFailure()
                       << "drawn point " << p.x << "," << p.y << " is " << d << " away";
        return ::testing::AssertionSuccess();
    }
};

} // namespace brisk::testing
