/*
 * Feeds configuration lines one by one into a settings object and compares the result with an
 * expected one, then runs the outrun parser over a table of texts.
 */
#include "poster/station_settings.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(StationSettingsTest, TakesTheStationsOwnKeys) {
  StationSettings s;
  // The second address has a lower-case keyword, a tab as separator and a trailing remark, which
  // is dropped because only the first word is taken.
  for (const char* line : {
           "Address 2:5020/1234.0", "  address\t2:5020/1234.5 # an AKA", "SysOp Ivan Petrov",
           "Sysop Someone Else",  // the first one counts
           "EchoTossLog /var/log/fido/echotoss.log",
           "NetmailArea NETMAIL /var/spool/fido/netmail -b squish", "NetmailArea SECOND /elsewhere",
           "EchoArea R50.SYSOP /var/spool/fido/r50 -b jam", "SeqDir /var/spool/fido/seq",
           "SeqOutrun 2d", "Inbound /var/spool/fido/in",
           "Sysop",  // no value: nothing
       }) {
    TakeHptStationLine(s, line);
  }
  StationSettings want;
  want.Addresses = {"2:5020/1234.0", "2:5020/1234.5"};
  want.Sysop = "Ivan Petrov";
  want.EchoTossLog = "/var/log/fido/echotoss.log";
  want.NetmailArea = "NETMAIL";
  want.SeqDir = "/var/spool/fido/seq";
  want.SeqOutrun = 2 * 86400;
  // The defaulted comparison covers every field, so a value that lands in the wrong one fails as
  // well.
  EXPECT_EQ(s, want);

  StationSettings squish;
  TakeSquishStationLine(squish, "Address 2:5020/1234");
  TakeSquishStationLine(squish, "Sysop Ivan");
  EXPECT_EQ(squish.Addresses, std::vector<std::string>{"2:5020/1234"});
  EXPECT_EQ(squish.Sysop, "");
}

TEST(StationSettingsTest, OutrunUnits) {
  // "-5" ends in a digit, so no unit is looked for and the sign fails the digit check; the long
  // row of nines fails on its length.
  struct Case {
    const char* text;
    bool ok;
    std::int64_t seconds;
  } cases[] = {
      {"90", true, 90},       {"15m", true, 900},
      {"3h", true, 10800},    {"1W", true, 604800},
      {"2y", true, 63072000}, {"", false, 0},
      {"d", false, 0},        {"1x", false, 0},
      {"-5", false, 0},       {"9999999999999", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t seconds = -1;
    EXPECT_EQ(ParseOutrun(c.text, seconds), c.ok) << c.text;
    // After a failure the output is not compared; the 0 in those rows only fills the column.
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace tovik
