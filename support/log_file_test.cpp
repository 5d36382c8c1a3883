#include "support/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/platform.h"
#include "testing/fault_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr char kProgram[] = "Tovik 3.0.1.OS2 [common version] // 05-01-2002";

// A log with a fixed clock (5 January 2002, 09:08:07; the stepping clock keeps the second
// for a hundred readings) and the console captured.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_.SetClock({2002, 1, 5, 6, 9, 8, 7, 0});
    log_.ProgramName = kProgram;
  }

  testing::TestPlatform os_;
  TempDir dir_;
  LogFile log_{os_};
};

// A log may be a link a sysop made: it is appended to through it, never truncated. A link
// that names no file makes none there: the run goes on with the console.
TEST_F(LogFileTest, ThroughALinkOnlyAppended) {
  WriteBytes(dir_.Path("real.log"), "old entry\r\n");
  std::filesystem::create_symlink(dir_.Path("real.log"), dir_.Path("tovik.log"));
  log_.OpenLog(dir_.Path("tovik.log"));
  EXPECT_FALSE(log_.Failed);
  log_.CloseLog();
  EXPECT_TRUE(ReadBytes(dir_.Path("real.log")).starts_with("old entry\r\n 05.01.02"));

  std::filesystem::create_symlink(dir_.Path("elsewhere/new.log"), dir_.Path("dangling.log"));
  std::filesystem::create_directory(dir_.Path("elsewhere"));
  LogFile other(os_);
  other.OpenLog(dir_.Path("dangling.log"));
  EXPECT_TRUE(other.Failed);
  other.CloseLog();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("elsewhere/new.log")));
}

TEST_F(LogFileTest, NewFileThenAppend) {
  std::string name = dir_.Path("tovik.log");
  log_.OpenLog(name);
  EXPECT_FALSE(log_.Failed);
  log_.LogLine("Scanning..");
  log_.LogError("File x not found");
  log_.LogStart(" - saving chat to file...");
  log_.LogFinish("allright");
  log_.CloseLog();
  const std::string first =
      " 05.01.02 09:08:07  * Made new log file\r\n"
      " 05.01.02 09:08:07 Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..\r\n"
      " 05.01.02 09:08:07 Scanning..\r\n"
      " 05.01.02 09:08:07 [err] File x not found\r\n"
      " 05.01.02 09:08:07  - saving chat to file...allright\r\n"
      " 05.01.02 09:08:07 End..\r\n"
      "\r\n";
  EXPECT_EQ(ReadBytes(name), first);
  EXPECT_EQ(os_.console, first);  // the console shows the same lines

  // A second run appends and does not announce a new file.
  os_.SetClock({2002, 1, 6, 0, 23, 0, 1, 0});
  os_.console.clear();
  LogFile again(os_);
  again.ProgramName = kProgram;
  again.OpenLog(name);
  again.CloseLog();
  const std::string second =
      " 06.01.02 23:00:01 Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..\r\n"
      " 06.01.02 23:00:01 End..\r\n"
      "\r\n";
  EXPECT_EQ(ReadBytes(name), first + second);
  EXPECT_EQ(os_.console, second);
}

// While a file keeps the record, the console's copies may be held back; never beyond the
// file's closing, and never where the log is the console itself.
TEST_F(LogFileTest, EntriesReachTheFileAtOnce) {
  std::string name = dir_.Path("tovik.log");
  log_.OpenLog(name);
  EXPECT_TRUE(os_.console_held);
  log_.LogLine("one");
  EXPECT_NE(ReadBytes(name).find(" 05.01.02 09:08:07 one\r\n"), std::string::npos);
  log_.CloseLog();
  EXPECT_FALSE(os_.console_held);

  LogFile console_log(os_);
  console_log.OpenLog("");
  EXPECT_FALSE(os_.console_held);
}

// What the run says before its log is open (the configuration's complaints) is not lost to
// a cron run: the file gets it after its "started.." line. Errors go to standard error alone,
// the other entries to standard output; after CloseLog nothing reaches the file.
TEST_F(LogFileTest, EarlyEntriesReachTheFileAndErrorsGoToStandardError) {
  std::string name = dir_.Path("tovik.log");
  WriteBytes(name, "old\r\n");
  log_.LogLine("Area X not found... ");
  log_.LogError("tovik.cfg, line 3: unknown key HPTPAHT");
  log_.OpenLog(name);
  log_.LogStart(" - saving chat to file...");
  log_.LogError("Unable to write echotoss.log");  // ends the begun entry first
  log_.CloseLog();
  log_.LogLine("after");
  EXPECT_EQ(ReadBytes(name),
            "old\r\n"
            " 05.01.02 09:08:07 Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..\r\n"
            " 05.01.02 09:08:07 Area X not found... \r\n"
            " 05.01.02 09:08:07 [err] tovik.cfg, line 3: unknown key HPTPAHT\r\n"
            " 05.01.02 09:08:07  - saving chat to file...\r\n"
            " 05.01.02 09:08:07 [err] Unable to write echotoss.log\r\n"
            " 05.01.02 09:08:07 End..\r\n"
            "\r\n");
  EXPECT_EQ(os_.errors,
            " 05.01.02 09:08:07 [err] tovik.cfg, line 3: unknown key HPTPAHT\r\n"
            " 05.01.02 09:08:07 [err] Unable to write echotoss.log\r\n");
  EXPECT_EQ(os_.output.find(" 05.01.02 09:08:07 Area X not found... \r\n"), 0u);
  EXPECT_EQ(os_.output.find("[err]"), std::string::npos);
  EXPECT_NE(os_.output.find(" 05.01.02 09:08:07 after\r\n"), std::string::npos);
  EXPECT_EQ(log_.ErrorCount(), 2);
}

TEST_F(LogFileTest, EntriesAreCutAt255) {
  std::string name = dir_.Path("tovik.log");
  log_.OpenLog(name);
  os_.console.clear();
  log_.LogLine(std::string(300, 'a'));
  log_.LogError(std::string(300, 'e'));
  log_.LogStart(std::string(250, 's'));
  log_.LogFinish("0123456789");
  const std::string stamp = " 05.01.02 09:08:07 ";
  const std::string expected = stamp + std::string(255 - 19, 'a') + "\r\n" + stamp + "[err] " +
                               std::string(255 - 25, 'e') + "\r\n" + stamp + std::string(236, 's') +
                               "\r\n";
  EXPECT_EQ(os_.console, expected);
  log_.CloseLog();
  EXPECT_NE(ReadBytes(name).find(expected), std::string::npos);
}

TEST_F(LogFileTest, EmptyNameLogsTwiceToTheConsole) {
  log_.OpenLog("");
  EXPECT_FALSE(log_.Failed);
  log_.LogLine("x");
  log_.CloseLog();
  const std::string started =
      " 05.01.02 09:08:07 Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..\r\n";
  const std::string x = " 05.01.02 09:08:07 x\r\n";
  const std::string end = " 05.01.02 09:08:07 End..\r\n";
  EXPECT_EQ(os_.console, started + started + x + x + end + end + "\r\n\r\n");
}

TEST_F(LogFileTest, UncreatableFileFallsBackToTheConsole) {
  log_.OpenLog(dir_.Path("missing/tovik.log"));
  EXPECT_TRUE(log_.Failed);
  log_.LogLine("still shown");
  log_.CloseLog();
  // An error, on standard error, with the name and the reason: the run is to fail.
  EXPECT_EQ(os_.errors, " 05.01.02 09:08:07 [err]  ! I can't make log file!!!.. " +
                            dir_.Path("missing/tovik.log") + ": No such file or directory\r\n");
  EXPECT_EQ(os_.output, " 05.01.02 09:08:07 still shown\r\n");
  EXPECT_EQ(log_.ErrorCount(), 1);
  EXPECT_EQ(os_.console.find("End.."), std::string::npos);
  EXPECT_EQ(os_.console.find("started.."), std::string::npos);
}

// A disk that fills keeps the entries on the console and fails the run, saying why.
TEST_F(LogFileTest, FullDiskIsAnErrorAndTheConsoleKeepsTheEntries) {
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  testing::TestPlatform os(fault);
  os.SetClock({2002, 1, 5, 6, 9, 8, 7, 0});
  LogFile log(os);
  log.ProgramName = kProgram;
  const std::string name = dir_.Path("tovik.log");
  log.OpenLog(name);
  fault.FailAt(1, {.ops = testing::fault_op::kWrite, .err = ENOSPC, .sticky = true});
  log.LogLine("Scanning..");
  log.LogLine("Done");
  log.CloseLog();
  EXPECT_EQ(log.ErrorCount(), 1);
  EXPECT_EQ(os.errors, " 05.01.02 09:08:07 [err] Cannot write the log " + name +
                           ": No space left on device\r\n");
  EXPECT_NE(os.output.find("Scanning..\r\n"), std::string::npos);
  EXPECT_NE(os.output.find("Done\r\n"), std::string::npos);
}

TEST_F(LogFileTest, UnreadableLogIsAppendedToNotReplaced) {
  std::string name = dir_.Path("tovik.log");
  WriteBytes(name, "old\r\n");
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  fault.MakeUnreadable(name);
  testing::TestPlatform os(fault);
  os.SetClock({2002, 1, 5, 6, 9, 8, 7, 0});
  LogFile log(os);
  log.ProgramName = kProgram;
  log.OpenLog(name);
  log.CloseLog();
  EXPECT_EQ(ReadBytes(name),
            "old\r\n"
            " 05.01.02 09:08:07 Tovik 3.0.1.OS2 [common version] // 05-01-2002: started..\r\n"
            " 05.01.02 09:08:07 End..\r\n"
            "\r\n");
}

TEST_F(LogFileTest, DateStampUsesTheYearsLastTwoDigits) {
  os_.SetClock({1999, 12, 31, 5, 0, 0, 0, 0});
  log_.LogLine("y");
  os_.SetClock({2100, 2, 3, 3, 4, 5, 6, 0});
  log_.LogLine("z");
  EXPECT_EQ(os_.console, " 31.12.99 00:00:00 y\r\n 03.02.00 04:05:06 z\r\n");
}

// The stamp follows the clock whichever part of it moves, entry after entry of one log; the
// hundredths alone change nothing.
TEST_F(LogFileTest, StampFollowsEveryPartOfTheClock) {
  const struct {
    DateTimeRec now;
    const char* stamp;
  } steps[] = {
      {{2002, 1, 5, 6, 9, 8, 7, 0}, " 05.01.02 09:08:07 "},
      {{2002, 1, 5, 6, 9, 8, 7, 55}, " 05.01.02 09:08:07 "},
      {{2002, 1, 5, 6, 9, 8, 8, 55}, " 05.01.02 09:08:08 "},
      {{2002, 1, 5, 6, 9, 9, 8, 55}, " 05.01.02 09:09:08 "},
      {{2002, 1, 5, 6, 10, 9, 8, 55}, " 05.01.02 10:09:08 "},
      {{2002, 1, 6, 6, 10, 9, 8, 55}, " 06.01.02 10:09:08 "},
      {{2002, 2, 6, 6, 10, 9, 8, 55}, " 06.02.02 10:09:08 "},
      {{2003, 2, 6, 6, 10, 9, 8, 55}, " 06.02.03 10:09:08 "},
  };
  os_.FreezeClock(true);
  std::string expected;
  for (const auto& step : steps) {
    os_.SetClock(step.now);
    log_.LogStart("begun");
    log_.LogFinish(" ended");
    log_.LogError("e");
    expected += std::string(step.stamp) + "begun ended\r\n";
  }
  std::string errors;
  for (const auto& step : steps) errors += std::string(step.stamp) + "[err] e\r\n";
  EXPECT_EQ(os_.output, expected);
  EXPECT_EQ(os_.errors, errors);
}

}  // namespace
}  // namespace tovik
