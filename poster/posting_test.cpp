#include "poster/posting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/msgdir_base.h"
#include "msgbase/stream.h"
#include "poster/poster.h"
#include "support/dates.h"
#include "support/platform.h"
#include "support/posix_platform.h"
#include "testing/fault_platform.h"
#include "testing/test_job.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using tovik::testing::ReadBytes;
using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

constexpr DateTimeRec kStart{2026, 12, 22, 2, 12, 34, 56, 0};

struct StoredMsg {
  std::string name;
  MsgFileHeader header;
  std::string text;  // without the closing NUL
};

// The messages of a *.MSG area, by number.
std::vector<StoredMsg> ReadArea(const std::string& dir) {
  std::vector<StoredMsg> msgs;
  if (!std::filesystem::is_directory(dir)) return msgs;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() < 5 || name.substr(name.size() - 4) != ".msg") continue;
    std::string bytes = ReadBytes(e.path().string());
    if (bytes.size() < MsgFileHeader::kSize + 1) continue;
    std::array<std::uint8_t, MsgFileHeader::kSize> raw;
    std::copy_n(bytes.begin(), raw.size(), raw.begin());
    EXPECT_EQ(bytes.back(), '\0') << name;
    msgs.push_back({name, MsgFileHeader::Decode(raw),
                    bytes.substr(MsgFileHeader::kSize, bytes.size() - MsgFileHeader::kSize - 1)});
  }
  std::sort(msgs.begin(), msgs.end(), [](const StoredMsg& a, const StoredMsg& b) {
    return std::stoi(a.name) < std::stoi(b.name);
  });
  return msgs;
}

std::string Field(const auto& field) { return std::string(field.data()); }

// Lines of a message text (CR-ended).
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Log entries printed on the console, without their time stamps.
std::vector<std::string> Entries(const std::string& console) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find("\r\n", start);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(start, end - start);
    out.push_back(line.size() >= 19 ? line.substr(19) : line);
    start = end + 2;
  }
  return out;
}

class PostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_.SetClock(kStart);
    testing::SetUpTestJob(poster_, "M", dir_.Path("area"), dir_.Path("report.txt"));
    poster_.Settings.MsgIdFile = dir_.Path("msgid");  // the test's own: tests run side by side
  }
  void TearDown() override { SetAreaMakerForTesting(BaseKind::kJam, nullptr); }

  PostJob& job() { return *poster_.Job; }

  // One posting of the job; returns what it logged.
  std::string Post(int announce = kAnnounceMessage) {
    os_.console.clear();
    {
      Posting posting(poster_.Log(), *poster_.Job, poster_.Settings);
      posting.PrepareJob(announce);
      posting.PostJobFile();
      flags_ = posting.ErrorFlags();
      posting.FinishJob();
    }
    return os_.console;
  }

  std::uint32_t flags_ = 0;  // the failures of the last Post
  // The real disk, through a platform that can make reads fail.
  PosixPlatform posix_;
  testing::FaultPlatform faults_{posix_};
  testing::TestPlatform os_{faults_};
  TempDir dir_;
  LogFile log_{os_};
  Poster poster_{log_};
};

TEST_F(PostingTest, ReportBecomesOneMessageWithHeaderAndLayout) {
  std::string report;
  for (int i = 0; report.size() < 3000; ++i)
    report += "Line " + std::to_string(i) + " of the chat\r\n";
  WriteBytes(job().FileName, report);

  std::string log = Post();

  auto msgs = ReadArea(job().BasePath);
  ASSERT_EQ(msgs.size(), 1u);
  const MsgFileHeader& h = msgs[0].header;
  EXPECT_EQ(Field(h.FromUserName), "Vasily Pupkin");
  EXPECT_EQ(Field(h.ToUserName), "Ivan Petrov");
  EXPECT_EQ(Field(h.Subject), "About our chat");
  EXPECT_EQ(h.Attribute, 0x0100);
  EXPECT_EQ(Field(h.DateTime), "22 Dec 26  12:34:56");
  EXPECT_EQ(h.DateWritten, h.DateArrived);
  EXPECT_EQ(h.OrigNet, 5020);
  EXPECT_EQ(h.OrigNode, 9999);

  auto lines = TextLines(msgs[0].text);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(lines[0], MatchesRegex("\x01MSGID: 2:5020/9999 [0-9a-f]{8}"));
  EXPECT_EQ(lines[1], "\x01PID: Quobit [3.0.OS2]");
  std::string body;
  for (std::size_t i = 2; i + 3 < lines.size(); ++i) body += lines[i] + "\r\n";
  EXPECT_EQ(body, report);
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "--- ");
  EXPECT_EQ(lines.back(), " * Origin: Autoposted message (2:5020/9999)");

  EXPECT_THAT(Entries(log), ElementsAre("Area: MYAREA", "From: Vasily Pupkin [2:5020/9999]",
                                        "  To: Ivan Petrov [2:5020/1]", "Subj: About our chat",
                                        "   -> trying ...   - Ok..."));
}

// The character-set line comes right after the PID line when it is asked for; the job's FLAGS
// reach the header only where the caller lets them act (chat reports carry Local alone).
TEST_F(PostingTest, CharsetLineAndJobFlags) {
  struct Case {
    bool chrs;
    bool flags_act;
    std::uint16_t attribute;
  };
  const Case cases[] = {{false, false, 0x0100}, {true, false, 0x0100}, {false, true, 0x0181}};
  WriteBytes(job().FileName, "Hello\r\n");
  poster_.ReadJobKey("FLAGS Pvt k/s");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "chrs " << c.chrs << ", flags act " << c.flags_act);
    std::filesystem::remove_all(job().BasePath);
    poster_.Settings.UseChrsLine = c.chrs;
    poster_.Settings.JobFlagsAct = c.flags_act;
    Post();
    auto msgs = ReadArea(job().BasePath);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].header.Attribute, c.attribute);
    auto lines = TextLines(msgs[0].text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "\x01PID: Quobit [3.0.OS2]");
    EXPECT_EQ(lines[2], c.chrs ? std::string(1, 1) + "CHRS: CP866 2" : "Hello");
  }
}

// The control lines depend on the area kind and on which side is a point.
TEST_F(PostingTest, ControlLinesFollowAreaKind) {
  struct Case {
    char kind;
    const char* from;
    const char* to;
    std::vector<std::string> expected;  // after MSGID, before PID
    const char* msgid_address;
  };
  const Case cases[] = {
      {'e', "2:5020/9999", "2:5020/1.7", {}, "2:5020/9999"},
      {'L', "2:5020/9999.1", "2:5020/1", {}, "2:5020/9999.1"},
      {'X', "2:5020/9999", "2:5020/1", {}, "2:5020/9999"},
      {'N', "2:5020/9999", "2:5020/1", {"\x01INTL 2:5020/1 2:5020/9999"}, "2:5020/9999"},
      {'n',
       "2:5020/9999",
       "1:250/3.4",
       {"\x01INTL 1:250/3 2:5020/9999", "\x01TOPT 4"},
       "2:5020/9999"},
      {'N',
       "2:5020/9999.1",
       "2:5020/1",
       {"\x01INTL 2:5020/1 2:5020/9999",
        "\x01"
        "FMPT 1"},
       "2:5020/9999.1"},
  };
  WriteBytes(job().FileName, "Hello\r\n");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.from + " -> " + c.to);
    job().AreaKind = c.kind;
    job().BasePath = dir_.Path("area" + std::to_string(n++));
    ClearAddress(job().FromAddr);
    ClearAddress(job().ToAddr);
    TextToAddress(c.from, job().FromAddr);
    TextToAddress(c.to, job().ToAddr);
    Post();
    auto msgs = ReadArea(job().BasePath);
    ASSERT_EQ(msgs.size(), 1u);
    auto lines = TextLines(msgs[0].text);
    ASSERT_EQ(lines.size(), 6u + c.expected.size());
    EXPECT_THAT(lines[0],
                MatchesRegex(std::string("\x01MSGID: ") + c.msgid_address + " [0-9a-f]{8}"));
    std::vector<std::string> control(lines.begin() + 1, lines.begin() + 1 + c.expected.size());
    EXPECT_EQ(control, c.expected);
    EXPECT_EQ(lines[1 + c.expected.size()], "\x01PID: Quobit [3.0.OS2]");
    EXPECT_EQ(lines.back(), std::string(" * Origin: Autoposted message (") + c.msgid_address + ")");
  }
}

TEST_F(PostingTest, BodyRulesForLongLinesEllipsisAndTearLine) {
  job().TearLine = "Tovik";
  job().Origin = std::string(300, 'o');
  // A line ends at a NUL in it, long or short.
  WriteBytes(job().FileName, std::string(300, 'x') + "\r\n" +
                                 std::string("twelve bytes\0 gone\r\n", 20) +
                                 std::string("x\0y\r\n", 5) + "...and that was all\r\n");
  Post();
  auto msgs = ReadArea(job().BasePath);
  ASSERT_EQ(msgs.size(), 1u);
  auto lines = TextLines(msgs[0].text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], std::string(255, 'x'));
  EXPECT_EQ(lines[3], "twelve bytes");
  EXPECT_EQ(lines[4], "x");
  EXPECT_EQ(lines[5], "...and that was all");  // no empty line before the tear line
  EXPECT_EQ(lines[6], "--- Tovik");
  // The origin line keeps its address even when the origin text is too long for it.
  EXPECT_EQ(lines[7].size(), 255u);
  EXPECT_THAT(lines[7], MatchesRegex(" \\* Origin: o+ \\(2:5020/9999\\)"));
}

// A file whose lines with bytes above 127 all read as UTF-8 gets the warning, whatever the
// lengths of its lines; one CP866 line among them, or none at all, and it does not.
TEST_F(PostingTest, Utf8FileIsToldWhateverItsLineLengths) {
  const std::string e_acute = "\xc3\xa9";
  const struct {
    std::string text;
    bool warned;
  } cases[] = {
      {e_acute + "\r\n", true},                                       // 2 bytes
      {"caf" + e_acute + " au lait\r\n", true},                       // 13 bytes
      {"plain\r\n" + std::string(20, 'a') + e_acute + "\r\n", true},  // 22 bytes
      {"just ASCII, long enough to be read in pieces\r\n", false},
      {"caf" + e_acute + "\r\n\x8f\xa0\xe0\xe2\r\n", false},  // one CP866 line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteBytes(job().FileName, c.text);
    const std::string log = Post();
    EXPECT_EQ(log.find("reads as UTF-8") != std::string::npos, c.warned) << log;
  }
}

// The lines of a longer file, most of them taken many at a time: the ones that address the
// message are still changed, a NUL still cuts its line, the UTF-8 lines are still told, and
// a last line with "..." still has no blank line after it.
TEST_F(PostingTest, ManyLinesKeepEveryBodyRule) {
  const std::string e_acute = "\xc3\xa9";
  std::string file;
  std::vector<std::string> body;
  auto add = [&](const std::string& line, const std::string& kept, const char* end = "\r\n") {
    file += line + end;
    body.push_back(kept);
  };
  for (int i = 0; i < 40; ++i) {
    add("plain line number " + std::to_string(i) + " of the report",
        "plain line number " + std::to_string(i) + " of the report");
    if (i == 10)
      add("caf" + e_acute + " au lait, line " + std::to_string(i),
          "caf" + e_acute + " au lait, line " + std::to_string(i));
    if (i == 20) add(std::string("cut\0 here", 10), "cut");
    if (i == 25) add("\x01INTL 1:2/3 4:5/6", "@INTL 1:2/3 4:5/6");
    if (i == 30) add("an LF alone ends this one", "an LF alone ends this one", "\n");
  }
  add("...and that was all", "...and that was all");
  WriteBytes(job().FileName, file);
  const std::string log = Post();
  EXPECT_NE(log.find("reads as UTF-8"), std::string::npos) << log;
  auto msgs = ReadArea(job().BasePath);
  ASSERT_EQ(msgs.size(), 1u);
  auto lines = TextLines(msgs[0].text);
  ASSERT_EQ(lines.size(), body.size() + 4);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 2), body);
  EXPECT_EQ(lines[lines.size() - 2], "--- " + job().TearLine);
}

// A 0x1A is no end of the file: programs append after one. It is dropped, and every line
// is posted.
TEST_F(PostingTest, EveryLineAroundA0x1AIsPosted) {
  const std::string cases[] = {
      "\x1aline one\r\nline  two\r\nline three\r\n",
      "line one\nline \x1a two\nline three",
      "line one\r\nline  two\r\nline three\r\n\x1a",
      "line one\r\n\x1aline  two\x1a\r\nline three\x1a\x1a",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::filesystem::remove_all(job().BasePath);
    WriteBytes(job().FileName, text);
    Post();
    auto msgs = ReadArea(job().BasePath);
    ASSERT_EQ(msgs.size(), 1u);
    auto lines = TextLines(msgs[0].text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(std::vector(lines.begin() + 2, lines.begin() + 5),
                ElementsAre("line one", "line  two", "line three"));
  }
}

TEST_F(PostingTest, FileAnnounceNamesFileAreaAndDescription) {
  WriteBytes(job().FileName, "Hello\r\n");
  job().AreaDescription = "My own area";
  auto entries = Entries(Post(kAnnounceFile));
  EXPECT_THAT(entries,
              ElementsAre(" -> Putting " + job().FileName + " into MYAREA [My own area]",
                          "    From Vasily Pupkin [2:5020/9999]", "   -> trying ...   - Ok..."));
  EXPECT_THAT(Entries(Post(0)), ElementsAre("   -> trying ...   - Ok..."));
}

TEST_F(PostingTest, EchoTossLogGetsTheTagOnce) {
  WriteBytes(job().FileName, "Hello\r\n");
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  Post();
  Post();
  EXPECT_EQ(ReadBytes(poster_.Settings.EchoTossLog), "MYAREA\r\n");
  EXPECT_EQ(ReadArea(job().BasePath).size(), 2u);

  // Compared whole, letter case aside; a last line without its line end is kept apart. The
  // file is only ever added to: a 0x1A at its end stays, and the tag gets a line of its own.
  struct Case {
    std::string before, after;
  };
  const Case cases[] = {
      {"OTHER\r\nmyarea\r\n", "OTHER\r\nmyarea\r\n"},
      {"MYAREA \r\n", "MYAREA \r\nMYAREA\r\n"},
      {"OTHER", "OTHER\r\nMYAREA\r\n"},
      {"OTHER\x1a", "OTHER\x1a\r\nMYAREA\r\n"},
      {"OTHER\r\n\x1a", "OTHER\r\n\x1a\r\nMYAREA\r\n"},
      {"", "MYAREA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    WriteBytes(poster_.Settings.EchoTossLog, c.before);
    Post();
    EXPECT_EQ(ReadBytes(poster_.Settings.EchoTossLog), c.after);
  }
}

TEST_F(PostingTest, EchoTossLogThatCannotBeHadIsReported) {
  WriteBytes(job().FileName, "Hello\r\n");
  // A directory in the log's place can be neither opened nor created, as a missing one.
  std::filesystem::create_directory(dir_.Path("taken"));
  std::size_t posted = 0;
  struct Case {
    const char* name;
    std::string why;   // the reason the log gives
    std::string kept;  // what becomes of the tag that could not be listed
  } cases[] = {
      {"nodir/echotoss.log", ": No such file or directory",
       "[err] Cannot keep the tag MYAREA in " + dir_.Path("nodir/echotoss.log.pending") +
           ": No such file or directory; list it in " + dir_.Path("nodir/echotoss.log") +
           " by hand"},
      {"taken", ": Is a directory",
       "The tag MYAREA is kept in " + dir_.Path("taken.pending") + " for the next run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    poster_.Settings.EchoTossLog = dir_.Path(c.name);
    auto entries = Entries(Post());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2],
              "[err] Unable to open and create " + poster_.Settings.EchoTossLog + c.why);
    EXPECT_EQ(entries.back(), c.kept);
    EXPECT_EQ(ReadArea(job().BasePath).size(), ++posted);  // the message itself is stored
    // but the tosser will not send it: the posting has failed.
    EXPECT_EQ(flags_, kJobEchoTossFailed);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("nodir")));
}

// Jobs that cannot start store nothing: no announce, no message, no echo-toss entry; one
// error entry says that nothing was posted.
TEST_F(PostingTest, JobThatCannotStartLogsAndStoresNothing) {
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  WriteBytes(dir_.Path("plain.txt"), "x");
  struct Case {
    const char* what;
    std::string type, path, file;
    std::uint32_t flag;
    std::string entry;
  };
  const Case cases[] = {
      {"missing file", "M", dir_.Path("area"), dir_.Path("gone.txt"), kJobFileMissing,
       "[err] Nothing posted into MYAREA: file " + dir_.Path("gone.txt") + " cannot be read"},
      {"unknown type", "", "Q" + dir_.Path("area"), dir_.Path("report.txt"), kJobAreaFailed,
       "[err] Nothing posted: area MYAREA (Q" + dir_.Path("area") +
           ") cannot be opened or created"},
      {"not found", "", "", dir_.Path("report.txt"), kJobAreaFailed,
       "[err] Nothing posted: area MYAREA not found: no tosser configuration is named "
       "(HPTPATH, SQUISH or TERMINATE)"},
  };
  WriteBytes(dir_.Path("report.txt"), "Hello\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job().BaseType = c.type;
    job().BasePath = c.path;
    job().FileName = c.file;
    os_.console.clear();
    {
      Posting posting(poster_.Log(), *poster_.Job, poster_.Settings);
      posting.PrepareJob(kAnnounceMessage);
      EXPECT_EQ(posting.ErrorFlags() & c.flag, c.flag);
      posting.PostJobFile();
      EXPECT_EQ(posting.ErrorFlags(), c.flag);  // a failure met twice is still one bit
      posting.FinishJob();
      EXPECT_EQ(posting.CurrentBase, nullptr);
    }
    const std::string& console = os_.console;
    EXPECT_THAT(console, ::testing::EndsWith(" " + c.entry + "\r\n"));
    EXPECT_EQ(console.find("Area: "), std::string::npos);  // no announce lines
    EXPECT_TRUE(ReadArea(dir_.Path("area")).empty());
    EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));
  }
}

// A file whose reads fail is not taken for an empty one.
TEST_F(PostingTest, FileThatCannotBeReadIsNotRecorded) {
  const std::string unreadable = "/proc/self/mem";  // opens, but reading it gives EIO
  TextFile probe(os_);
  if (!probe.OpenToRead(unreadable)) GTEST_SKIP() << "no " << unreadable;
  probe.Close();
  job().FileName = unreadable;
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  auto entries = Entries(Post());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(),
            "[err] Nothing posted into MYAREA: file " + unreadable + " cannot be read");
  EXPECT_TRUE(ReadArea(job().BasePath).empty());
  EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));
}

// An empty file is nothing posted: no message, no tag for the tosser, and a failure that says so.
TEST_F(PostingTest, EmptyFileGivesNoMessageAndNoTag) {
  WriteBytes(job().FileName, "");
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  auto entries = Entries(Post());
  ASSERT_EQ(entries.size(), 5u);  // the announce lines and the error
  EXPECT_EQ(entries.back(),
            "[err] Nothing posted into MYAREA: file " + job().FileName + " is empty");
  EXPECT_EQ(flags_, kJobFileEmpty);
  EXPECT_TRUE(ReadArea(job().BasePath).empty());
  EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));
}

// An area whose appends can be made to fail at each step, standing behind the "J" letter.
class FlakyBase : public MessageArea {
 public:
  static inline bool start_fails = false;
  static inline bool write_fails = false;
  static inline bool close_fails = false;
  static inline int stored = 0;

  explicit FlakyBase(Platform&) {}

  bool Open(std::string_view) override { return true; }
  bool OpenToRead(std::string_view) override { return true; }
  bool Create(std::string_view) override { return true; }
  bool Exists(std::string_view) override { return true; }
  bool EmptyRemains(std::string_view) override { return false; }
  void Close() override {}
  std::int32_t Count() override { return stored; }
  std::int32_t HighNumber() override { return stored; }
  std::int32_t WalkFrom(std::int32_t) override { return 0; }
  std::int32_t WalkNext() override { return 0; }
  bool Read(AreaMessage&) override { return false; }
  void SetKind(std::uint32_t) override {}
  Appended Append(const AreaMessage&) override {
    if (start_fails) return Appended::kNotBegun;
    if (write_fails) return Appended::kNotStored;
    ++stored;
    return close_fails ? Appended::kNotClosed : Appended::kStored;
  }
  bool Commit() override { return true; }
  void HoldWrites(bool) override {}
  std::int64_t HeldBytes() const override { return 0; }
  std::int32_t KeptOfHeld() const override { return -1; }
  std::size_t HoldLimit() const override { return SIZE_MAX; }
  Status Error() const override { return {}; }
};

TEST_F(PostingTest, MessageThatIsNotStoredIsNotReportedOk) {
  SetAreaMakerForTesting(BaseKind::kJam, [](Platform& os) -> std::unique_ptr<MessageArea> {
    return std::make_unique<FlakyBase>(os);
  });
  WriteBytes(job().FileName, "Hello\r\n");
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  job().BaseType = "J";

  FlakyBase::write_fails = true;
  auto entries = Entries(Post());
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4], "   -> trying ...   - Error storing message...");
  EXPECT_THAT(entries[4], Not(HasSubstr("Ok")));
  EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));

  FlakyBase::write_fails = false;
  FlakyBase::start_fails = true;
  entries = Entries(Post());
  // No log line is begun for a message that never started; the job ends with an error entry.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4], "[err] Nothing posted: no new message can be begun in MYAREA (" +
                            job().BaseType + job().BasePath + ")");
  EXPECT_EQ(FlakyBase::stored, 0);
  EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));

  // A message that was stored but not closed ends its log line with the failure, so the
  // next entry is not glued onto it.
  FlakyBase::start_fails = false;
  FlakyBase::close_fails = true;
  entries = Entries(Post());
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4], "   -> trying ...   - Error closing message...");
  EXPECT_EQ(FlakyBase::stored, 1);
  EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));

  FlakyBase::close_fails = false;
  Post();
  EXPECT_EQ(FlakyBase::stored, 2);
  EXPECT_EQ(ReadBytes(poster_.Settings.EchoTossLog), "MYAREA\r\n");

  // An area without a path was not found: no base is opened under the bare letter, which
  // would write into the current directory.
  job().BasePath.clear();
  poster_.Settings.HptConfig = "/etc/husky/config";
  entries = Entries(Post());
  EXPECT_THAT(entries,
              ElementsAre("[err] Nothing posted: area MYAREA not found in /etc/husky/config"));
  EXPECT_EQ(FlakyBase::stored, 2);
}

// ---------------------------------------------------------------------------------------
// Sections

// The message formats a posting is checked in, by area-id letter.
const char* const kFormats[] = {"M", "S", "J"};

struct Posted {
  std::string subject;
  std::vector<std::string> lines;
};

std::vector<Posted> ReadPosted(const std::string& format, const std::string& path) {
  std::vector<Posted> out;
  if (format == "M") {
    for (const StoredMsg& m : ReadArea(path)) {
      out.push_back({Field(m.header.Subject), TextLines(m.text)});
    }
    return out;
  }
  // Squish and JAM through their bases, as a reader sees them.
  PosixPlatform os;
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, format + path) || !base->Open(path)) return out;
  ReadArea(
      *base, 1,
      [&](const AreaMessage& m) {
        out.push_back({m.Subject, TextLines(m.Text)});
        return true;
      },
      [](std::int32_t n, const Status&) {
        ADD_FAILURE() << "message " << n << " does not read";
        return true;
      });
  base->Close();
  return out;
}

// The file lines a message carries: after the MSGID and PID lines and `markers` marker lines,
// before the empty line, the tear line and the origin line.
std::vector<std::string> BodyOf(const Posted& msg, std::size_t markers = 0) {
  const std::size_t head = 2 + markers;
  if (msg.lines.size() < head + 3) return {};
  return {msg.lines.begin() + head, msg.lines.end() - 3};
}

// `count` lines of `width` characters, each ended by `end`.
std::string Lines(int count, int width, const std::string& end = "\r\n") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i) + ":";
    line.resize(width, 'a' + i % 26);
    text += line + end;
  }
  return text;
}

TEST_F(PostingTest, LargeFilesGoOutInAsManySectionsAsTheyPromise) {
  struct Case {
    const char* what;
    std::int32_t limit;
    std::string bytes;
    int messages;
  };
  const Case cases[] = {
      {"no limit", 0, Lines(2000, 62), 1},
      {"exactly the limit", 16384, Lines(256, 62), 1},
      {"fits, LF ends", 16384, Lines(200, 62, "\n"), 1},
      {"two and a half times", 16384, Lines(640, 62), 3},
      // Size div limit + 1 would promise a third that never comes.
      {"exactly twice", 16384, Lines(512, 62), 2},
      // Counted with 2 bytes a line end, LF-ended lines need more messages than size div
      // limit + 1 says.
      {"LF ends overshoot", 100, Lines(150, 1, "\n"), 5},
      {"a line beyond the limit", 100, "first\r\n" + std::string(200, 'x') + "\r\nlast\r\n", 2},
  };
  int n = 0;
  for (const char* format : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.what);
      job().BaseType = format;
      job().BasePath = dir_.Path("area" + std::to_string(n++));
      job().SectionSize = c.limit;
      WriteBytes(job().FileName, c.bytes);

      auto entries = Entries(Post());
      auto msgs = ReadPosted(format, job().BasePath);
      ASSERT_EQ(msgs.size(), static_cast<std::size_t>(c.messages));
      ASSERT_EQ(entries.size(), 4u + c.messages);
      std::vector<std::string> body;
      for (int i = 0; i < c.messages; ++i) {
        const std::string m = std::to_string(c.messages);
        const std::string no = std::to_string(i + 1);
        if (c.messages == 1) {
          EXPECT_EQ(msgs[i].subject, "About our chat");
          EXPECT_EQ(entries[4 + i], "   -> trying ...   - Ok...");
        } else {
          EXPECT_EQ(msgs[i].subject, "[" + no + "/" + m + "] About our chat");
          EXPECT_EQ(entries[4 + i], "   -> [" + no + "/" + m + "]  - Ok...");
        }
        auto part = BodyOf(msgs[i]);
        EXPECT_FALSE(part.empty());
        body.insert(body.end(), part.begin(), part.end());
      }
      // Every line once, in order; none split between two messages.
      EXPECT_EQ(body, testing::ModelLines(c.bytes));
      EXPECT_EQ(job().SectionSize, c.limit);
    }
  }
}

TEST_F(PostingTest, EarlierPostingDoesNotLowerTheLimit) {
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    job().BaseType = format;
    job().BasePath = dir_.Path(std::string("area") + format);
    Posting posting(poster_.Log(), *poster_.Job, poster_.Settings);
    for (int lines : {50, 320}) {  // 3 KB, then 20 KB
      WriteBytes(job().FileName, Lines(lines, 62));
      posting.PrepareJob(kAnnounceMessage);
      posting.PostJobFile();
      posting.FinishJob();
    }
    auto msgs = ReadPosted(format, job().BasePath);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].subject, "About our chat");
    EXPECT_EQ(msgs[1].subject, "[1/2] About our chat");
    EXPECT_EQ(msgs[2].subject, "[2/2] About our chat");
  }
}

TEST_F(PostingTest, MarkerLinesInEveryMessage) {
  poster_.Settings.UseHintLine = true;
  poster_.Settings.UseSectionLine = true;
  WriteBytes(job().FileName, Lines(400, 62));
  int n = 0;
  for (const char* format : kFormats) {
    for (bool kludges : {true, false}) {
      SCOPED_TRACE(std::string(format) + (kludges ? " control lines" : " body lines"));
      poster_.SetDefaults();  // the plain marker texts again
      poster_.Settings.MsgIdFile = dir_.Path("msgid");
      poster_.Settings.UseHintLine = poster_.Settings.UseSectionLine = true;
      poster_.Settings.MarkersAsControlLines = kludges;
      job().AreaTag = "MYAREA";
      job().FileName = dir_.Path("report.txt");
      job().BaseType = format;
      job().BasePath = dir_.Path("area" + std::to_string(n++));
      Post();
      Post();  // the control form is given once, not once per posting

      auto msgs = ReadPosted(format, job().BasePath);
      ASSERT_EQ(msgs.size(), 4u);
      const std::string mark = kludges ? "\x01" : "";
      for (std::size_t i = 0; i < msgs.size(); ++i) {
        const auto& lines = msgs[i].lines;
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[1], "\x01PID: Quobit [3.0.OS2]");
        EXPECT_EQ(lines[2], mark + "For decode use \"Brimlo.exe /decode\"");
        EXPECT_EQ(lines[3],
                  mark + "Text.Section " + std::to_string(i % 2 + 1) + " of 2 of file report.txt");
        EXPECT_EQ(BodyOf(msgs[i], 2).front().substr(0, 2), i % 2 == 0 ? "0:" : "25");
      }
    }
  }
  // A one-message posting carries them too; a pattern without "%" gets the values in front.
  poster_.Settings.MarkersAsControlLines = false;
  poster_.Settings.SectionLine = "Part";
  poster_.Settings.UseHintLine = false;
  job().SectionSize = 0;
  job().BaseType = "M";
  job().BasePath = dir_.Path("one");
  Post();
  auto msgs = ReadPosted("M", job().BasePath);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].lines[2], "report.txt11Part");
}

// A file that fails to read part-way: the sections before stay stored and logged; the one
// that met the failure is not stored and gets no "Ok"; nothing more is posted.
TEST_F(PostingTest, ReadFailureStopsAtTheSectionItHits) {
  poster_.Settings.EchoTossLog = dir_.Path("echotoss.log");
  // 64-byte lines, 16448 bytes a section; the reading in 64 KB pieces fails with the second
  // piece, which section 4 needs.
  WriteBytes(job().FileName, Lines(3200, 62));
  int n = 0;
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    job().BaseType = format;
    job().BasePath = dir_.Path("area" + std::to_string(n++));
    os_.console.clear();
    {
      Posting posting(poster_.Log(), *poster_.Job, poster_.Settings);
      posting.PrepareJob(kAnnounceMessage);
      EXPECT_EQ(posting.SectionCount(), 13);
      faults_.FailReadsFrom(job().FileName, 65536);
      posting.PostJobFile();
      posting.FinishJob();
      faults_.FailReadsFrom(job().FileName, -1);
    }
    const std::string console = os_.console;
    auto msgs = ReadPosted(format, job().BasePath);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[2].subject, "[3/13] About our chat");
    EXPECT_THAT(
        Entries(console),
        ElementsAre(
            "Area: MYAREA", "From: Vasily Pupkin [2:5020/9999]", "  To: Ivan Petrov [2:5020/1]",
            "Subj: About our chat", "   -> [1/13]  - Ok...", "   -> [2/13]  - Ok...",
            "   -> [3/13]  - Ok...", "   -> [4/13]  - Error reading " + job().FileName,
            "[err] Posting into MYAREA stopped after 3 of 13 sections of " + job().FileName));
    EXPECT_FALSE(std::filesystem::exists(poster_.Settings.EchoTossLog));
  }

  // Failing while the sections are counted, the job posts nothing at all.
  job().BasePath = dir_.Path("counted");
  faults_.FailReadsFrom(job().FileName, 65536);
  const std::string console = Post();
  faults_.FailReadsFrom(job().FileName, -1);
  EXPECT_THAT(Entries(console), ElementsAre("[err] Nothing posted into MYAREA: file " +
                                            job().FileName + " cannot be read"));
  EXPECT_TRUE(ReadPosted("M", job().BasePath).empty());
}

TEST(ParseFidoAddressTest, KeepsLowSixteenBits) {
  struct Case {
    const char* text;
    FidoAddress expected;
  };
  const Case cases[] = {
      {"2:463/1.5@fidonet", {2, 463, 1, 5}},
      {"", {0, 0, 0, 0}},
      {"2:463/70000", {2, 463, 4464, 0}},
      {"2:463/65535.1", {2, 463, -1, 1}},
      {"garbage", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    FidoAddress a{9, 9, 9, 9};
    ParseFidoAddress(c.text, a);
    EXPECT_EQ(a, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tovik
