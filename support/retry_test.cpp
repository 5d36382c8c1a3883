#include "support/retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/mem_platform.h"

namespace tovik {
namespace {

using enum TryResult;

// The tries are answered from a script (its last answer repeated); what the run of tries came
// to, how many were made and how long was slept between them.
TEST(RetryPlanTest, TriesUntilDoneFailedOrOutOfTime) {
  struct Case {
    const char* what;
    RetryPlan plan;
    std::vector<TryResult> answers;
    TryResult result;
    int tries;
    std::int64_t slept_ms;
  } cases[] = {
      {"done at once, no pause", {.wait_ms = 1000, .pause_ms = 50}, {kDone}, kDone, 1, 0},
      {"failed at once, no pause", {.wait_ms = 1000, .pause_ms = 50}, {kFailed}, kFailed, 1, 0},
      {"done after two waits",
       {.wait_ms = 1000, .pause_ms = 50},
       {kAgain, kAgain, kDone},
       kDone,
       3,
       100},
      {"failed for good stops the waiting",
       {.wait_ms = 1000, .pause_ms = 50},
       {kAgain, kFailed},
       kFailed,
       2,
       50},
      // The try made when the time has just run out is the last one.
      {"held all the time", {.wait_ms = 1000, .pause_ms = 100}, {kAgain}, kAgain, 11, 1000},
      {"a pause that overshoots the time",
       {.wait_ms = 250, .pause_ms = 100},
       {kAgain},
       kAgain,
       4,
       300},
      {"no time: one try", {.wait_ms = 0, .pause_ms = 100}, {kAgain}, kAgain, 1, 0},
      {"tries bounded", {.wait_ms = 1000, .pause_ms = 10, .max_tries = 3}, {kAgain}, kAgain, 3, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemPlatform os;
    const std::int64_t start = os.MonotonicMs();
    int tries = 0;
    const TryResult got = Retry(os, c.plan, [&] {
      const std::size_t at = std::min<std::size_t>(tries++, c.answers.size() - 1);
      return c.answers[at];
    });
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(os.MonotonicMs() - start, c.slept_ms);
  }
}

}  // namespace
}  // namespace tovik
