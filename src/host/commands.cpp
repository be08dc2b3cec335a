/*
 * Ties each LISP name to the handler that runs it. Registration passes an entry's index as its
 * function code, and the request loop uses that code to index the same table, so name and handler
 * stay matched if whole entries are reordered.
 */
#include "host/commands.h"

#include "host/sds.h"

namespace brisk::tools {

// An entry beyond kCommandCount does not compile, but a missing one leaves a null name and
// handler, so the count and the table must change together.
const CommandEntry CommandTable[kCommandCount] = {
    {"c:textfit", command_textfit},   {"c:txtexp", command_txtexp},
    {"c:txt2mtxt", command_txt2mtxt}, {"c:ncopy", command_ncopy},
    {"c:btrim", command_btrim},       {"c:bextend", command_bextend},
    {"c:torient", command_torient},   {"c:tcircle", command_tcircle},
    {"c:tcount", command_tcount},     {"c:blockreplace", command_blockreplace},
    {"c:mocoro", command_mocoro},     {"c:copym", command_copym},
    {"c:exoffset", command_exoffset}, {"c:tjust", command_tjust},
    {"c:tcase", command_tcase},       {"c:blocktoxref", command_blocktoxref},
    {"c:clipit", command_clipit},     {"c:overkill", command_overkill},
};

int register_commands() {
    for (int code = 0; code < kCommandCount; ++code) {
        // sds_defun reports failure as 0, not as a host status code.
        if (sds_defun(CommandTable[code].name, static_cast<int16_t>(code)) == 0) return HOST_ERROR;
    }
    return HOST_OK;
}

} // namespace brisk::tools
