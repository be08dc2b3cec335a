// The duplicate finder run in-process, on the drawing of the host the test
// has open, without the module's command or dialog around it. Kept free of
// the sds_ declarations, which the host and the module spell differently.
#pragma once

#include <cstdint>

namespace brisk::testing {

struct FinderRun {
    double tolerance = 1e-6;
    bool ignore_layer = false, ignore_linetype = false, ignore_color = false;
    bool ignore_lineweight = false, ignore_plot_style = false;
    bool split_polylines = true, remove_overlaps = true, combine_overlaps = true;
    bool every_pair = false; // the plain pass over all pairs
};

// Runs the finder over every entity of the drawing (selection "X").
void run_finder(const FinderRun& run);

// Group `code` of an entity as the module reads it with sds_entget.
double entget_real(int32_t serial, int32_t id, int code);

// The dialog's reading of the tolerance text.
double read_tolerance_text(const char* text);

} // namespace brisk::testing
