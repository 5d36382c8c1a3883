#include "chat/chat_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "poster/poster.h"
#include "support/cp866.h"
#include "support/io_result.h"
#include "support/paths.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const DateTimeRec kToday{2026, 12, 22, 0, 0, 0};

std::string Cp(std::string_view s) { return std::string(s); }

std::string Begin(const std::string& date, const std::string& time, const std::string& sysop,
                  const std::string& addr) {
  return "--- [" + date + " " + time + "] - " + Cp("Диалог начат"_cp866) + " ---\n[" + sysop +
         ", " + addr + "]\n";
}
std::string End(const std::string& date, const std::string& time) {
  return "--- [" + date + " " + time + "] " + Cp("Диалог закончен"_cp866) + "\n";
}
// A chat log line without its LF.
std::string Line(std::string lf_line) {
  lf_line.pop_back();
  return lf_line;
}
const std::string kD22 = "22 " + Cp("Дек"_cp866) + " 26";
const std::string kD21 = "21 " + Cp("Дек"_cp866) + " 26";

// Draws the numbers it was given, then zeros.
std::function<std::uint32_t(std::uint32_t)> ScriptedRandom(std::deque<std::uint32_t> values) {
  auto left = std::make_shared<std::deque<std::uint32_t>>(std::move(values));
  return [left](std::uint32_t bound) -> std::uint32_t {
    if (left->empty()) return 0;
    std::uint32_t v = left->front();
    left->pop_front();
    return bound == 0 ? 0 : v % bound;
  };
}

// A station directory (the current directory while the test runs) with a template and a
// chat log; the log entries (console only, the log is never opened) land in `console_`.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : chdir_(dir_.path()) { poster_.Init(); }

  void Files(const std::string& tpl, const std::string& log) {
    if (!tpl.empty()) testing::WriteBytes(dir_.Path("Chat.Tpl"), tpl);
    testing::WriteBytes(dir_.Path("chat.log"), log);
  }

  // Runs the whole scan with the report writer as the handler.
  void ScanAll() {
    ChatScanner scanner(config_, log_, kToday);
    ASSERT_TRUE(scanner.ScanChatLog([this](ChatScanner& s) { ProcessChat(s, poster_); }));
  }

  // Writes the report of the chat that starts the chat log and returns its bytes.
  std::string ReportOfFirstChat() {
    ChatScanner scanner(config_, log_, kToday);
    EXPECT_TRUE(scanner.OpenChatLog());
    std::string line;
    scanner.ChatLogFile.ReadLine(line);
    EXPECT_TRUE(scanner.IsChatBegin(line));
    TextFile report(os_);
    EXPECT_TRUE(report.Create(dir_.Path("report.out")));
    EXPECT_TRUE(WriteChatReport(scanner, report));
    EXPECT_TRUE(report.Close());
    rest_of_log_ = scanner.ReadChatLine();
    return testing::ReadBytes(dir_.Path("report.out"));
  }

  bool NoTemporaryFiles() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().extension() == ".$$$") return false;
    }
    return true;
  }

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  testing::TestPlatform os_;
  std::string& console_ = os_.console;
  ChatConfig config_;
  LogFile log_{os_};
  Poster poster_{log_};
  std::string rest_of_log_;
};

TEST_F(ReportTest, TemplateMacrosAndChatLines) {
  Files(
      "; a comment\n"
      "# another\n"
      "\\\\ and another\n"
      "Chat of @date at @TIME with @Name (@Addr), last talk [@TalkLeng]\n"
      "\n"
      "[@Name(12,L)][@Name(12)][@Name(12,C)][@Space(3)]\n"
      "one\\ntwo\n"
      "@CHAT with text\n"
      "@chat\n"
      "This talk: @TalkLeng\n",
      Begin(kD22, "10:00:00", "Ivan Petrov", "2:5020/1.0") + " hello\n" + "--- [" + kD22 +
          " 10:02:30] " + Cp("Диалог закончен"_cp866) + "\n" + "after\n");
  EXPECT_EQ(ReportOfFirstChat(), "Chat of " + kD22 +
                                     " at 10:00:00] with Ivan Petrov (2:5020/1.0), last talk []\r\n"
                                     "\r\n"
                                     "[Ivan Petrov ][ Ivan Petrov][ Ivan Petrov][   ]\r\n"
                                     "one\n\rtwo\r\n"
                                     "@CHAT with text\r\n"
                                     "[Ivan Petrov, 2:5020/1.0]\r\n"
                                     " hello\r\n"
                                     "--- [" +
                                     kD22 + " 10:02:30] " + Cp("Диалог закончен"_cp866) +
                                     "\r\n"
                                     "This talk: 00:02:00\r\n");
  EXPECT_EQ(rest_of_log_, "after");  // the scan goes on after the chat
}

TEST_F(ReportTest, CallerNamedLikeTheChatLineIsOnlyText) {
  Files("@Name\n@Addr\n@CHAT\n", Begin(kD22, "10:00:00", "@chat", "1:2/3") + " hi\n" +
                                     End(kD22, "10:00:05") + "next chat\n");
  EXPECT_EQ(ReportOfFirstChat(),
            "@chat\r\n1:2/3\r\n[@chat, 1:2/3]\r\n hi\r\n" + Line(End(kD22, "10:00:05")) + "\r\n");
  EXPECT_EQ(rest_of_log_, "next chat");  // the lines after the chat are left to the scan
}

// A chat line that begins with 0x01 would become a control line of the posted message; no
// other control character is sent on either.
TEST_F(ReportTest, ChatLineWithControlByteStaysText) {
  Files("@CHAT\n", Begin(kD22, "10:00:00", "Ivan", "1:2/3") + "\x01MSGID: 1:2/3 1\n" +
                       " \x01inside\n\x01\n \x1b[2J\x07\x7f\n" + End(kD22, "10:00:05"));
  EXPECT_EQ(ReportOfFirstChat(),
            "[Ivan, 1:2/3]\r\n@MSGID: 1:2/3 1\r\n @inside\r\n@\r\n ^[[2J^G^?\r\n" +
                Line(End(kD22, "10:00:05")) + "\r\n");
}

// Lines that end in CR LF are copied in runs; the report is the one the same lines with LF
// ends give, whatever stands among them.
TEST_F(ReportTest, CrLfChatLinesGiveTheSameReport) {
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    lines += i % 50 == 7    ? "\x01kludge\n"
             : i % 50 == 9  ? std::string(300, 'w') + "\n"
             : i % 50 == 11 ? "--- bye\n"
             : i % 50 == 13 ? "x\x1Ay\n"
             : i % 50 == 15 ? "\n"
                            : " line " + std::to_string(i) + " - text\n";
  }
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string chat = Begin(kD22, "10:00:00", "Ivan", "1:2/3");
  for (const std::string& end : {End(kD22, "10:00:05") + "after\n", std::string()}) {
    Files("@CHAT\n", chat + lines + end);
    const std::string want = ReportOfFirstChat();
    Files("@CHAT\n", chat + crlf(lines + end));
    EXPECT_EQ(ReportOfFirstChat(), want);
  }
}

TEST_F(ReportTest, OneLineMarkersHaveNoRebuiltLine) {
  config_.LogStyle = 1;
  config_.DateFormat = 3;
  config_.ChatBegin = "*** @Date(1) @Time(1) @Sysop, @Addr ***";
  config_.ChatEnd = "+++ @Date(1) @Time(1) end";
  Files("@CHAT\n", "*** 22.12.26 10:00:00 Ivan, 1:2/3 ***\nhi\n+++ 22.12.26 10:00:05 end\n");
  EXPECT_EQ(ReportOfFirstChat(), "hi\r\n+++ 22.12.26 10:00:05 end\r\n");
}

TEST_F(ReportTest, ChatWithoutEndMarkerStopsAtTheEndOfTheLog) {
  Files("@CHAT\n", Begin(kD22, "10:00:00", "Ivan", "1:2/3") + "hi");
  EXPECT_EQ(ReportOfFirstChat(), "[Ivan, 1:2/3]\r\nhi\r\n");
  // A begin marker that is the last line: one empty line is still copied.
  Files("@CHAT\n", Line(Begin(kD22, "10:00:00", "Ivan", "1:2/3")));
  EXPECT_EQ(ReportOfFirstChat(), "[Ivan, 1:2/3]\r\n\r\n");
}

TEST_F(ReportTest, AppendedTextCopiesAreSeparatedByEmptyLines) {
  config_.ChatToText = "chats.txt";  // missing: created by the first report
  Files("R @Name\n@CHAT\n", Begin(kD22, "10:00:00", "One", "1:2/3") + "a\n" +
                                End(kD22, "10:00:01") + Begin(kD21, "11:00:00", "Two", "1:2/4") +
                                "b\n" + End(kD21, "11:00:02"));
  ScanAll();
  EXPECT_EQ(testing::ReadBytes(dir_.Path("chats.txt")),
            "R One\r\n[One, 1:2/3]\r\na\r\n" + Line(End(kD22, "10:00:01")) + "\r\n\r\n" +
                "R Two\r\n[Two, 1:2/4]\r\nb\r\n" + Line(End(kD21, "11:00:02")) + "\r\n\r\n");
  EXPECT_THAT(console_, HasSubstr("  - saving chat to file...allright\r\n"));
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(ReportTest, TemplateWithoutChatLineLeavesTheLinesToTheScan) {
  config_.ChatToText = "chats.txt";
  Files("Report of @Name\n",
        Begin(kD22, "10:00:00", "One", "1:2/3") + "a\n" + End(kD22, "10:00:01") + "[Two, 1:2/4]\n");
  ScanAll();
  // The lines left unread are scanned as chat log lines: the end marker begins no chat.
  EXPECT_EQ(testing::ReadBytes(dir_.Path("chats.txt")), "Report of One\r\n\r\n");
}

TEST_F(ReportTest, NumberedAndDatedTextCopies) {
  std::filesystem::create_directory(dir_.Path("out.d"));
  Files("@CHAT\n", Begin(kD22, "10:00:00", "One", "1:2/3") + End(kD22, "10:00:01") +
                       Begin(kD22, "12:00:00", "Two", "1:2/4") + End(kD22, "12:00:01") +
                       Begin(kD21, "13:00:00", "Three", "1:2/5") + End(kD21, "13:00:01"));
  config_.ChatToText = "out.d/chats.txt";
  config_.ChatToTextMode = 2;  // named after the day of the run
  ScanAll();
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("out.d/ch221226.001")));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("out.d/ch221226.002")));
  EXPECT_THAT(testing::ReadBytes(dir_.Path("out.d/ch221226.003")), HasSubstr("[Three"));

  std::filesystem::remove_all(dir_.Path("out.d"));
  std::filesystem::create_directory(dir_.Path("out.d"));
  config_.ChatToTextMode = 3;  // named after the day of the chat
  ScanAll();
  EXPECT_THAT(testing::ReadBytes(dir_.Path("out.d/ch221226.002")), HasSubstr("[Two"));
  EXPECT_THAT(testing::ReadBytes(dir_.Path("out.d/ch211226.001")), HasSubstr("[Three"));
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(ReportTest, MissingTemplateAndUnwritableTarget) {
  config_.ChatTpl = "Missing.Tpl";
  config_.ChatToText = "nowhere/chats.txt";
  Files("", Begin(kD22, "10:00:00", "One", "1:2/3") + End(kD22, "10:00:01") + "tail\n");
  ScanAll();
  EXPECT_THAT(console_, HasSubstr("[err] Cannot read the template Missing.Tpl: No such file or "
                                  "directory\r\n"));
  EXPECT_THAT(console_, HasSubstr(".$$$ nowhere/chats.txt not found\r\n"));
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(ReportTest, TemporaryFilesAreCreatedExclusively) {
  testing::WriteBytes(dir_.Path("AAAAAAAA.$$$"), "someone else's");
  Files("@CHAT\n", Begin(kD22, "10:00:00", "One", "1:2/3") + End(kD22, "10:00:01"));
  config_.ChatToText = "chats.txt";

  // Every draw gives the taken name: the chat is given up.
  os_.SetRandom(ScriptedRandom({}));
  ScanAll();
  EXPECT_THAT(console_, HasSubstr(Cp("[err] Глючит все нахрен!!!!!!... =))))))))"_cp866)));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("chats.txt")));

  // The second draw is free: it is used, the other file is left alone.
  console_.clear();
  os_.SetRandom(ScriptedRandom({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  ScanAll();
  EXPECT_THAT(console_, Not(HasSubstr(Cp("Глючит"_cp866))));
  EXPECT_THAT(testing::ReadBytes(dir_.Path("chats.txt")), HasSubstr("[One, 1:2/3]"));
  EXPECT_EQ(testing::ReadBytes(dir_.Path("AAAAAAAA.$$$")), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("BBBBBBBB.$$$")));
}

// Writes past the file size limit fail as on a full disk: neither the report nor its text
// copy may then pass for done.
TEST_F(ReportTest, FullDiskIsNotTakenForSuccess) {
  constexpr std::size_t kLimit = 1 << 20;
  auto scan_with_limit = [this] {
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = kLimit;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ScanAll();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
  };
  const std::string chat = Begin(kD22, "10:00:00", "One", "1:2/3") + End(kD22, "10:00:01");
  config_.ChatToText = "chats.txt";

  // The report does not fit: it is not posted.
  std::string tpl;
  while (tpl.size() <= kLimit) tpl += std::string(250, 'x') + "\n";
  Files(tpl + "@CHAT\n", chat);
  scan_with_limit();
  EXPECT_THAT(console_, HasSubstr("[err] Can't save chat cutted file!..\r\n"));
  EXPECT_THAT(console_, Not(HasSubstr("Nothing posted")));  // no post was tried
  EXPECT_THAT(console_, Not(HasSubstr("allright")));
  EXPECT_TRUE(NoTemporaryFiles());

  // A short copy stays buffered until the full target is closed: the failing close shows.
  console_.clear();
  testing::WriteBytes(dir_.Path("chats.txt"), std::string(kLimit, 'x'));
  Files("@CHAT\n", chat);
  scan_with_limit();
  EXPECT_THAT(console_, HasSubstr("Nothing posted"));  // the report itself was fine
  EXPECT_THAT(console_, HasSubstr("  - saving chat to file..."));
  EXPECT_THAT(console_, Not(HasSubstr("allright")));
  EXPECT_EQ(testing::ReadBytes(dir_.Path("chats.txt")).size(), kLimit);
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST(MakeTempNameTest, EightLettersFromAToJ) {
  testing::TestPlatform os;
  std::string name = MakeTempName(os);
  ASSERT_EQ(name.size(), 8u);
  for (char c : name) EXPECT_TRUE(c >= 'A' && c <= 'J') << name;
}

TEST(TextNamesTest, DatedAndNumberedNames) {
  DateTimeRec jan5{2002, 1, 5, 0, 0, 0};
  EXPECT_EQ(DatedBaseName("chat.txt", jan5), "ch050102.");
  EXPECT_EQ(DatedBaseName("c:\\logs.old\\chat.txt", jan5), "c:\\logs.old\\ch050102.");
  EXPECT_EQ(DatedBaseName("x", DateTimeRec{1999, 12, 31, 0, 0, 0}), "x311299.");

  testing::TempDir dir;
  testing::TestPlatform os;
  std::string base = dir.Path("ch050102.");
  EXPECT_EQ(NumberedFileName(os, base), dir.Path("ch050102.001"));
  testing::WriteBytes(dir.Path("ch050102.001"), "");
  testing::WriteBytes(dir.Path("CH050102.002"), "");  // another letter case is the same name
  EXPECT_EQ(NumberedFileName(os, base), dir.Path("ch050102.003"));
  // A dot in a directory name is not taken for the extension.
  std::filesystem::create_directory(dir.Path("a.b"));
  EXPECT_EQ(NumberedFileName(os, dir.Path("a.b/ch050102.")), dir.Path("a.b/ch050102.001"));
}

TEST(CopyTextFileTest, CopiesLinesAndAlwaysWritesOne) {
  testing::TempDir dir;
  testing::TestPlatform os;
  testing::WriteBytes(dir.Path("empty"), "");
  testing::WriteBytes(dir.Path("two"), "a\r\nb");
  for (auto [source, expected] : {std::pair{"empty", "\r\n"}, std::pair{"two", "a\r\nb\r\n"}}) {
    TextFile out(os);
    ASSERT_TRUE(out.Create(dir.Path("out")));
    EXPECT_TRUE(CopyTextFile(dir.Path(source), out));
    out.Close();
    EXPECT_EQ(testing::ReadBytes(dir.Path("out")), expected) << source;
  }
  TextFile out(os);
  ASSERT_TRUE(out.Create(dir.Path("out")));
  Status failure;
  EXPECT_FALSE(CopyTextFile(dir.Path("none"), out, &failure));
  EXPECT_EQ(failure.Path, dir.Path("none"));
  EXPECT_EQ(IoResultOf(os, failure), io::kFileNotFound);
}

}  // namespace
}  // namespace tovik
