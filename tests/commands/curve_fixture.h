// What the tests of the curve commands (TRIM, EXTEND, OFFSET) share: curve
// entities on one layer and colour, made in a new drawing, and read back as
// typed curves.
#pragma once

#include "commands_fixture.h"

#include "commands/curve_edit.h"
#include "commands/transform.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace brisk::testing {

class CurveCommandTest : public CommandsTest {
  protected:
    void SetUp() override { open(); }

    // An entity with its sub-entities (VERTEX records and SEQEND), or alone.
    drawing::ObjectId add(drawing::GroupList g, std::vector<drawing::GroupList> subs = {}) {
        std::string error;
        drawing::ObjectId id = subs.empty()
                                   ? commands::make_entity(session(), std::move(g), error)
                                   : commands::append_entity(session(), {g, subs, {}}, error);
        EXPECT_TRUE(id) << error;
        return id;
    }

    geometry::Curve curve(drawing::ObjectId id) {
        auto c = commands::entity_curve(drawing(), id);
        EXPECT_TRUE(c);
        return c ? *c : geometry::Curve{};
    }
};

// An entity of `type` on layer CURVES in colour 5, with `groups` after them.
inline drawing::GroupList entity(const char* type, std::initializer_list<drawing::Group> groups) {
    drawing::GroupList g{drawing::Group(0, type), drawing::Group(8, "CURVES"),
                         drawing::Group(62, int64_t(5))};
    g.insert(g.end(), groups);
    return g;
}

inline drawing::GroupList vertex(drawing::Vec3 p, double bulge = 0) {
    return {drawing::Group(0, "VERTEX"), drawing::Group(8, "CURVES"), drawing::Group(10, p),
            drawing::Group(42, bulge)};
}

} // namespace brisk::testing
