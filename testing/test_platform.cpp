#include "testing/test_platform.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tovik::testing {

void StepHundredth(DateTimeRec& t) {
  if (++t.Hundredths < 100) return;
  t.Hundredths = 0;
  if (++t.Second < 60) return;
  t.Second = 0;
  if (++t.Minute < 60) return;
  t.Minute = 0;
  t.Hour = (t.Hour + 1) % 24;
}

TestPlatform::TestPlatform()
    : OwnedPosix{std::make_unique<PosixPlatform>()}, PlatformWrapper(*posix) {}

TestPlatform::TestPlatform(Platform& files) : PlatformWrapper(files) {}

namespace {

// A directory for this process's serial state, removed when the process ends.
class ProcessStateHome {
 public:
  ProcessStateHome() {
    std::error_code ignored;
    path_ = (std::filesystem::temp_directory_path(ignored) /
             ("tovik-test-state." + std::to_string(::getpid())))
                .string();
  }
  ~ProcessStateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

bool TestPlatform::Environment(const std::string& name, std::string* value) {
  // Over the real disk the state directory is this process's own even when the environment
  // names one: test processes run side by side, and a lock one of them holds on a shared
  // state would end another's wait at once (its sleeps only move its test clock).
  if (posix == nullptr || name != "XDG_STATE_HOME")
    return PlatformWrapper::Environment(name, value);
  static ProcessStateHome home;
  *value = home.path();
  return true;
}

void TestPlatform::SetClock(const DateTimeRec& start) {
  fixed_clock_ = true;
  now_ = start;
}

DateTimeRec TestPlatform::Now() {
  if (!fixed_clock_) return PlatformWrapper::Now();
  DateTimeRec t = now_;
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
