// libFuzzer target for the DXF reader. Whatever the reader accepts, the
// writer must turn into a file the reader accepts again.
#include "dxf/dxf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto first = brisk::dxf::read_memory(input, "fuzz.dxf");
    if (!first.drawing) return 0;
    std::string saved = brisk::dxf::write_string(*first.drawing);
    auto second = brisk::dxf::read_memory(saved, "saved.dxf");
    if (!second.drawing) {
        std::fprintf(stderr, "a saved drawing does not read back: %s\n", second.error.c_str());
        std::abort();
    }
    return 0;
}
