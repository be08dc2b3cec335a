#include "serve.h"

#include <cstdio>

namespace brisk::app {

int serve_main(const std::vector<std::string>&) {
    std::fputs("brisk: serve is not built yet\n", stderr);
    return 1;
}

} // namespace brisk::app
