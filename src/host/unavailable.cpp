// Commands not built yet. Each stays registered under its name, so a user
// who types it learns it is missing instead of meeting an unknown command.
#include "host/commands.h"
#include "host/sds.h"

#include <cstdio>

namespace brisk::tools {

namespace {

int not_available(const char* command) {
    char line[256];
    std::snprintf(line, sizeof line, "%s is not available in this version.\n", command);
    sds_printf("%s", line);
    return HOST_OK;
}

} // namespace

int command_exoffset() {
    return not_available("EXOFFSET");
}

} // namespace brisk::tools
