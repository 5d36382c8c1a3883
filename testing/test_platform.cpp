#include "testing/test_platform.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tovik::testing {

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
  if (PlatformWrapper::Environment(name, value)) return true;
  if (posix == nullptr || name != "XDG_STATE_HOME") return false;
  static ProcessStateHome home;
  *value = home.path();
  return true;
}

void TestPlatform::SetClock(const ClockTime& start) {
  fixed_clock_ = true;
  now_ = start;
}

ClockTime TestPlatform::Now() {
  if (!fixed_clock_) return PlatformWrapper::Now();
  ClockTime t = now_;
  if (!frozen_) StepHundredth(now_);
  return t;
}

std::uint32_t TestPlatform::RandomBelow(std::uint32_t bound) {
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
