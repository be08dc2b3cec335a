// Moving, rotating, scaling, mirroring and copying entities of a drawing,
// one by one or a selection at a time; the per-type rewriting is
// transforms::transform_groups.
#pragma once

#include "drawing/transforms/entity_transform.h"
#include "drawing/views/sub_entities.h"
#include "geometry/matrix.h"
#include "session.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::commands {

using transforms::EntityGroups;
using transforms::transform_groups;

EntityGroups read_entity(const drawing::Drawing& d, drawing::ObjectId id);
using views::sub_entity_ids;

// Transforms the live entity `id` in the drawing: all of it or nothing.
bool transform_entity(Session& s, drawing::ObjectId id, const geometry::Matrix& m,
                      std::string& error);

// Appends `e` (fresh handles, sub-entities owned by the new main entity) to
// the drawing; returns the new main entity, or 0 with `error`.
drawing::ObjectId append_entity(Session& s, EntityGroups e, std::string& error);

// Appends a copy of `id` mapped through `m`.
drawing::ObjectId copy_entity(Session& s, drawing::ObjectId id, const geometry::Matrix& m,
                              std::string& error);

// Transforms each member of selection `set`; members that cannot take it
// are named in a message and left as they are. Returns how many changed.
size_t transform_selection(CommandContext& ctx, uint32_t set, const geometry::Matrix& m);
// Copies the members of `set` in their order; returns the copies.
std::vector<drawing::ObjectId> copy_selection(CommandContext& ctx, uint32_t set,
                                              const geometry::Matrix& m);

// A displacement typed as a point (world) is a vector in the current UCS.
drawing::Vec3 typed_displacement(const Session& s, const drawing::Vec3& world_point);

// What a user reads about an entity in a message: "ARC #2F".
std::string describe_entity(const drawing::Drawing& d, drawing::ObjectId id);

} // namespace brisk::commands
