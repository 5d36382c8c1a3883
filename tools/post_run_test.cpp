#include "tools/post_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "poster/sections.h"
#include "support/log_file.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "testing/fault_platform.h"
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

constexpr DateTimeRec kWednesday{2026, 12, 23, 3, 9, 0, 0, 0};

int RunPost(Platform& os, std::vector<std::string> words) {
  words.insert(words.begin(), "tovik-post");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return RunTovikPost(os, static_cast<int>(words.size()), argv.data());
}

// Fills `dir` with an hpt configuration whose *.MSG area MY.AREA lies there and a file a.txt
// to post; its path with a slash after it.
std::string OneAreaStation(const TempDir& dir) {
  const std::string d = dir.path() + "/";
  WriteBytes(d + "fido.cfg", "EchoArea MY.AREA " + d + "area -b Msg\n");
  WriteBytes(d + "a.txt", "Hello\r\n");
  return d;
}

// Each job starts from the configuration: what one job's keys set (an engine setting such as
// the echo-toss log or the character-set line, or a subject) is gone in the next.
TEST(PostRunTest, JobsStartFromTheConfigurationAndWhenActs) {
  testing::TestPlatform os;
  os.SetClock(kWednesday);
  TempDir dir;
  const std::string d = OneAreaStation(dir);
  WriteBytes(d + "post.cfg",
             "[MAIN]\nHPTPATH " + d + "fido.cfg\nSLEFLOG " + d + "post.log\nSUBJ Default\n");
  WriteBytes(d + "jobs.ini", "[first]\nFILE " + d + "a.txt\nPOSTAREA MY.AREA\nPATHTOECHOTOSSLOG " +
                                 d + "echotoss.log\nUSECHRS yes\nSUBJ First\n" + "[second]\nFILE " +
                                 d + "a.txt\nPOSTAREA my.area\nWHEN WEEKLY 3\n" + "[third]\nFILE " +
                                 d + "a.txt\nPOSTAREA MY.AREA\nWHEN WEEKLY 1 2\n");

  EXPECT_EQ(RunPost(os, {"-c", d + "post.cfg", "-j", d + "jobs.ini"}), kExitDone);

  auto msgs = ReadAreaMessages(os, "M" + d + "area");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].Subject, "First");
  EXPECT_EQ(msgs[0].Lines[2], std::string(1, 1) + "CHRS: CP866 2");
  EXPECT_EQ(msgs[1].Subject, "Default");
  EXPECT_EQ(msgs[1].Lines[2], "Hello");
  EXPECT_EQ(ReadBytes(d + "echotoss.log"), "MY.AREA\r\n");
  const std::string log = ReadBytes(d + "post.log");
  EXPECT_THAT(log, HasSubstr("Job [third]: not due today (WHEN WEEKLY 1 2), skipped\r\n"));
  EXPECT_THAT(log, HasSubstr("Jobs: 2 posted, 1 not due, 0 failed\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("[err]")));
}

// Every key of the engine settings, set in one job, is gone in the next: the job starts from
// the run's settings whole, whatever setting a job changes.
TEST(JobStartTest, AJobsKeysReachNoLaterJob) {
  testing::TestPlatform os;
  LogFile log(os);
  Poster poster(log);
  poster.Init();
  poster.Settings.JobFlagsAct = true;
  for (const char* line : {"HPTPATH fido.cfg", "SUBJ Default", "POSTAREA MY.AREA"}) {
    poster.ReadJobKey(line);
  }
  const PosterSettings run = poster.Settings;
  const JobStart start(poster);
  const ConfigSection next{"next", 9, {"FILE b.txt"}};

  const std::vector<std::string> keys = {"USEASKLUDGE no",
                                         "USEENCODEDMESSAGE yes",
                                         "USEENCODEDSTRING yes",
                                         "ENCODEDMESSAGE hint",
                                         "BEGINENCODEDSTRING part % of %",
                                         "ENDENCODEDSTRING end",
                                         "USECHRS yes",
                                         "PATHTOECHOTOSSLOG echotoss.log",
                                         "HPTPATH other.cfg",
                                         "SQUISH squish.cfg",
                                         "TERMINATE t.cfg",
                                         "CHARSET utf-8",
                                         "MSGIDFILE msgid"};
  for (const std::string& key : keys) {
    start.Begin(poster, {"own", 1, {key, "SUBJ Own"}});
    EXPECT_NE(poster.Settings, run) << key << " is no setting";
    EXPECT_EQ(poster.Job->Subject, "Own");
    start.Begin(poster, next);
    EXPECT_EQ(poster.Settings, run) << key;
    EXPECT_EQ(poster.Job->Subject, "Default");
    EXPECT_EQ(poster.Job->FileName, "b.txt");
  }
  // The settings a posting changes itself (the marker lines' control form) are put back too.
  start.Begin(poster, {"own", 1, {}});
  ApplyMarkerControlForm(poster.Settings);
  ASSERT_NE(poster.Settings, run);
  start.Begin(poster, next);
  EXPECT_EQ(poster.Settings, run);
}

// Erasing a file (-d) waits for a posting that went through; the exit code tells the rest.
TEST(PostRunTest, EraseOnlyWhatWasPosted) {
  testing::TestPlatform os;
  os.SetClock(kWednesday);
  TempDir dir;
  const std::string d = OneAreaStation(dir);

  EXPECT_EQ(RunPost(os, {"--hpt", d + "fido.cfg", "-e", "NO.AREA", "-d", d + "a.txt"}),
            kExitFailed);
  EXPECT_TRUE(std::filesystem::exists(d + "a.txt"));
  EXPECT_EQ(RunPost(os, {"--hpt", d + "fido.cfg", "-e", "MY.AREA", "-d", d + "a.txt"}), kExitDone);
  EXPECT_FALSE(std::filesystem::exists(d + "a.txt"));
  EXPECT_EQ(ReadAreaMessages(os, "M" + d + "area").size(), 1u);
  // A job that cannot post is a failed job, with its cause in the log, not a quiet one.
  EXPECT_EQ(RunPost(os, {"--hpt", d + "fido.cfg", "-e", "MY.AREA", d + "a.txt"}), kExitFailed);
  EXPECT_THAT(os.console, HasSubstr("[err] Nothing posted into MY.AREA"));
  WriteBytes(d + "a.txt", "Hello\r\n");
  EXPECT_EQ(RunPost(os, {"-e", "MY.AREA", d + "a.txt"}), kExitFailed);
  EXPECT_THAT(os.console, HasSubstr("[err] no tosser configuration to find MY.AREA in"));
}

// SYNC No in the configuration or a job, or --no-sync, turns waiting for the disk off for the
// posting; a job without the key posts as the configuration says.
TEST(PostRunTest, SyncKeyAndOptionTurnWaitingOff) {
  struct Case {
    const char* what;
    std::string config_key, job_key;
    bool option;
    bool syncing;
  } cases[] = {
      {"default", "", "", false, true},
      {"SYNC No", "SYNC No\n", "", false, false},
      {"a job's SYNC No", "", "SYNC No\n", false, false},
      {"a job's SYNC Yes over the configuration's", "SYNC No\n", "SYNC Yes\n", false, true},
      {"--no-sync", "SYNC Yes\n", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestPlatform os;
    os.SetClock(kWednesday);
    TempDir dir;
    const std::string d = OneAreaStation(dir);
    WriteBytes(d + "post.cfg",
               "[MAIN]\nHPTPATH " + d + "fido.cfg\nMSGIDFILE " + d + "msgid\n" + c.config_key);
    WriteBytes(d + "jobs.ini", "[one]\nFILE " + d + "a.txt\nPOSTAREA MY.AREA\n" + c.job_key);
    std::vector<std::string> words = {"-c", d + "post.cfg", "-j", d + "jobs.ini"};
    if (c.option) words.insert(words.begin(), "--no-sync");
    EXPECT_EQ(RunPost(os, words), kExitDone) << os.console;
    EXPECT_EQ(os.Syncing(), c.syncing);
  }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// A full disk at the first (and only) message: an error entry on standard error, exit 1.
TEST(PostRunTest, AMessageThatCannotBeStoredIsAnError) {
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  testing::TestPlatform os(fault);
  os.SetClock(kWednesday);
  TempDir dir;
  const std::string d = dir.path() + "/";
  WriteBytes(d + "fido.cfg", "EchoArea MY.AREA " + d + "area -b Msg\n");
  WriteBytes(d + "a.txt", "Hello\r\n");
  std::filesystem::create_directory(d + "area");
  WriteBytes(d + "post.cfg", "[MAIN]\nMSGIDFILE " + d + "msgid\n");
  // The MSGID state is written first (one write); the disk fills right after it.
  fault.FailAt(2, {.ops = testing::fault_op::kWrite, .err = ENOSPC, .sticky = true});
  EXPECT_EQ(
      RunPost(os, {"-c", d + "post.cfg", "--hpt", d + "fido.cfg", "-e", "MY.AREA", d + "a.txt"}),
      kExitFailed);
  EXPECT_THAT(os.errors, HasSubstr("[err] Nothing posted: " + d +
                                   "a.txt was not stored in MY.AREA: No space left on device"));
}

// Pointed at files that carry a base's names but are no base of its format, tovik-post reports
// the area, ends non-zero and leaves every file as it found it. It looks again for a while (the
// files could be a base another program is making); the test platform's sleep passes at once.
TEST(PostRunTest, PostingIntoFilesThatAreNoBaseChangesNothing) {
  const std::string text(1100, 'x');
  struct Foreign {
    const char* what;
    const char* base_word;  // hpt's -b
    std::map<std::string, std::string> files;
  } cases[] = {
      {"JAM with a text header file",
       "Jam",
       {{"rules.jhr", "To do: renew the nodelist.\n" + text},
        {"rules.jdx", ""},
        {"rules.jdt", ""}}},
      {"JAM with a zeroed header",
       "Jam",
       {{"rules.jhr", std::string(1024, '\0')}, {"rules.jdx", ""}, {"rules.jdt", ""}}},
      {"Squish with a zeroed header",
       "Squish",
       {{"rules.sqd", std::string(256, '\0')}, {"rules.sqi", ""}}},
  };
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestPlatform os;
    os.SetClock(kWednesday);
    TempDir dir;
    const std::string d = dir.path() + "/";
    std::filesystem::create_directory(d + "msgbase");
    WriteBytes(d + "fido.cfg", "Address 2:5020/9999\nEchoArea RULES " + d + "msgbase/rules -b " +
                                   c.base_word + "\n");
    WriteBytes(d + "post.cfg", "[MAIN]\nMSGIDFILE " + d + "msgid\n");
    WriteBytes(d + "rules.txt", "Be polite.\r\n");
    for (const auto& [name, bytes] : c.files) WriteBytes(d + "msgbase/" + name, bytes);

    EXPECT_NE(RunPost(os, {"-c", d + "post.cfg", "--hpt", d + "fido.cfg", "-e", "RULES", "-x",
                           d + "rules.txt"}),
              kExitDone);
    EXPECT_THAT(os.errors, HasSubstr("[err] Nothing posted: area RULES"));
    EXPECT_GE(os.SleptMs(), 1000);
    for (const auto& [name, bytes] : c.files) {
      EXPECT_EQ(ReadBytes(d + "msgbase/" + name), bytes) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(d + "msgbase/rules.jlr"));
    EXPECT_FALSE(std::filesystem::exists(d + "msgbase/rules.sql"));
  }
}

}  // namespace
}  // namespace tovik
