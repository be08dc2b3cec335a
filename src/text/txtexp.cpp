// TXTEXP: being built.
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

int command_txtexp() {
    sds_printf("%s", "TXTEXP is not available in this version.\n");
    return HOST_OK;
}

} // namespace brisk::tools
