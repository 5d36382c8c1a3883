// The chat reporter posting into a Squish area of the example station, found through the hpt
// configuration and through a Squish-style one, and tovik-dump listing that area.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "msgbase/attributes.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_area.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using tovik::testing::ReplaceAll;
using tovik::testing::Station;

// Drives the chat reporter end to end with its report area stored as a Squish base, then reads
// that base back. Each test first edits the example station's configuration so that the area
// becomes a Squish one, and RunAndCheckArea then runs the reporter and checks files, senders,
// addresses and toss log. The edits must come before the run, since the run reads them. GoogleTest
// builds a new fixture for each test, so neither sees the other's edits or messages.
class SquishStationTest : public ::testing::Test {
 protected:
  void SetUp() override { station_.UseExampleStation(); }

  // The search comes first because replacing absent text would change nothing and leave the test
  // running on the unedited example. A failed assertion leaves only this helper, before the file
  // is written.
  void Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = station_.Read(file);
    ASSERT_NE(text.find(from), std::string::npos) << from;
    ReplaceAll(text, from, to);
    station_.Write(file, text);
  }

  // Runs the reporter and checks what it stored in the Squish area.
  void RunAndCheckArea() {
    auto run = station_.Run();
    ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
    EXPECT_TRUE(station_.Exists("msgbase/chatrep.sqd"));
    EXPECT_TRUE(station_.Exists("msgbase/chatrep.sqi"));
    EXPECT_FALSE(station_.Exists("msgbase/chatrep"));  // no *.MSG directory

    PosixPlatform os;
    bool ok = true;
    // The leading S selects the Squish format, and the path has no extension because the base is
    // the .sqd and .sqi pair.
    const auto stored = testing::ReadAreaMessages(os, "S" + station_.Path("msgbase/chatrep"), &ok);
    ASSERT_TRUE(ok);
    // Ivan Petrov yesterday and Sergey Sidorov today, each posted both ways.
    ASSERT_EQ(stored.size(), 4u) << run.output;
    std::vector<std::string> msgs;
    for (const testing::StoredMessage& m : stored) {
      EXPECT_TRUE((m.Attributes & kMsgLocal) != 0);
      ASSERT_FALSE(m.Lines.empty());
      // The regex must match the whole line: the control byte, an address, one space and eight
      // lowercase hex digits.
      EXPECT_THAT(m.Lines[0], MatchesRegex("\x01MSGID: [0-9:/.]+ [0-9a-f]{8}"));
      msgs.push_back(m.From + " (" + AddressToText(m.Orig) + ") -> " + m.To);
    }
    // Comparing whole vectors checks the order of posting too.
    EXPECT_EQ(msgs, (std::vector<std::string>{"Vasily Pupkin (2:5020/9999) -> Ivan Petrov",
                                              "Ivan Petrov (2:5020/1) -> Vasily Pupkin",
                                              "Vasily Pupkin (2:5020/9999) -> Sergey Sidorov",
                                              "Sergey Sidorov (2:463/1.5) -> Vasily Pupkin"}));
    // Four messages still give the area's tag once.
    EXPECT_EQ(station_.Read("echotoss.log"), "CHAT.REPORTS\r\n");
  }

  Station station_;
};

TEST_F(SquishStationTest, PostsIntoAnHptSquishAreaThatTovikDumpLists) {
  Edit("areas", "msgbase/chatrep  -b Msg", "msgbase/chatrep  -b Squish");
  RunAndCheckArea();

  auto dump = station_.Run({"Smsgbase/chatrep"}, "tovik-dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.output << dump.errors;
  EXPECT_THAT(dump.output, HasSubstr("Area Smsgbase/chatrep: 4 message(s)"));
  // The newline and trailing spaces tie each digit to a number starting a line, so a 2 inside an
  // address can't match.
  for (const char* n : {"\n1  ", "\n2  ", "\n3  ", "\n4  "}) {
    EXPECT_THAT(dump.output, HasSubstr(n));
  }
  EXPECT_THAT(dump.output, HasSubstr("From: Ivan Petrov (2:5020/1)"));
  EXPECT_THAT(dump.output, HasSubstr("Attr: Loc"));
  // One message with its text.
  auto one = station_.Run({"-n", "2", "Smsgbase/chatrep"}, "tovik-dump");
  ASSERT_EQ(one.exit_code, 0) << one.output << one.errors;
  EXPECT_THAT(one.output, HasSubstr("From: Ivan Petrov (2:5020/1)"));
  EXPECT_THAT(one.output, HasSubstr(" * Origin: Example Station, Moscow (2:5020/1)"));
}

TEST_F(SquishStationTest, PostsIntoASquishConfigurationsArea) {
  // The area list keeps its Msg type here, so the .sqd file can only come from squish.cfg.
  Edit("tovik.cfg", "HPTPATH fido.cfg", "SQUISH squish.cfg");
  station_.Write("squish.cfg",
                 "; Squish areas\r\n"
                 "NetArea  NETMAIL       msgbase/netmail  -$\r\n"
                 "EchoArea CHAT.REPORTS  msgbase/chatrep  -$m500 -P2:5020/9999 2:5020/1\r\n");
  RunAndCheckArea();
}

}  // namespace
}  // namespace tovik
