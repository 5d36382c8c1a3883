// The chat reporter posting into a JAM area that the hpt configuration names with "-b Jam",
// and tovik-dump listing that area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/attributes.h"
#include "msgbase/message_area.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using tovik::testing::ReplaceAll;

// Runs the reporter twice on one station and checks the JAM base from two sides: directly through
// the message base code, and through the text that tovik-dump prints. The fixture redirects the
// example station's reports before any run. The sender names gathered after the first run then
// serve as the expected listing and as the baseline for counting what the second run adds.
class JamStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.UseExampleStation();
    station_.Write("fido.cfg", station_.Read("fido.cfg") +
                                   "EchoArea CHAT.JAM msgbase/chatjam -b Jam -a 2:5020/9999 "
                                   "-d \"Reports in JAM\" 2:5020/1\n");
    std::string cfg = station_.Read("tovik.cfg");
    // The replacement depends on this exact text standing in the example configuration; the
    // echo-toss log check in the test shows that reports really went to CHAT.JAM.
    ReplaceAll(cfg, "POSTAREA CHAT.REPORTS", "POSTAREA CHAT.JAM");
    station_.Write("tovik.cfg", cfg);
  }

  Station station_;
};

TEST_F(JamStationTest, ReportsArePostedIntoTheJamAreaAndListed) {
  auto run = station_.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  // A JAM base is four files sharing one base name, so each suffix is checked.
  for (const char* suffix : {"jhr", "jdx", "jdt", "jlr"}) {
    EXPECT_TRUE(station_.Exists(std::string("msgbase/chatjam.") + suffix)) << suffix;
  }
  EXPECT_EQ(station_.Read("echotoss.log"), "CHAT.JAM\r\n");

  PosixPlatform os;
  std::vector<std::string> froms;
  {
    bool ok = true;
    // The leading "J" selects the JAM format and is not part of the path.
    const auto messages = ReadAreaMessages(os, "J" + station_.Path("msgbase/chatjam"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(messages.size(), 2u);
    // Messages come in pairs: the single chat added below also raises the count by two.
    ASSERT_EQ(messages.size() % 2, 0u);
    for (const StoredMessage& m : messages) {
      froms.push_back(m.From);
      EXPECT_TRUE((m.Attributes & kMsgLocal) != 0);
      ASSERT_FALSE(m.Lines.empty());
      EXPECT_THAT(m.Lines[0], MatchesRegex("\001MSGID: [0-9:/.]+ [0-9a-f]{8}"));
    }
  }
  EXPECT_EQ(froms[0], "Vasily Pupkin");

  auto dump = station_.Run({"Jmsgbase/chatjam"}, "tovik-dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.output << dump.errors;
  EXPECT_THAT(dump.output, HasSubstr("Area Jmsgbase/chatjam: " + std::to_string(froms.size()) +
                                     " message(s)\n"));
  for (std::size_t i = 0; i < froms.size(); ++i) {
    // MatchesRegex must match the whole output, hence the wildcards at both ends. The newline
    // before the number ties it to the start of a line, so message 1 cannot match inside 11.
    EXPECT_THAT(dump.output, MatchesRegex("(.|\n)*\n" + std::to_string(i + 1) +
                                          "  [-0-9: ]+  From: " + froms[i] + " (.|\n)*"));
    auto one = station_.Run({"-n", std::to_string(i + 1), "Jmsgbase/chatjam"}, "tovik-dump");
    ASSERT_EQ(one.exit_code, 0) << one.output << one.errors;
    EXPECT_THAT(one.output, HasSubstr("From: " + froms[i]));
    EXPECT_THAT(one.output, HasSubstr("--- Tovik\n * Origin: Example Station, Moscow ("));
  }

  // A second run appends after the messages that are there; the chats it reported before are
  // not posted again, a new one is.
  station_.Write("chat.log",
                 station_.Read("chat.log") +
                     ChatBeginLines(DottedDate(0), "23:00:00", "Late Caller", "2:5020/77") +
                     "bye\n" + ChatEndLine(DottedDate(0), "23:01:00"));
  run = station_.Run({"-D"});
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenAreaToRead(os, base, "J" + station_.Path("msgbase/chatjam")));
  // With 4 messages before, one new chat gives 6; posting the old chats again would give 10.
  EXPECT_EQ(base->Count(), static_cast<std::int32_t>(froms.size() + 2));
  // The highest number equals the count, so numbering continues without gaps across runs.
  EXPECT_EQ(base->HighNumber(), static_cast<std::int32_t>(froms.size() + 2));
  CloseArea(base);
}

}  // namespace
}  // namespace tovik::testing
