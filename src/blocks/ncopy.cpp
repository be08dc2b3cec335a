// NCOPY: copy entities out of block references, where and as the references
// show them, then move the copies at once.
#include "blocks/nested_entities.h"
#include "common/command_frame.h"
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

namespace {

constexpr unsigned kNestedObjectPrompt = 60846;

void set_echo(int value) {
    ResultBuffer echo{};
    echo.type = VT_SHORT;
    echo.value.int16 = int16_t(value);
    sds_setvar("cmdecho", &echo);
}

void move_copies(SelectionSet copies) {
    sds_sssetfirst(copies, copies);
    // The move's prompts are the user's to see; the closing undo step's are not.
    set_echo(1);
    sds_command(VT_STRING, "_.move", VT_NONE);
    while (host_command_waits())
        if (sds_command(VT_STRING, "\\", VT_NONE) != HOST_OK) recover_command_line();
    set_echo(0);
}

} // namespace

int command_ncopy() {
    CommandFrame frame;
    frame.open();
    send_undo("_m");
    SelectionSet copies = {0, 0};
    sds_ssadd(nullptr, nullptr, copies);
    int proceed = collect_nested_edges(kNestedObjectPrompt, copies);
    // After Esc the copies are undone anyway: no move for them.
    if (proceed && copies_in(copies) > 0) move_copies(copies);
    sds_ssfree(copies);
    if (!proceed) send_undo("_back");
    return frame.close();
}

} // namespace brisk::tools
