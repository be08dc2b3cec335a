// Helpers shared by the text command tests: reading groups back, host
// variables, and where the host draws an entity.
#pragma once

#include "commands/display.h"
#include "commands/editing.h"
#include "drawing/group.h"
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "host_fixture.h"

#include <filesystem>
#include <string>

namespace brisk::testing {

// Bounds of an entity's display points, turned into a frame at `origin`
// rotated by `rotation` radians (u along, w across).
struct Box {
    bool empty = true;
    double u0 = 0, u1 = 0, w0 = 0, w1 = 0;
    double width() const { return u1 - u0; }
    double height() const { return w1 - w0; }
};

class TextCommandTest : public HostTest {
  protected:
    void SetUp() override { open(); }

    // The entity's groups as the module reads them, defaults filled in.
    drawing::GroupList groups(drawing::ObjectId id) { return commands::entity_data(session(), id); }
    double real(drawing::ObjectId id, int code) { return drawing::real_or(groups(id), code, -999); }
    int64_t integer(drawing::ObjectId id, int code) {
        return drawing::int_or(groups(id), code, -999);
    }
    drawing::Vec3 point(drawing::ObjectId id, int code) {
        return drawing::point_or(groups(id), code, {-999, -999, -999});
    }
    std::string text(drawing::ObjectId id, int code) {
        return drawing::text_or(groups(id), code, "<none>");
    }
    // Replaces one group (or adds it) directly in the database, for setting up.
    void set_group(drawing::ObjectId id, drawing::Group g);

    void set_short(const std::string& name, int value);
    void set_real(const std::string& name, double value);

    std::vector<commands::DisplayRun> runs(drawing::ObjectId id) {
        return commands::display_runs(session(), id);
    }
    Box box(drawing::ObjectId id, drawing::Vec3 origin = {}, double rotation = 0);

    // Text the host printed since the last call, then forgotten.
    std::string take_printed();
};

} // namespace brisk::testing
