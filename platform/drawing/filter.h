// Selection filters: a group list as ssget takes it. Plain groups must match
// (texts as wildcard patterns; names in 0, 2, 6, 7, 8 without regard to case),
// -4 "<AND" ... "AND>", "<OR", "<XOR" (two tests), "<NOT" (one test) nest, and
// a -4 relational test ("=", "!=", "/=", "<>", "<", "<=", ">", ">=", "*", "&",
// "&=", or for points one per coordinate: ">,>,*") applies to the group after it.
// Groups the entity leaves out are read with the values a reader would see
// (BYLAYER colour 256, layer "0", the type's defaults).
#pragma once

#include "group.h"
#include "wildcard.h"

#include <memory>
#include <string>
#include <vector>

namespace brisk::drawing {

class Filter {
  public:
    // An empty filter matches everything. A malformed one matches nothing;
    // error() says what is wrong.
    explicit Filter(const GroupList& filter);
    ~Filter();
    Filter(Filter&&) noexcept;
    Filter& operator=(Filter&&) noexcept;
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool matches(const GroupList& entity) const;

    struct Node;

  private:
    std::vector<std::unique_ptr<Node>> top_;
    std::string error_;
};

bool matches(const GroupList& entity, const GroupList& filter);
bool check_filter(const GroupList& filter, std::string& error);

} // namespace brisk::drawing
