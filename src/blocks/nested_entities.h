// Entities nested in block references, copied out where and as the
// references show them: the pick loop and the copies BTRIM, BEXTEND and
// NCOPY share, and the waits on the host command each of them runs.
#pragma once

#include "host/sds.h"

#include <string>
#include <vector>

namespace brisk::tools {

// Picks in references nested deeper than this make no copy.
constexpr int kMaxNestingLevels = 255;

// An affine map of points, acting on column vectors: p' = m * (p, 1).
struct Placement {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// What one reference of the chain gives the entities it holds: how it places
// them and the properties that BYBLOCK and layer 0 take from it.
struct NestedLevel {
    Placement placement; // the block's coordinates to those of its container
    bool cells = false;  // a multiple insert of more than one cell
    bool external = false;
    int color = 256;         // group 62, BYLAYER when absent
    int32_t true_color = -1; // group 420, -1 when absent
    std::string layer = "0";
    std::string linetype = "BYLAYER";
    int lineweight = -1; // group 370, BYLAYER when absent
};

// The references around a picked entity, innermost first, and the whole
// transform from the entity's coordinates to the world.
struct NestedChain {
    std::vector<NestedLevel> levels;
    Placement to_world;
};

// Reads the chain sds_nentselp gave (innermost first). Each level's
// insertion point, rotation, three scales, extrusion and block base point
// make its placement; missing groups take their DXF defaults. The cell of a
// multiple insert is known only to the pick, so with one in the chain the
// pick's matrix `picked` stands for the whole transform. False, after a
// message, for an empty chain, one deeper than kMaxNestingLevels, or a
// reference or block that cannot be read.
bool read_reference_chain(const ResultBuffer* references, const Matrix4 picked, NestedChain& chain);

// A point of the nested entity, where the references show it.
void nested_to_world(const Point3 point, const NestedChain& chain, Point3 result);

// Copies the nested entity `data` (the data list of `entity`) into the
// drawing as the chain shows it, and adds the copy to `set`; an old-style
// polyline is added by its header alone. Radii, angles, heights, widths,
// bulges and directions follow the transform; a circle or arc scaled
// unevenly becomes an ellipse. BYBLOCK properties and layer 0 take the
// reference's. False, after a message, when no copy was made.
bool copy_nested_entity(const ResultBuffer* data, const EntityName entity, bool polyline,
                        const NestedChain& chain, SelectionSet set);

// Asks with text `prompt_id` for entities inside references until Enter or
// Esc, copying each one picked into `set` and showing the set as the
// pick-first selection. A miss asks again; a pick outside any reference or
// of an attribute copies nothing. Returns 0 when the picking ended with Esc,
// else 1.
int collect_nested_edges(unsigned prompt_id, SelectionSet set);

// Whether a host command this module started waits for input (CMDACTIVE 33).
bool host_command_waits();

// Brings the host back to its command prompt after a failed pause, by a line
// begun at 0,0 and ended at once. Sent only when no command waits, where
// "0,0" would be taken as an answer.
void recover_command_line();

// The number of members of `set`, 0 when it cannot be read.
int32_t copies_in(const SelectionSet set);

// Erases the members of `set` through the host's erase; nothing is sent for
// an empty set, where the erase would wait for a selection.
void erase_set(const SelectionSet set);

// Sends "_undo" with `option`.
void send_undo(const char* option);

// What BTRIM and BEXTEND share: an undo mark, the nested edges the user picks
// (asked with resource string `prompt_id`) copied out, `phase` run on them (the host's trim or
// extend), the copies erased again, OSMODE put back, and everything taken
// back when the user pressed Esc.
int run_on_nested_edges(unsigned prompt_id, void (*phase)(SelectionSet edges));

} // namespace brisk::tools
