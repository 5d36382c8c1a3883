// Chat logs turned into report text files by the built program, with chat dates computed
// when the test runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cp866.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds the cases a template can raise: the ";" line never reaches the report, "@CHAT" gives way
// to the chat's own lines, and "@TalkLeng" stands both before and after it, since the two places
// show different lengths.
const std::string kTemplate =
    "; reports of our chats\n"
    "Chat @Date @Time with @Name (@Addr), talk @TalkLeng\n"
    "@CHAT\n"
    "Length @TalkLeng\n";

// The end marker line as a text copy holds it.
std::string EndCopy(const std::string& date, const std::string& time) {
  // The log ends its lines with a bare LF and the text copy with CR LF, so the last character is
  // taken off and the pair put in its place.
  std::string line = ChatEndLine(date, time);
  line.pop_back();
  return line + "\r\n";
}

// Cuts a whole log into its CR LF lines and takes the stamp off each, so that entries can be
// compared without knowing when the run took place.
std::vector<std::string> Unstamped(const std::string& log) {
  std::vector<std::string> entries;
  // The qualified name reaches the helper for a single line. Unqualified, the name would find this
  // function itself, which hides the outer one.
  for (const auto& line : SplitCrLf(log)) entries.push_back(testing::Unstamped(line));
  return entries;
}

// A name ending in ".$$$" marks a report still being built; after a run, failed or not, none may
// remain.
bool HasTemporaryFile(const Station& station) {
  for (const auto& name : station.Files()) {
    if (name.ends_with(".$$$")) return true;
  }
  return false;
}

// The extra text lands inside [MAIN], before [SELF] opens, so it must consist of whole lines, each
// with its own line end. With CHATPERIOD 1 a chat of yesterday is still reported, and the address
// under [BAD] also catches a caller logged as 2:5020/666.0.
void WriteConfig(const Station& station, const std::string& extra) {
  station.Write("tovik.cfg", "[MAIN]\nSLEFLOG tovik.log\nCHATPERIOD 1\n" + extra +
                                 "[SELF]\nAKA 2:5020/9999\n[BAD]\nAKA 2:5020/666\n");
}

TEST(ChatTest, ReportsRecentChatsOnly) {
  Station station;
  WriteConfig(station, "CHATTOTEXT chats.txt\n");
  station.Write("Chat.Tpl", kTemplate);
  std::string today = RusDate(DaysAgo(0)), yesterday = RusDate(DaysAgo(1)),
              old = RusDate(DaysAgo(5));
  // Six chats, each with its own fate: one too old, one from yesterday with a CR LF line among LF
  // ones, one from the [BAD] address, two good ones of today, and one cut off with neither a line
  // end nor an end marker. The lines of the mailer between them must not reach any report.
  station.Write("chat.log",
                "mailer started\n" + ChatBeginLines(old, "10:00:00", "Old One", "2:5020/10") +
                    " long ago\n" + ChatEndLine(old, "10:05:00") +
                    ChatBeginLines(yesterday, "21:30:15", "Ivan Petrov", "2:5020/1") + " hi\r\n" +
                    ChatEndLine(yesterday, "21:42:40") +
                    ChatBeginLines(today, "09:15:00", "Spammer", "2:5020/666.0") + " buy!\n" +
                    ChatEndLine(today, "09:16:30") +
                    ChatBeginLines(today, "14:00:05", "Sergey Sidorov", "2:463/1.5") +
                    " echoes?\n" + " fine\n" + ChatEndLine(today, "14:07:10") + "mailer idle\n" +
                    ChatBeginLines(today, "15:00:00", "Petr", "2:463/2") +
                    ChatEndLine(today, "15:20:00") +
                    ChatBeginLines(today, "16:00:00", "Last Caller", "2:463/3") + " bye");
  RunResult run = station.Run();
  // Worked lengths: 21:30:15 to 21:42:40 gives 00:12:00, as only hours and minutes count. The
  // "talk 00:01:00" in Sergey Sidorov's heading comes from the skipped chat, 09:15 to 09:16, so a
  // chat that is not reported still sets the length the next heading shows.
  ASSERT_EQ(run.exit_code, 0);

  // The seconds of a time followed directly by "]" do not count in the talk length; a
  // template line before "@CHAT" shows the length of the chat before, never an old chat's.
  EXPECT_EQ(station.Read("chats.txt"),
            "Chat " + yesterday +
                " 21:30:15] with Ivan Petrov (2:5020/1), talk \r\n"
                "[Ivan Petrov, 2:5020/1]\r\n hi\r\n" +
                EndCopy(yesterday, "21:42:40") +
                "Length 00:12:00\r\n\r\n"
                "Chat " +
                today +
                " 14:00:05] with Sergey Sidorov (2:463/1.5), talk 00:01:00\r\n"
                "[Sergey Sidorov, 2:463/1.5]\r\n echoes?\r\n fine\r\n" +
                EndCopy(today, "14:07:10") +
                "Length 00:07:00\r\n\r\n"
                "Chat " +
                today +
                " 15:00:00] with Petr (2:463/2), talk 00:07:00\r\n"
                "[Petr, 2:463/2]\r\n" +
                EndCopy(today, "15:20:00") + "Length 00:20:00\r\n\r\n");

  auto log = Unstamped(station.Read("tovik.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "Skipping 2:5020/666.0"), 1);
  // Three are saved: yesterday's, Sergey Sidorov's and Petr's.
  EXPECT_EQ(std::count(log.begin(), log.end(), " - saving chat to file...allright"), 3);
  // The last chat has no end yet, and the mailer wrote the log a moment ago.
  EXPECT_THAT(log, Contains(HasSubstr("Not finished yet: " + today +
                                      " 16:00:00], Last Caller (2:463/3); left for a later run")));
  // A chat outside the period is dropped without an entry, unlike one from a [BAD] address.
  EXPECT_THAT(log, Not(Contains(HasSubstr("Skipping 2:5020/10"))));
  EXPECT_THAT(log, Not(Contains(HasSubstr("Can't"))));
  // The log closes with an empty line after "End..", so the entry wanted is the last but one.
  EXPECT_EQ(log.end()[-2], "End..");
  EXPECT_FALSE(HasTemporaryFile(station));

  // The day stays open for it: the next run without -D reports it once it has ended.
  EXPECT_FALSE(station.Exists("EVERYDAY.FLG"));
  // The log broke off after " bye" with no line end; the added "\n" closes that line, or the end
  // marker would be glued to the chat text and not stand on a line of its own.
  station.Write("chat.log", station.Read("chat.log") + "\n" + ChatEndLine(today, "16:10:00"));
  ASSERT_EQ(station.Run().exit_code, 0);
  EXPECT_THAT(station.Read("chats.txt"), HasSubstr("with Last Caller (2:463/3)"));
  EXPECT_TRUE(station.Exists("EVERYDAY.FLG"));
}

TEST(ChatTest, DashLineInsideAChatIsChatText) {
  Station station;
  WriteConfig(station, "CHATTOTEXT chats.txt\n");
  station.Write("Chat.Tpl", "@Name:\n@CHAT\n");
  std::string today = RusDate(DaysAgo(0));
  std::string end = ChatEndLine(today, "10:05:00");
  // The quoted line opens with dashes but has neither name nor date.
  station.Write("chat.log", ChatBeginLines(today, "10:00:00", "Ivan", "2:5020/1") + " one\n" +
                                "--- quoted ---\n two\n" + end);
  ASSERT_EQ(station.Run().exit_code, 0);
  // One chat with all its lines; the end marker ends it and begins nothing.
  end.pop_back();
  EXPECT_EQ(station.Read("chats.txt"),
            "Ivan:\r\n[Ivan, 2:5020/1]\r\n one\r\n--- quoted ---\r\n two\r\n" + end + "\r\n\r\n");
}

TEST(ChatTest, NumberedAndDatedTextFiles) {
  // The files are listed in the order of the chats. Mode N puts today's date in all three names
  // and counts 001 to 003; mode D takes the date of the chat, so the count starts again at 001 for
  // today.
  struct Case {
    std::string mode;
    std::vector<std::string> files;
  } cases[] = {
      {"N",
       {"ch" + DdMmYy(DaysAgo(0)) + ".001", "ch" + DdMmYy(DaysAgo(0)) + ".002",
        "ch" + DdMmYy(DaysAgo(0)) + ".003"}},
      {"D",
       {"ch" + DdMmYy(DaysAgo(1)) + ".001", "ch" + DdMmYy(DaysAgo(0)) + ".001",
        "ch" + DdMmYy(DaysAgo(0)) + ".002"}},
  };
  for (const auto& c : cases) {
    // A new station for each mode, as files and the work flag of the first run would change the
    // second.
    Station station;
    // The path is written with a backslash, yet the reports must land in the directory "reports"
    // made on the next line.
    WriteConfig(station, "CHATTOTEXTMODE " + c.mode + "\nCHATTOTEXT reports\\chats.txt\n");
    std::filesystem::create_directory(station.Path("reports"));
    station.Write("Chat.Tpl", "@Name\n@CHAT\n");
    std::string today = RusDate(DaysAgo(0)), yesterday = RusDate(DaysAgo(1));
    station.Write("chat.log", ChatBeginLines(yesterday, "10:00:00", "First", "1:2/3") +
                                  ChatEndLine(yesterday, "10:01:00") +
                                  ChatBeginLines(today, "10:00:00", "Second", "1:2/4") +
                                  ChatEndLine(today, "10:01:00") +
                                  ChatBeginLines(today, "11:00:00", "Third", "1:2/5") +
                                  ChatEndLine(today, "11:01:00"));
    ASSERT_EQ(station.Run().exit_code, 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(station.Path("reports"))) {
      names.push_back(e.path().filename().string());
    }
    // A directory is listed in no fixed order, so both sides are sorted. The expected names are
    // sorted as a copy because c.files must keep the chat order for the checks below: a name
    // starts with the day, so at a month's end today's 01 sorts before yesterday's 31.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.mode;
    EXPECT_TRUE(station.Read("reports/" + c.files[0]).starts_with("First\r\n")) << c.mode;
    EXPECT_TRUE(station.Read("reports/" + c.files[2]).starts_with("Third\r\n")) << c.mode;
  }
}

// Bad input never crashes or hangs the run, and no temporary file is left behind.
TEST(ChatTest, BadInputIsHandled) {
  std::string garbage;
  // 7919 is odd, so any 256 steps in a row give each byte value once, zero bytes and line ends
  // included. The bytes are the same in every run, which lets a failure be repeated.
  for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  std::string today = RusDate(DaysAgo(0));
  std::string chat = ChatBeginLines(today, "10:00:00", "Ivan", "2:5020/1") + " hi\n" +
                     ChatEndLine(today, "10:01:00");
  std::string long_line(100 * 1024, 'x');
  // The expected entry is looked for anywhere in the log. Chat.Tpl is written in each case, so the
  // missing template comes from the CHATTPL key alone.
  struct Case {
    std::string name, config, tpl, log, expected_entry;
    int exit_code;  // 1 where the report could not be made or kept
  } cases[] = {
      {"garbage template", "CHATTOTEXT t.txt\n", garbage, chat, "saving chat to file...allright",
       0},
      {"garbage chat log", "CHATTOTEXT t.txt\n", kTemplate, garbage, "End..", 0},
      {"long lines", "CHATTOTEXT t.txt\n", long_line + "\n@CHAT\n" + long_line,
       "--- " + long_line + "\n" + long_line + "\n" + chat, "saving chat to file...allright", 0},
      // Half a marker pair gives no chat.
      {"begin marker last", "CHATTOTEXT t.txt\n", kTemplate, chat.substr(0, chat.find('\n')),
       "End..", 0},
      {"missing template", "CHATTPL none.tpl\nCHATTOTEXT t.txt\n", kTemplate, chat,
       "[err] Cannot read the template none.tpl: No such file or directory", 1},
      {"target is a directory", "CHATTOTEXT adir\n", kTemplate, chat, ".$$$ adir denied", 1},
      {"target directory missing", "CHATTOTEXT no\\where.txt\n", kTemplate, chat,
       ".$$$ no\\where.txt not found", 1},
  };
  for (const auto& c : cases) {
    Station station;
    WriteConfig(station, c.config);
    // Made for every case, though only the one whose target is a directory needs it.
    std::filesystem::create_directory(station.Path("adir"));
    station.Write("Chat.Tpl", c.tpl);
    station.Write("chat.log", c.log);
    RunResult run = station.Run({}, "tovik", 30);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    std::string log = station.Read("tovik.log");
    EXPECT_THAT(log, HasSubstr(c.expected_entry)) << c.name;
    // A run that fails with exit code 1 must still close its log in the usual way.
    EXPECT_TRUE(log.ends_with("End..\r\n\r\n")) << c.name;
    EXPECT_FALSE(HasTemporaryFile(station)) << c.name;
  }
}

TEST(ChatTest, ExampleStationRuns) {
  Station station;
  station.CopyFromSource("examples/station");
  std::string in = station.Read("chat.log.in");
  // The first pair spells out its type and the braced second one takes it over; a std::string
  // token also gives the length to replace.
  for (auto [token, days] : {std::pair{std::string("@TODAY@"), 0}, {"@YESTERDAY@", 1}}) {
    // Each search starts from the beginning again and ends once no token is left, which works
    // because the date put in does not contain the token.
    for (std::size_t pos; (pos = in.find(token)) != std::string::npos;) {
      in.replace(pos, token.size(), DottedDate(DaysAgo(days)));
    }
  }
  station.Write("chat.log", in);
  RunResult run = station.Run();
  ASSERT_EQ(run.exit_code, 0);
  auto log = Unstamped(station.Read("tovik.log"));
  EXPECT_THAT(log, Contains("Skipping 2:5020/666.0"));
  EXPECT_EQ(std::count(log.begin(), log.end(), " - saving chat to file...allright"), 2);
  std::string copy = station.Read("chats.txt");
  // The old chat must be missing from the copy, just as the skipped address accounts for no saved
  // chat above.
  EXPECT_THAT(copy, AllOf(HasSubstr("[Ivan Petrov, 2:5020/1.0]"),
                          HasSubstr("[Sergey Sidorov, 2:463/1.5]"), Not(HasSubstr("Old Timer"))));
  EXPECT_FALSE(HasTemporaryFile(station));
}

}  // namespace
}  // namespace tovik::testing
