// OVERKILL's work: find the lines, arcs and circles of a selection that
// duplicate, lie within or continue one another, join or erase them, with
// lightweight polylines taking part through temporary pieces.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

// The options of OVERKILL's dialog. They last while the module is loaded.
struct OverkillOptions {
    double tolerance = 1e-06; // never below 1e-08 once the dialog stored it
    unsigned char ignoreLayer = 0;
    unsigned char ignoreLinetype = 0;
    unsigned char ignoreColor = 0;
    unsigned char ignoreLineweight = 0;
    unsigned char ignorePlotStyle = 0;
    unsigned char splitPolylines = 1;
    unsigned char removeOverlaps = 1;
    unsigned char combineOverlaps = 1;
};

extern OverkillOptions OverkillSettings;

// What OVERKILL works on; refilled at every call. The finder appends the
// polyline pieces it makes.
extern SelectionSet OverkillSelection;

// Which pairs the finder looks at. Both give the same drawing: Near skips the
// pairs whose bounding boxes lie too far apart for any rule to hold, Every is
// the plain pass over all pairs, kept to check Near against.
enum class PairVisit { Near, Every };

// Compares the entities of OverkillSelection pairwise in selection order,
// the earlier one as A; extends, collects and finally erases with the host's
// ERASE. Runs inside the caller's undo group.
void find_duplicates();
void find_duplicates(PairVisit visit);

} // namespace brisk::tools
