#include "web_session.h"

#include <cstdio>

namespace brisk::app {

int web_session_main(const std::vector<std::string>&) {
    std::fputs("brisk: session-host is not built yet\n", stderr);
    return 1;
}

} // namespace brisk::app
