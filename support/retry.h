// Waiting for what another program holds: a lock, or a base it is in the middle of making. An
// operation is tried again after a pause until it succeeds, fails for good, or its time runs
// out. The time is the platform's steady clock and the pause the platform's sleep, so a test
// platform whose sleep moves its clock on waits no real time at all.
#pragma once

#include <cstdint>
#include <functional>

#include "support/platform.h"

namespace tovik {

// How long a run waits for a lock that another program or run holds (the station, a message
// base, the MSGID state) before it gives up.
inline constexpr int kHeldWaitMs = 10000;

// What one try came to.
enum class TryResult {
  kDone,    // it succeeded
  kAgain,   // not now: what it needs is held, or not ready yet
  kFailed,  // it failed for good; no further try would do better
};

struct RetryPlan {
  std::int64_t wait_ms = kHeldWaitMs;  // no try is begun once this long has passed since the first
  int pause_ms = 50;                   // the sleep between two tries
  int max_tries = 0;                   // at most this many tries; 0 for no bound
};

// Calls `attempt` until it gives kDone or kFailed, or the plan's time or tries are used up
// (then kAgain, the last try's answer). The first try is made at once, and the time counts
// from just before it.
TryResult Retry(Platform& os, const RetryPlan& plan, const std::function<TryResult()>& attempt);

}  // namespace tovik
