// tovik-post as a new user meets it: run from cron in another directory, with typos in its
// job file, with UTF-8 text, as a dry run, with only an hpt configuration, and from two
// stations at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/message_base.h"
#include "support/address_text.h"
#include "support/cp866.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using tovik::testing::ReadAreaMessages;
using tovik::testing::RunResult;
using tovik::testing::Station;
using tovik::testing::StoredMessage;

const std::string kRules = "Be polite.\r\nNo binaries.\r\n";

// An hpt configuration with one area of the given format, kept in the station (absolute
// path, as stations write them), an echo-toss log and the sysop.
std::string HptConfig(const Station& st, const std::string& base_word = "Msg") {
  return "Sysop Vasya Pupkin\nAddress 2:5020/9999\nAddress 2:5020/9999.1\nEchoTossLog " +
         st.Path("hpt-toss.log") + "\nNetmailArea NETMAIL " + st.Path("msgbase/netmail") +
         " -b Msg\nEchoArea RULES " + st.Path("msgbase/rules") + " -b " + base_word + "\n";
}

// Every file under a directory, by path, with its bytes; directories with an empty text.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    files[path] = e.is_regular_file() ? tovik::testing::ReadBytes(path) : std::string("<dir>");
  }
  return files;
}

std::string Msgid(const StoredMessage& m) {
  for (const std::string& line : m.Lines) {
    if (line.starts_with("\x01MSGID: ")) return line.substr(8);
  }
  return {};
}

// With -c, the configuration's relative paths are the station's, wherever the run starts.
TEST(PostCliTest, ConfigurationGivenFromAnotherDirectory) {
  Station st;
  Station elsewhere;
  st.Write("fido.cfg", HptConfig(st));
  st.Write("rules.txt", kRules);
  st.Write("tovik.cfg",
           "[MAIN]\nSLEFLOG post.log\nHPTPATH fido.cfg\nPATHTOECHOTOSSLOG echotoss.log\n");
  st.Write("jobs/rules.ini", "[rules]\nFILE ../rules.txt\nPOSTAREA RULES\nSUBJ Rules\n");

  RunResult r =
      elsewhere.Run({"-c", st.Path("tovik.cfg"), "-j", st.Path("jobs/rules.ini")}, "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  auto msgs = ReadAreaMessages("M" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].Subject, "Rules");
  EXPECT_THAT(st.Read("post.log"), HasSubstr("   -> trying ...   - Ok..."));
  EXPECT_EQ(st.Read("echotoss.log"), "RULES\r\n");
  // Nothing landed where the run started but its per-user state.
  for (const auto& [path, bytes] : Snapshot(elsewhere.dir())) {
    EXPECT_TRUE(path.starts_with(elsewhere.Path(".state"))) << path;
  }
}

// A job with a typo is not posted; the error names the file, the line and the word.
TEST(PostCliTest, TyposInAJobFileStopTheJob) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"WHEN DAYLY", "jobs.ini, line 4: unknown schedule WHEN DAYLY"},
      {"WHEN WEEKY 1", "jobs.ini, line 4: unknown schedule WHEN WEEKY 1"},
      {"FLAGS pvt,bogus", "jobs.ini, line 4: unknown attribute bogus in FLAGS"},
      {"SUBJECT Rules", "jobs.ini, line 4: SUBJECT is a tovik.cfg key; a job's subject is SUBJ"},
      {"SUBJ_ Rules", "jobs.ini, line 4: unknown key SUBJ_"},
  };
  // A bad value in the configuration may spoil every job: none is posted.
  {
    Station st;
    st.Write("fido.cfg", HptConfig(st));
    st.Write("rules.txt", kRules);
    st.Write("tovik.cfg", "[MAIN]\nHPTPATH fido.cfg\nCHATLOG chat.log\nFLAGS pvt,bogus\n");
    RunResult r = st.Run({"-e", "RULES", "rules.txt"}, "tovik-post");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.output + r.errors,
                HasSubstr("[err] tovik.cfg, line 4: unknown attribute bogus in FLAGS"));
    EXPECT_THAT(r.output + r.errors, Not(HasSubstr("CHATLOG")));  // tovik's key, not ours
    EXPECT_FALSE(st.Exists("msgbase/rules"));
  }
  // A key before the first job is lost on every job: said, and the run fails.
  {
    Station st;
    st.Write("fido.cfg", HptConfig(st));
    st.Write("rules.txt", kRules);
    st.Write("jobs.ini", "SUBJ Rules\n[rules]\nFILE rules.txt\nPOSTAREA RULES\n");
    RunResult r = st.Run({"--hpt", "fido.cfg", "-j", "jobs.ini"}, "tovik-post");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.output + r.errors,
                HasSubstr("[err] jobs.ini, line 1: SUBJ stands before the first [job]"));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Station st;
    st.Write("fido.cfg", HptConfig(st));
    st.Write("rules.txt", kRules);
    st.Write("jobs.ini", std::string("[rules]\nFILE rules.txt\nPOSTAREA RULES\n") + c.line + "\n");
    RunResult r = st.Run({"--hpt", "fido.cfg", "-j", "jobs.ini"}, "tovik-post");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.output + r.errors, HasSubstr(std::string("[err] ") + c.error));
    EXPECT_THAT(r.output, HasSubstr("Jobs: 0 posted, 0 not due, 1 failed"));
    EXPECT_FALSE(st.Exists("msgbase/rules"));
    EXPECT_FALSE(st.Exists("hpt-toss.log"));
  }
  // A header without its "]" fails the job it begins, not the one before it.
  Station st;
  st.Write("fido.cfg", HptConfig(st));
  st.Write("rules.txt", kRules);
  st.Write("jobs.ini", "[rules]\nFILE rules.txt\nPOSTAREA RULES\n[other\nFILE rules.txt\n");
  RunResult r = st.Run({"--hpt", "fido.cfg", "-j", "jobs.ini"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.errors, HasSubstr("[err] jobs.ini, line 4: section header without ]: [other"));
  EXPECT_THAT(r.output, HasSubstr("Job [other]: not posted"));
  EXPECT_THAT(r.output, HasSubstr("Jobs: 1 posted, 0 not due, 1 failed"));
  EXPECT_EQ(ReadAreaMessages("M" + st.Path("msgbase/rules")).size(), 1u);
}

// FLAGS in a job reads as -f does, hpt's words and commas included.
TEST(PostCliTest, JobFlagsAsTheCommandLinesFlags) {
  Station st;
  st.Write("fido.cfg", HptConfig(st, "Jam"));
  st.Write("rules.txt", kRules);
  st.Write("jobs.ini", "[one]\nFILE rules.txt\nPOSTAREA RULES\nFLAGS Pvt,K/s\n");
  EXPECT_EQ(st.Run({"--hpt", "fido.cfg", "-j", "jobs.ini"}, "tovik-post").exit_code, 0);
  EXPECT_EQ(st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-f", "Pvt,K/s", "rules.txt"}, "tovik-post")
                .exit_code,
            0);
  EXPECT_EQ(st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-f", "crash,read sent,fwd", "rules.txt"},
                   "tovik-post")
                .exit_code,
            0);
  auto msgs = ReadAreaMessages("J" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].Attributes, kMsgPrivate | kMsgKillSent | kMsgLocal);
  EXPECT_EQ(msgs[1].Attributes, msgs[0].Attributes);
  EXPECT_EQ(msgs[2].Attributes, kMsgCrash | kMsgReceived | kMsgSent | kMsgInTransit | kMsgLocal);
}

// Text in UTF-8 is stored as CP866 when it is declared; undeclared, it gets a warning.
TEST(PostCliTest, Utf8TextIsStoredAsCp866) {
  Station st;
  st.Write("fido.cfg", HptConfig(st));
  st.Write("news.txt", "Привет, мир!\n");
  RunResult r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "--charset", "utf-8", "-s", "Проверка",
                        "-nf", "Вася", "news.txt"},
                       "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  auto msgs = ReadAreaMessages("M" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].Subject, std::string("Проверка"_cp866));
  EXPECT_EQ(msgs[0].From, std::string("Вася"_cp866));
  EXPECT_EQ(msgs[0].Lines[2], std::string("Привет, мир!"_cp866));
  EXPECT_THAT(r.output, Not(HasSubstr("UTF-8")));

  r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-s", "Проверка", "news.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 0);
  // Warnings go where errors go: standard error.
  EXPECT_THAT(r.errors, HasSubstr("Warning: news.txt reads as UTF-8 but is posted as CP866"));
  EXPECT_THAT(r.errors, HasSubstr("' reads as UTF-8 but is stored as CP866"));
}

// A dry run shows the messages it would store and leaves every file as it was.
TEST(PostCliTest, DryRunWritesNothing) {
  Station st;
  st.Write("fido.cfg", HptConfig(st, "Squish"));
  st.Write("rules.txt", kRules);
  st.Write("tovik.cfg",
           "[MAIN]\nSLEFLOG post.log\nHPTPATH fido.cfg\nPATHTOECHOTOSSLOG echotoss.log\n");
  // One real posting first, so that the base, the log and the MSGID state exist.
  ASSERT_EQ(st.Run({"-e", "RULES", "rules.txt"}, "tovik-post").exit_code, 0);
  const auto before = Snapshot(st.dir());

  RunResult r = st.Run({"--dry-run", "-e", "RULES", "-s", "Dry", "-d", "rules.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(Snapshot(st.dir()), before);
  EXPECT_THAT(r.output, HasSubstr("Dry run: nothing was written."));
  EXPECT_THAT(r.output, HasSubstr("would remove  " + st.Path("rules.txt")));
  EXPECT_THAT(r.output, HasSubstr("would change  " + st.Path("post.log")));
  EXPECT_THAT(r.output, HasSubstr("Area RULES: Squish base " + st.Path("msgbase/rules")));
  EXPECT_THAT(r.output, HasSubstr("Area S" + st.Path("msgbase/rules") + ": 1 new message(s)"));
  EXPECT_THAT(r.output, AllOf(HasSubstr("Dry"), HasSubstr("Be polite."), HasSubstr("MSGID")));
}

// With only an hpt configuration, its own settings fill in: the station's address, its
// sysop, its echo-toss log, its netmail area.
TEST(PostCliTest, HptConfigurationAlone) {
  Station st;
  st.Write("fido.cfg", HptConfig(st));
  st.Write("rules.txt", kRules);
  RunResult r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "rules.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  auto msgs = ReadAreaMessages("M" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].From, "Vasya Pupkin");
  EXPECT_EQ(AddressToText(msgs[0].Orig), "2:5020/9999");
  EXPECT_THAT(msgs[0].Lines[0], MatchesRegex("\x01MSGID: 2:5020/9999 [0-9a-f]{8}"));
  EXPECT_EQ(msgs[0].Lines.back(), " * Origin: Autoposted message (2:5020/9999)");
  EXPECT_EQ(st.Read("hpt-toss.log"), "RULES\r\n");

  // No area named: the netmail area, as hpt's post does.
  r = st.Run({"--hpt", "fido.cfg", "-nt", "Ivan", "-at", "2:5020/1", "rules.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  auto net = ReadAreaMessages("M" + st.Path("msgbase/netmail"));
  ASSERT_EQ(net.size(), 1u);
  EXPECT_EQ(net[0].To, "Ivan");
  EXPECT_EQ(AddressToText(net[0].Dest), "2:5020/1");
}

// Each failure is one error entry that names what failed, and the exit code says so.
TEST(PostCliTest, FailuresAreNamedAndFail) {
  struct Case {
    std::string config;  // the hpt configuration's text, or empty for none
    std::vector<std::string> args;
    std::string error;
  };
  Station st;
  st.Write("rules.txt", kRules);
  const std::string area = " " + st.Path("msgbase/rules");
  const std::vector<Case> cases = {
      {"",
       {"--hpt", "fido.cgf", "-e", "RULES", "rules.txt"},
       "[err] Nothing posted: tosser configuration fido.cgf cannot be opened: No such file or "
       "directory"},
      {"EchoArea RULES" + area + " -b Sqush\n",
       {"--hpt", "fido.cfg", "-e", "RULES", "rules.txt"},
       "[err] Nothing posted: unknown message base type Sqush (area RULES)"},
      {"EchoArea RULES" + area + " -b Jam -pass\n",
       {"--hpt", "fido.cfg", "-e", "RULES", "rules.txt"},
       "[err] Nothing posted: area RULES is pass-through: no message base"},
      {"EchoArea RULES" + area + " -b Jam\n",
       {"--hpt", "fido.cfg", "rules.txt"},
       "[err] Nothing posted: no area given, and fido.cfg names no netmail area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::filesystem::remove(st.Path("fido.cfg"));
    if (!c.config.empty()) st.Write("fido.cfg", c.config);
    RunResult r = st.Run(c.args, "tovik-post");
    EXPECT_EQ(r.exit_code, 1);
    const std::string all = r.output + r.errors;
    EXPECT_THAT(all, HasSubstr(c.error));
    // One error, one line.
    std::size_t errors = 0;
    for (std::size_t at = all.find("[err]"); at != std::string::npos;
         at = all.find("[err]", at + 1)) {
      ++errors;
    }
    EXPECT_EQ(errors, 1u) << all;
    EXPECT_THAT(all, Not(HasSubstr("not found")));
    EXPECT_FALSE(st.Exists("msgbase/rules"));
  }
}

// With a log file the console's copies of its entries may leave in pieces; where both
// streams end in one file (2>&1 under cron) they still read as the log does, each error in
// its place.
TEST(PostCliTest, OneOutputForBothStreamsReadsAsTheLog) {
  Station st;
  st.Write("fido.cfg", HptConfig(st));
  st.Write("tovik.cfg", "[MAIN]\nHPTPATH fido.cfg\nSLEFLOG post.log\n");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of the rules.\r\n";
  st.Write("rules.txt", text);
  st.Write("jobs.ini",
           "[one]\nFILE rules.txt\nPOSTAREA RULES\nSECTIONSIZE 500\n"
           "[two]\nFILE rules.txt\nPOSTAREA RULEZ\n"
           "[three]\nFILE rules.txt\nPOSTAREA RULES\nSECTIONSIZE 500\n");
  st.MergeOutputs();
  RunResult r = st.Run({"-j", "jobs.ini"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 1);
  const std::string log = st.Read("post.log");
  EXPECT_THAT(log, HasSubstr("[err]"));
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 20);
  // The console's lines end in LF; the log's in CR LF.
  std::string console_log = log;
  std::erase(console_log, '\r');
  EXPECT_EQ(r.output, console_log);
}

// -d erases only a file that went all the way: stored and told to the tosser.
TEST(PostCliTest, EraseKeepsWhatTheTosserWillNotSend) {
  Station st;
  st.Write("fido.cfg", "EchoTossLog " + st.Path("nodir/toss.log") + "\nEchoArea RULES " +
                           st.Path("msgbase/rules") + " -b Msg\n");
  st.Write("rules.txt", kRules);
  RunResult r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-d", "rules.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.output + r.errors, HasSubstr("[err] Unable to open and create"));
  EXPECT_TRUE(st.Exists("rules.txt"));

  st.Write("fido.cfg", "EchoTossLog " + st.Path("toss.log") + "\nEchoArea RULES " +
                           st.Path("msgbase/rules") + " -b Msg\n");
  st.Write("empty.txt", "");
  r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-d", "empty.txt"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.output + r.errors,
              HasSubstr("[err] Nothing posted into RULES: file empty.txt is empty"));
  EXPECT_TRUE(st.Exists("empty.txt"));
  EXPECT_FALSE(st.Exists("toss.log"));
  EXPECT_EQ(ReadAreaMessages("M" + st.Path("msgbase/rules")).size(), 1u);  // the first run's
}

// Two stations of one user post into one area at the same time: every MSGID differs, with the
// per-user state file and with the tosser's sequence directory.
TEST(PostCliTest, TwoStationsAtOnceNeverRepeatAMsgid) {
  for (const bool seq_dir : {false, true}) {
    SCOPED_TRACE(seq_dir ? "SeqDir" : "state file");
    Station shared;
    std::filesystem::create_directories(shared.Path("seq"));
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "Line " + std::to_string(i) + " of the report.\r\n";
    const std::string config = "Address 2:5020/9999\n" +
                               (seq_dir ? "SeqDir " + shared.Path("seq") + "\n" : std::string()) +
                               "EchoArea RULES " + shared.Path("rules") + " -b Jam\n";
    Station one, two;
    for (Station* st : {&one, &two}) {
      st->Write("fido.cfg", config);
      st->Write("report.txt", lines);
      st->SetEnv("XDG_STATE_HOME", shared.Path("state"));
    }
    std::vector<RunResult> results(2);
    std::thread a([&] {
      results[0] = one.Run({"--hpt", "fido.cfg", "-e", "RULES", "-S", "60", "report.txt"},
                           "tovik-post", 120);
    });
    std::thread b([&] {
      results[1] = two.Run({"--hpt", "fido.cfg", "-e", "RULES", "-S", "60", "report.txt"},
                           "tovik-post", 120);
    });
    a.join();
    b.join();
    for (const RunResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    auto msgs = ReadAreaMessages("J" + shared.Path("rules"));
    ASSERT_GE(msgs.size(), 40u);
    std::set<std::string> ids;
    for (const StoredMessage& m : msgs) ids.insert(Msgid(m));
    EXPECT_EQ(ids.size(), msgs.size());
    EXPECT_EQ(std::filesystem::exists(shared.Path("state/tovik/msgid")), !seq_dir);
    if (seq_dir) {
      EXPECT_FALSE(std::filesystem::is_empty(shared.Path("seq")));
    }
  }
}

}  // namespace
}  // namespace tovik
