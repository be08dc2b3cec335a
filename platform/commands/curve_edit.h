// What TRIM and EXTEND share: the edges a selection offers (block references
// offer what they show), the curve of a picked entity, and writing changed
// curves back with a record of the change, so that the command's own Undo
// option can take back one pick at a time.
#pragma once

#include "prompts.h"
#include "session.h"

#include "drawing/views/curves.h"
#include "geometry/curve.h"
#include "geometry/shape.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::commands {

struct Edge {
    geometry::Curve curve;                        // world coordinates for pieces of references
    drawing::ObjectId owner = drawing::kNoObject; // the top-level entity it belongs to
};

// The edges of every member of `set`: curves as they are, block references
// (and MINSERT cells) through every level of nesting as world pieces.
std::vector<Edge> collect_edges(Session& s, uint32_t set);

// A set of every selectable entity of the current space.
uint32_t select_all(Session& s);

// The curve of a top-level entity, or nothing for entities that are not curves.
std::optional<geometry::Curve> entity_curve(const drawing::Drawing& d, drawing::ObjectId id);

// A world box around the curve's defining points, for choosing a tolerance.
geometry::Box curve_box(const geometry::Curve& c);

// One pick's changes, in the order made, to take back together.
struct CurveEdit {
    struct Before {
        drawing::ObjectId id = drawing::kNoObject;
        views::CurveEntity entity; // as it was
    };
    std::vector<Before> changed;
    std::vector<drawing::ObjectId> made;
};

// Writes `c` over entity `id` (handle and properties kept). False with `error`.
bool replace_curve(Session& s, drawing::ObjectId id, const geometry::Curve& c, CurveEdit& edit,
                   std::string& error);
// A new entity like `like` (its properties) carrying `c`.
drawing::ObjectId add_curve_like(Session& s, drawing::ObjectId like, const geometry::Curve& c,
                                 CurveEdit& edit, std::string& error);
// Takes back one pick's changes.
void revert(Session& s, const CurveEdit& edit);

// The selection of edges: the pick-first selection without a prompt, else
// "Select objects or <select all>:" where Enter alone takes every entity.
Task<uint32_t> edge_selection(CommandContext& ctx);

} // namespace brisk::commands

namespace brisk::commands {

// One pick's work: TRIM cuts `id` at the edges and removes the part at
// `pick`, EXTEND lengthens the end nearer `pick` to the next edge. False,
// with a message for the user in `why`, when nothing could be done.
using CurveAction = bool (*)(Session& s, drawing::ObjectId id, const drawing::Vec3& pick,
                             const std::vector<Edge>& edges, double tolerance, CurveEdit& edit,
                             std::string& why);

struct CurveCommand {
    const char* edges_message; // "Select cutting edges ..."
    const char* object_prompt; // "Select object to trim or [Fence/Crossing/Edge/Undo]: "
    CurveAction action;
};

// The loop TRIM and EXTEND share: edges, then one object per answer until
// Enter, with Fence, Crossing, Edge and Undo.
Task<void> run_curve_command(CommandContext& ctx, const CurveCommand& command);

// Helpers for the actions.
bool edge_mode_extends(Session& s);
// Every parameter of `c` where it meets an edge not belonging to `self`.
std::vector<double> meeting_parameters(const geometry::Curve& c, drawing::ObjectId self,
                                       const std::vector<Edge>& edges, bool extend_curve,
                                       bool extend_edges, double tolerance);

} // namespace brisk::commands
