// Values shared between commands for as long as the module is loaded. They
// start from their initial values at every load.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

// Set by the notification callback when the user presses Esc while a
// command waits inside a host service; BTRIM clears and reads it.
extern unsigned char CancelFlag;

// The base point COPYM and MOCORO both set and move, in current UCS
// coordinates.
extern Point3 SharedBasePoint;

// The message both block dialogs show; only BLOCKREPLACE's name check writes it.
extern char BlockNotFoundMessage[256];

} // namespace brisk::tools
