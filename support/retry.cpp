/*
 * Tries first and checks the limits afterwards, so even a zero wait gets one attempt.
 */
#include "support/retry.h"

namespace tovik {

TryResult Retry(Platform& os, const RetryPlan& plan, const std::function<TryResult()>& attempt) {
  const std::int64_t began = os.MonotonicMs();
  for (int tries = 1;; ++tries) {
    const TryResult result = attempt();
    if (result != TryResult::kAgain) return result;
    if (plan.max_tries > 0 && tries >= plan.max_tries) return result;
    // Measured before the sleep, so the last pause may overshoot: wait 250 with pause 100 tries at
    // 0, 100, 200 and 300.
    if (os.MonotonicMs() - began >= plan.wait_ms) return result;
    os.SleepMs(plan.pause_ms);
  }
}

}  // namespace tovik
