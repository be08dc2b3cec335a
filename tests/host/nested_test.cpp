#include "host/host_fixture.h"

namespace brisk::testing {
namespace {

}  // namespace
}  // namespace brisk::testing
