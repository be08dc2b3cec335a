#include "common/command_frame.h"

namespace brisk::tools {

namespace {

const char kEcho[] = "cmdecho";

} // namespace

CommandFrame::CommandFrame() {
    echo_saved_ = sds_getvar(kEcho, &saved_echo_) == HOST_OK;
}

CommandFrame::~CommandFrame() {
    close();
}

void CommandFrame::echo_off() {
    if (echo_changed_ || closed_) return;
    ResultBuffer off{};
    off.type = VT_SHORT;
    off.value.int16 = 0;
    sds_setvar(kEcho, &off);
    echo_changed_ = true;
}

void CommandFrame::begin_undo() {
    if (undo_open_ || closed_) return;
    echo_off();
    sds_command(VT_STRING, "_undo", VT_STRING, "_be", VT_NONE);
    undo_open_ = true;
}

int CommandFrame::close() {
    if (closed_) return HOST_OK;
    closed_ = true;
    if (undo_open_) sds_command(VT_STRING, "_undo", VT_STRING, "_e", VT_NONE);
    // Without a saved value there is nothing to restore to; the host keeps
    // whatever it has.
    if (echo_saved_) sds_setvar(kEcho, &saved_echo_);
    return HOST_OK;
}

} // namespace brisk::tools
