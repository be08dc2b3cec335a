// BLOCKREPLACE: every reference of one block, nested ones too, shows another
// block instead. Both names come from two stages of the same dialog.
#include "blocks/block_references.h"
#include "common/command_frame.h"
#include "dialogs/cfrmbr.h"
#include "host/commands.h"
#include "host/sds.h"

#include <cstdio>
#include <cstring>

namespace brisk::tools {

int32_t ReplaceStep = 0;
char ReplaceTypedName[256] = "";
char ReplaceOldName[256] = "";
char ReplaceNewName[256] = "";

namespace {

void copy_name(char* out, const char* text) {
    std::snprintf(out, 256, "%s", text);
}

// A new block whose definition holds the old one, however deep, would come
// to hold itself once the old block's references are renamed: refused
// before anything changes.
bool refuse_self_reference() {
    if (std::strcmp(ReplaceOldName, ReplaceNewName) == 0) return false;
    if (!block_reaches(ReplaceNewName, ReplaceOldName)) return false;
    char line[1536];
    std::snprintf(line, sizeof line,
                  "Block \"%s\" holds a reference of \"%s\": replacing \"%s\" by \"%s\" would "
                  "make \"%s\" contain itself. Nothing was changed.\n",
                  ReplaceNewName, ReplaceOldName, ReplaceOldName, ReplaceNewName, ReplaceNewName);
    sds_printf("%s", line);
    return true;
}

} // namespace

int command_blockreplace() {
    ReplaceStep = 0;
    CommandFrame frame;
    frame.open();
    for (;;) {
        CFrmBR dialog(nullptr);
        intptr_t result = dialog.DoModal();
        if (result == IDOK) {
            if (!dialog.CheckTypedName()) continue;
            if (++ReplaceStep == 1) {
                copy_name(ReplaceOldName, ReplaceTypedName);
                continue;
            }
            copy_name(ReplaceNewName, ReplaceTypedName);
            if (!refuse_self_reference()) dialog.ReplaceReferences();
            break;
        }
        if (result == CFrmBR::kPickResult) {
            char picked[256] = "";
            // The picked reference proves its block exists: no name check.
            if (pick_block_reference(picked) == HOST_CANCEL) break;
            if (++ReplaceStep == 1) {
                copy_name(ReplaceOldName, picked);
                copy_name(ReplaceTypedName, picked);
                continue;
            }
            copy_name(ReplaceNewName, picked);
            if (!refuse_self_reference()) dialog.ReplaceReferences();
            break;
        }
        break; // Cancel, or the dialog could not be shown
    }
    return frame.close();
}

} // namespace brisk::tools
