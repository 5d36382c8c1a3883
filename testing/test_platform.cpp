/*
 * Gives tests a clock, random source and console they control, falling back to the wrapped
 * platform where the test has set none.
 */
#include "testing/test_platform.h"

namespace tovik::testing {

// 23:59:59.99 becomes 00:00:00.00 with the date unchanged.
void StepHundredth(ClockTime& t) {
  if (++t.hundredths < 100) return;
  t.hundredths = 0;
  if (++t.second < 60) return;
  t.second = 0;
  if (++t.minute < 60) return;
  t.minute = 0;
  t.hour = (t.hour + 1) % 24;
}

TestPlatform::TestPlatform()
    : OwnedPosix{std::make_unique<PosixPlatform>()}, PlatformWrapper(*posix) {}

TestPlatform::TestPlatform(Platform& files) : PlatformWrapper(files) {}

void TestPlatform::SetClock(const ClockTime& start) {
  fixed_clock_ = true;
  now_ = start;
}

ClockTime TestPlatform::Now() {
  if (!fixed_clock_) return PlatformWrapper::Now();
  // The first reading gives exactly the time set; the step shows at the next.
  ClockTime t = now_;
  if (!frozen_) StepHundredth(now_);
  return t;
}

std::uint32_t TestPlatform::RandomBelow(std::uint32_t bound) {
  // The remainder keeps any source below the bound: 7 with bound 5 gives 2.
  if (random_) return bound == 0 ? 0 : random_(bound) % bound;
  return PlatformWrapper::RandomBelow(bound);
}

void TestPlatform::ConsoleWrite(std::string_view text) {
  if (pass_console) {
    PlatformWrapper::ConsoleWrite(text);
  } else {
    console.append(text);
    output.append(text);
  }
}

void TestPlatform::ErrorWrite(std::string_view text) {
  errors.append(text);
  if (!pass_console) console.append(text);
}

}  // namespace tovik::testing
