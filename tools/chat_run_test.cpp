#include "tools/chat_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cp866.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "testing/fault_platform.h"
#include "testing/program_args.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tovik::testing::ReadAreaMessages;
using tovik::testing::ReadBytes;
using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

// The program runs in the station directory, as cron starts it.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(::getcwd(nullptr, 0)) {
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    EXPECT_EQ(::chdir(old_), 0);
    std::free(old_);
  }

 private:
  char* old_;
};

// A clock that passes midnight while the run waits for the station (the lock is opened after
// the run has read its day).
class MidnightPlatform : public testing::TestPlatform {
 public:
  MidnightPlatform(const DateTimeRec& start, const DateTimeRec& after_lock) : after_(after_lock) {
    SetClock(start);
  }
  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override {
    if (path.ends_with("tovik.lock") && !crossed_) {
      crossed_ = true;
      SetClock(after_);
    }
    return TestPlatform::Open(path, options, file);
  }

 private:
  DateTimeRec after_;
  bool crossed_ = false;
};

std::string Chat(const std::string& date, const std::string& time, const std::string& sysop,
                 const std::string& address) {
  return "--- [" + date + " " + time + "] - " + std::string("Диалог начат"_cp866) + " ---\n[" +
         sysop + ", " + address + "]\n Hello!\n--- [" + date + " " + time + "] " +
         std::string("Диалог закончен"_cp866) + "\n";
}

// A station with one *.MSG area, `more` keys in its configuration.
void WriteStation(const std::string& d, const std::string& more) {
  WriteBytes(
      d + "tovik.cfg",
      "[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nLOGSTYLE 2\nDATEFORMAT 3\nCHATPERIOD 0\n" +
          std::string("CHATBEGIN \"--- [@Date(1) @Time] - Диалог начат ---\\n[@Sysop, @Addr]\"\n"
                      "CHATEND \"--- [@Date(1) @Time] Диалог закончен\"\n"_cp866) +
          "CHATTPL Chat.Tpl\nOURNAME Vasily Pupkin\nPOSTAREA CHAT.REPORTS\nHPTPATH fido.cfg\n"
          "MSGIDFILE msgid\n" +
          more + "[SELF]\nAKA 2:5020/9999\n");
  WriteBytes(d + "fido.cfg", "EchoArea CHAT.REPORTS " + d + "area -b Msg\n");
  WriteBytes(d + "Chat.Tpl", "Chat of @Date\n@CHAT\n");
}

int RunTovikHere(Platform& os, const std::vector<std::string>& words = {}) {
  testing::ProgramArgs args("tovik", words);
  return TovikMain(os, static_cast<int>(words.size()) + 1, args.argv());
}

// A run that started on 31 December and ended on 1 January has done the work of 31
// December: the first run of 1 January still scans, and its chats are reported that day.
TEST(ChatRunTest, TheWorkFlagKeepsTheDayTheRunStarted) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  WriteStation(d, "");
  WriteBytes(d + "chat.log", Chat("31.12.26", "23:10:00", "Ivan Petrov", "2:5020/1"));
  InDirectory here(d);

  MidnightPlatform late({2026, 12, 31, 4, 23, 59, 55, 0}, {2027, 1, 1, 5, 0, 0, 1, 0});
  ASSERT_EQ(RunTovikHere(late), kExitDone) << late.console;
  EXPECT_EQ(ReadAreaMessages(late, "M" + d + "area").size(), 2u) << ReadBytes(d + "tovik.log");
  PosixPlatform posix;
  FileInfo flag;
  ASSERT_EQ(posix.Stat(d + "EVERYDAY.FLG", &flag), 0);
  EXPECT_EQ(flag.modified.Year, 2026);
  EXPECT_EQ(flag.modified.Month, 12);
  EXPECT_EQ(flag.modified.Day, 31);

  WriteBytes(d + "chat.log",
             ReadBytes(d + "chat.log") + Chat("01.01.27", "08:00:00", "Sergey", "2:463/1.5"));
  testing::TestPlatform morning;
  morning.SetClock({2027, 1, 1, 5, 8, 30, 0, 0});
  ASSERT_EQ(RunTovikHere(morning), kExitDone) << morning.console;
  EXPECT_THAT(morning.console, Not(HasSubstr("Already worked today")));
  auto msgs = ReadAreaMessages(morning, "M" + d + "area");
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[2].To, "Sergey");

  testing::TestPlatform later;
  later.SetClock({2027, 1, 1, 5, 9, 30, 0, 0});
  ASSERT_EQ(RunTovikHere(later), kExitDone) << later.console;
  EXPECT_THAT(later.console, HasSubstr("Already worked today"));
}

TEST(ChatRunTest, SyncKeyAndOptionTurnWaitingOff) {
  struct Case {
    std::string key;
    std::vector<std::string> words;
    bool syncing;
  } cases[] = {{"", {}, true}, {"SYNC No\n", {}, false}, {"SYNC Yes\n", {"--no-sync"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    WriteStation(dir.path() + "/", c.key);
    WriteBytes(dir.Path("chat.log"), "");
    InDirectory here(dir.path());
    testing::TestPlatform os;
    os.SetClock({2026, 12, 31, 4, 12, 0, 0, 0});
    EXPECT_EQ(RunTovikHere(os, c.words), kExitDone) << os.console;
    EXPECT_EQ(os.Syncing(), c.syncing);
  }
}

// A run that finds the station held by another waits its limit, then fails without touching
// anything; once the other lets go, the next run does the work. The waiting is the platform's
// sleep, which the test platform passes at once.
TEST(ChatRunTest, HeldStationFailsTheRun) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  WriteStation(d, "");
  WriteBytes(d + "chat.log", Chat("31.12.26", "10:00:00", "Ivan Petrov", "2:5020/1"));
  InDirectory here(d);
  PosixPlatform posix;
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = OpenCreate::kCreateExclusive;
  std::unique_ptr<File> held;
  ASSERT_EQ(posix.Open(d + "tovik.lock", options, &held), 0);
  ASSERT_EQ(held->TryLockFirstByte(), 0);

  testing::TestPlatform waiting;
  waiting.SetClock({2026, 12, 31, 4, 12, 0, 0, 0});
  EXPECT_EQ(RunTovikHere(waiting), kExitFailed);
  EXPECT_THAT(waiting.errors, HasSubstr("[err] Another run holds tovik.lock"));
  EXPECT_GE(waiting.SleptMs(), kHeldWaitMs);
  EXPECT_FALSE(std::filesystem::exists(d + "EVERYDAY.FLG"));
  EXPECT_FALSE(std::filesystem::exists(d + "area"));

  held.reset();
  testing::TestPlatform next;
  next.SetClock({2026, 12, 31, 4, 13, 0, 0, 0});
  EXPECT_EQ(RunTovikHere(next), kExitDone) << next.console;
  EXPECT_EQ(next.SleptMs(), 0);
  EXPECT_EQ(ReadAreaMessages(next, "M" + d + "area").size(), 2u);
}

// Whatever call of a run fails (a full disk from one write on, or any one call), the next
// run completes what it left: each chat's two messages are stored once, no MSGID twice, and
// the echo-toss log names the area, with no piece of a line.
TEST(ChatRunTest, AnyFailureIsCompletedByTheNextRunWithoutRepeats) {
  struct Kind {
    const char* what;
    testing::Fault fault;
  } kinds[] = {
      {"a full disk",
       {.ops = testing::fault_op::kWrite,
        .err = ENOSPC,
        .sticky = true,
        .short_write = true,
        .growing_only = true}},
      {"one failing call", {.ops = testing::fault_op::kAll, .err = EIO}},
  };
  for (const Kind& kind : kinds) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(kind.what) + " at call " + std::to_string(k));
      TempDir dir;
      const std::string d = dir.path() + "/";
      WriteStation(d, "PATHTOECHOTOSSLOG echotoss.log\n");
      WriteBytes(d + "chat.log", Chat("31.12.26", "10:00:00", "Ivan Petrov", "2:5020/1") +
                                     Chat("31.12.26", "11:00:00", "Sergey", "2:463/1.5"));
      InDirectory here(d);
      bool fired = false;
      {
        testing::TestPlatform clock;
        clock.SetClock({2026, 12, 31, 4, 12, 0, 0, 0});
        testing::FaultPlatform faults(clock);
        faults.FailAt(k, kind.fault);
        const int code = RunTovikHere(faults);
        fired = faults.Fired();
        if (!fired) {
          EXPECT_EQ(code, kExitDone) << clock.console;
        }
      }
      testing::TestPlatform next;
      next.SetClock({2026, 12, 31, 4, 13, 0, 0, 0});
      EXPECT_EQ(RunTovikHere(next, {"-D"}), kExitDone) << next.console;
      std::map<std::string, int> to, from;
      std::set<std::string> ids;
      for (const auto& m : ReadAreaMessages(next, "M" + d + "area")) {
        ++to[m.To];
        ++from[m.From];
        for (const auto& line : m.Lines) {
          if (line.starts_with("\x01MSGID:")) {
            EXPECT_TRUE(ids.insert(line).second) << line;
          }
        }
      }
      for (const char* sysop : {"Ivan Petrov", "Sergey"}) {
        EXPECT_EQ(to[sysop], 1) << sysop;
        EXPECT_EQ(from[sysop], 1) << sysop;
      }
      // Listed, and nothing else: a read that fails leaves it open whether the tag is there,
      // and then it is listed once more.
      const std::string tags = ReadBytes(d + "echotoss.log");
      EXPECT_THAT(tags, ::testing::MatchesRegex("(CHAT\\.REPORTS\r\n)+"));
      if (!fired || ::testing::Test::HasFailure()) break;
    }
  }
}

}  // namespace
}  // namespace tovik
