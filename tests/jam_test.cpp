// The chat reporter posting into a JAM area that the hpt configuration names with "-b Jam",
// and tovik-dump listing that area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/stream.h"
#include "support/posix_platform.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using tovik::testing::ReplaceAll;

// Runs the station's programs end to end against a JAM area and checks the result from two sides:
// directly through JamBase, and through the listing of tovik-dump. The fixture prepares a fresh
// station whose reports go to that area. The test then posts, collects the sender of each message
// in order, and uses that list as the expectation for the dump and for the count after a second
// run. The order matters, since every later step builds on the messages the first run left on
// disk.
class JamStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.UseExampleStation();
    station_.Write("fido.cfg", station_.Read("fido.cfg") +
                                   "EchoArea CHAT.JAM msgbase/chatjam -b Jam -a 2:5020/9999 "
                                   "-d \"Reports in JAM\" 2:5020/1\n");
    std::string cfg = station_.Read("tovik.cfg");
    ReplaceAll(cfg, "POSTAREA CHAT.REPORTS", "POSTAREA CHAT.JAM");
    station_.Write("tovik.cfg", cfg);
  }

  Station station_;
};

TEST_F(JamStationTest, ReportsArePostedIntoTheJamAreaAndListed) {
  auto run = station_.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  for (const char* suffix : {"jhr", "jdx", "jdt", "jlr"}) {
    EXPECT_TRUE(station_.Exists(std::string("msgbase/chatjam.") + suffix)) << suffix;
  }
  // The comparison is exact, so the area is named once although the run posts at least two
  // messages.
  EXPECT_EQ(station_.Read("echotoss.log"), "CHAT.JAM\r\n");

  PosixPlatform os;
  std::vector<std::string> froms;
  {
    // The block ends the life of this base before the other programs open the same area.
    JamBase base(os);
    ASSERT_TRUE(base.OpenBase(station_.Path("msgbase/chatjam")));
    ASSERT_GE(base.GetMsgCount(), 2);
    // One chat gives two messages, as the second run below also expects, so an odd count means a
    // report was lost.
    ASSERT_EQ(base.GetMsgCount() % 2, 0);
    for (base.SeekFirst(1); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.ReadMsg());
      froms.push_back(base.GetFrom());
      EXPECT_TRUE(base.IsAttr(kMsgLocal));
      EXPECT_TRUE(base.IsAttr(0x01000000));  // echomail
      std::string line;
      // The first text line read after ReadMsg has to be the MSGID control line.
      base.ReadTextLine(line);
      EXPECT_THAT(line, MatchesRegex("\001MSGID: [0-9:/.]+ [0-9a-f]{8}"));
      base.CloseMsg();
    }
    // Shows that the seek loop met as many messages as the base counts, neither stopping early nor
    // repeating.
    EXPECT_EQ(static_cast<int>(froms.size()), base.GetMsgCount());
  }
  EXPECT_EQ(froms[0], "Vasily Pupkin");

  auto dump = station_.Run({"Jmsgbase/chatjam"}, "tovik-dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.output << dump.errors;
  EXPECT_THAT(dump.output, HasSubstr("Area Jmsgbase/chatjam: " + std::to_string(froms.size()) +
                                     " message(s)\n"));
  // Message numbers start at 1, so froms[0] is checked against message 1.
  for (std::size_t i = 0; i < froms.size(); ++i) {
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
  JamBase base(os);
  ASSERT_TRUE(base.OpenBase(station_.Path("msgbase/chatjam")));
  // With 4 messages from the first run this expects 6: two for Late Caller, none for the older
  // chats.
  EXPECT_EQ(base.GetMsgCount(), static_cast<std::int32_t>(froms.size() + 2));
  // The highest number equals the count only while numbering starts at 1 and has no gaps.
  EXPECT_EQ(base.GetHighMsgNum(), static_cast<std::int32_t>(froms.size() + 2));
}

}  // namespace
}  // namespace tovik::testing
