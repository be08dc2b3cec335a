// TCIRCLE: being built.
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

int command_tcircle() {
    sds_printf("%s", "TCIRCLE is not available in this version.\n");
    return HOST_OK;
}

} // namespace brisk::tools
