// The program's start, its work-flag gate and its two start-up failures, run as a user runs
// it: the built binary in a fresh directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/cp866.h"
#include "support/paths.h"
#include "support/posix_platform.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kVersionStarted = "Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..";
const std::string kAlreadyWorked = "Already worked today.. Use -D for refuse work flag..";

// Dropping the stamps lets tests compare entries exactly, whatever the time. The blank line that
// closes a run's log comes back as an empty last entry: "End..\r\n\r\n" splits into "End.." and
// "".
std::vector<std::string> LogEntries(const Station& station, const std::string& name) {
  std::vector<std::string> entries;
  for (const auto& line : SplitCrLf(station.Read(name))) entries.push_back(Unstamped(line));
  return entries;
}

// A station with a log file and one chat of today, copied to chats.txt when it is scanned.
void MakeStation(const Station& station) {
  station.Write("tovik.cfg", "[MAIN]\nSLEFLOG tovik.log\nCHATTOTEXT chats.txt\n");
  station.Write("Chat.Tpl", "Chat with @Name\n@CHAT\n");
  std::string today = RusDate(DaysAgo(0));
  station.Write("chat.log", ChatBeginLines(today, "10:00:00", "Ivan", "2:5020/1") + "hi\n" +
                                ChatEndLine(today, "10:01:00"));
}

// Gives whole seconds, or -1 when the file cannot be examined. A rewrite within the same second
// would not show, so the caller first moves the stamp about a year back.
std::int64_t ModificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

TEST(DriverTest, EmptyDirectoryGivesOnlyTheConfigLine) {
  Station station;
  RunResult run = station.Run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, std::string("Ошибка: Не могу открыть конфиг tovik.cfg"_cp866) +
                            ": No such file or directory\n");
  EXPECT_THAT(station.Files(), IsEmpty());
}

TEST(DriverTest, FirstRunMakesLogAndWorkFlag) {
  Station station;
  station.Write("tovik.cfg", "[MAIN]\nSLEFLOG tovik.log\n");
  station.Write("chat.log", "");
  RunResult run = station.Run();
  EXPECT_EQ(run.exit_code, 0);
  std::string log = station.Read("tovik.log");
  EXPECT_THAT(LogEntries(station, "tovik.log"),
              ElementsAre(" * Made new log file", kVersionStarted, "End..", ""));
  // Every entry carries the " DD.MM.YY HH:MM:SS " stamp of today.
  DateTimeRec now = LocalNow();
  std::string stamp =
      " " + TwoDigits(now.Day) + "." + TwoDigits(now.Month) + "." + TwoDigits(now.Year) + " ";
  EXPECT_EQ(log.substr(0, 10), stamp);
  EXPECT_TRUE(log.ends_with("End..\r\n\r\n"));
  // The console shows the same entries, its lines ended by LF.
  EXPECT_THAT(run.output, HasSubstr(kVersionStarted + "\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("\r")));
  EXPECT_TRUE(station.Exists("EVERYDAY.FLG"));
  EXPECT_EQ(station.Read("EVERYDAY.FLG"), "");
}

TEST(DriverTest, ConsoleLogWithoutLogFile) {
  Station station;
  station.Write("tovik.cfg", "[MAIN]\n");
  station.Write("chat.log", "");
  RunResult run = station.Run();
  // The console is the log file too: every entry appears twice, no "Made new log file".
  std::vector<std::string> entries;
  for (const auto& line : SplitCrLf(run.output)) entries.push_back(Unstamped(line));
  EXPECT_THAT(entries, ElementsAre(kVersionStarted, kVersionStarted, "End..", "End..", "", ""));
  EXPECT_THAT(station.Files(),
              ElementsAre("EVERYDAY.FLG", "chat.log", "tovik.cfg", "tovik.lock", "tovik.logpos"));
}

TEST(DriverTest, SecondRunTheSameDayIsHeldBack) {
  Station station;
  MakeStation(station);
  ASSERT_EQ(station.Run().exit_code, 0);
  std::string first_copy = station.Read("chats.txt");
  ASSERT_THAT(first_copy, HasSubstr("Chat with Ivan"));
  std::size_t first_log = LogEntries(station, "tovik.log").size();

  RunResult second = station.Run();
  EXPECT_EQ(second.exit_code, 0);
  auto entries = LogEntries(station, "tovik.log");
  // The log is appended to, so the entries past the first run's count are the second run's own.
  EXPECT_THAT(std::vector<std::string>(entries.begin() + first_log, entries.end()),
              ElementsAre(kVersionStarted, kAlreadyWorked, "End..", ""));
  EXPECT_EQ(station.Read("chats.txt"), first_copy);
}

// -D (or -d, --again) lifts the gate, and the rerun posts nothing that was reported; any
// other argument is a usage error that changes nothing at all.
TEST(DriverTest, MinusDLiftsTheGateOtherArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool scans;
  } cases[] = {
      {{"-D"}, 0, true},       {{"-d"}, 0, true},           {{"--again"}, 0, true},
      {{}, 0, false},          {{"-D", "extra"}, 2, false}, {{"-D1"}, 2, false},
      {{"x", "-D"}, 2, false}, {{"D"}, 2, false},           {{"-x", "-D"}, 2, false},
      {{"--bogus"}, 2, false},
  };
  for (const auto& c : cases) {
    Station station;
    MakeStation(station);
    ASSERT_EQ(station.Run().exit_code, 0);
    // The rerun reads the whole log again (as after a rotation), so the journal is what
    // keeps the chats from being posted twice.
    std::filesystem::remove(station.Path("tovik.logpos"));
    std::string before = station.Read("chats.txt");
    std::string log_before = station.Read("tovik.log");
    RunResult run = station.Run(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.exit_code, c.exit_code) << label;
    EXPECT_EQ(station.Read("chats.txt"), before) << label;  // never copied twice
    if (c.exit_code == 2) {
      EXPECT_EQ(run.output, "") << label;
      EXPECT_THAT(run.errors, HasSubstr("usage: tovik")) << label;
      EXPECT_EQ(station.Read("tovik.log"), log_before) << label;
    } else if (c.scans) {
      EXPECT_THAT(run.output, Not(HasSubstr(kAlreadyWorked))) << label;
      EXPECT_THAT(run.output, HasSubstr("Reported before: ")) << label;
    } else {
      EXPECT_THAT(run.output, HasSubstr(kAlreadyWorked)) << label;
    }
  }
}

TEST(DriverTest, MissingChatLogStopsBeforeTheWorkFlag) {
  Station station;
  station.Write("tovik.cfg", "[MAIN]\nSLEFLOG tovik.log\nCHATLOG logs\\chat.log\n");
  station.Write("EVERYDAY.FLG", "");
  PosixPlatform os;
  DateTimeRec now = os.Now();
  ASSERT_TRUE(
      SetModificationTime(os, station.Path("EVERYDAY.FLG"), now.Year - 1, now.Month, 1, 12, 0, 0));
  std::int64_t old_stamp = ModificationTime(station.Path("EVERYDAY.FLG"));

  RunResult run = station.Run();
  EXPECT_EQ(run.exit_code, 1);
  const std::string error = "[err] " +
                            std::string("Ошибка: Не могу открыть лог logs\\chat.log"_cp866) +
                            ": No such file or directory";
  EXPECT_THAT(run.errors, HasSubstr(error));
  EXPECT_THAT(LogEntries(station, "tovik.log"),
              ElementsAre(" * Made new log file", kVersionStarted, error));
  EXPECT_EQ(ModificationTime(station.Path("EVERYDAY.FLG")), old_stamp);
}

}  // namespace
}  // namespace tovik::testing
