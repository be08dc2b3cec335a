// brisk batch --script FILE --output-dir DIR [--jobs N] [--suffix TEXT]
//             [--in-place] [--timeout SEC] [--shard K/N] [--report FILE.json]
//             [--no-strict] [--module PATH] DRAWING... | --from-list FILE
// Every drawing runs in a worker process of its own (this executable's
// `run --strict`), so a crash, a hang or a bad file fails that drawing only.
#pragma once

#include <string>
#include <vector>

namespace brisk::app {

// `args` are the words after "batch". Returns 0 when every drawing was
// done, 1 when any failed, 2 for a wrong command line.
int batch_main(const std::vector<std::string>& args);

} // namespace brisk::app
