// OVERKILL: erase duplicated and overlapped lines, arcs and circles, and join
// the ones that continue each other. The work happens in the dialog's OK
// (find_duplicates), inside the one undo group opened here.
#include "common/command_frame.h"
#include "dialogs/cdialogkill.h"
#include "edit/duplicate_finder.h"
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

namespace {

void clear(int32_t* set) {
    set[0] = set[1] = 0;
}

bool is_null(const int32_t* set) {
    return set[0] == 0 && set[1] == 0;
}

} // namespace

int command_overkill() {
    CommandFrame frame;
    frame.echo_off();
    // Last call's set is refilled; the host need not keep it.
    if (!is_null(OverkillSelection)) sds_ssfree(OverkillSelection);
    clear(OverkillSelection);
    // Every type may be selected; the finder picks what it knows.
    if (sds_ssget("I", nullptr, nullptr, nullptr, OverkillSelection) != HOST_OK)
        clear(OverkillSelection);
    frame.begin_undo();
    int32_t length = 0;
    if (is_null(OverkillSelection) || sds_sslength(OverkillSelection, &length) != HOST_OK ||
        length == 0) {
        if (!is_null(OverkillSelection)) sds_ssfree(OverkillSelection);
        clear(OverkillSelection);
        int status = sds_ssget(nullptr, nullptr, nullptr, nullptr, OverkillSelection);
        if (status != HOST_OK) clear(OverkillSelection);
        // Esc at the prompt ends the command; an empty answer still opens the dialog.
        if (status == HOST_CANCEL) return frame.close();
    }
    {
        // Confirmed or cancelled, the frame closes the same way.
        Cdialogkill dialog(nullptr);
        dialog.DoModal();
    }
    return frame.close();
}

} // namespace brisk::tools
