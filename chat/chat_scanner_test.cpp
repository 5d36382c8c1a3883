#include "chat/chat_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/cp866.h"
#include "support/text.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const DateTimeRec kToday{2026, 12, 22, 0, 0, 0};

std::string Cp(std::string_view s) { return std::string(s); }

// A chat as the handler saw it, with the talk length after its lines were read.
struct SeenChat {
  ChatInfo info;
  std::string talk;
  friend bool operator==(const SeenChat& a, const SeenChat& b) {
    return a.info.Date == b.info.Date && a.info.Time == b.info.Time &&
           a.info.Sysop == b.info.Sysop && a.info.Address == b.info.Address && a.talk == b.talk;
  }
  friend std::ostream& operator<<(std::ostream& os, const SeenChat& c) {
    return os << "{" << c.info.Date << "|" << c.info.Time << "|" << c.info.Sysop << "|"
              << c.info.Address << "|" << c.talk << "}";
  }
};

SeenChat Seen(std::string date, std::string time, std::string sysop, std::string addr,
              std::string talk) {
  return SeenChat{{std::move(date), std::move(time), std::move(sysop), std::move(addr)},
                  std::move(talk)};
}

class ScannerTest : public ::testing::Test {
 protected:
  // Scans `log` and returns the chats handed over; the handler reads each chat's lines as the
  // report writer does. The console (the log before it is opened) goes to `console_`.
  std::vector<SeenChat> Scan(const std::string& log) {
    testing::WriteBytes(dir_.Path("chat.log"), log);
    config_.ChatLog = dir_.Path("chat.log");
    std::vector<SeenChat> seen;
    ChatScanner scanner(config_, log_, kToday);
    EXPECT_TRUE(scanner.ScanChatLog([&seen](ChatScanner& s) {
      ChatInfo info = s.Chat;
      for (;;) {
        std::string line = s.ReadChatLine();
        if (s.IsChatEnd(line) || s.AtEnd()) break;
      }
      seen.push_back({info, s.TalkLength()});
    }));
    return seen;
  }

  testing::TempDir dir_;
  testing::TestPlatform os_;
  ChatConfig config_;
  LogFile log_{os_};
  std::string& console_ = os_.console;
};

std::string Begin(const std::string& date, const std::string& time, const std::string& sysop,
                  const std::string& addr) {
  return "--- [" + date + " " + time + "] - " + Cp("Диалог начат"_cp866) + " ---\n[" + sysop +
         ", " + addr + "]\n";
}
std::string End(const std::string& date, const std::string& time) {
  return "--- [" + date + " " + time + "] " + Cp("Диалог закончен"_cp866) + "\n";
}
const std::string kDec = Cp("Дек"_cp866);

struct MatchCase {
  std::string tmpl, line;
  bool matches;
  std::string date = {}, time = {}, sysop = {}, addr = {};
};

void ExpectMatches(const MatchCase& c) {
  MarkerValues v;
  bool matched = MarkerTemplate(c.tmpl).Match(c.line, &v);
  EXPECT_EQ(matched, c.matches) << c.tmpl << " / " << c.line;
  if (!matched || !c.matches) return;
  EXPECT_EQ(v.Date, c.date) << c.tmpl << " / " << c.line;
  EXPECT_EQ(v.Time, c.time) << c.tmpl << " / " << c.line;
  EXPECT_EQ(v.Sysop, c.sysop) << c.tmpl << " / " << c.line;
  EXPECT_EQ(v.Address, c.addr) << c.tmpl << " / " << c.line;
}

TEST(MarkerTemplateTest, TakesTheFieldsOfMatchingLines) {
  ChatConfig config;
  const std::string begin = config.ChatBegin.substr(0, config.ChatBegin.find("\\n"));
  const std::string second = config.ChatBegin.substr(config.ChatBegin.find("\\n") + 2);
  const std::string begun = Cp("Диалог начат"_cp866), ended = Cp("Диалог закончен"_cp866);
  const std::string qico = "[Chat with: @Sysop (@Addr) opened by @Skip at @Date(3) @Time(1)]";
  const MatchCase cases[] = {
      // The default templates; the time takes the "]" that follows it.
      {begin, "--- [05 " + kDec + " 02 16:45:30] - " + begun + " ---", true, "05 " + kDec + " 02",
       "16:45:30]", "", ""},
      {second, "[Ivan Petrov, 2:5020/1.0]", true, "", "", "Ivan Petrov", "2:5020/1.0"},
      {config.ChatEnd, "--- [05 " + kDec + " 02 16:50:00] " + ended, true, "05 " + kDec + " 02",
       "16:50:00]", "", ""},
      // Blanks compared loosely, letters in any case.
      {begin, "---  [05 " + kDec + "   02 16:45:30 ]  -  " + UpStr(begun) + " ---  ", true,
       "05 " + kDec + "   02", "16:45:30", "", ""},
      // Where the mailer writes a marker: from the start of the line to its end.
      {begin, "  --- [05 " + kDec + " 02 16:45:30] - " + begun + " ---", false},
      {begin, "--- [05 " + kDec + " 02 16:45:30] - " + begun + " --- (more)", false},
      {" @Sysop!", "  S!", true, "", "", "S", ""},
      {second, "[ Ivan Petrov ,  2:5020/1.0 ]", true, "", "", "Ivan Petrov", "2:5020/1.0"},
      // Field names in any case; fields in any order; a field at the end takes the rest.
      {"<@ADDR> @sysop", "<1:2/3> Vasya  Pupkin  ", true, "", "", "Vasya  Pupkin", "1:2/3"},
      {"@Time(1) @Date(1) by @Sysop", "10:00 1.2.26 by S", true, "1.2.26", "10:00", "S", ""},
      // A field followed by a field takes one word.
      {"x @Sysop@Addr", "x Ivan 1:2/3", true, "", "", "Ivan", "1:2/3"},
      // The qico log: "opened by remote" or "opened by me" is passed over.
      {qico, "[Chat with: Ivan Petrov (2:5020/1234.0) opened by remote at 25 Dec 2026 11:00:00]",
       true, "25 Dec 2026", "11:00:00]", "Ivan Petrov", "2:5020/1234.0"},
      {qico, "[Chat with: A (1:1/1) opened by me at 1 Jan 2027 00:00:01]", true, "1 Jan 2027",
       "00:00:01]", "A", "1:1/1"},
      {"[--- Chat closed at @Date(3) @Time(1) ---]",
       "[--- Chat closed at 25 Dec 2026 11:05:00 ---]", true, "25 Dec 2026", "11:05:00", "", ""},
      // Counted words, blanks between them kept; the last word of the line counts too.
      {"x @Date(3)", "x   a  b   c d", true, "a  b   c", "", "", ""},
      {"x @Date(1)", "x a", true, "a", "", "", ""},
      {"x @Date(1).", "x " + std::string(200, 'w') + ".", true, std::string(200, 'w') + ".", "", "",
       ""},
      // The last literal ends the line in any letter case; a word before it may hold its
      // first bytes even with blanks after them.
      {"x @Date(1) -- the end", "x 1 --THE   End  ", true, "1", "", "", ""},
      {"x @Date(1)ab", "x 1a b", true, "1a", "", "", ""},
      {"x @Date(1)ab", "x 1a ba", false},
      {"x @Date(1) -- the end", "x 1 -- the ends", false},
      // Lines that do not match.
      {"x @Date(2)", "x a", false},
      {begin, "", false},
      {begin, "--- [05 " + kDec + " 02] - " + begun + " ---", false},  // too few words
      {"x @Date,", "x 1.2.3", false},                                  // literal missing
      {"x @Date(2", "x a", false},                                     // unclosed count, one word
      {"abcdefgh @Date", "ab", false},
      {qico, "[Chat with: Ivan Petrov opened by remote at 25 Dec 2026 11:00:00]", false},
      // A name may hold the literal after it: the address is the one written last, and a line
      // that reads with two different addresses is none.
      {second, "[Sergey Sidorov, 2:463/1.5] x, 2:5020/7]", true, "", "",
       "Sergey Sidorov, 2:463/1.5] x", "2:5020/7"},
      {qico,
       "[Chat with: S (2:463/1.5) opened by remote at 25 Dec 2026 09:00:00] junk (2:5020/7) "
       "opened by remote at 25 Dec 2026 09:00:00]",
       false},
      {qico,
       "[Chat with: S (2:5020/7) opened by me at 25 Dec 2026 09:00:00] (2:5020/7.0) opened by "
       "remote at 25 Dec 2026 09:00:00]",
       true, "25 Dec 2026", "09:00:00]", "S (2:5020/7) opened by me at 25 Dec 2026 09:00:00]",
       "2:5020/7.0"},
  };
  for (const MatchCase& c : cases) ExpectMatches(c);
}

// One template matched against lines in turn: those that differ from the line before only in
// digits are read as lines of their own too.
TEST(MarkerTemplateTest, LinesInTurnThatDifferInDigits) {
  struct Step {
    std::string line;
    bool loose;  // an address need not read
    bool matches;
    std::string date = {}, addr = {};
  };
  const struct {
    std::string tmpl;
    std::vector<Step> steps;
  } cases[] = {
      // The values come from the line itself.
      {"x @Date(1) [@Addr]",
       {{"x 12 [1:2/3]", false, true, "12", "1:2/3"},
        {"x 34 [5:6/7]", false, true, "34", "5:6/7"},
        {"x 34 (5:6/7]", false, false}}},
      // A literal that holds digits.
      {"--- 2026 @Date(1)", {{"--- 2026 x", false, true, "x"}, {"--- 2027 x", false, false}}},
      // Whether an address must read.
      {"[@Addr]",
       {{"[1]", true, true, "", "1"},
        {"[2]", false, false},
        {"[1:2/3]", false, true, "", "1:2/3"}}},
      // A line that reads two ways is none when the addresses differ, by their digits.
      {"[Chat with: @Sysop (@Addr) opened by @Skip at @Date(3) @Time(1)]",
       {{"[Chat with: S (2:5020/7) opened by me at 25 Dec 2026 09:00:00] (2:5020/7.0) opened by "
         "remote at 25 Dec 2026 09:00:00]",
         false, true, "25 Dec 2026", "2:5020/7.0"},
        {"[Chat with: S (2:5020/7) opened by me at 25 Dec 2026 09:00:00] (2:5020/8.0) opened by "
         "remote at 25 Dec 2026 09:00:00]",
         false, false}}},
  };
  for (const auto& c : cases) {
    const MarkerTemplate tmpl(c.tmpl);
    MatchRules loose;
    loose.address_must_read = false;
    for (const Step& step : c.steps) {
      MarkerValues v;
      const bool matched = tmpl.Match(step.line, &v, step.loose ? &loose : nullptr);
      EXPECT_EQ(matched, step.matches) << c.tmpl << " / " << step.line;
      if (!matched || !step.matches) continue;
      EXPECT_EQ(v.Date, step.date) << c.tmpl << " / " << step.line;
      EXPECT_EQ(v.Address, step.addr) << c.tmpl << " / " << step.line;
    }
  }
}

TEST(AddressReadsTest, OnlyFidoAddresses) {
  for (const char* good : {"2:5020/1234", " 2:5020/1234.0 ", "1:2/3.4@fidonet", "0:0/0"}) {
    EXPECT_TRUE(AddressReads(good)) << good;
  }
  for (const char* bad : {"", "y", "2:5020", "2:5020/", "5020/1", "2:5020/1.", "2:5020/1 x",
                          "2:5020/1@", "bye", "a:b/c"}) {
    EXPECT_FALSE(AddressReads(bad)) << bad;
  }
}

TEST_F(ScannerTest, FindsRecentChatsAndSkipsBadOldAndUnfinished) {
  config_.BadList = {LongAddress{2, 5020, 666, 0}};
  std::string d22 = "22 " + kDec + " 26", d21 = "21 " + kDec + " 26", d20 = "20 " + kDec + " 26";
  std::string log =
      Begin(d20, "10:00:00", "Too Old", "2:5020/10") + " old\n" + End(d20, "10:05:00") +
      // straight after the old chat: must not be swallowed by it
      Begin(d21, "11:00:00", "Ivan Petrov", "2:5020/1") + " hi\n" + End(d21, "11:15:30") +
      Begin(d22, "12:00:00", "Spammer", "2:5020/666.0") + " buy\n" + End(d22, "12:01:00") +
      "between chats\n" + Begin(d22, "23:50:00", "Night Owl", "2:463/1.5") + " late\n" +
      End(d22, "00:10:00") + Begin(d22, "13:00:00", "No End", "2:463/2") + " cut off\n";
  config_.OpenChatWait = 0;  // no waiting for its end
  EXPECT_THAT(Scan(log), ElementsAre(Seen(d21, "11:00:00]", "Ivan Petrov", "2:5020/1", "00:15:00"),
                                     Seen(d22, "23:50:00]", "Night Owl", "2:463/1.5", "00:20:00"),
                                     // no end marker: the talk length stays the previous one
                                     Seen(d22, "13:00:00]", "No End", "2:463/2", "00:20:00")));
  EXPECT_THAT(console_, HasSubstr("Skipping 2:5020/666.0\r\n"));
  EXPECT_THAT(console_, Not(HasSubstr("Skipping 2:5020/10")));
}

// An old chat cut off without its end marker must not take the next, recent chat with it.
TEST_F(ScannerTest, OldChatWithoutEndDoesNotSwallowARecentOne) {
  std::string old = "01 " + kDec + " 20", d = "22 " + kDec + " 26";
  std::string log = Begin(old, "10:00:00", "Old", "1:1/1") + " cut off\n" +
                    Begin(d, "12:00:00", "New", "2:2/2") + " hello\n" + End(d, "12:30:00");
  EXPECT_THAT(Scan(log), ElementsAre(Seen(d, "12:00:00]", "New", "2:2/2", "00:30:00")));
}

// Times read from a damaged log may be any number: the talk length must not overflow.
TEST_F(ScannerTest, TalkLengthOfWildTimes) {
  std::string d = "22 " + kDec + " 26";
  std::string log = Begin(d, "-999999:00:00", "Odd", "2:2/2") + End(d, "999999:00:00");
  auto seen = Scan(log);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].talk.empty());
}

// A remote sysop who types what starts like a marker does not end the chat.
TEST_F(ScannerTest, DashLineInsideAChatIsChatText) {
  std::string d = "22 " + kDec + " 26";
  std::string log = Begin(d, "10:00:00", "Ivan", "2:5020/1") + " hello\n --- bye\n see you\n" +
                    End(d, "10:07:00");
  testing::WriteBytes(dir_.Path("chat.log"), log);
  config_.ChatLog = dir_.Path("chat.log");
  std::vector<std::string> lines;
  std::vector<SeenChat> seen;
  ChatScanner scanner(config_, log_, kToday);
  ASSERT_TRUE(scanner.ScanChatLog([&](ChatScanner& s) {
    for (;;) {
      std::string line = s.ReadChatLine();
      lines.push_back(line);
      if (s.IsChatEnd(line) || s.AtEnd()) break;
    }
    seen.push_back({s.Chat, s.TalkLength()});
  }));
  EXPECT_THAT(seen, ElementsAre(Seen(d, "10:00:00]", "Ivan", "2:5020/1", "00:07:00")));
  std::string end = End(d, "10:07:00");
  end.pop_back();
  EXPECT_THAT(lines, ElementsAre(" hello", " --- bye", " see you", end));
}

// Lines that look like markers but are chat text: inside a chat none ends it, and none starts a
// chat of its own.
TEST_F(ScannerTest, MarkerLookAlikesAreChatText) {
  std::string d = "22 " + kDec + " 26";
  const std::string begun = Cp("Диалог начат"_cp866), ended = Cp("Диалог закончен"_cp866);
  const std::string lookalikes[] = {
      "---",
      " --- bye",
      "--- [",
      "--- quoted [22 x 26 10:02:00]",
      "--- [" + d + "] " + ended,                      // no time
      "--- [" + d + " 10:03:00] " + begun,             // a begin's words, an end's form
      "--- [" + d + " 10:03:00] - " + begun + " ---",  // a begin line whose next line is text
      "[Ghost, 2:5020/7]",
      "--- [" + d + " 10:04:00] - " + begun + " ---",  // a begin without an address that reads
      "[Ghost, somewhere]",
  };
  std::string log = Begin(d, "10:00:00", "Ivan", "2:5020/1");
  for (const std::string& line : lookalikes) log += line + "\n";
  log += End(d, "10:05:00");
  log += lookalikes[6] + "\n see you\n" + lookalikes[8] + "\n" + lookalikes[9] + "\n";
  log += Begin(d, "11:00:00", "Petr", "2:5020/2") + End(d, "11:01:00");
  EXPECT_THAT(Scan(log), ElementsAre(Seen(d, "10:00:00]", "Ivan", "2:5020/1", "00:05:00"),
                                     Seen(d, "11:00:00]", "Petr", "2:5020/2", "00:01:00")));
}

// An old chat is no chat of this run: the talk length that a report shows before its own
// chat's lines (the previous chat's) must never be an old chat's.
TEST_F(ScannerTest, OldChatLeavesTheTalkLengthAlone) {
  std::string old = "10 " + kDec + " 26", d = "22 " + kDec + " 26";
  for (int style : {1, 2}) {
    config_.LogStyle = style;
    if (style == 1) config_.ChatBegin = "--- [@Date(3) @Time(1)] - x --- [@Sysop, @Addr]";
    auto marker = [&](const std::string& date, const std::string& time) {
      return style == 2 ? Begin(date, time, "S", "1:2/3")
                        : "--- [" + date + " " + time + "] - x --- [S, 1:2/3]\n";
    };
    const std::string log = marker(old, "09:00:00") + End(old, "09:07:00") +  // 00:07:00
                            marker(d, "10:00:00") + End(d, "10:05:00") +      // 00:05:00
                            marker(old, "11:00:00") + End(old, "11:07:00") +  // 00:07:00
                            marker(d, "12:00:00") + "no end\n";
    testing::WriteBytes(dir_.Path("chat.log"), log);
    config_.ChatLog = dir_.Path("chat.log");
    config_.OpenChatWait = 0;
    std::vector<std::string> before, after;
    ChatScanner scanner(config_, log_, kToday);
    ASSERT_TRUE(scanner.ScanChatLog([&](ChatScanner& s) {
      before.push_back(s.TalkLength());
      for (;;) {
        std::string line = s.ReadChatLine();
        if (s.IsChatEnd(line) || s.AtEnd()) break;
      }
      after.push_back(s.TalkLength());
    }));
    EXPECT_THAT(before, ElementsAre("", "00:05:00")) << style;
    EXPECT_THAT(after, ElementsAre("00:05:00", "00:05:00")) << style;
    config_ = ChatConfig();
  }
}

// Half a marker pair gives no address, so no chat: its reports would go to nobody.
TEST_F(ScannerTest, BeginMarkerOnTheLastLine) {
  std::string d = "22 " + kDec + " 26";
  std::string first = Begin(d, "10:00:00", "x", "y");
  first.resize(first.find('\n'));  // only the first marker line, no line end
  EXPECT_THAT(Scan(first), ElementsAre());
}

TEST_F(ScannerTest, PeriodCountsDaysBackFromToday) {
  struct Case {
    int period;
    std::string date;
    bool reported;
  } cases[] = {
      {1, "22 " + kDec + " 26", true},  {1, "21 " + kDec + " 26", true},
      {1, "20 " + kDec + " 26", false}, {0, "21 " + kDec + " 26", false},
      {1, Cp("05 Янв 27"_cp866), true},  // the future is within the period
      {1, "no such date", true},         // DaysBetween of an invalid date is 0
      {3, "19 " + kDec + " 26", true},
  };
  for (auto& c : cases) {
    config_.ChatPeriod = c.period;
    auto seen = Scan(Begin(c.date, "10:00:00", "S", "1:2/3") + End(c.date, "10:01:00"));
    EXPECT_EQ(seen.size(), c.reported ? 1u : 0u) << c.period << " " << c.date;
  }
}

// The period test of one scanner over thousands of date texts, each seen many times and in
// different orders, gives for each what the period says: no text takes another's answer.
TEST_F(ScannerTest, PeriodOfManyDatesInTurn) {
  const std::string months[] = {Cp("Янв"_cp866),      Cp("Фев"_cp866),      Cp("Ма"_cp866) + "p",
                                Cp("Ап"_cp866) + "p", Cp("Май"_cp866),      Cp("Июн"_cp866),
                                Cp("Июл"_cp866),      Cp("Авг"_cp866),      Cp("Сен"_cp866),
                                Cp("Окт"_cp866),      "H" + Cp("оя"_cp866), kDec};
  struct Date {
    std::string text;
    bool within;
  };
  std::vector<Date> dates;
  for (int year = 10; year <= 26; ++year) {
    for (int month = 0; month < 12; ++month) {
      for (int day = 1; day <= 28; ++day) {
        // On or after the day before today (22 December 2026): the future counts as recent.
        dates.push_back({std::to_string(day) + " " + months[month] + " " + std::to_string(year),
                         year == 26 && month == 11 && day >= 21});
      }
    }
  }
  config_.ChatPeriod = 1;
  ChatScanner scanner(config_, log_, kToday);
  const std::size_t n = dates.size();
  for (std::size_t stride : {1u, 1u, 7919u, 3u, 1u}) {
    for (std::size_t i = 0; i < n; ++i) {
      const Date& d = dates[i * stride % n];
      ASSERT_EQ(scanner.WithinPeriod(d.text), d.within) << d.text << " stride " << stride;
    }
  }
}

// Every date layout, with the marker taking the date in one or in three words.
TEST_F(ScannerTest, EveryDateFormat) {
  struct Case {
    int format;
    int words;
    std::string recent, old;
  } cases[] = {
      {1, 3, "22 " + kDec + " 2026", "18 " + kDec + " 2026"},
      {2, 3, "22 " + kDec + " 26", "18 " + kDec + " 26"},
      {3, 1, "22.12.26", "18.12.26"},
      {4, 1, "22-12-2026", "18-12-2026"},
      {5, 3, "22 Dec 26", "18 DEC 26"},
      {6, 3, "22 dec 2026", "18 Dec 2026"},
      {7, 1, "21/12", "18/12"},
  };
  for (auto& c : cases) {
    std::string n = std::to_string(c.words);
    config_.DateFormat = c.format;
    config_.ChatBegin = "=== @Date(" + n + ") @Time(1) begin\\n@Sysop, <@Addr>";
    config_.ChatEnd = "=== @Date(" + n + ") @Time(1) end";
    std::string log = "=== " + c.old + " 09:00:00 begin\nOld, <1:1/1>\n=== " + c.old +
                      " 09:30:00 end\n=== " + c.recent + " 10:00:00 begin\nNew One, <2:5020/1>\n" +
                      "text\n=== " + c.recent + " 10:01:02 end\n";
    EXPECT_THAT(Scan(log),
                ElementsAre(Seen(c.recent, "10:00:00", "New One", "2:5020/1", "00:01:02")))
        << "format " << c.format;
  }
}

TEST_F(ScannerTest, OneLineMarkers) {
  config_.LogStyle = 1;
  config_.DateFormat = 3;
  config_.ChatBegin = "*** @Date(1) @Time(1) @Sysop, @Addr ***";
  config_.ChatEnd = "+++ @Date(1) @Time(1) end";  // a counted word needs a space after it
  std::string log =
      "*** 22.12.26 10:00:00 Ivan Petrov, 2:5020/1 ***\n[not a marker]\n+++ 22.12.26 10:00:42 "
      "end\n";
  EXPECT_THAT(Scan(log),
              ElementsAre(Seen("22.12.26", "10:00:00", "Ivan Petrov", "2:5020/1", "00:00:42")));

  config_.LogStyle = 3;  // no fields are taken; the chat still counts
  EXPECT_THAT(Scan(log), ElementsAre(Seen("", "", "", "", "10:00:42")));
}

TEST_F(ScannerTest, BinaryGarbageAndLongLines) {
  std::string garbage;
  for (int i = 0; i < 5000; ++i) {
    char c = static_cast<char>((i * 7919) % 256);
    garbage.push_back(c);
  }
  std::string d = "22 " + kDec + " 26";
  std::string huge(100 * 1024, 'x');
  std::string log = garbage + "\n--- " + huge + "\n" + std::string(3000, '-') + " \n" +
                    End(d, "09:00:00") + Begin(d, "10:00:00", "After", "1:2/3") +
                    End(d, "10:00:10");
  auto seen = Scan(log);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().info.Sysop, "After");
}

// A 0x1A is no end of the chat log: mailers append after one. It is dropped wherever it
// stands, and every chat after it is found.
TEST_F(ScannerTest, ChatLogGoesOnPastA0x1A) {
  std::string d = "22 " + kDec + " 26";
  std::string first = Begin(d, "10:00:00", "Ivan", "2:5020/1") + " hi\n";
  std::string end1 = End(d, "10:05:00");
  std::string second = Begin(d, "11:00:00", "Petr", "2:5020/2") + " bye\n" + End(d, "11:07:00");
  const std::string logs[] = {
      "\x1a" + first + end1 + second,
      first.substr(0, 3) + "\x1a" + first.substr(3) + end1 + second,  // inside a marker
      first + " h\x1a\x1ai\n" + end1 + second,                        // inside a chat line
      first + end1 + "\x1a" + second,                                 // between the chats
      first + end1 + second + "\x1a",
  };
  for (const std::string& log : logs) {
    EXPECT_THAT(Scan(log), ElementsAre(Seen(d, "10:00:00]", "Ivan", "2:5020/1", "00:05:00"),
                                       Seen(d, "11:00:00]", "Petr", "2:5020/2", "00:07:00")))
        << log;
  }
}

TEST(IsNotBadTest, ComparesTextForms) {
  ChatConfig config;
  config.BadList = {LongAddress{2, 5020, 666, 0}, LongAddress{2, 463, 1, 5}};
  testing::TestPlatform os;
  LogFile log(os);
  ChatScanner scanner(config, log, kToday);
  EXPECT_FALSE(scanner.IsNotBad("2:5020/666"));
  EXPECT_FALSE(scanner.IsNotBad("2:5020/666.0"));
  EXPECT_FALSE(scanner.IsNotBad("2:463/1.5@fidonet"));
  EXPECT_TRUE(scanner.IsNotBad("2:463/1"));
  EXPECT_TRUE(scanner.IsNotBad(""));
}

TEST_F(ScannerTest, MissingChatLogIsReported) {
  config_.ChatLog = dir_.Path("nothing.log");
  ChatScanner scanner(config_, log_, kToday);
  EXPECT_FALSE(scanner.ScanChatLog([](ChatScanner&) {}));
}

// A chat without its end marker: left for a later run while the mailer may still be writing
// the log, reported as it stands once the log has been left alone or the next chat begins;
// the next chat, a skipped one's too, is never taken into it.
TEST_F(ScannerTest, ChatWithoutItsEndWaitsOrEndsAtTheNextChat) {
  config_.BadList = {LongAddress{2, 5020, 666, 0}};
  const std::string d = "22 " + kDec + " 26";
  const DateTimeRec now{2026, 12, 22, 2, 15, 0, 0, 0};
  struct Case {
    const char* what;
    std::string log;
    int idle_minutes;                // since the log was last written
    std::vector<std::string> chats;  // "name: line|line|..." for each chat handed over
    const char* entry;
  } cases[] = {
      {"open, the log written lately",
       Begin(d, "10:00:00", "Ivan", "1:2/3") + " typing\n",
       10,
       {},
       "Not finished yet: 22 "},
      {"open, the log left alone",
       Begin(d, "10:00:00", "Ivan", "1:2/3") + " typing\n",
       61,
       {"Ivan: typing"},
       "Without its end marker: 22 "},
      {"open after a finished chat",
       Begin(d, "09:00:00", "Petr", "1:2/4") + " done\n" + End(d, "09:05:00") +
           Begin(d, "10:00:00", "Ivan", "1:2/3") + " typing\n",
       0,
       {"Petr: done|end"},
       "Not finished yet: 22 "},
      {"cut by the next chat",
       Begin(d, "10:00:00", "Ivan", "1:2/3") + " lost\n" + Begin(d, "11:00:00", "Petr", "1:2/4") +
           " next\n" + End(d, "11:05:00"),
       0,
       {"Ivan: lost", "Petr: next|end"},
       "Without its end marker: 22 "},
      {"a skipped chat cut by the next chat",
       Begin(d, "10:00:00", "Spam", "2:5020/666") + " buy\n" +
           Begin(d, "11:00:00", "Petr", "1:2/4") + " next\n" + End(d, "11:05:00"),
       0,
       {"Petr: next|end"},
       "Skipping 2:5020/666"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os_.console.clear();
    testing::WriteBytes(dir_.Path("chat.log"), c.log);
    config_.ChatLog = dir_.Path("chat.log");
    os_.SetClock(now);
    DateTimeRec written = now;
    written.Minute -= c.idle_minutes % 60;
    written.Hour -= c.idle_minutes / 60;
    if (written.Minute < 0) {
      written.Minute += 60;
      --written.Hour;
    }
    ASSERT_EQ(os_.SetModified(config_.ChatLog, written), 0);
    std::vector<std::string> chats;
    ChatScanner scanner(config_, log_, kToday);
    ASSERT_TRUE(scanner.ScanChatLog([&](ChatScanner& s) {
      std::string seen = s.Chat.Sysop + ":";
      std::string_view line;
      for (bool first = true;; first = false) {
        const ChatScanner::ChatLine kind = s.NextChatLine(line);
        if (kind == ChatScanner::ChatLine::kNextChat || kind == ChatScanner::ChatLine::kLogEnd) {
          break;
        }
        seen += (first ? "" : "|") +
                (kind == ChatScanner::ChatLine::kEnd ? std::string("end") : std::string(line));
        if (kind == ChatScanner::ChatLine::kEnd) break;
      }
      chats.push_back(seen);
    }));
    EXPECT_THAT(chats, ::testing::ElementsAreArray(c.chats));
    EXPECT_THAT(console_, HasSubstr(c.entry));
  }
  // A chat longer than the stretch of the log looked at from its end at a time, its lines
  // crossing those stretches: open, it still waits; with its end, it is reported.
  std::string lines;
  for (int n = 0; n < 4000; ++n)
    lines += " line " + std::to_string(n) + std::string(n % 97, 'x') + "\n";
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "a long chat with its end" : "a long open chat");
    os_.console.clear();
    testing::WriteBytes(dir_.Path("chat.log"), Begin(d, "09:00:00", "Petr", "1:2/4") +
                                                   End(d, "09:05:00") +
                                                   Begin(d, "10:00:00", "Ivan", "1:2/3") + lines +
                                                   (ended ? End(d, "11:00:00") : ""));
    ASSERT_EQ(os_.SetModified(config_.ChatLog, now), 0);
    int chats = 0;
    ChatScanner scanner(config_, log_, kToday);
    ASSERT_TRUE(scanner.ScanChatLog([&](ChatScanner& s) {
      ++chats;
      s.SkipToChatEnd();
    }));
    EXPECT_EQ(chats, ended ? 2 : 1);
    EXPECT_EQ(console_.find("Not finished yet") != std::string::npos, !ended);
  }
}

}  // namespace
}  // namespace tovik
