// A platform for tests: forwards the files to another platform (the POSIX one unless told
// otherwise) and keeps the rest in the test's hands — a clock that starts where the test says
// and moves on by one hundredth at every reading (code that waits for the clock must still
// see it move), a steady time that sleeping moves on at once (a retry loop of ten seconds
// takes none), a random source, the memory of one run's serials, and the console captured in
// a string.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/platform.h"
#include "support/posix_platform.h"

namespace tovik::testing {

// Moves the time on by one hundredth of a second (day changes are not followed).
void StepHundredth(DateTimeRec& t);

// Holds the real platform of a TestPlatform that was given none, so that it exists before
// the wrapper that forwards to it.
struct OwnedPosix {
  std::unique_ptr<PosixPlatform> posix;
};

class TestPlatform : private OwnedPosix, public PlatformWrapper {
 public:
  // Over the real file system.
  TestPlatform();
  // Over another platform (an in-memory one, or a fault-injecting one); the caller keeps it.
  explicit TestPlatform(Platform& files);

  // Until a time is set, the clock is the wrapped platform's.
  void SetClock(const DateTimeRec& start);
  // A frozen clock gives the same time at every reading.
  void FreezeClock(bool frozen) { frozen_ = frozen; }
  void UseRealClock() { fixed_clock_ = false; }
  DateTimeRec Now() override;
  // From the test clock when one is set.
  std::int64_t UnixSeconds() override {
    return fixed_clock_ ? Platform::UnixSeconds() : PlatformWrapper::UnixSeconds();
  }

  std::int64_t MonotonicMs() override { return steady_ms_; }
  void SleepMs(int ms) override {
    steady_ms_ += ms;
    slept_ms_ += ms;
  }
  std::int64_t SleptMs() const { return slept_ms_; }

  // Until a source is set, the wrapped platform's.
  void SetRandom(std::function<std::uint32_t(std::uint32_t bound)> source) {
    random_ = std::move(source);
  }
  std::uint32_t RandomBelow(std::uint32_t bound) override;

  // Over the real file system, a run whose test names no state place of its own keeps its
  // MSGID serials in a directory of this test process (never the user's home, nor a state
  // directory that the environment names for the test processes running side by side).
  bool Environment(const std::string& name, std::string* value) override;

  // Each test platform is one run: the serials it has handed out are its own, while the
  // files (a serial state file among them) may be shared with other runs.
  SerialMemory& Serials() override { return serials_; }

  void ConsoleWrite(std::string_view text) override;
  // The captured console holds the bytes as written; a test may say that it speaks UTF-8.
  bool ConsoleTakesUtf8() override { return console_utf8; }
  bool console_utf8 = false;
  void ErrorWrite(std::string_view text) override;
  // What a terminal would show, both streams as they came, is kept in `console` (unless
  // passing it on is asked for); `output` holds standard output alone, `errors` standard
  // error alone.
  std::string console;
  std::string output;
  std::string errors;
  bool pass_console = false;
  // Whether the console is held (HoldConsole) now; the captured text is never held back.
  void HoldConsole(bool hold) override { console_held = hold; }
  bool console_held = false;

 private:
  bool fixed_clock_ = false;
  bool frozen_ = false;
  DateTimeRec now_;
  std::int64_t steady_ms_ = 1000000;
  std::int64_t slept_ms_ = 0;
  std::function<std::uint32_t(std::uint32_t)> random_;
  SerialMemory serials_;
};

}  // namespace tovik::testing
