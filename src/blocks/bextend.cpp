// BEXTEND: extend to boundary edges nested in block references, as BTRIM
// trims: copies of the picked edges are the host extend's boundary edges
// while the user extends, and are erased afterwards.
#include "blocks/nested_entities.h"
#include "common/command_frame.h"
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

namespace {

constexpr unsigned kBoundaryEdgePrompt = 60842;

void set_echo(int value) {
    ResultBuffer echo{};
    echo.type = VT_SHORT;
    echo.value.int16 = int16_t(value);
    sds_setvar("cmdecho", &echo);
}

void extend_phase(SelectionSet edges) {
    set_echo(1);
    sds_sssetfirst(edges, edges);
    sds_command(VT_STRING, "_.extend", VT_NONE);
    while (host_command_waits())
        if (sds_command(VT_STRING, "\\", VT_NONE) == HOST_ERROR) recover_command_line();
    set_echo(0);
}

} // namespace

int command_bextend() {
    CommandFrame frame;
    frame.open();
    send_undo("_m");
    SelectionSet edges = {0, 0};
    sds_ssadd(nullptr, nullptr, edges);
    ResultBuffer osmode{};
    bool has_osmode = sds_getvar("osmode", &osmode) == HOST_OK;
    int proceed = collect_nested_edges(kBoundaryEdgePrompt, edges);
    if (proceed && copies_in(edges) > 0) extend_phase(edges);
    erase_set(edges);
    sds_ssfree(edges);
    if (!proceed) send_undo("_back");
    if (has_osmode) sds_setvar("osmode", &osmode);
    return frame.close();
}

} // namespace brisk::tools
