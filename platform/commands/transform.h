// Moving, rotating, scaling and mirroring entities by a world transform,
// group by group, in each type's own coordinate system. A transform a type
// cannot take exactly (an arc scaled unevenly) is refused, never
// approximated.
#pragma once

#include "geometry/matrix.h"
#include "session.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::commands {

// An entity as stored, with the sub-entities that follow it (the VERTEX
// records of a POLYLINE, the ATTRIBs of an INSERT, and the SEQEND).
struct EntityGroups {
    drawing::GroupList main;
    std::vector<drawing::GroupList> subs;
    // A DIMENSION's picture is a block drawn where it lies: when the
    // dimension moves, a transformed copy of that block is made for it.
    std::optional<geometry::Matrix> block_transform;
};

EntityGroups read_entity(const drawing::Drawing& d, drawing::ObjectId id);
// Ids of the sub-entities that follow `id` (none for a simple entity).
std::vector<drawing::ObjectId> sub_entity_ids(const drawing::Drawing& d, drawing::ObjectId id);

// Maps `e` through `m`. False, with `error` saying why, when the type cannot
// take the transform exactly; `e` is then left unspecified.
bool transform_groups(EntityGroups& e, const geometry::Matrix& m, std::string& error);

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
