// Picking an entity inside block references: the innermost entity under the
// pick box, the transform that places it and the references that hold it.
#pragma once

#include "geometry/matrix.h"
#include "prompts.h"
#include "session.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::commands {

// References nested deeper than this make no pick.
constexpr int kMaxNestedPickDepth = 255;

struct NestedPick {
    drawing::ObjectId entity = drawing::kNoObject;
    // The entity's own coordinates (those of the block holding it) to world,
    // acting on column vectors: world = xform * p, translation in column 3.
    geometry::Matrix xform;
    // The references holding the entity, innermost first; empty for an
    // entity of the drawing itself. An attribute is held by the references
    // around its INSERT, not by the INSERT.
    std::vector<drawing::ObjectId> chain;
};

// The innermost entity under the pick box at `point` (world), nearest
// first. Nothing when nothing lies there, or with `error` when the nearest
// thing lies in references nested too deep.
std::optional<NestedPick> pick_nested(Session& s, const drawing::Vec3& point, std::string& error);

// An entity by a pick point or #HANDLE, as ask_entity, telling a named
// entity (by_name: a handle or an entity sent by the module) from a point.
struct NestedAnswer {
    Answer answer;
    bool by_name = false;
};
Task<NestedAnswer> ask_nested_entity(CommandContext& ctx, std::string_view prompt,
                                     PromptOptions options = {});

} // namespace brisk::commands
