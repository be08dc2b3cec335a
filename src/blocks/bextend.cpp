// BEXTEND: extend to boundary edges nested in block references, as BTRIM
// trims: copies of the picked edges are the host extend's boundary edges
// while the user extends, and are erased afterwards.
#include "blocks/nested_entities.h"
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
    return run_on_nested_edges(kBoundaryEdgePrompt, extend_phase);
}

} // namespace brisk::tools
