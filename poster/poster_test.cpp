/*
 * Checks the poster's defaults, its configuration keys and the parsers for schedules and attribute
 * words. The fixture wires a test platform, a log and a poster together, so that log lines land in
 * a captured console string and the clock can be set. Key tests feed lines through ReadJobKey and
 * compare the job or the settings afterwards, while ParseFlags and ParseWhen are also called
 * directly on tables of cases. Those tables start from values chosen to tell a write from a
 * variable left alone.
 */
#include "poster/poster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/platform.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The casts are needed because brace initialization refuses to narrow an int variable to 16 bits.
// The parts given must fit in std::int16_t, as 5020 does.
FidoAddress Addr(int zone, int net, int node, int point) {
  return FidoAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

// A poster fresh from Init, with the console captured.
class PosterTest : public ::testing::Test {
 protected:
  PosterTest() { poster_.Init(); }

  void Read(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) poster_.ReadJobKey(line);
  }

  // The order matters: console_ and log_ refer to os_, and poster_ to log_, so each is built after
  // what it uses and destroyed before it.
  testing::TestPlatform os_;
  std::string& console_ = os_.console;
  LogFile log_{os_};
  Poster poster_{log_};
};

TEST_F(PosterTest, InitGivesEveryDefault) {
  const PostJob& job = *poster_.Job;
  // True on any date, since SetDefaults applies the DAILY schedule; no clock has to be set for it.
  EXPECT_TRUE(job.Due);
  EXPECT_EQ(job.FromName, "Sysop");
  EXPECT_EQ(job.ToName, "All");
  EXPECT_EQ(job.Origin, "Autoposted message");
  EXPECT_EQ(job.Attributes, 0x0100u);
  EXPECT_EQ(job.SectionSize, 16384);
  EXPECT_EQ(job.FromAddr, Addr(0, 0, 0, 0));
  EXPECT_EQ(job.ToAddr, Addr(0, 0, 0, 0));
  EXPECT_TRUE(job.Active);
  EXPECT_THAT(job.Subject, IsEmpty());
  EXPECT_THAT(job.FileName, IsEmpty());
  EXPECT_THAT(job.TearLine, IsEmpty());
  EXPECT_EQ(poster_.Settings.HintLine, "For decode use \"Brimlo.exe /decode\"");
  EXPECT_EQ(poster_.Settings.SectionLine, "Text.Section % of % of file %");
  EXPECT_EQ(poster_.Settings.EndLine, "Text.End");
  EXPECT_TRUE(poster_.Settings.MarkersAsControlLines);
  EXPECT_FALSE(poster_.Settings.UseHintLine);
  EXPECT_FALSE(poster_.Settings.UseSectionLine);
  EXPECT_FALSE(poster_.Settings.UseChrsLine);
  EXPECT_THAT(console_, IsEmpty());
}

TEST_F(PosterTest, SetDefaultsKeepsTheTosserPaths) {
  Read({"HPTPATH /etc/fido/config", "FROM Vasya", "SECTIONSIZE 100", "USEASKLUDGE no"});
  // A bare PostJob has an empty FromName and a SectionSize of 0, so the job values expected below
  // can only come from SetDefaults.
  poster_.Job = std::make_unique<PostJob>();
  poster_.SetDefaults();
  EXPECT_EQ(poster_.Settings.HptConfig, "/etc/fido/config");
  EXPECT_EQ(poster_.Job->FromName, "Sysop");
  EXPECT_EQ(poster_.Job->SectionSize, 16384);
  EXPECT_TRUE(poster_.Settings.MarkersAsControlLines);
}

struct TextKeyCase {
  const char* line;
  std::function<std::string(const Poster&)> field;
  const char* expected;
};

// ConfigDir is empty here, so relative values of path keys, such as squish.cfg, are expected back
// unchanged. In the quoted case the value ends at the second quote: the x is dropped and the
// double blank inside stays.
TEST_F(PosterTest, TextKeysInAnyLetterCase) {
  const std::vector<TextKeyCase> cases = {
      {"FILE report.txt", [](const Poster& p) { return p.Job->FileName; }, "report.txt"},
      {"From Vasya Pupkin", [](const Poster& p) { return p.Job->FromName; }, "Vasya Pupkin"},
      {"to \"All  the world\" x", [](const Poster& p) { return p.Job->ToName; }, "All  the world"},
      {"SUBJ Chat", [](const Poster& p) { return p.Job->Subject; }, "Chat"},
      {"Origin Our station", [](const Poster& p) { return p.Job->Origin; }, "Our station"},
      {"TEARLINE Tovik", [](const Poster& p) { return p.Job->TearLine; }, "Tovik"},
      {"HptPath /etc/fido/config", [](const Poster& p) { return p.Settings.HptConfig; },
       "/etc/fido/config"},
      {"SQUISH squish.cfg", [](const Poster& p) { return p.Settings.SquishConfig; }, "squish.cfg"},
      {"TERMINATE t.cfg", [](const Poster& p) { return p.Settings.TerminateConfig; }, "t.cfg"},
      {"ENCODEDMESSAGE Use it", [](const Poster& p) { return p.Settings.HintLine; }, "Use it"},
      {"BEGINENCODEDSTRING S % %", [](const Poster& p) { return p.Settings.SectionLine; }, "S % %"},
      {"ENDENCODEDSTRING E", [](const Poster& p) { return p.Settings.EndLine; }, "E"},
      {"PATHTOECHOTOSSLOG echotoss.log", [](const Poster& p) { return p.Settings.EchoTossLog; },
       "echotoss.log"},
      // A key without any value leaves the setting alone.
      {"FROM", [](const Poster& p) { return p.Job->FromName; }, "Sysop"},
      // A longer key is another key: FROMNAME is not FROM.
      {"FROMNAME Petya", [](const Poster& p) { return p.Job->FromName; }, "Sysop"},
  };
  for (const TextKeyCase& c : cases) {
    // A fresh job for each case, so that the FROM and FROMNAME cases find the default Sysop and
    // not Vasya Pupkin from an earlier one.
    poster_.Init();
    poster_.ReadJobKey(c.line);
    EXPECT_EQ(c.field(poster_), c.expected) << c.line;
  }
  EXPECT_THAT(console_, IsEmpty());
}

TEST_F(PosterTest, NumberAndYesNoKeys) {
  // $10 is read as hexadecimal, hence the 16 below; a negative number is stored as it is, and y
  // alone is enough for Yes.
  Read({"SECTIONSIZE 4096", "SECPERAREACOUNT $10", "SECSINGLEFILECOUNT -3", "USEENCODEDMESSAGE Yes",
        "useencodedstring y", "USEASKLUDGE no", "UseChrs yes"});
  EXPECT_EQ(poster_.Job->SectionSize, 4096);
  EXPECT_TRUE(poster_.Settings.UseChrsLine);
  EXPECT_EQ(poster_.Job->SectionsPerArea, 16);
  EXPECT_EQ(poster_.Job->SectionsPerFile, -3);
  EXPECT_TRUE(poster_.Settings.UseHintLine);
  EXPECT_TRUE(poster_.Settings.UseSectionLine);
  EXPECT_FALSE(poster_.Settings.MarkersAsControlLines);

  // A bad number is stored as 0, which means no section limit.
  Read({"SECTIONSIZE lots"});
  EXPECT_EQ(poster_.Job->SectionSize, 0);
}

// The lines of a case are read in order into one job, so a later line can build on the address an
// earlier one set.
struct AddressCase {
  std::vector<std::string> lines;
  FidoAddress from;
  FidoAddress to;
  const char* console;  // expected on the console, or nullptr for nothing
};

TEST_F(PosterTest, AddressKeys) {
  const std::vector<AddressCase> cases = {
      {{"FROMADDR 2:463/1"}, Addr(2, 463, 1, 0), Addr(0, 0, 0, 0), nullptr},
      // Only in capitals.
      {{"FromAddr 2:463/1", "toaddr 2:463/2"}, Addr(0, 0, 0, 0), Addr(0, 0, 0, 0), nullptr},
      // Parts the text does not give keep their values.
      {{"FROMADDR 463/7"}, Addr(0, 463, 7, 0), Addr(0, 0, 0, 0), nullptr},
      {{"TOADDR 2:5020/1234.9", "TOADDR .5"}, Addr(0, 0, 0, 0), Addr(2, 5020, 1234, 5), nullptr},
      {{"TOADDR 2:5020/1@fidonet"}, Addr(0, 0, 0, 0), Addr(2, 5020, 1, 0), nullptr},
      // A rejected text is logged and changes nothing.
      {{"FROMADDR 2:463/1", "FROMADDR 2:463/x1"},
       Addr(2, 463, 1, 0),
       Addr(0, 0, 0, 0),
       "Error converting 2:463/x1"},
      {{"TOADDR Sysop"}, Addr(0, 0, 0, 0), Addr(0, 0, 0, 0), "Error converting Sysop"},
  };
  for (const AddressCase& c : cases) {
    // The console gathers output over the whole test, so the message of an earlier refused address
    // would fail a case that expects silence.
    console_.clear();
    poster_.Init();
    Read(c.lines);
    EXPECT_EQ(poster_.Job->FromAddr, c.from) << c.lines.back();
    EXPECT_EQ(poster_.Job->ToAddr, c.to) << c.lines.back();
    if (c.console == nullptr) {
      EXPECT_THAT(console_, IsEmpty()) << c.lines.back();
    } else {
      EXPECT_THAT(console_, HasSubstr(c.console)) << c.lines.back();
    }
  }
}

// The expected values are single bits joined by or. For k/s SCA Hld that is 0x0080 | 0x8000 |
// 0x0200 = 0x8280; crash read sent fwd orphan gives 0x0002 | 0x0004 | 0x0008 | 0x0020 | 0x0040 =
// 0x006E.
TEST(ParseFlagsTest, NamesSetTheirBits) {
  const struct {
    const char* value;
    std::uint32_t expected;
  } cases[] = {
      {"Pvt loc", 0x0101},
      {"Pvt Pvt", 0x0001},
      {"", 0},
      {"k/s SCA Hld", 0x8280},
      {"  Pvt   Att ", 0x0011},
      {"Pvt,K/s", 0x0081},
      {"pvt,,k/s ,loc", 0x0181},
      // hpt's words, each its own bit; xx2 has none
      {"crash read sent fwd orphan", 0x006E},
      {"frq rrq cpt arq urq", 0x7C00},
      {"xx2", 0},
  };
  for (const auto& c : cases) {
    // All sixteen bits are set beforehand, so the 0 expected for the empty value shows that
    // ParseFlags replaces the attributes and does not add to them.
    std::uint32_t attributes = 0xFFFF;
    EXPECT_TRUE(ParseFlags(c.value, attributes)) << c.value;
    EXPECT_EQ(attributes, c.expected) << c.value;
  }
  // One unknown word spoils the whole value: nothing is set, and the word is named.
  for (const char* value : {"Cra Private", "pvt,,bogus k/s", "Pvt\tAtt"}) {
    // A tab is no separator, so Pvt\tAtt is one unknown word. In the other two values a known name
    // comes first, and its bit must not reach the caller.
    std::uint32_t attributes = 0xFFFF;
    std::string bad;
    EXPECT_FALSE(ParseFlags(value, attributes, &bad)) << value;
    EXPECT_EQ(attributes, 0xFFFFu) << value;
    EXPECT_FALSE(bad.empty()) << value;
  }
}

TEST_F(PosterTest, FlagsKey) {
  Read({"flags Pvt Cra"});
  // Local, 0x0100 by default, is gone: a FLAGS line sets the whole value, here 0x0001 | 0x0002.
  EXPECT_EQ(poster_.Job->Attributes, 0x0003u);
  // The key alone reads itself as the value, which names no attribute: the job's flags stay,
  // and the line is reported as bad, with the word.
  std::string problem;
  EXPECT_EQ(poster_.ReadJobKey("FLAGS", &problem), KeyRead::kBad);
  EXPECT_EQ(poster_.Job->Attributes, 0x0003u);
  EXPECT_THAT(problem, HasSubstr("unknown attribute FLAGS"));
  EXPECT_EQ(poster_.ReadJobKey("FLAGS pvt,bogus", &problem), KeyRead::kBad);
  EXPECT_THAT(problem, HasSubstr("unknown attribute bogus"));
  EXPECT_EQ(poster_.ReadJobKey("FLAGS Pvt,K/s"), KeyRead::kTaken);
  EXPECT_EQ(poster_.Job->Attributes, 0x0081u);
}

// Wednesday, 15 May 2002.
DateTimeRec Wednesday() {
  DateTimeRec t;
  t.Year = 2002;
  t.Month = 5;
  t.Day = 15;
  t.DayOfWeek = 3;
  t.Hour = 12;
  return t;
}

DateTimeRec Sunday() {
  DateTimeRec t = Wednesday();
  t.Day = 19;
  t.DayOfWeek = 0;
  return t;
}

// Where the schedule is known, before is the opposite of expected, so a ParseWhen that did not
// write due would fail. HOURLY is tried with both values to show that due is kept. YEARLY 02 does
// not stand for 2002: the word is read as the number 2.
TEST(ParseWhenTest, SchedulesAgainstToday) {
  const struct {
    DateTimeRec today;
    const char* value;
    bool before;
    bool expected;
  } cases[] = {
      {Wednesday(), "DAILY", false, true},
      {Wednesday(), "daily", false, true},
      {Wednesday(), "WEEKLY 1 3 5", false, true},
      {Wednesday(), "weekly 2 4", true, false},
      {Sunday(), "WEEKLY 7", false, true},
      {Sunday(), "WEEKLY 0", true, false},  // Sunday is 7, not 0
      {Wednesday(), "MONTHLY 1 15", false, true},
      {Sunday(), "MONTHLY 1 15", true, false},
      {Wednesday(), "YEARLY 2002", false, true},
      {Wednesday(), "YEARLY 02 2001", true, false},
      {Wednesday(), "WEEKLY x 3", false, true},  // a word that is no number counts as 0
      {Wednesday(), "WEEKLY", true, false},
      // Any other schedule word leaves the value as it was.
      {Wednesday(), "HOURLY 12", true, true},
      {Wednesday(), "HOURLY 12", false, false},
      {Wednesday(), "DAILY 3", false, false},
  };
  for (const auto& c : cases) {
    testing::TestPlatform os;
    os.SetClock(c.today);
    bool due = c.before;
    const bool known = ParseWhen(os, c.value, due);
    EXPECT_EQ(due, c.expected) << c.value << " on day " << c.today.Day;
    const std::string_view value = c.value;
    // Works out the expected result from the value: in this table only the HOURLY rows and DAILY 3
    // are no schedules.
    EXPECT_EQ(known, !value.starts_with("HOURLY") && value != "DAILY 3") << value;
  }
  // Misspelt schedules are no schedules: reported, and the job is not made due by them.
  for (const char* value : {"DAYLY", "WEEKY 1", "MONTLY 1", ""}) {
    testing::TestPlatform os;
    bool due = false;
    EXPECT_FALSE(ParseWhen(os, value, due)) << value;
    EXPECT_FALSE(due) << value;
  }
}

TEST_F(PosterTest, WhenKey) {
  // The fixture's Init ran before the clock was set, which does not matter: ParseWhen asks the
  // clock anew for each WHEN line.
  os_.SetClock(Wednesday());
  Read({"When WEEKLY 6 7"});
  // Wednesday is day 3, which 6 7 does not hold, so the true from the defaults turns false. The
  // unknown word then keeps that false, and the 15th makes it true again.
  EXPECT_FALSE(poster_.Job->Due);
  Read({"WHEN SOMETIMES"});
  EXPECT_FALSE(poster_.Job->Due);
  Read({"WHEN MONTHLY 15"});
  EXPECT_TRUE(poster_.Job->Due);
}

}  // namespace
}  // namespace tovik
