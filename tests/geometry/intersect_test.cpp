#include "test_util.h"

namespace {

}  // namespace
