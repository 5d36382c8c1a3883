#include "tools/dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/cp866.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::TestPlatform;
using ::tovik::MemPlatform;

struct Sample {
  std::string from, to, subject;
  FidoAddress orig, dest;
  std::uint32_t attrs;
  bool netmail;
  std::vector<std::string> body;
};

const std::vector<Sample> kSamples = {
    {"Vasily Pupkin",
     "All",
     "Rules",
     {2, 5020, 9999, 0},
     {2, 5020, 1, 0},
     0x0100,
     false,
     {"First rule.", "Second rule."}},
    {std::string("Иван Петров"_cp866),
     "Sysop",
     std::string("Привет"_cp866),
     {2, 5020, 1, 0},
     {2, 5020, 9999, 1},
     0x0101,
     true,
     {std::string("Тест"_cp866)}},
    {"Robot", "All", "Stats \"daily\"", {2, 463, 7, 3}, {2, 463, 0, 0}, 0x0180, false, {}},
};

// Stores the samples through the base interface, as any format gets them.
bool StoreSamples(Platform& os, const std::string& id) {
  std::unique_ptr<MessageArea> base;
  if (!OpenOrCreateArea(os, base, id)) {
    CloseArea(base);
    return false;
  }
  for (const Sample& s : kSamples) {
    base->SetKind(s.netmail ? AreaNetmail : AreaEchomail);
    std::vector<std::string> lines = {"\x01PID: test 1"};
    lines.insert(lines.end(), s.body.begin(), s.body.end());
    AreaMessage m = testing::NewMessage(s.from, s.to, s.subject, lines);
    m.Orig = s.orig;
    m.Dest = s.dest;
    m.Attributes = s.attrs;
    if (base->Append(testing::WithMsgid(os, m)) != Appended::kStored) return false;
  }
  return CloseArea(base);
}

class DumpTest : public ::testing::Test {
 protected:
  DumpTest() { os_.SetClock({2026, 3, 14, 6, 9, 30, 15, 0}); }
  int Run(std::vector<std::string> args) {
    os_.console.clear();
    os_.output.clear();
    os_.errors.clear();
    return RunDump(os_, args);
  }
  MemPlatform mem_;
  TestPlatform os_{mem_};
};

TEST(ParseDumpArgsTest, OptionsAndOperands) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string id = {}, config = {}, tag = {};
    std::int32_t number = 0;
    bool utf8 = false, json = false;
  } cases[] = {
      {{"Mbase"}, true, "Mbase", "", "", 0, false, false},
      {{"--json", "-n", "12", "--utf8", "Sbase"}, true, "Sbase", "", "", 12, true, true},
      {{"-c", "tovik.cfg", "CHAT.REPORTS"}, true, "", "tovik.cfg", "CHAT.REPORTS", 0, false, false},
      {{"--", "-odd"}, true, "-odd", "", "", 0, false, false},
      {{}, false},
      {{"Ma", "Mb"}, false},
      {{"-n", "0", "Ma"}, false},
      {{"-n", "x", "Ma"}, false},
      {{"Ma", "-n"}, false},
      {{"-x", "Ma"}, false},
      {{"-c", "cfg"}, false},
  };
  for (const Case& c : cases) {
    DumpOptions o;
    std::string error;
    EXPECT_EQ(ParseDumpArgs(c.args, o, error), c.ok) << ::testing::PrintToString(c.args);
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(o.AreaId, c.id);
    EXPECT_EQ(o.Config, c.config);
    EXPECT_EQ(o.Tag, c.tag);
    EXPECT_EQ(o.Number, c.number);
    EXPECT_EQ(o.Utf8, c.utf8);
    EXPECT_EQ(o.Json, c.json);
  }
}

// The same messages give the same listing whatever format holds them, apart from what the
// formats themselves keep differently: the numbers (a *.MSG area starts at 2, the others at
// 1) and the destination address, which only a *.MSG header holds for every message (Squish
// and JAM know it from the INTL and TOPT lines of netmail, and JAM writes those only in a
// netmail area). Formats that this build lacks are skipped.
TEST_F(DumpTest, SameListingInEveryFormat) {
  const std::string expected =
      "Area: 3 message(s)\n"
      "#  2026-03-14 09:30:14  From: Vasily Pupkin (2:5020/9999)  To: All ()  "
      "Subj: Rules  Attr: Loc\n"
      "#  2026-03-14 09:30:14  From: " +
      std::string("Иван Петров"_cp866) +
      " (2:5020/1)  To: Sysop ()  Subj: " + std::string("Привет"_cp866) +
      "  Attr: Pvt Loc\n"
      "#  2026-03-14 09:30:14  From: Robot (2:463/7.3)  To: All ()  "
      "Subj: Stats \"daily\"  Attr: K/s Loc\n";
  // The listing with the message numbers, the area id and the destinations taken out.
  auto common = [](std::string listing) {
    listing = std::regex_replace(listing, std::regex("^Area [^:]*:"), "Area:");
    listing = std::regex_replace(listing, std::regex("\n[0-9]+  "), "\n#  ");
    return std::regex_replace(listing, std::regex("(To: [^(]*)\\([^)]*\\)"), "$1()");
  };
  int formats = 0;
  for (const std::string letter : {"M", "S", "J"}) {
    SCOPED_TRACE(letter);
    std::unique_ptr<MessageArea> probe;
    if (!NewArea(os_, probe, letter + "/x")) continue;
    ++formats;
    // An even second: Squish keeps the time in two-second steps.
    os_.SetClock(DateTimeRec{2026, 3, 14, 6, 9, 30, 14, 0});
    const std::string id = letter + "/mem/area" + letter;
    ASSERT_TRUE(StoreSamples(os_, id)) << letter;
    DumpedArea area;
    std::string error;
    ASSERT_TRUE(ReadDumpArea(os_, id, 0, false, area, error)) << error;
    EXPECT_THAT(area.Errors, IsEmpty());
    const std::string listing = ListingText(area);
    EXPECT_EQ(common(listing), expected);
    if (letter == "M") {
      EXPECT_THAT(listing, HasSubstr("\n2  2026-03-14 09:30:14  From: Vasily Pupkin (2:5020/9999)"
                                     "  To: All (2:5020/1)"));
    }
    if (letter != "J") {
      EXPECT_THAT(listing, HasSubstr("To: Sysop (2:5020/9999.1)"));
    }
  }
  EXPECT_EQ(formats, 3);
}

TEST_F(DumpTest, OneMessageWithItsControlLinesAndText) {
  ASSERT_TRUE(StoreSamples(os_, "M/mem/area"));
  ASSERT_EQ(Run({"-n", "3", "M/mem/area"}), kExitDone) << os_.errors;
  const std::string& out = os_.console;
  EXPECT_THAT(out, HasSubstr("Msg:  3\nFrom: " + std::string("Иван Петров"_cp866) +
                             " (2:5020/1)\nTo:   Sysop (2:5020/9999.1)\n"));
  EXPECT_THAT(out, HasSubstr("Attr: Pvt Loc\n@MSGID: 2:5020/1 "));
  EXPECT_THAT(out, HasSubstr("\n@INTL 2:5020/9999 2:5020/1\n@TOPT 1\n@PID: test 1\n\n" +
                             std::string("Тест"_cp866) + "\n"));
  EXPECT_EQ(out.find("Msg:  2"), std::string::npos);

  // In UTF-8 when asked, unless the console converts by itself.
  ASSERT_EQ(Run({"--utf8", "-n", "3", "M/mem/area"}), kExitDone);
  EXPECT_THAT(os_.console, HasSubstr("From: Иван Петров (2:5020/1)"));
  os_.console_utf8 = true;
  ASSERT_EQ(Run({"--utf8", "-n", "3", "M/mem/area"}), kExitDone);
  EXPECT_THAT(os_.console, HasSubstr("From: " + std::string("Иван Петров"_cp866)));
}

TEST_F(DumpTest, JsonObjectPerMessage) {
  ASSERT_TRUE(StoreSamples(os_, "M/mem/area"));
  ASSERT_EQ(Run({"--json", "M/mem/area"}), kExitDone);
  const std::string& out = os_.console;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  EXPECT_THAT(out, HasSubstr("{\"number\":2,\"from\":\"Vasily Pupkin\",\"orig\":\"2:5020/9999\","
                             "\"to\":\"All\",\"dest\":\"2:5020/1\",\"subject\":\"Rules\","
                             "\"date\":\"2026-03-14 09:30:15\",\"attributes\":[\"Loc\"]}\n"));
  EXPECT_THAT(out, HasSubstr("\"subject\":\"Stats \\\"daily\\\"\""));
  // Without --utf8 the output is ASCII: whatever the console does, it stays valid.
  EXPECT_THAT(out, HasSubstr("\"from\":\"\\u0418\\u0432\\u0430\\u043d \\u041f"));
  for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);

  ASSERT_EQ(Run({"--json", "--utf8", "-n", "3", "M/mem/area"}), kExitDone);
  EXPECT_THAT(os_.console, HasSubstr("\"from\":\"Иван Петров\""));
  EXPECT_THAT(os_.console, HasSubstr("\"kludges\":[\"MSGID: 2:5020/1 "));
  EXPECT_THAT(os_.console, HasSubstr("\"text\":[\"Тест\"]}\n"));

  DumpedMessage odd;
  odd.Text = {std::string("tab\there\x01") + "\\"};
  EXPECT_THAT(MessageJson(odd, true, false), HasSubstr("\"text\":[\"tab\\u0009here\\u0001\\\\\"]"));
}

// What the user gets for an area that is not there, not readable or not understood: a line
// on standard error, nothing on standard output, and the exit status; never a base made.
TEST_F(DumpTest, ErrorsAndExitStatus) {
  ASSERT_TRUE(StoreSamples(os_, "M/mem/area"));
  ASSERT_TRUE(StoreSamples(os_, "S/mem/msgbase/chat"));
  mem_.PutFile("/mem/area/9.msg", "too short for a header");
  const auto before = mem_.Files();
  const std::string hint =
      "an area id is the format letter S, J or M and the base path, e.g. Smsgbase/chat";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
    bool listing;
  } cases[] = {
      {{"M/mem/none"}, kExitFailed, "no message base at M/mem/none", false},
      {{"Q/mem/area"}, kExitUsage, "area id Q/mem/area names no format: " + hint, false},
      // A base path without its letter, which would read as *.MSG in "sgbase/chat".
      {{"msgbase/chat"}, kExitUsage, "area id msgbase/chat names no format: " + hint, false},
      {{"M"}, kExitFailed, "no message base at M", false},
      {{"-n", "7", "M/mem/area"}, kExitFailed, "no message #7 in M/mem/area", false},
      {{"-n", "9", "M/mem/area"}, kExitFailed, "message #9 cannot be read (cannot ", false},
      // The readable messages are listed; the damaged one is named.
      {{"M/mem/area"}, kExitFailed, "message #9 cannot be read", true},
      {{"--bogus", "M/mem/area"}, kExitUsage, "unknown option --bogus", false},
      {{"-c", "/mem/missing.cfg", "TAG"}, kExitFailed, "cannot read /mem/missing.cfg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_THAT(os_.errors, StartsWith("tovik-dump: "));
    EXPECT_THAT(os_.errors, HasSubstr(c.error));
    // Told once, in lines without CR.
    EXPECT_EQ(os_.errors.find("tovik-dump: ", 1), std::string::npos) << os_.errors;
    EXPECT_EQ(os_.errors.find('\r'), std::string::npos);
    if (c.listing) {
      EXPECT_THAT(os_.console, HasSubstr("\n4  2026-03-14"));
    } else {
      EXPECT_THAT(os_.output, IsEmpty());
    }
  }
  EXPECT_EQ(mem_.Files(), before);
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(Run({help}), kExitDone);
    EXPECT_THAT(os_.console, HasSubstr("usage: tovik-dump"));
    EXPECT_THAT(os_.console, HasSubstr("  -h, --help"));
    EXPECT_THAT(os_.console, HasSubstr("  -V, --version"));
  }
  for (const char* version : {"-V", "--version"}) {
    EXPECT_EQ(Run({version, "M/mem/area"}), kExitDone);
    EXPECT_EQ(os_.console, "tovik-dump 3.0.1\n");
    EXPECT_THAT(os_.errors, IsEmpty());
  }
}

// By tag: through the tosser configuration that a tovik.cfg names, or the hpt configuration
// given directly. The lookup's log lines stay off standard output.
TEST_F(DumpTest, AreaByTag) {
  ASSERT_TRUE(StoreSamples(os_, "M/mem/area"));
  mem_.PutFile("/mem/fido.cfg", "EchoArea RULES /mem/area -b Msg\nEchoArea PASS passthrough\n");
  mem_.PutFile("/mem/tovik.cfg", "[MAIN]\nHPTPATH /mem/fido.cfg\n[SELF]\nAKA 2:5020/9999\n");
  for (const std::string cfg : {"/mem/tovik.cfg", "/mem/fido.cfg"}) {
    SCOPED_TRACE(cfg);
    ASSERT_EQ(Run({"-c", cfg, "rules"}), kExitDone) << os_.errors;
    EXPECT_THAT(os_.console, HasSubstr("Area M/mem/area: 3 message(s)\n"));
    EXPECT_EQ(Run({"-c", cfg, "PASS"}), kExitFailed);
    EXPECT_EQ(os_.errors, "tovik-dump: area PASS not found in /mem/fido.cfg\n");  // once
    EXPECT_THAT(os_.output, IsEmpty());
  }
}

}  // namespace
}  // namespace tovik
