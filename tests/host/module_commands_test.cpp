// Host rules as a module meets them, driven through the sds_ calls.
#include "host_fixture.h"

namespace brisk::testing {
namespace {}  // namespace
}  // namespace brisk::testing
