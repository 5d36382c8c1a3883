// Message ids from runs that post at the same moment from one directory: never the same
// serial twice, and no waiting for the clock.
#include "msgbase/serial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cp866.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

// The real platform with a clock that stands still; it keeps count of the time it is asked
// to sleep.
class StoppedClock : public PlatformWrapper {
 public:
  explicit StoppedClock(Platform& os) : PlatformWrapper(os) {}
  ClockTime Now() override { return {2026, 3, 14, 6, 12, 0, 0, 0}; }
  void SleepMs(int ms) override {
    slept_ms += ms;
    PlatformWrapper::SleepMs(ms);
  }
  std::int64_t slept_ms = 0;
};

// Four processes at once, each with a clock that stands still (the worst case: every
// serial of the clock alone would be the same), sharing one state file. Waiting for the
// clock would cost a second a serial; the runs may only wait for each other's lock, which
// is held for a read and a write.
TEST(SerialRunsTest, FourProcessesWithAStoppedClockNeitherRepeatNorWait) {
  constexpr int kRuns = 4, kEach = 500;
  TempDir dir;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<int> outputs;
  std::vector<pid_t> children;
  for (int r = 0; r < kRuns; ++r) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(out[0]);
      ::close(start[1]);
      PosixPlatform posix;
      StoppedClock os(posix);
      os.Serials().state_file = dir.Path("tovik.msgid");
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(4);  // all start when the pipe closes
      std::string serials;
      for (int i = 0; i < kEach; ++i) serials += NewSerialText(os) + "\n";
      const bool written =
          ::write(out[1], serials.data(), serials.size()) == static_cast<ssize_t>(serials.size());
      ::_exit(!written ? 5 : os.slept_ms > 500 ? 3 : 0);
    }
    ::close(out[1]);
    outputs.push_back(out[0]);
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);

  std::vector<std::string> all;
  for (int fd : outputs) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(fd);
    for (std::size_t at = 0; at + 9 <= text.size(); at += 9) all.push_back(text.substr(at, 8));
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kRuns * kEach));
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

// The serials of the MSGID lines in an area's *.msg files.
std::vector<std::string> MsgidSerials(const std::string& dir) {
  std::vector<std::string> serials;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string bytes = ReadBytes(e.path().string());
    const std::size_t at = bytes.find("\x01MSGID: ");
    if (at == std::string::npos) {
      ADD_FAILURE() << e.path() << " has no MSGID line";
      continue;
    }
    const std::size_t end = bytes.find('\r', at);
    const std::string line = bytes.substr(at, end - at);
    serials.push_back(line.substr(line.rfind(' ') + 1));
  }
  return serials;
}

// Four runs of the chat reporter started together on one station, each posting 250 chats
// twice into the same *.MSG area (the journal off): 2,000 messages, each with its own serial.
TEST(SerialRunsTest, FourReporterRunsIntoOneAreaGiveDifferentMsgids) {
  constexpr int kRuns = 4, kChats = 250;
  Station station;
  station.CopyFromSource("examples/station");
  std::string cfg = station.Read("tovik.cfg");
  cfg.erase(cfg.find("CHATTOTEXTMODE"));  // no text copies: only the posts matter here
  // Every run posts every chat: the runs take turns (the station lock), and each hands out
  // its own 500 serials.
  station.Write("tovik.cfg", cfg + "REPORTONCE no\n[SELF]\nAKA 2:5020/9999\n");
  const std::string today = DottedDate(DaysAgo(0));
  std::string log;
  for (int c = 0; c < kChats; ++c) {
    const std::string time = TwoDigits(c / 60) + ":" + TwoDigits(c % 60) + ":00";
    log += "--- [" + today + " " + time + "] - " + std::string("Диалог начат"_cp866) +
           " ---\n[Caller " + std::to_string(c) + ", 2:5020/" + std::to_string(c + 1) +
           "]\n hello\n--- [" + today + " " + time + "] " + std::string("Диалог закончен"_cp866) +
           "\n";
  }
  station.Write("chat.log", log);

  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] { results[r] = station.Run({"-D"}, "tovik", 120); });
  }
  for (auto& t : runs) t.join();
  for (const RunResult& result : results) {
    EXPECT_EQ(result.exit_code, 0) << result.output << result.errors;
  }

  const std::vector<std::string> serials = MsgidSerials(station.Path("msgbase/chatrep"));
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kRuns * kChats * 2));
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size());
  // The runs shared the state file of their user (the run helper's state directory), not one
  // in the current directory.
  EXPECT_TRUE(station.Exists(".state/tovik/msgid"));
  EXPECT_FALSE(station.Exists("tovik.msgid"));
}

}  // namespace
}  // namespace tovik::testing
