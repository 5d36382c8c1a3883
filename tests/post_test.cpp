// tovik-post as a sysop runs it: a file posted with command-line options only, a job file from
// cron, the attributes of FLAGS in the stored messages, and the command line's stop words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "support/address_text.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using tovik::testing::LocalNow;
using tovik::testing::ReadAreaMessages;
using tovik::testing::RunResult;
using tovik::testing::SplitCrLf;
using tovik::testing::Station;
using tovik::testing::StoredMessage;
using tovik::testing::Unstamped;

// The log entries of a run, without their stamps.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : SplitCrLf(text)) out.push_back(Unstamped(line));
  return out;
}

// A station with an hpt configuration that knows one echo area of the given format.
void WriteTosserConfig(const Station& st, const std::string& base_word = "Msg") {
  st.Write("fido.cfg", "Address 2:5020/9999\nEchoArea RULES msgbase/rules -b " + base_word +
                           " -a 2:5020/9999.1 -d \"Area rules\"\n");
}

const std::string kRules = "Be polite.\r\nNo binaries.\r\n";

TEST(PostProgramTest, FileWithOptionsOnly) {
  Station st;
  WriteTosserConfig(st);
  st.Write("rules.txt", kRules);
  // No tovik.cfg: everything comes from the command line, in the words of an hpt script.
  RunResult r = st.Run(
      {"--hpt", "fido.cfg",        "-e",  "RULES",    "-nf", "Area Robot",        "-nt", "All",
       "-af",   "2:5020/9999.2",   "-at", "2:5020/1", "-s",  "Rules of the area", "-z",  "cron",
       "-o",    "Example Station", "-x",  "rules.txt"},
      "tovik-post");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_THAT(r.errors, IsEmpty());
  EXPECT_THAT(
      Entries(r.output),
      ElementsAre("tovik-post 3.0.1: started..", " -> Putting rules.txt into RULES [Area rules]",
                  "    From Area Robot [2:5020/9999.2]", "   -> trying ...   - Ok...", "End.."));

  auto msgs = ReadAreaMessages("M" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 1u);
  const StoredMessage& m = msgs[0];
  EXPECT_EQ(m.From, "Area Robot");
  EXPECT_EQ(m.To, "All");
  EXPECT_EQ(m.Subject, "Rules of the area");
  EXPECT_EQ(AddressToText(m.Orig), "2:5020/9999.2");  // the option wins over the area's own address
  EXPECT_EQ(AddressToText(m.Dest), "2:5020/1");
  EXPECT_EQ(m.Attributes, kMsgLocal);
  ASSERT_EQ(m.Lines.size(), 7u);
  EXPECT_THAT(m.Lines[0], MatchesRegex("\x01MSGID: 2:5020/9999.2 [0-9a-f]{8}"));
  EXPECT_EQ(m.Lines[1], "\x01PID: Quobit [3.0.OS2]");
  EXPECT_EQ(m.Lines[2], "Be polite.");
  EXPECT_EQ(m.Lines[3], "No binaries.");
  EXPECT_EQ(m.Lines[4], "");
  EXPECT_EQ(m.Lines[5], "--- cron");
  EXPECT_EQ(m.Lines[6], " * Origin: Example Station (2:5020/9999.2)");
  EXPECT_TRUE(st.Exists("rules.txt"));  // kept without -d
}

TEST(PostProgramTest, JobFileWithDueNotDueAndMissingArea) {
  Station st;
  WriteTosserConfig(st);
  st.Write("rules.txt", kRules);
  st.Write("tovik.cfg",
           "[MAIN]\nSLEFLOG post.log\nHPTPATH fido.cfg\nPATHTOECHOTOSSLOG echotoss.log\n");
  const int today = LocalNow().DayOfWeek == 0 ? 7 : LocalNow().DayOfWeek;
  const int other_day = today % 7 + 1;
  st.Write("jobs.ini",
           "; posted from cron\n"
           "[rules]\nFILE rules.txt\nPOSTAREA RULES\nSUBJ Rules\nWHEN WEEKLY " +
               std::to_string(today) +
               "\n"
               "[stats]\nFILE rules.txt\nPOSTAREA RULES\nWHEN WEEKLY " +
               std::to_string(other_day) +
               "\n"
               "[lost]\nFILE rules.txt\nPOSTAREA NO.SUCH.AREA\n");

  RunResult r = st.Run({"-j", "jobs.ini"}, "tovik-post");
  EXPECT_EQ(r.exit_code, 1);
  // The error entry reaches standard error too (and the log, below).
  EXPECT_THAT(r.errors, HasSubstr("[err] Nothing posted: area NO.SUCH.AREA not found in fido.cfg"));

  auto msgs = ReadAreaMessages("M" + st.Path("msgbase/rules"));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].Subject, "Rules");
  EXPECT_EQ(st.Read("echotoss.log"), "RULES\r\n");

  auto log = Entries(st.Read("post.log"));
  const std::vector<std::string> expected = {
      " * Made new log file",
      "tovik-post 3.0.1: started..",
      "Job [rules]",
      " -> Putting rules.txt into RULES [Area rules]",
      "    From Sysop [2:5020/9999.1]",
      "   -> trying ...   - Ok...",
      "Job [stats]: not due today (WHEN WEEKLY " + std::to_string(other_day) + "), skipped",
      "Job [lost]",
      "Area NO.SUCH.AREA not found... ",
  };
  ASSERT_GE(log.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
  // The failed job's own line, then the tally for cron's mail.
  EXPECT_THAT(log[expected.size()], HasSubstr("[err] Nothing posted"));
  EXPECT_THAT(log, Contains("Jobs: 1 posted, 1 not due, 1 failed"));
  EXPECT_THAT(log, Contains("End.."));
}

// The attributes of FLAGS (and -f) reach the stored message in every format, Local kept.
TEST(PostProgramTest, FlagsAppearInEachFormat) {
  struct Format {
    const char* letter;  // area id letter
    const char* word;    // the hpt -b word
  };
  const Format formats[] = {{"M", "Msg"}, {"S", "Squish"}, {"J", "Jam"}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.word);
    Station st;
    WriteTosserConfig(st, f.word);
    st.Write("rules.txt", kRules);
    st.Write("jobs.ini", "[one]\nFILE rules.txt\nPOSTAREA RULES\nFLAGS Pvt K/s\n");
    RunResult jobs = st.Run({"--hpt", "fido.cfg", "-j", "jobs.ini"}, "tovik-post");
    EXPECT_EQ(jobs.exit_code, 0) << jobs.output;
    RunResult file =
        st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-f", "cra hld", "rules.txt"}, "tovik-post");
    EXPECT_EQ(file.exit_code, 0) << file.output;

    auto msgs = ReadAreaMessages(f.letter + st.Path("msgbase/rules"));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Attributes, 0x0001u | 0x0080u | kMsgLocal);
    EXPECT_EQ(msgs[1].Attributes, 0x0002u | 0x0200u | kMsgLocal);
  }
}

TEST(PostProgramTest, CommandLineStopWords) {
  Station st;
  WriteTosserConfig(st);
  st.Write("rules.txt", kRules);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* output;  // on standard output, or standard error for a failure
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: tovik-post [OPTION]... FILE"},
      {{"-h"}, 0, "-nf, --from=NAME"},
      {{"--version"}, 0, "tovik-post 3.0.1\n"},
      {{"--hpt", "fido.cfg", "-e", "RULES", "-u", "rules.txt"}, 2, "not supported"},
      {{"--hpt", "fido.cfg", "-e", "RULES", "--bogus", "rules.txt"}, 2, "unknown option"},
      {{"rules.txt", "stray.txt"}, 2, "only one file"},
      {{}, 2, "no file to post"},
  };
  for (const Case& c : cases) {
    RunResult r = st.Run(c.args, "tovik-post");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.output;
    EXPECT_THAT(c.exit_code == 0 ? r.output : r.errors, HasSubstr(c.output));
    if (c.exit_code != 0) {
      EXPECT_THAT(r.output, IsEmpty()) << c.output;
      EXPECT_THAT(r.errors, HasSubstr("Usage: tovik-post")) << c.output;
    }
  }
  // A configuration that is not there is no usage error but a failed run, said as an error.
  RunResult missing = st.Run({"-c", "missing.cfg", "rules.txt"}, "tovik-post");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.output + missing.errors,
              HasSubstr("[err] cannot read configuration file missing.cfg"));
  // None of them posted anything, or made a base.
  EXPECT_FALSE(st.Exists("msgbase/rules"));
}

}  // namespace
}  // namespace tovik
