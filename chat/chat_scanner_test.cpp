#include "chat/chat_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/cp866.h"
#include "support/test_util.h"
#include "support/text.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const DateParts kToday{2026, 12, 22, 0, 0, 0};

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

TEST(SameFirstWordTest, ComparesFirstWordsOnly) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"--- [1 2 3]", "--- [@Date(3)", true},
      {"   --- x", "---", true},
      {"chat", "CHAT here", true},
      {Cp("диалог"_cp866), Cp("ДИАЛОГ"_cp866), true},
      {"---", "----", false},
      {"---x", "--- x", false},
      {"", "   ", true},
      {"\t---", "---", false},
  };
  for (auto& c : cases) EXPECT_EQ(SameFirstWord(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ExtractFieldTest, WalksTheDefaultBeginTemplate) {
  ChatConfig config;
  std::string tmpl = config.ChatBegin;
  std::string line = "--- [05 " + kDec + " 02 16:45:30] - " + Cp("Диалог начат"_cp866) + " ---";
  EXPECT_EQ(ExtractField(line, "@Date", tmpl), "05 " + kDec + " 02");
  EXPECT_EQ(ExtractField(line, "@Time", tmpl), "16:45:30]");
  tmpl.erase(0, tmpl.find("\\n") + 2);
  std::string second = "[Ivan Petrov, 2:5020/1.0]";
  EXPECT_EQ(ExtractField(second, "@SYSOP", tmpl), "Ivan Petrov");
  EXPECT_EQ(ExtractField(second, "@addr", tmpl), "2:5020/1.0");
}

TEST(ExtractFieldTest, OddTemplatesGiveEmptyOrRestOfLine) {
  struct Case {
    std::string tmpl, line, field, value;
  } cases[] = {
      {"x @Date", "x 1.2.3 rest", "@Date", "1.2.3 rest"},  // last field: the rest of the line
      {"x @Date,", "x 1.2.3", "@Date", ""},                // delimiter missing in the line
      {"x @Time", "x 10:00", "@Date", ""},                 // field not in the template
      {"x @Date(2", "x a b c", "@Date", "a b"},            // unclosed count
      {"x @Date(9)", "x a b", "@Date", "a"},               // fewer words than asked
      {"abcdefgh @Date", "ab", "@Date", ""},               // line shorter than the literal
  };
  for (auto& c : cases) {
    std::string tmpl = c.tmpl, line = c.line;
    EXPECT_EQ(ExtractField(line, c.field, tmpl), c.value) << c.tmpl << " / " << c.line;
  }
}

// A counted field is taken straight from the line; it must give what FirstWords gives.
TEST(ExtractFieldTest, CountedWordsAsFirstWordsTakesThem) {
  for (const std::string& rest :
       {std::string("a b c"), std::string("  a  b   c "), std::string("a"), std::string("a "),
        std::string("   "), std::string(""), std::string(300, 'w') + " x y",
        std::string("a ") + std::string(300, ' ') + "b c"}) {
    for (int words : {1, 2, 3, 5}) {
      std::string tmpl = "x @Date(" + std::to_string(words) + ")";
      std::string line = "x " + rest;
      EXPECT_EQ(FieldValue(line, LocateField("@Date", tmpl)), FirstWords(rest, words))
          << "[" << rest.substr(0, 20) << "] " << words;
    }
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

TEST_F(ScannerTest, DashLineInsideAChatEndsIt) {
  std::string d = "22 " + kDec + " 26";
  // The quoted "---" line ends the chat; the real end marker after it then opens a "chat"
  // whose second line is the next line of the log. Only first words are compared.
  std::string log = Begin(d, "10:00:00", "Ivan", "2:5020/1") + "--- quoted [22 x 26 10:02:00]\n" +
                    "[Ghost, 2:5020/7]\n" + End(d, "10:05:00") + "[Tail, 2:5020/8]\n";
  auto seen = Scan(log);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].info.Sysop, "Ivan");
  EXPECT_EQ(seen[1].info.Sysop, "Tail");
  EXPECT_EQ(seen[1].info.Time, "10:05:00]");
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

TEST_F(ScannerTest, BeginMarkerOnTheLastLine) {
  std::string d = "22 " + kDec + " 26";
  std::string first = Begin(d, "10:00:00", "x", "y");
  first.resize(first.find('\n'));  // only the first marker line, no line end
  EXPECT_THAT(Scan(first), ElementsAre(Seen(d, "10:00:00]", "", "", "")));
}

TEST_F(ScannerTest, PeriodCountsDaysBackFromToday) {
  struct Case {
    int period;
    std::string date;
    bool reported;
  } cases[] = {
      {1, "22 " + kDec + " 26", true},
      {1, "21 " + kDec + " 26", true},
      {1, "20 " + kDec + " 26", false},
      {0, "21 " + kDec + " 26", false},
      {1, Cp("05 Янв 27"_cp866), true},  // the future is within the period
      {1, "bad date", true},             // DaysBetween of an invalid date is 0
      {3, "19 " + kDec + " 26", true},
  };
  for (auto& c : cases) {
    config_.ChatPeriod = c.period;
    auto seen = Scan(Begin(c.date, "10:00:00", "S", "1:2/3") + End(c.date, "10:01:00"));
    EXPECT_EQ(seen.size(), c.reported ? 1u : 0u) << c.period << " " << c.date;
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

}  // namespace
}  // namespace tovik
