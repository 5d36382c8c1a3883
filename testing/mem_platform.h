// The in-memory file system, under the name the tests know it by.
#pragma once

#include "support/mem_platform.h"

namespace tovik::testing {

using ::tovik::MemPlatform;

}  // namespace tovik::testing
