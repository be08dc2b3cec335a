// TXTEXP driven through the real host with the real module.
#include "text_fixture.h"

namespace brisk::testing {
namespace {}  // namespace
}  // namespace brisk::testing
