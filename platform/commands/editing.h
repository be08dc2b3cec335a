// Changing the drawing the way every host service and command does it:
// complete lists out, checked and ordered lists in, every change journaled.
#pragma once

#include "session.h"

#include <string>
#include <vector>

namespace brisk::commands {

// The entity's complete group list (every group its type has, defaults
// filled in), without -1.
drawing::GroupList entity_data(Session& s, drawing::ObjectId id);

// Checks a list meant for a new entity: known value kinds, required groups,
// an existing layer/block where one is named.
bool check_entity(Session& s, drawing::GroupList& groups, std::string& error);

// Makes an entity in model space (or paper space for 67=1); returns its id,
// or 0 with `error`.
drawing::ObjectId make_entity(Session& s, drawing::GroupList groups, std::string& error);

// Makes a complex entity in one undo unit: a POLYLINE with its VERTEX
// records, or an INSERT (66 = 1) with its ATTRIBs, closed by `seqend`.
// Nothing is made when any part is refused. Returns the header's id, or 0
// with `error`.
drawing::ObjectId make_complex_entity(Session& s, drawing::GroupList header,
                                      std::vector<drawing::GroupList> subs,
                                      drawing::GroupList seqend, std::string& error);

// Replaces the groups of a live entity; its type cannot change.
bool modify_entity(Session& s, drawing::ObjectId id, drawing::GroupList groups, std::string& error);

// The common edit of a value or two (a text's string, a point, a colour)
// put in place as it is, each change naming a stored group by its place.
// False, changing nothing, when the change needs modify_entity's checks:
// names, handles, markers, values that must not be negative, a justified
// text to place again, or a type whose list is checked as a whole.
bool modify_values(Session& s, drawing::ObjectId id,
                   std::vector<drawing::Drawing::ValueChange>& changes);

// Makes a block definition from its header, entities and end.
bool make_block(Session& s, const drawing::GroupList& header,
                const std::vector<drawing::GroupList>& entities, const drawing::GroupList& end,
                std::string& error);

// Erases a live entity (with its sub-entities), or brings back an erased one.
bool toggle_erased(Session& s, drawing::ObjectId id);
void erase_entity(Session& s, drawing::ObjectId id);

// Whether an entity can be selected: a live main entity of model space.
bool selectable(const drawing::Drawing& d, drawing::ObjectId id);

// Where the drawing's layouts keep their entities: the entities section
// (model space and the active paper space) and the definitions of the other
// layouts (*Paper_Space0, ...). The whole-drawing selection walks these.
std::vector<drawing::ContainerId> layout_containers(const drawing::Drawing& d);
// A live main entity of any layout.
bool in_a_layout(const drawing::Drawing& d, drawing::ObjectId id);

} // namespace brisk::commands
