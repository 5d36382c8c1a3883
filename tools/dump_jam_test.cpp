// What tovik-dump shows of JAM messages: the addresses their subfields store, in any area, and
// the netmail control lines JAM keeps only as those subfields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"
#include "tools/dump.h"

namespace tovik {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::tovik::MemPlatform;

void Post(MemPlatform& os, std::uint32_t kind, const FidoAddress& orig, const FidoAddress& dest) {
  AreaMessage m = testing::NewMessage("Robot", "Sysop", "hello", {"Hi."});
  m.Orig = orig;
  m.Dest = dest;
  ASSERT_TRUE(testing::AppendToArea(os, "J/fido/area", testing::WithMsgid(os, m), kind));
}

// A subfield as it stands in the header file: type, a zero word, length, data.
std::string Subfield(std::uint16_t type, const std::string& data) {
  std::string out;
  out += static_cast<char>(type & 0xFF);
  out += static_cast<char>(type >> 8);
  out += std::string(2, '\0');
  out += static_cast<char>(data.size());
  out += std::string(3, '\0');
  return out + data;
}

TEST(DumpJamTest, NetmailShowsItsDestinationAndControlLines) {
  MemPlatform os;
  Post(os, AreaNetmail, {2, 5020, 9999, 0}, {1, 234, 56, 3});
  std::string jhr;
  ASSERT_TRUE(os.GetFile("/fido/area.jhr", &jhr));
  EXPECT_THAT(jhr, HasSubstr(Subfield(0, "2:5020/9999")));  // no ".0" for point 0
  EXPECT_THAT(jhr, HasSubstr(Subfield(1, "1:234/56.3")));
  EXPECT_THAT(jhr, Not(HasSubstr("INTL")));

  // tovik-dump does not know the area is netmail: the message's own type says it.
  DumpedArea area;
  std::string error;
  ASSERT_TRUE(ReadDumpArea(os, "J/fido/area", 1, true, area, error)) << error;
  ASSERT_EQ(area.Messages.size(), 1u);
  const DumpedMessage& m = area.Messages[0];
  EXPECT_EQ(AddressToText(m.Orig), "2:5020/9999");
  EXPECT_EQ(AddressToText(m.Dest), "1:234/56.3");
  EXPECT_THAT(m.ControlLines, Contains("INTL 1:234/56 2:5020/9999"));
  EXPECT_THAT(m.ControlLines, Contains("TOPT 3"));
  EXPECT_THAT(m.ControlLines, Not(Contains(HasSubstr("FMPT"))));
  EXPECT_THAT(MessageText(m), HasSubstr("To:   Sysop (1:234/56.3)"));
}

TEST(DumpJamTest, EchomailShowsItsStoredDestination) {
  MemPlatform os;
  Post(os, AreaEchomail, {2, 5020, 9999, 1}, {2, 5020, 1, 0});
  DumpedArea area;
  std::string error;
  ASSERT_TRUE(ReadDumpArea(os, "J/fido/area", 0, false, area, error)) << error;
  ASSERT_EQ(area.Messages.size(), 1u);
  EXPECT_THAT(ListingText(area), HasSubstr("From: Robot (2:5020/9999.1)  To: Sysop (2:5020/1)"));
}

}  // namespace
}  // namespace tovik
