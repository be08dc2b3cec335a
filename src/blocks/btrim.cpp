// BTRIM: trim against cutting edges nested in block references. Copies of
// the picked edges, placed as the references show them, are the host trim's
// cutting edges while the user trims; they are erased afterwards.
#include "blocks/nested_entities.h"
#include "host/commands.h"
#include "host/module_values.h"
#include "host/sds.h"

namespace brisk::tools {

namespace {

constexpr unsigned kCuttingEdgePrompt = 60844;

void set_echo(int value) {
    ResultBuffer echo{};
    echo.type = VT_SHORT;
    echo.value.int16 = int16_t(value);
    sds_setvar("cmdecho", &echo);
}

void start_trim(SelectionSet edges) {
    sds_sssetfirst(edges, edges);
    sds_command(VT_STRING, "_.trim", VT_NONE);
}

void trim_phase(SelectionSet edges) {
    set_echo(1);
    start_trim(edges);
    // A pause that fails for another reason than Esc restarts the trim,
    // but never twice in a row: a host that keeps failing is not fed forever.
    bool restarted = false;
    while (host_command_waits()) {
        CancelFlag = 0;
        int result = sds_command(VT_STRING, "\\", VT_NONE);
        if (result != HOST_ERROR) {
            restarted = false;
            continue;
        }
        if (CancelFlag) {
            recover_command_line();
            continue;
        }
        if (restarted) {
            if (host_command_waits()) sds_command(VT_STRING, "", VT_NONE);
            recover_command_line();
            break;
        }
        if (host_command_waits()) sds_command(VT_STRING, "", VT_NONE);
        start_trim(edges);
        restarted = true;
    }
    set_echo(0);
}

} // namespace

int command_btrim() {
    return run_on_nested_edges(kCuttingEdgePrompt, trim_phase);
}

} // namespace brisk::tools
