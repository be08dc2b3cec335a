/*
 * Drives the module's duplicate finder directly and offers two small readers for checking what the
 * module sees. The finder takes its input from the globals OverkillSettings and OverkillSelection,
 * so run_finder fills both before calling it. The selection is cleared again afterwards, but the
 * settings keep the values of the last run.
 */
#include "finder_bridge.h"

#include "dialogs/cdialogkill.h"
#include "edit/duplicate_finder.h"
#include "host/sds.h"

namespace brisk::testing {

void run_finder(const FinderRun& run) {
    using tools::OverkillSelection;
    tools::OverkillOptions& o = tools::OverkillSettings;
    o.tolerance = run.tolerance;
    o.ignoreLayer = run.ignore_layer;
    o.ignoreLinetype = run.ignore_linetype;
    o.ignoreColor = run.ignore_color;
    o.ignoreLineweight = run.ignore_lineweight;
    o.ignorePlotStyle = run.ignore_plot_style;
    o.splitPolylines = run.split_polylines;
    o.removeOverlaps = run.remove_overlaps;
    o.combineOverlaps = run.combine_overlaps;
    OverkillSelection[0] = OverkillSelection[1] = 0;
    // A failed selection is set back to the zero pair, which the check after the run takes to mean
    // that there is no set to free.
    if (sds_ssget("X", nullptr, nullptr, nullptr, OverkillSelection) != HOST_OK)
        OverkillSelection[0] = OverkillSelection[1] = 0;
    tools::find_duplicates(run.every_pair ? tools::PairVisit::Every : tools::PairVisit::Near);
    if (OverkillSelection[0] || OverkillSelection[1]) sds_ssfree(OverkillSelection);
    OverkillSelection[0] = OverkillSelection[1] = 0;
}

// Returns the first group with this code, or 0 if there is none. The code must be one that holds a
// real, since value.real is read without looking at the kind of value.
double entget_real(int32_t serial, int32_t id, int code) {
    EntityName name = {serial, id};
    ResultBuffer* list = sds_entget(name);
    double value = 0;
    for (ResultBuffer* node = list; node; node = node->next)
        if (node->type == code) {
            value = node->value.real;
            break;
        }
    sds_relrb(list);
    return value;
}

double read_tolerance_text(const char* text) {
    return tools::read_leading_decimal(text);
}

} // namespace brisk::testing
