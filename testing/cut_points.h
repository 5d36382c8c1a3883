// The cut-point loop: runs one operation again and again, failing its k-th counted platform
// call on the k-th run (k = 1, 2, ...), until a run goes through without reaching the fault.
// Each run starts from a fresh state that `fresh` makes; `check` looks at what the run left.
#pragma once

#include <functional>

#include "testing/fault_platform.h"

namespace tovik::testing {

// Returns the number of runs in which the fault was given (the calls the operation makes of
// the fault's kinds); stops at `limit` runs, so that an operation that never ends cannot
// hang the test.
inline int ForEachCutPoint(FaultPlatform& faults, const Fault& fault,
                           const std::function<void()>& fresh, const std::function<void()>& run,
                           const std::function<void(int k, bool fired)>& check, int limit = 5000) {
  for (int k = 1; k <= limit; ++k) {
    faults.FailAt(0, fault);  // the fresh state is made without faults
    fresh();
    faults.FailAt(k, fault);
    run();
    const bool fired = faults.Fired();
    faults.FailAt(0, fault);
    check(k, fired);
    if (!fired) return k - 1;
  }
  return limit;
}

}  // namespace tovik::testing
