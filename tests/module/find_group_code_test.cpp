#include "common/entity_helpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brisk::tools;

namespace {

// A list of nodes with the given type codes, linked in order.
struct List {
    explicit List(const std::vector<int>& types) : nodes(types.size()) {
        for (size_t i = 0; i < types.size(); ++i) {
            nodes[i].type = static_cast<int16_t>(types[i]);
            nodes[i].next = i + 1 < types.size() ? &nodes[i + 1] : nullptr;
        }
    }
    ResultBuffer* head() { return nodes.empty() ? nullptr : &nodes[0]; }
    std::vector<ResultBuffer> nodes;
};

// Type codes for a list whose node at `position` (0-based) has `type` and
// whose other nodes match nothing wanted here.
std::vector<int> with_at(size_t count, size_t position, int type) {
    std::vector<int> types(count, 70);
    types[position] = type;
    return types;
}

struct FindCase {
    std::vector<int> types;
    int wanted;
    int found_at; // -1: no match
};

class FindGroupCode : public testing::TestWithParam<FindCase> {};

TEST_P(FindGroupCode, FindsFirstMatchAmongFirst21) {
    const FindCase& c = GetParam();
    List list(c.types);
    ResultBuffer untouched{};
    ResultBuffer* found = &untouched;
    int status = find_group_code(list.head(), c.wanted, &found);
    if (c.found_at < 0) {
        EXPECT_EQ(status, HOST_ERROR);
        EXPECT_EQ(found, &untouched);
    } else {
        EXPECT_EQ(status, HOST_OK);
        EXPECT_EQ(found, &list.nodes[static_cast<size_t>(c.found_at)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindGroupCode,
                         testing::Values(
                             // Position: the 21st node is searched, the 22nd is not.
                             FindCase{with_at(25, 20, 2), 2, 20},
                             FindCase{with_at(25, 21, 2), 2, -1}, FindCase{with_at(1, 0, 2), 2, 0},
                             // The remainder keeps the sign of the code.
                             FindCase{{0, 1002}, 2, 1}, FindCase{{0, VT_STRING}, 5, 1},
                             FindCase{{-1, 330, -2}, -2, 2}, FindCase{{-102}, 2, -1},
                             FindCase{{-102}, -2, 0}, FindCase{{100, 200}, 0, 0},
                             // The first match wins.
                             FindCase{{-1, 0, 102, 2}, 2, 2},
                             // An empty list and a list without the code.
                             FindCase{{}, 2, -1}, FindCase{{0, 1, 3, 10}, 2, -1}));

} // namespace
