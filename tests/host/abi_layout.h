// The module and the host each declare the interface's types; these views
// let a test compare the two layouts, which the linker cannot.
#pragma once

#include <cstddef>
#include <vector>

namespace brisk::testing {

struct AbiLayout {
    size_t resbuf_size, resbuf_type, resbuf_value;
    size_t dobj_size, dobj_count, dobj_points, dobj_next;
    size_t name_size, point_size;
    std::vector<int> codes;
    bool operator==(const AbiLayout&) const = default;
};

AbiLayout module_layout();
AbiLayout host_layout();

}  // namespace brisk::testing
