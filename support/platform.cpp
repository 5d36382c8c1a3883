/*
 * Derives UnixSeconds from Now, so overriding Now alone moves both.
 */
#include "support/platform.h"

namespace tovik {

std::int64_t Platform::UnixSeconds() { return ClockSeconds(Now()); }

}  // namespace tovik
