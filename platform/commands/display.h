// How the host draws an entity, as runs of points in world coordinates:
// what sds_dispobjs hands the module and what the renderer strokes.
#pragma once

#include "session.h"

#include <vector>

namespace brisk::commands {

struct DisplayRun {
    std::vector<drawing::Vec3> points;
    bool filled = false;
};

std::vector<DisplayRun> display_runs(Session& s, drawing::ObjectId id);

}  // namespace brisk::commands
