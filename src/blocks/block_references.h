// Routines BLOCKTOXREF and BLOCKREPLACE share: picking a reference, finding
// the references of a block, asking whether to purge the old definition, and
// pointing references (nested ones too) at another block.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

// The block to convert; set by BLOCKTOXREF's dialog or pick loop.
extern char XrefBlockName[256];

// Asks for a pick until a block reference is picked (HOST_OK, its block
// name in `name`) or the user presses Esc (HOST_CANCEL, `name` holding the
// group 2 of the last entity picked that had one, else empty). `name` holds
// at least 256 bytes.
int pick_block_reference(char* name);

// The references in the drawing whose block is `name` (sds_ssget "X");
// `set` stays null when there are none.
void select_block_references(const char* name, SelectionSet set);

// Asks whether to purge the old definition. HOST_OK with the keyword in
// `answer` (Enter gives the first one), or HOST_CANCEL.
int ask_purge_old_block(char* answer);

// Gives the members of `set`, and every reference of `old_name` nested in
// any block definition, the block name `new_name`. Only group 2 changes.
void rename_block_references(const SelectionSet set, const char* old_name, const char* new_name);

// Whether the definition of block `from` holds a reference of `block`,
// directly or inside the blocks it references.
bool block_reaches(const char* from, const char* block);

// Sends the host's purge of the block `name`.
void purge_block(const char* name);

} // namespace brisk::tools
