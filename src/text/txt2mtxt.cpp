// TXT2MTXT: being built.
#include "host/commands.h"
#include "host/sds.h"

namespace brisk::tools {

int command_txt2mtxt() {
    sds_printf("%s", "TXT2MTXT is not available in this version.\n");
    return HOST_OK;
}

} // namespace brisk::tools
