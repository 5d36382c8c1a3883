// Publishing chat reports: two posts per chat into the area, the echo-toss log, and what
// happens when a post cannot be made. First through PublishChat in the test process (fixed
// clock), then through the tovik program on the example station.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chat/chat_config.h"
#include "chat/chat_journal.h"
#include "chat/chat_publish.h"
#include "chat/chat_scanner.h"
#include "msgbase/msgdir_base.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/address_text.h"
#include "support/dates.h"
#include "support/platform.h"
#include "testing/area_messages.h"
#include "testing/test_platform.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using tovik::testing::ReadBytes;
using tovik::testing::SplitCrLf;
using tovik::testing::Station;
using tovik::testing::TempDir;
using tovik::testing::Unstamped;
using tovik::testing::WriteBytes;

// One decoded *.msg file. The lines keep the control lines, so lines[0] is where the tests look
// for MSGID; the closing NUL of the text is not part of them.
struct StoredMsg {
  MsgFileHeader header;
  std::vector<std::string> lines;  // the text, split at CR
};

// The *.msg files of an area, by number.
std::vector<StoredMsg> ReadArea(const std::string& dir) {
  // The number comes first in the pair so that the sort is numeric: 2.msg goes before 10.msg,
  // which a sort by name would turn round. The tests rely on that order to tell a chat's first
  // post from its second.
  std::vector<std::pair<int, std::string>> names;
  // An area that was never made reads as empty, which lets the failure tests expect 0 messages
  // without a check of their own.
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") {
        // stoi stops at the dot, so "12.msg" gives 12. It throws on a name that does not begin
        // with a number, so the area may hold only numbered *.msg files.
        names.emplace_back(std::stoi(name), e.path().string());
      }
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<StoredMsg> msgs;
  for (const auto& [number, path] : names) {
    std::string bytes = ReadBytes(path);
    // At least one byte must follow the header, the NUL that ends the text. The size is tested
    // first, so back() is not called on an empty string.
    if (bytes.size() <= MsgFileHeader::kSize || bytes.back() != '\0') {
      ADD_FAILURE() << path << " is no complete message file";
      // The bad file is left out of the result, so a caller's count of messages falls short as
      // well.
      continue;
    }
    std::array<std::uint8_t, MsgFileHeader::kSize> raw;
    std::copy_n(bytes.begin(), raw.size(), raw.begin());
    StoredMsg msg{MsgFileHeader::Decode(raw), {}};
    // The last 1 taken off is the NUL checked above.
    std::string text = bytes.substr(raw.size(), bytes.size() - raw.size() - 1);
    for (std::size_t start = 0; start < text.size();) {
      // Without a further CR, find gives npos and min cuts it to the end of the text. "a\r\rb"
      // gives "a", "" and "b", while a CR at the very end adds no empty line.
      std::size_t end = std::min(text.find('\r', start), text.size());
      msg.lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    msgs.push_back(std::move(msg));
  }
  return msgs;
}

// Reads up to the first NUL, so the field must hold one within its width; whatever stands behind
// it is not compared.
std::string Field(const auto& field) { return std::string(field.data()); }

// Gives one entry for each line, empty ones too, so positions counted from the end of a log still
// hold.
std::vector<std::string> UnstampedAll(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(Unstamped(l));
  return out;
}

// The entries must have lost their stamps already, as the mark is looked for at the very start of
// the line.
std::vector<std::string> errors(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.starts_with("[err]")) out.push_back(l);
  }
  return out;
}

// Counts whole lines that are equal, not lines that merely contain the text.
std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Nothing here reports text that does not parse, so pass well-formed literals only.
LongAddress Long(const char* text) {
  LongAddress a;
  TextToLongAddress(text, a);
  return a;
}

// ---------------------------------------------------------------------------------------
// In process.

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tuesday, 22 December 2026, 14:07:10. The clock is set before the poster is initialised, and
    // the date text expected in the headers comes from it.
    os_.SetClock(DateTimeRec{2026, 12, 22, 2, 14, 7, 10, 0});
    poster_.Init();
    poster_.SetDefaults();
    // The job is filled in after Init and SetDefaults, so that the test's values are the last ones
    // written. What is not set here, such as the tear line's text, stays at its default.
    PostJob& job = *poster_.Job;
    job.AreaTag = "CHAT.REPORTS";
    job.AreaKind = 'E';
    job.BaseType = "M";
    job.BasePath = dir_.Path("msgbase/chatrep");
    job.Origin = "Example Station";
    poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
    poster_.Settings.MsgIdFile = dir_.Path("msgid");  // the test's own: tests run side by side
    config_.OurName = "Vasily Pupkin";
    config_.Subject = "Our chat";
    // The address in zone 1 stands first on purpose: the chat partner is in zone 2, so a choice
    // that simply took the first entry would show up as a wrong sender.
    config_.SelfList = {Long("1:250/3"), Long("2:5020/9999")};
    chat_.Sysop = "Sergey Sidorov";
    chat_.Address = "2:463/1.5";
    WriteBytes(report_, "Hello, Sergey!\r\nHello, Vasily!\r\n");
  }
  // Publishes the chat; returns the log entries, unstamped.
  std::vector<std::string> Publish() {
    // The console gathers the log of every call in a test; emptying it first makes the result that
    // of this call alone.
    os_.console.clear();
    PublishChat(poster_, config_, chat_, report_);
    return UnstampedAll(SplitCrLf(os_.console));
  }

  // Taken from the job at each call, so a test that moves BasePath reads the new area.
  std::string Area() const { return poster_.Job->BasePath; }

  // The order of these members matters: report_ is built from dir_, log_ from os_ and poster_ from
  // log_, and members are initialised in the order they are declared.
  testing::TestPlatform os_;
  TempDir dir_;
  std::string report_ = dir_.Path("tovik0042.$$$");
  LogFile log_{os_};
  Poster poster_{log_};
  ChatConfig config_;
  ChatInfo chat_;
};

TEST_F(PublishTest, ChatIsPostedBothWaysAndTheAreaRecordedOnce) {
  auto log = Publish();

  auto msgs = ReadArea(Area());
  ASSERT_EQ(msgs.size(), 2u);
  struct Side {
    const char* from;
    const char* to;
    const char* from_addr;
  };
  const Side sides[] = {{"Vasily Pupkin", "Sergey Sidorov", "2:5020/9999"},
                        {"Sergey Sidorov", "Vasily Pupkin", "2:463/1.5"}};
  // The messages are a mirrored pair: names and sender address change sides, while the subject,
  // the date and the report text stay the same.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const StoredMsg& m = msgs[i];
    EXPECT_EQ(Field(m.header.FromUserName), sides[i].from);
    EXPECT_EQ(Field(m.header.ToUserName), sides[i].to);
    EXPECT_EQ(Field(m.header.Subject), "Our chat");
    EXPECT_EQ(m.header.Attribute, 0x0100);
    EXPECT_EQ(Field(m.header.DateTime), "22 Dec 26  14:07:10");
    DateTimeRec written;
    StampToDateTime(m.header.DateWritten, written);
    EXPECT_EQ(written.Year, 2026);
    EXPECT_EQ(written.Hour, 14);
    EXPECT_EQ(m.header.DateArrived, m.header.DateWritten);
    // MSGID, PID, two lines of report, an empty line, tear line and origin. An echo area gets no
    // INTL or point lines; the netmail test below covers those.
    ASSERT_EQ(m.lines.size(), 7u);
    EXPECT_THAT(m.lines[0],
                MatchesRegex(std::string("\x01MSGID: ") + sides[i].from_addr + " [0-9a-f]{8}"));
    EXPECT_EQ(m.lines[1], "\x01PID: Quobit [3.0.OS2]");
    EXPECT_EQ(m.lines[2], "Hello, Sergey!");
    EXPECT_EQ(m.lines[3], "Hello, Vasily!");
    EXPECT_EQ(m.lines[4], "");
    // The job sets no text for the tear line, so only the dashes and their space remain.
    EXPECT_EQ(m.lines[5], "--- ");
    EXPECT_EQ(m.lines[6], std::string(" * Origin: Example Station (") + sides[i].from_addr + ")");
  }
  // The last 8 characters are the serial of the MSGID. The clock stands still between the two
  // posts, so a serial made from the time alone would come out the same twice.
  EXPECT_NE(msgs[0].lines[0].substr(msgs[0].lines[0].size() - 8),
            msgs[1].lines[0].substr(msgs[1].lines[0].size() - 8));

  EXPECT_THAT(log, ElementsAre("Area: CHAT.REPORTS", "From: Vasily Pupkin [2:5020/9999]",
                               "  To: Sergey Sidorov [2:463/1.5]", "Subj: Our chat",
                               "   -> trying ...   - Ok...",  //
                               "Area: CHAT.REPORTS", "From: Sergey Sidorov [2:463/1.5]",
                               "  To: Vasily Pupkin [2:5020/9999]", "Subj: Our chat",
                               "   -> trying ...   - Ok..."));
  // The job keeps the second post's values.
  EXPECT_EQ(poster_.Job->FromName, "Sergey Sidorov");
  EXPECT_EQ(poster_.Job->FileName, report_);

  chat_.Sysop = "Ivan Petrov";
  chat_.Address = "2:5020/1";
  Publish();
  // Two more messages join the first two, yet the tag stays in the echo-toss log a single time.
  EXPECT_EQ(ReadArea(Area()).size(), 4u);
  EXPECT_EQ(ReadBytes(poster_.Settings.EchoTossLog), "CHAT.REPORTS\r\n");
  EXPECT_TRUE(std::filesystem::exists(report_));  // the report belongs to the caller
}

TEST_F(PublishTest, NetmailCarriesIntlAndPointLinesOnlyForPoints) {
  poster_.Job->AreaKind = 'N';
  poster_.Job->AreaTag = "NETMAIL";
  poster_.Job->BasePath = dir_.Path("msgbase/netmail");
  struct Case {
    const char* address;
    std::vector<std::string> first, second;  // control lines between MSGID and PID
  };
  // INTL names the destination first, then the origin, both without their point. For 2:463/1.5 the
  // 5 therefore goes into TOPT when the partner receives and into FMPT when he sends; 2:463/1 has
  // no point and gets neither. The literal with FMPT is split because F is a hex digit and would
  // be read as part of the \x01 escape.
  const Case cases[] = {
      {"2:463/1.5",
       {"\x01INTL 2:463/1 2:5020/9999", "\x01TOPT 5"},
       {"\x01INTL 2:5020/9999 2:463/1",
        "\x01"
        "FMPT 5"}},
      {"2:463/1", {"\x01INTL 2:463/1 2:5020/9999"}, {"\x01INTL 2:5020/9999 2:463/1"}},
  };
  // The area is not emptied between cases, so the second case finds its messages at index 2 and 3.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    chat_.Address = c.address;
    Publish();
    auto msgs = ReadArea(Area());
    ASSERT_EQ(msgs.size(), seen + 2);
    for (int i = 0; i < 2; ++i) {
      const auto& lines = msgs[seen + i].lines;
      const auto& expected = i == 0 ? c.first : c.second;
      // MSGID, the expected lines and PID must all be there before they are indexed: with two
      // expected lines, lines[3] is read and at least four are needed.
      ASSERT_GT(lines.size(), expected.size() + 1);
      std::vector<std::string> control(lines.begin() + 1, lines.begin() + 1 + expected.size());
      EXPECT_EQ(control, expected);
      // PID directly after the expected lines shows that no further control line slipped in, such
      // as a point line for an address without a point.
      EXPECT_EQ(lines[1 + expected.size()], "\x01PID: Quobit [3.0.OS2]");
    }
    seen += 2;
  }
}

TEST_F(PublishTest, OurAddressIsTheOneOfTheChatsZone) {
  struct Case {
    std::vector<const char*> self;
    const char* chat;
    const char* ours;
  };
  // In turn: zone 2 matches the second entry, point included; zone 1 matches the first; zone 3
  // matches none and falls back to the first entry; an empty list gives an empty text.
  const Case cases[] = {
      {{"1:250/3", "2:5020/9999.1"}, "2:463/1.5", "2:5020/9999.1"},
      {{"1:250/3", "2:5020/9999"}, "1:1/1", "1:250/3"},
      {{"1:250/3", "2:5020/9999"}, "3:633/1", "1:250/3"},
      {{}, "2:463/1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    config_.SelfList.clear();
    for (const char* a : c.self) config_.SelfList.push_back(Long(a));
    EXPECT_EQ(OurAddressFor(config_, c.chat), c.ours);
  }

  // Without own addresses our side is 0:0/0 in both posts.
  config_.SelfList.clear();
  chat_.Address = "2:463/1";
  auto log = Publish();
  EXPECT_THAT(log, Contains("From: Vasily Pupkin [0:0/0]"));
  EXPECT_THAT(log, Contains("  To: Vasily Pupkin [0:0/0]"));
  auto msgs = ReadArea(Area());
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_THAT(msgs[0].lines[0], MatchesRegex("\x01MSGID: 0:0/0 [0-9a-f]{8}"));
}

// The poster reports each of a chat's two posts separately, so a fault that hits both is expected
// twice.
std::vector<std::string> Twice(const std::string& entry) { return {entry, entry}; }
// For posts that log two errors each: the pair repeats as a pair, it is not grouped by entry.
std::vector<std::string> Twice2(const std::string& first, const std::string& second) {
  return {first, second, first, second};
}

// A post that cannot be made is the poster's to report; the other post is still made, and
// nothing that was there before is lost.
TEST_F(PublishTest, FailedPostsLoseNothing) {
  // A regular file where a directory would be needed, so "plain/chatrep" cannot be made even by
  // root. Its content is compared after each case.
  WriteBytes(dir_.Path("plain"), "not a directory");
  struct Case {
    const char* what;
    std::string base_type, base_path, echo_toss;
    bool remove_report;
    std::vector<std::string> log;
    // announced counts the "Area:" entries, stored the messages that reached the area. They are 0
    // where the base or the report fails and 2 where only the echo-toss log does, since that fault
    // does not undo a stored message.
    std::size_t announced, stored;
  };
  const std::string good_area = dir_.Path("msgbase/chatrep");
  const std::string echo = dir_.Path("echotoss.log");
  const std::string no_dir_echo = dir_.Path("nodir/echotoss.log");
  const Case cases[] = {
      // A file stands where the *.MSG area's directory would be made.
      {"area directory cannot be made", "M", dir_.Path("plain/chatrep"), echo, false,
       Twice("[err] Nothing posted: area CHAT.REPORTS (M" + dir_.Path("plain/chatrep") +
             ") cannot be opened or created"),
       0, 0},
      {"unknown base type", "X", good_area, echo, false,
       Twice("[err] Nothing posted: area CHAT.REPORTS (X" + good_area +
             ") cannot be opened or created"),
       0, 0},
      {"report vanished", "M", good_area, echo, true,
       Twice("[err] Nothing posted into CHAT.REPORTS: file " + report_ + " cannot be read"), 0, 0},
      {"echo-toss directory missing", "M", good_area, no_dir_echo, false,
       Twice2("[err] Unable to open and create " + no_dir_echo + ": No such file or directory",
              "[err] Cannot keep the tag CHAT.REPORTS in " + no_dir_echo +
                  ".pending: No such file or directory; list it in " + no_dir_echo + " by hand"),
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without an area or an echo-toss log and with a fresh report; otherwise the
    // counts below would depend on the cases before it.
    std::filesystem::remove_all(good_area);
    std::filesystem::remove(echo);
    WriteBytes(report_, "Hello\r\n");
    if (c.remove_report) std::filesystem::remove(report_);
    poster_.Job->BaseType = c.base_type;
    poster_.Job->BasePath = c.base_path;
    poster_.Settings.EchoTossLog = c.echo_toss;

    auto log = Publish();

    std::vector<std::string> errors;
    for (const auto& l : log) {
      if (l.rfind("[err]", 0) == 0) errors.push_back(l);
    }
    EXPECT_EQ(errors, c.log);
    EXPECT_EQ(Count(log, "Area: CHAT.REPORTS"), c.announced);
    EXPECT_EQ(Count(log, "   -> trying ...   - Ok..."), c.stored);
    // This looks at the usual area even when the case posts elsewhere, so a message put there by
    // mistake is noticed too.
    EXPECT_EQ(ReadArea(good_area).size(), c.stored);
    EXPECT_EQ(std::filesystem::exists(report_), !c.remove_report);
    EXPECT_FALSE(std::filesystem::exists(echo));
    EXPECT_EQ(ReadBytes(dir_.Path("plain")), "not a directory");
  }
}

// A run that stopped between its steps left the journal saying how far it got; the retry
// stores only what is not in the area, whatever the format. A message about to be stored
// is looked for by its MSGID.
TEST_F(PublishTest, RetryStoresOnlyWhatTheAreaLacks) {
  struct Case {
    const char* what;
    // Turns the journal of a chat published whole into what the stopped run left.
    std::function<std::string(const std::string&)> left;
    std::size_t added;      // messages the retry stores
    std::size_t found;      // messages it finds stored, by their MSGID
    const char* last_from;  // the sender of the last message after the retry
  };
  // Drops each journal line that contains the word. The words passed in begin with a tab, so that
  // they match from the start of a field and not in the middle of one.
  auto without = [](const std::string& journal, const std::string& word) {
    std::string out;
    for (const auto& line : testing::SplitAt(journal, '\n')) {
      if (line.find(word) == std::string::npos) out += line + "\n";
    }
    return out;
  };
  // Only the journal is altered; both messages stay in the area. Without the "stored" lines both
  // are found by MSGID and none is added. Without the "back" lines there is no MSGID to look for,
  // so the second is stored anew and the area holds 3. With a changed serial the search fails, and
  // again one is added.
  const Case cases[] = {
      {"stopped after storing, before saying so",
       [&](const std::string& j) { return without(j, "\tstored"); }, 0, 2, "Sergey Sidorov"},
      {"stopped before the second message was stored",
       [&](const std::string& j) { return without(j, "\tback\t"); }, 1, 0, "Sergey Sidorov"},
      {"stopped between the second message's MSGID and its store",
       [&](const std::string& j) {
         std::string out = without(j, "\tback\tstored");
         // Relies on the whole journal holding a "posting" line for the second message, with the
         // serial at its end. Flipping the lowest bit is sure to change the last character, for
         // example 4 into 5.
         std::size_t at = out.find("\tback\tposting ");
         out[out.find('\n', at) - 1] ^= 1;  // a serial no message carries
         return out;
       },
       1, 0, "Sergey Sidorov"},
  };
  for (const char* format : {"M", "S", "J"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.what);
      // The index of the case is part of the name, as in "area-S-1", because every round must
      // start with an empty area. The index comes from the address of c, so the loop has to take c
      // by reference.
      const std::string area =
          dir_.Path(std::string("area-") + format + "-" + std::to_string(&c - cases));
      poster_.Job->BaseType = format;
      poster_.Job->BasePath = area;
      const std::string path = area + ".journal";
      ChatJournal journal(os_, path);
      // The file does not exist yet; loading it must still succeed and give an empty journal.
      ASSERT_EQ(journal.Load(), 0);
      config_.Journal = &journal;
      Publish();
      ASSERT_TRUE(journal.Contains(chat_));
      // The format letter before the path selects how the area is read. ReadArea above knows *.msg
      // files only and would not do for the other two formats.
      const std::string id = format + area;
      const std::size_t before = testing::ReadAreaMessages(os_, id).size();
      ASSERT_EQ(before, 2u);

      WriteBytes(path, c.left(ReadBytes(path)));
      // The journal in memory still says that the chat is complete. Loading again replaces that
      // with the altered file, and the next check makes sure the alteration took effect.
      ASSERT_EQ(journal.Load(), 0);
      ASSERT_FALSE(journal.Contains(chat_));
      auto log = Publish();
      EXPECT_EQ(errors(log), std::vector<std::string>{});
      auto msgs = testing::ReadAreaMessages(os_, id);
      EXPECT_EQ(msgs.size(), before + c.added);
      EXPECT_EQ(msgs.back().From, c.last_from);
      std::size_t found = 0;
      for (const auto& l : log) found += l.starts_with("Stored before: ") ? 1 : 0;
      EXPECT_EQ(found, c.found);
      EXPECT_TRUE(journal.Contains(chat_));
      // And once more: nothing is missing now.
      ASSERT_EQ(journal.Load(), 0);
      Publish();
      EXPECT_EQ(testing::ReadAreaMessages(os_, id).size(), before + c.added);
    }
  }
  // The journals were local to the loop, so the configuration must not go on pointing to the last
  // one.
  config_.Journal = nullptr;
}

// ---------------------------------------------------------------------------------------
// The program on the example station.

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override { station_.UseExampleStation(); }

  // Replaces the value of one key in the station's configuration.
  void SetKey(const std::string& key, const std::string& value) {
    std::string cfg = station_.Read("tovik.cfg");
    // The line end before the key and the space after it make the match a whole key at the start
    // of a line. A key on the very first line of the file would not be found.
    std::size_t at = cfg.find("\n" + key + " ");
    // A failed assertion leaves only this helper; the test that called it carries on with the old
    // configuration.
    ASSERT_NE(at, std::string::npos) << key;
    std::size_t end = cfg.find('\n', at + 1);
    // The line ends on both sides stay in place. If the key is on a last line without one, end is
    // npos and the replacement runs to the end of the text.
    cfg.replace(at + 1, end - at - 1, key + " " + value);
    station_.Write("tovik.cfg", cfg);
  }

  // True when a temporary report file is left in the station directory.
  bool TemporaryLeft() const {
    for (const auto& name : station_.Files()) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".$$$") return true;
    }
    return false;
  }

  Station station_;
};

TEST_F(StationTest, EveryReportedChatIsPostedTwiceAndTheAreaRecordedOnce) {
  auto run = station_.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;

  auto log = UnstampedAll(SplitCrLf(station_.Read("tovik.log")));
  std::size_t posts = Count(log, "Area: CHAT.REPORTS");
  auto msgs = ReadArea(station_.Path("msgbase/chatrep"));
  // How many chats are reported is left to the example station; the test needs at least one, and
  // an even number of messages.
  ASSERT_GE(msgs.size(), 2u) << run.output;
  ASSERT_EQ(msgs.size() % 2, 0u);
  EXPECT_EQ(posts, msgs.size());
  EXPECT_EQ(Count(log, "   -> trying ...   - Ok..."), msgs.size());
  for (std::size_t i = 0; i < msgs.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Field(msgs[i].header.FromUserName), Field(msgs[i + 1].header.ToUserName));
    EXPECT_EQ(Field(msgs[i].header.ToUserName), Field(msgs[i + 1].header.FromUserName));
    EXPECT_EQ(Field(msgs[i].header.Subject), Field(msgs[i + 1].header.Subject));
    EXPECT_EQ(msgs[i].header.Attribute, 0x0100);
    EXPECT_THAT(msgs[i].lines[0], MatchesRegex("\x01MSGID: 2:5020/9999 [0-9a-f]{8}"));
    EXPECT_EQ(msgs[i].lines.back(), " * Origin: Example Station, Moscow (2:5020/9999)");
    EXPECT_EQ(msgs[i].lines[msgs[i].lines.size() - 2], "--- Tovik");
    // Both messages carry the same report.
    std::vector<std::string> a(msgs[i].lines.begin() + 1, msgs[i].lines.end() - 1);
    // The first and last lines, MSGID and origin, carry the sender's address and differ between
    // the two. All between them, PID and tear line included, must be equal.
    std::vector<std::string> b(msgs[i + 1].lines.begin() + 1, msgs[i + 1].lines.end() - 1);
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(station_.Read("echotoss.log"), "CHAT.REPORTS\r\n");

  // A later run (the work flag lifted) posts none of the chats again and leaves the tag alone,
  // also when it reads the whole log again.
  std::filesystem::remove(station_.Path("tovik.logpos"));
  // With the remembered log position gone, the old chats are met again; the "Reported before"
  // entry shows that they were recognised, not missed.
  run = station_.Run({"-D"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadArea(station_.Path("msgbase/chatrep")).size(), msgs.size());
  EXPECT_THAT(run.output, ::testing::HasSubstr("Reported before: "));
  EXPECT_EQ(station_.Read("echotoss.log"), "CHAT.REPORTS\r\n");
}

TEST_F(StationTest, NetmailAreaCarriesIntlAndPointLines) {
  SetKey("POSTAREA", "NETMAIL");
  auto run = station_.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  auto msgs = ReadArea(station_.Path("msgbase/netmail"));
  // Ivan Petrov (2:5020/1.0) yesterday, Sergey Sidorov (2:463/1.5) today.
  ASSERT_EQ(msgs.size(), 4u) << run.output;
  // Collects what stands between MSGID and PID, so an unexpected control line there fails the
  // exact comparisons below.
  auto control = [](const StoredMsg& m) {
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < m.lines.size() && m.lines[i].rfind("\x01PID", 0) != 0; ++i) {
      lines.push_back(m.lines[i]);
    }
    return lines;
  };
  EXPECT_THAT(control(msgs[0]), ElementsAre("\x01INTL 2:5020/1 2:5020/9999"));
  EXPECT_THAT(control(msgs[1]), ElementsAre("\x01INTL 2:5020/9999 2:5020/1"));
  EXPECT_THAT(control(msgs[2]), ElementsAre("\x01INTL 2:463/1 2:5020/9999", "\x01TOPT 5"));
  EXPECT_THAT(control(msgs[3]), ElementsAre("\x01INTL 2:5020/9999 2:463/1",
                                            "\x01"
                                            "FMPT 5"));
  // MSGID keeps the point that INTL leaves out.
  EXPECT_THAT(msgs[3].lines[0], MatchesRegex("\x01MSGID: 2:463/1.5 [0-9a-f]{8}"));
  EXPECT_EQ(station_.Read("echotoss.log"), "NETMAIL\r\n");
}

TEST_F(StationTest, EchoTossLogThatCannotBeMadeStopsNothingElse) {
  SetKey("PATHTOECHOTOSSLOG", "outbound/echotoss.log");
  auto run = station_.Run();
  // The tosser never learns of the new messages: the run has failed, and says so.
  ASSERT_EQ(run.exit_code, 1) << run.output << run.errors;
  EXPECT_THAT(run.errors,
              ::testing::HasSubstr("[err] Unable to open and create outbound/echotoss.log"));
  EXPECT_FALSE(station_.Exists("EVERYDAY.FLG"));
  auto log = UnstampedAll(SplitCrLf(station_.Read("tovik.log")));
  // Two chats with two posts each, and every post tries the echo-toss log for itself: 2 * 2 = 4.
  EXPECT_EQ(
      Count(log,
            "[err] Unable to open and create outbound/echotoss.log: No such file or directory"),
      4u);
  EXPECT_EQ(ReadArea(station_.Path("msgbase/chatrep")).size(), 4u);
  // The missing directory is reported, not created.
  EXPECT_FALSE(station_.Exists("outbound"));
  EXPECT_TRUE(station_.Exists("chats.txt"));
  EXPECT_FALSE(TemporaryLeft());
  // The log ends with a line end, so the split leaves an empty last element and the final entry is
  // the one before it.
  EXPECT_EQ(log.back(), "");
  EXPECT_EQ(log[log.size() - 2], "End..");
}

}  // namespace
}  // namespace tovik
