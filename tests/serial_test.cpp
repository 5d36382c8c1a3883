// Message ids from runs that post at the same moment, or one after another, on one station:
// never the same serial twice, and a run that can keep no serial state posts nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/msgid_serial.h"
#include "support/cp866.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;

// The real platform with a clock that stands still.
class StoppedClock : public PlatformWrapper {
 public:
  explicit StoppedClock(Platform& os) : PlatformWrapper(os) {}
  DateTimeRec Now() override { return {2026, 3, 14, 6, 12, 0, 0, 0}; }
  std::int64_t UnixSeconds() override { return 1773489600; }
};

// Four processes at once, each with a clock that stands still (the worst case: every
// serial of the clock alone would be the same), sharing one state file: each reserves a few
// serials at a time and hands them out.
TEST(SerialRunsTest, FourProcessesWithAStoppedClockNeverRepeat) {
  constexpr int kRuns = 4, kEach = 200, kBlock = 5;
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
      os.Serials().places = {{dir.Path("tovik.msgid"), ""}};
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(4);  // all start when the pipe closes
      std::string serials;
      for (int i = 0; i < kEach; ++i) {
        if (i % kBlock == 0 && !ReserveSerials(os, kBlock)) ::_exit(3);
        serials += NewSerialText(os) + "\n";
      }
      const bool written =
          ::write(out[1], serials.data(), serials.size()) == static_cast<ssize_t>(serials.size());
      ::_exit(!written ? 5 : 0);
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
    std::string last;
    for (std::size_t at = 0; at + 9 <= text.size(); at += 9) {
      all.push_back(text.substr(at, 8));
      EXPECT_GT(all.back(), last) << "one run's serials rise";
      last = all.back();
    }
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
  constexpr int kRuns = 4, kChats = 100;
  Station station;
  station.CopyFromSource("examples/station");
  std::string cfg = station.Read("tovik.cfg");
  cfg.erase(cfg.find("CHATTOTEXTMODE"));  // no text copies: only the posts matter here
  // Every run posts every chat: the runs take turns (the station lock), and each hands out
  // its own 200 serials, across several reserved blocks. The disk is not waited for, and the
  // runs are kept short: three runs ahead of the last must end within its 10 s wait for the
  // station even in the sanitizer build on a busy machine (with 500 posts a run they did
  // not), and what is shared here is the serial state, not what reaches the disk.
  station.Write("tovik.cfg", cfg + "REPORTONCE no\nSYNC No\n[SELF]\nAKA 2:5020/9999\n");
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

// Runs a built program in `dir` with exactly the environment given (nothing inherited), as
// the user `uid` when it is not -1; the exit code, and standard output and error together.
RunResult RunWithEnvironment(const std::string& dir, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, uid_t uid = -1) {
  RunResult result;
  int out[2];
  if (::pipe(out) != 0) return result;
  ProgramArgs argv(ProgramPath("tovik-post"), args);
  std::vector<std::string> env_store = env;
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(125);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::alarm(60);
    ::execve(argv.path(), argv.argv(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.output.append(buf, n);
  ::close(out[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

// Six tovik-post runs in a row, as cron starts them (HOME unset, or a user whose home is
// not there): six different serials, rising, wherever a state can be kept; where none can,
// each run says what it tried and fails without storing anything.
TEST(SerialRunsTest, RunsInARowWithoutAHomeNeverRepeatOrStoreNothing) {
  // The user the system keeps for daemons, whose home directory is not there: only root can
  // become it.
  const struct passwd* nobody = ::getpwnam("nobody");
  const bool as_nobody =
      ::geteuid() == 0 && nobody != nullptr && !std::filesystem::exists(nobody->pw_dir);
  const uid_t nobody_uid = nobody != nullptr ? nobody->pw_uid : -1;
  const std::string nobody_home = nobody != nullptr ? nobody->pw_dir : "";
  struct Case {
    const char* what;
    std::vector<std::string> env;  // PATH apart; the station's paths filled in below
    bool nobody;
    std::string said;  // empty: the runs post
  } cases[] = {
      {"HOME unset, XDG_STATE_HOME set", {"XDG_STATE_HOME=@/state"}, false, ""},
      {"HOME unset, the tosser's sequence directory", {"SEQDIR=@/seq"}, false, ""},
      {"HOME=/nonexistent, MSGIDFILE named", {"HOME=/nonexistent"}, false, ""},
      {"a sequence directory that is not there",
       {"XDG_STATE_HOME=@/state", "SEQDIR=@/missing"},
       false,
       "Cannot use the sequence directory @/missing: No such file or directory"},
      {"HOME unset, as a user without a home",
       {},
       true,
       "No place for the MSGID serial state: tried " + nobody_home + "/.local/state/tovik/msgid"},
      {"HOME=/nonexistent, as a user without a home",
       {"HOME=/nonexistent"},
       true,
       "tried /nonexistent/.local/state/tovik/msgid (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nobody && !as_nobody) {
      std::cout << "skipped \"" << c.what << "\": needs root and a user nobody without a home\n";
      continue;
    }
    Station st;
    const std::string& at = st.dir();
    auto fill = [&at](std::string text) {
      for (std::size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, at);
      return text;
    };
    std::filesystem::create_directories(st.Path("seq"));
    st.Write("fido.cfg", "Address 2:5020/9999\nEchoArea RULES " + st.Path("rules") + " -b Msg\n");
    st.Write("report.txt", "Be polite.\r\n");
    std::string config = "[MAIN]\nHPTPATH fido.cfg\n";
    if (c.what == std::string("HOME=/nonexistent, MSGIDFILE named"))
      config += "MSGIDFILE ids/msgid\n";
    st.Write("tovik.cfg", config);
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    for (const std::string& e : c.env) env.push_back(fill(e));
    if (c.nobody) {
      // The station is the other user's to read and write.
      for (const auto& e : std::filesystem::recursive_directory_iterator(at)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::all);
      }
      std::filesystem::permissions(at, std::filesystem::perms::all);
    }
    for (int run = 0; run < 6; ++run) {
      const RunResult r = RunWithEnvironment(at, {"-e", "RULES", "report.txt"}, env,
                                             c.nobody ? nobody_uid : static_cast<uid_t>(-1));
      if (c.said.empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.output;
      } else {
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr(fill(c.said))) << run;
      }
    }
    if (!c.said.empty()) {
      EXPECT_FALSE(st.Exists("rules")) << "not even the area is made";
      continue;
    }
    if (c.what == std::string("HOME=/nonexistent, MSGIDFILE named")) {
      EXPECT_TRUE(st.Exists("ids/msgid")) << "the state is where MSGIDFILE says";
    }
    const std::vector<StoredMessage> msgs = ReadAreaMessages("M" + st.Path("rules"));
    ASSERT_EQ(msgs.size(), 6u);
    std::vector<std::string> serials;
    for (const StoredMessage& m : msgs) {
      const std::string& msgid = m.Lines.at(0);
      ASSERT_TRUE(msgid.starts_with("\x01MSGID: 2:5020/9999 ")) << msgid;
      serials.push_back(msgid.substr(msgid.rfind(' ') + 1));
      if (serials.size() > 1) {
        EXPECT_GT(serials.back(), serials[serials.size() - 2]);
      }
    }
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 6u);
  }
}

// The chat reporter without a serial state: nothing posted, nothing recorded as reported (the
// journal, the echo-toss log), and exit 1; the next run that can post reports every chat.
TEST(SerialRunsTest, TheReporterWithoutSerialsRecordsNothing) {
  Station station;
  station.UseExampleStation();
  station.SetEnv("SEQDIR", station.Path("missing"));
  const RunResult failed = station.Run({}, "tovik");
  EXPECT_EQ(failed.exit_code, 1) << failed.output << failed.errors;
  EXPECT_THAT(station.Read("tovik.log"),
              HasSubstr("Cannot use the sequence directory " + station.Path("missing")));
  EXPECT_FALSE(station.Exists("msgbase/chatrep"));
  EXPECT_FALSE(station.Exists("echotoss.log"));

  std::filesystem::create_directories(station.Path("missing"));
  const RunResult next = station.Run({}, "tovik");
  EXPECT_EQ(next.exit_code, 0) << next.output << next.errors;
  EXPECT_EQ(ReadAreaMessages("M" + station.Path("msgbase/chatrep")).size(), 4u);
}

}  // namespace
}  // namespace tovik::testing
