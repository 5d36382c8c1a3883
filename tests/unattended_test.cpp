// The reporter as cron runs it: what its exit code says, where its errors go, and that each
// chat of the chat log gives its two messages once, however the runs come.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <thread>

#include "support/cp866.h"
#include "support/paths.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kArea = "msgbase/chatrep";
// The example station reports these two chats (the third of the period is from [BAD]).
const std::vector<std::string> kReported = {"Ivan Petrov", "Sergey Sidorov"};

// The senders of the messages in the example station's area, in order.
std::vector<std::string> Senders(const Station& station) {
  std::vector<std::string> from;
  for (const auto& m : ReadAreaMessages("M" + station.Path(kArea))) from.push_back(m.From);
  return from;
}

// How often the chat with `sysop` was posted: both of its messages name the sysop.
int TimesPosted(const Station& station, const std::string& sysop) {
  if (!station.Exists(kArea)) return 0;
  int n = 0;
  for (const auto& m : ReadAreaMessages("M" + station.Path(kArea))) {
    if (m.From == sysop || m.To == sysop) ++n;
  }
  return n / 2;
}

void ExpectEachChatPostedOnce(const Station& station) {
  EXPECT_EQ(Senders(station).size(), 2 * kReported.size());
  for (const auto& sysop : kReported) EXPECT_EQ(TimesPosted(station, sysop), 1) << sysop;
}

void SetKey(const Station& station, const std::string& key, const std::string& value) {
  std::string cfg = station.Read("tovik.cfg");
  std::size_t at = cfg.find("\n" + key + " ");
  ASSERT_NE(at, std::string::npos) << key;
  cfg.replace(at + 1, cfg.find('\n', at + 1) - at - 1, key + " " + value);
  station.Write("tovik.cfg", cfg);
}

// Makes the work flag say that the last run was yesterday's.
void FlagFromYesterday(const Station& station) {
  PosixPlatform os;
  DateTimeRec d = DaysAgo(1);
  ASSERT_TRUE(
      SetModificationTime(os, station.Path("EVERYDAY.FLG"), d.Year, d.Month, d.Day, 23, 0, 0));
}

// Every entry of the directory tree: its kind, bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + "\n";
    if (e.is_regular_file()) entry += ReadBytes(e.path().string());
    tree[e.path().string()] = entry;
  }
  return tree;
}

TEST(UnattendedTest, CommandLineMistakesDoNothing) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string output, errors;  // expected to be contained
  } cases[] = {
      {{"--help"}, 0, "usage: tovik", ""},
      {{"-h"}, 0, "--dry-run", ""},
      {{"--version"}, 0, "Tovik 3.0.1", ""},
      {{"--bogus"}, 2, "", "tovik: unknown option --bogus\nusage: tovik"},
      {{"-x", "-D"}, 2, "", "tovik: unknown option -x\nusage: tovik"},
      {{"stray"}, 2, "", "tovik: unexpected argument stray\nusage: tovik"},
  };
  for (const auto& c : cases) {
    Station station;
    station.UseExampleStation();
    auto before = Snapshot(station.dir());
    RunResult run = station.Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    EXPECT_THAT(run.output, HasSubstr(c.output)) << c.args[0];
    EXPECT_THAT(run.errors, HasSubstr(c.errors)) << c.args[0];
    if (c.exit_code == 2) {
      EXPECT_EQ(run.output, "") << c.args[0];
    }
    EXPECT_EQ(Snapshot(station.dir()), before) << c.args[0];  // no message, flag or log
  }
}

// A misspelt area fails the run where cron sees it, keeps the chats for the next run, and
// that run, the same day, posts them once.
TEST(UnattendedTest, MissingAreaFailsAndIsRetried) {
  Station station;
  station.UseExampleStation();
  SetKey(station, "POSTAREA", "CHAT.REPORST");
  RunResult run = station.Run();
  EXPECT_EQ(run.exit_code, 1);
  const std::string error =
      "[err] Nothing posted: area CHAT.REPORST not found in fido.cfg; 2 chat(s) left for the "
      "next run";
  EXPECT_THAT(run.errors, HasSubstr(error));
  EXPECT_THAT(run.output, Not(HasSubstr("[err]")));
  std::string log = station.Read("tovik.log");
  EXPECT_THAT(log, HasSubstr(error));
  EXPECT_THAT(log, HasSubstr("Area CHAT.REPORST not found... "));        // no longer console only
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);  // one error, one line
  EXPECT_FALSE(station.Exists("EVERYDAY.FLG"));
  EXPECT_FALSE(station.Exists("chats.txt"));  // nothing of the chats done yet

  SetKey(station, "POSTAREA", "CHAT.REPORTS");
  run = station.Run();
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(station.Exists("EVERYDAY.FLG"));
  ExpectEachChatPostedOnce(station);
}

// Runs of two days (the period keeps yesterday's chat), a -D rerun, and runs started
// together: each chat still gives exactly its two messages.
TEST(UnattendedTest, EveryRunPatternPostsEachChatOnce) {
  Station station;
  station.UseExampleStation();
  ASSERT_EQ(station.Run().exit_code, 0);
  ExpectEachChatPostedOnce(station);

  FlagFromYesterday(station);
  RunResult next_day = station.Run();
  EXPECT_EQ(next_day.exit_code, 0) << next_day.errors;
  // Read from where the last run stopped: the chats are not even looked at again.
  EXPECT_THAT(next_day.output, Not(HasSubstr("Reported before: ")));
  ExpectEachChatPostedOnce(station);

  EXPECT_EQ(station.Run({"-D"}).exit_code, 0);
  ExpectEachChatPostedOnce(station);

  std::vector<RunResult> results(3);
  std::vector<std::thread> runs;
  for (auto& r : results) runs.emplace_back([&station, &r] { r = station.Run({"-D"}); });
  for (auto& t : runs) t.join();
  for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.errors;
  ExpectEachChatPostedOnce(station);

  // With the journal turned off, every run of the period reports again.
  std::string cfg = station.Read("tovik.cfg");
  cfg.insert(cfg.find("[SELF]"), "REPORTONCE no\n");
  station.Write("tovik.cfg", cfg);
  EXPECT_EQ(station.Run({"-D"}).exit_code, 0);
  EXPECT_EQ(TimesPosted(station, "Ivan Petrov"), 2);
}

// Fresh stations started together: the lock lets one run at a time, the journal lets the
// later ones post nothing.
TEST(UnattendedTest, OverlappingFirstRunsPostOnce) {
  Station station;
  station.UseExampleStation();
  std::vector<RunResult> results(4);
  std::vector<std::thread> runs;
  for (auto& r : results) runs.emplace_back([&station, &r] { r = station.Run(); });
  for (auto& t : runs) t.join();
  for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.errors;
  ExpectEachChatPostedOnce(station);
  EXPECT_EQ(station.Read("echotoss.log"), "CHAT.REPORTS\r\n");
}

// Dates the period cannot place: a yearless date after today is last year's (too old), a
// date in the future or one that does not read is reported once, and the log says why.
TEST(UnattendedTest, DatesThatCannotBePlacedAreReportedOnce) {
  DateTimeRec tomorrow = DaysAgo(-1), today = DaysAgo(0);
  auto chat = [](const std::string& date, const std::string& sysop, const std::string& addr) {
    return ChatBeginLines(date, "10:00:00", sysop, addr) + " hi\n" + ChatEndLine(date, "10:01:00");
  };
  struct Case {
    int format;
    std::string date;
    bool reported;
  } cases[] = {
      {7, TwoDigits(tomorrow.Day) + "." + TwoDigits(tomorrow.Month), false},
      {7, TwoDigits(today.Day) + "." + TwoDigits(today.Month), true},
      {3, "25.12.30", true},
      {3, "99.99.99", true},
  };
  for (const auto& c : cases) {
    Station s;
    s.UseExampleStation();
    SetKey(s, "DATEFORMAT", std::to_string(c.format));
    s.Write("chat.log", chat(c.date, "Odd Date", "2:5020/5"));
    RunResult run = s.Run();
    EXPECT_EQ(run.exit_code, 0) << c.date << run.errors;
    EXPECT_EQ(TimesPosted(s, "Odd Date"), c.reported ? 1 : 0) << c.date;
    const bool understood = c.format == 7;
    EXPECT_EQ(run.output.find("Date not understood") != std::string::npos, !understood) << c.date;
    EXPECT_EQ(s.Run({"-D"}).exit_code, 0);
    EXPECT_EQ(TimesPosted(s, "Odd Date"), c.reported ? 1 : 0) << c.date;
  }
}

TEST(UnattendedTest, TyposInTheConfigurationAreNamed) {
  Station station;
  station.UseExampleStation();
  std::string cfg = station.Read("tovik.cfg");
  cfg.replace(cfg.find("HPTPATH"), 7, "HPTPAHT");
  cfg.replace(cfg.find("[SELF]"), 6, "WHEN DAILY\n[SELF");
  station.Write("tovik.cfg", cfg);
  RunResult run = station.Run();
  // The area is not found without HPTPATH: the run fails, and the typo says why.
  EXPECT_EQ(run.exit_code, 1);
  auto line_of = [&cfg](const std::string& text) {
    std::string head = cfg.substr(0, cfg.find(text));
    return std::to_string(std::count(head.begin(), head.end(), '\n') + 1);
  };
  const std::string hpt = "[err] tovik.cfg, line " + line_of("HPTPAHT") + ": unknown key HPTPAHT";
  const std::string self =
      "[err] tovik.cfg, line " + line_of("[SELF") + ": section header [SELF lacks its closing ]";
  EXPECT_THAT(run.errors, HasSubstr(hpt));
  EXPECT_THAT(run.errors, HasSubstr(self));
  EXPECT_THAT(station.Read("tovik.log"), HasSubstr(hpt));
  EXPECT_THAT(run.errors, HasSubstr("[err] tovik.cfg, line " + line_of("WHEN") +
                                    ": key WHEN belongs in a job file of tovik-post"));
  // Without its header the section's lines are read as part of [MAIN], where they do nothing.
  EXPECT_THAT(run.errors, HasSubstr("[err] tovik.cfg, line " + line_of("AKA 2:5020/9999\n") +
                                    ": key AKA belongs in [SELF] or [BAD]"));
}

TEST(UnattendedTest, DryRunShowsEverythingAndWritesNothing) {
  Station station;
  station.UseExampleStation();
  auto before = Snapshot(station.dir());
  RunResult run = station.Run({"--dry-run"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(Snapshot(station.dir()), before);
  EXPECT_THAT(run.output, HasSubstr("Chats in chat.log:"));
  EXPECT_THAT(run.output, HasSubstr("Old Timer (2:5020/1): not reported: older than CHATPERIOD"));
  EXPECT_THAT(run.output, HasSubstr("(2:5020/666.0): not reported: its address is in [BAD]"));
  EXPECT_THAT(run.output, HasSubstr("Sergey Sidorov (2:463/1.5): reported\n"));
  EXPECT_THAT(run.output, HasSubstr("Dry run: nothing was written."));
  EXPECT_THAT(run.output, HasSubstr("would make    " + station.Path("EVERYDAY.FLG")));
  EXPECT_THAT(run.output, HasSubstr("would make    " + station.Path("tovik.journal")));
  EXPECT_THAT(run.output, HasSubstr("Reports go to CHAT.REPORTS: *.MSG base " + kArea + "\n"));
  EXPECT_THAT(run.output, HasSubstr("Area M" + kArea + ": 4 new message(s)"));
  EXPECT_THAT(run.output, HasSubstr("From: Vasily Pupkin (2:5020/9999)"));
  EXPECT_THAT(run.output, HasSubstr("MSGID: 2:5020/9999 "));
  EXPECT_THAT(run.output, HasSubstr("* Origin: Example Station, Moscow"));

  // On a station that has worked: only the new chat would be posted.
  ASSERT_EQ(station.Run().exit_code, 0);
  const std::string today = DottedDate(0);
  station.Write("chat.log", station.Read("chat.log") +
                                ChatBeginLines(today, "23:00:00", "Late Caller", "2:5020/77") +
                                " bye\n" + ChatEndLine(today, "23:01:00"));
  before = Snapshot(station.dir());
  run = station.Run({"-n", "-D"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(Snapshot(station.dir()), before);
  // Only what came after the last run is read, and said so.
  EXPECT_THAT(run.output, HasSubstr("  chat.log: from byte "));
  EXPECT_THAT(run.output, Not(HasSubstr("Ivan Petrov (2:5020/1.0): not reported")));
  EXPECT_THAT(run.output, HasSubstr("Late Caller (2:5020/77): reported\n"));
  EXPECT_THAT(run.output, HasSubstr(": 2 new message(s)"));
  EXPECT_THAT(run.output, HasSubstr("would change  " + station.Path("tovik.log")));
}

// The example as installed: tovik-example lays it out dated, and it runs as it is.
// What the dry run says of a chat's age is what the run then does, on either side of the
// period's last day.
TEST(UnattendedTest, TheDryRunJudgesThePeriodAsTheRunDoes) {
  Station station;
  station.UseExampleStation();
  SetKey(station, "CHATPERIOD", "2");
  std::string log;
  for (int days = 1; days <= 3; ++days) {
    const std::string date = DottedDate(days);
    log += ChatBeginLines(date, "10:00:00", "Caller " + std::to_string(days), "2:5020/7") +
           " hello\n" + ChatEndLine(date, "10:01:00");
  }
  station.Write("chat.log", log);
  const RunResult dry = station.Run({"-n"});
  ASSERT_EQ(dry.exit_code, 0) << dry.errors;
  ASSERT_EQ(station.Run().exit_code, 0);
  for (int days = 1; days <= 3; ++days) {
    const std::string name = "Caller " + std::to_string(days);
    const bool listed = dry.output.find(name + " (2:5020/7): reported\n") != std::string::npos;
    EXPECT_EQ(listed, days <= 2) << name;
    EXPECT_EQ(TimesPosted(station, name), listed ? 1 : 0) << name;
  }
}

TEST(UnattendedTest, ExampleCommandMakesAStationThatRuns) {
  Station station;
  ::setenv("TOVIK_EXAMPLE_DIR", SourcePath("examples/station").c_str(), 1);
  RunResult made = station.Run({"."}, "tovik-example");
  ::unsetenv("TOVIK_EXAMPLE_DIR");
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  EXPECT_FALSE(station.Exists("chat.log.in"));
  EXPECT_THAT(station.Read("chat.log"), Not(HasSubstr("@TODAY@")));
  RunResult run = station.Run();
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ExpectEachChatPostedOnce(station);
  EXPECT_EQ(station.Run({"."}, "tovik-example").exit_code, 1);  // never over a station
}

}  // namespace
}  // namespace tovik::testing
