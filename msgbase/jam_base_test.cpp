/*
 * Drives a JAM base through creation, posting, reading back, damage, failed writes and locking,
 * and compares the results with bytes built by hand. Small encoders spell out the expected files
 * without using the base's own encoder, so a mistake there can't cancel itself out. A test
 * typically creates a base in a temporary directory, appends through PostOne, then reads the files
 * raw or opens the base again and walks it. A fake clock makes stored dates predictable, while the
 * serial in a MSGID is matched by pattern or copied from the message. The last tests run on copies
 * of bases that other programs wrote.
 */
#include "msgbase/jam_base.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/stream.h"
#include "support/dates.h"
#include "support/platform.h"
#include "testing/area_messages.h"
#include "testing/format_inside.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using ::tovik::testing::ReadBytes;
using ::tovik::testing::TempDir;
using ::tovik::testing::WriteBytes;
using Jam = ::tovik::testing::Inside<JamBase>;

// 2026-12-22 14:07:10 as the base stores it: the local time taken as UTC.
constexpr std::uint32_t kTestTime = 1797948430;

// Low byte first: 2001 is 0x07D1 and gives D1 07. The braces build the string from two characters,
// so a zero byte is kept and doesn't end it.
std::string Le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Le32(std::uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(static_cast<std::uint16_t>(v >> 16));
}
// Each byte goes through uint8_t first, because a plain char of 0x80 or more could be negative and
// would smear its sign over the higher bytes. The caller must make sure that `at + 4` lies within
// the string.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
// Builds one subfield by hand: type word, zero word, data length, data. Sub(3, "All") takes 8 + 3
// = 11 bytes.
std::string Sub(std::uint16_t type, const std::string& data) {
  return Le16(type) + Le16(0) + Le32(static_cast<std::uint32_t>(data.size())) + data;
}

// A decoded subfield for comparisons. The type is an int, so a failed expectation prints it as a
// number, as in "2001:1/2".
struct Subfield {
  int type;
  std::string data;
  friend bool operator==(const Subfield&, const Subfield&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Subfield& s) {
    return os << s.type << ":" << s.data;
  }
};

// The subfields of the header at `offset` of a header file's bytes.
std::vector<Subfield> SubfieldsAt(const std::string& jhr, std::size_t offset) {
  std::vector<Subfield> out;
  // The subfield length stands at byte 8 of the message header, after the signature (4), the
  // revision (2) and the reserved word (2). The subfields themselves begin after the 76 bytes of
  // the fixed part.
  const std::size_t length = Get32(jhr, offset + 8);
  // The lengths are taken as they stand, so call this for well-formed headers only. Data that
  // claims to run past the end of the string is cut by substr, and the next step then leaves the
  // loop or reads outside the string.
  for (std::size_t pos = offset + 76; pos < offset + 76 + length;) {
    const std::size_t n = Get32(jhr, pos + 4);
    out.push_back(
        {static_cast<std::uint8_t>(jhr[pos]) | static_cast<std::uint8_t>(jhr[pos + 1]) << 8,
         jhr.substr(pos + 8, n)});
    // Steps over the 8-byte prefix and the data. Even a subfield without data moves the position,
    // so the loop can't stand still.
    pos += 8 + n;
  }
  return out;
}

// Six 4-byte fields and 1000 reserved bytes make the 1024 of a base header. The signature's length
// is given as 4 because a plain literal would stop at its zero byte. The password CRC is the
// "none" value and the base number is 1.
std::string BaseHeaderBytes(std::uint32_t created, std::uint32_t mods, std::uint32_t active) {
  return std::string("JAM\0", 4) + Le32(created) + Le32(mods) + Le32(active) + Le32(0xFFFFFFFF) +
         Le32(1) + std::string(1000, '\0');
}

// A message the way the poster composes one.
struct Post {
  std::string from = "Chat Robot";
  std::string to = "All";
  std::string subject = "Chats";
  FidoAddress orig{2, 5020, 1234, 0};
  FidoAddress dest{};
  // Handed to SetKind before the append; it decides the type bit in the stored attribute and how a
  // netmail or echomail message is treated.
  std::uint32_t area = AreaEchomail;
  std::vector<std::string> lines = {"\001PID: Tovik 3.0.1", "Hello, All!", "--- Tovik",
                                    " * Origin: Station (2:5020/1234)"};
};

// Appends the message as the poster does, its MSGID line (returned in *msgid) first.
bool PostOne(Platform& os, MessageArea& base, const Post& p, std::string* msgid = nullptr) {
  AreaMessage m = testing::NewMessage(p.from, p.to, p.subject, p.lines);
  m.Orig = p.orig;
  m.Dest = p.dest;
  m.Attributes = kMsgLocal;
  m = testing::WithMsgid(os, m);
  // WithMsgid puts its line first, so everything up to the first CR is the MSGID line, with its
  // leading \001 but without the CR.
  if (msgid != nullptr) *msgid = m.Text.substr(0, m.Text.find('\r'));
  // The kind has to be set before Append: the same local message is stored with attribute
  // 0x01000001 as echomail and 0x02000001 as netmail.
  base.SetKind(p.area);
  return base.Append(m) == Appended::kStored;
}

// What a reader sees of one message, kept in comparable form so that a base can be read before and
// after posting and the two results compared whole.
struct ReadBack {
  std::string from, to, subject;
  std::vector<std::string> lines;
  friend bool operator==(const ReadBack&, const ReadBack&) = default;
};

// Every message a walk reaches, by number.
std::vector<std::pair<std::int32_t, ReadBack>> ReadAll(MessageArea& base) {
  std::vector<std::pair<std::int32_t, ReadBack>> out;
  ReadArea(
      base, 1,
      [&](const AreaMessage& m) {
        out.emplace_back(m.Number, ReadBack{m.From, m.To, m.Subject,
                                            TextLines(m.Text, kControlLineBufferSize - 1)});
        return true;
      },
      [&](std::int32_t n, const Status&) {
        // A message that can't be read still takes a place, with empty fields. The count stays
        // right, and a message that stops being readable shows up as a difference.
        out.emplace_back(n, ReadBack{});
        return true;
      });
  return out;
}

// The text lines of the message the format has loaded.
std::vector<std::string> LinesRead(Jam& base) {
  // Needs a successful ReadMsg before it. The result holds the control lines rebuilt from the
  // subfields as well as the stored text, in the order the base gives them.
  std::vector<std::string> lines;
  std::vector<char> buf(kControlLineBufferSize);
  base.SeekText(0);
  while (!base.TextEnd()) {
    base.ReadTextLineZ(buf.data(), kControlLineBufferSize);
    lines.emplace_back(buf.data());
  }
  return lines;
}

// Walks the base by number alone, without loading messages; 0 marks the end of the walk, so it
// can't be a message number.
std::vector<std::int32_t> Numbers(MessageArea& base) {
  std::vector<std::int32_t> out;
  for (std::int32_t n = base.WalkFrom(1); n != 0; n = base.WalkNext()) out.push_back(n);
  return out;
}

// Gives each test its own directory and a clock stopped at the moment kTestTime stands for. Tests
// that compare dates in the files depend on both agreeing.
class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { os_.SetClock(DateTimeRec{2026, 12, 22, 2, 14, 7, 10, 0}); }

  std::string File(const std::string& suffix) const { return area_ + "." + suffix; }
  std::string Bytes(const std::string& suffix) const { return ReadBytes(File(suffix)); }
  // The order matters: tests index the result as 0 header, 1 index, 2 text, 3 last-read.
  std::vector<std::string> AllBytes() const {
    return {Bytes("jhr"), Bytes("jdx"), Bytes("jdt"), Bytes("jlr")};
  }

  testing::TestPlatform os_;
  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  std::string area_ = dir_.Path("fido/area");
};

TEST_F(JamBaseTest, CreateBaseMakesAHeaderAndThreeEmptyFiles) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  EXPECT_EQ(base.GetPath(), area_ + ".");
  EXPECT_EQ(base.GetHighMsgNum(), 0);
  EXPECT_EQ(base.GetMsgCount(), 0);
  base.CloseBase();
  std::vector<std::string> names;
  // The test never makes the "fido" directory itself, so this also shows that CreateBase makes a
  // missing parent directory.
  for (const auto& e : fs::directory_iterator(dir_.Path("fido"))) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives the names in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("area.jdt", "area.jdx", "area.jhr", "area.jlr"));
  EXPECT_EQ(Bytes("jhr"), BaseHeaderBytes(kTestTime, 0, 0));
  EXPECT_EQ(Bytes("jdx"), "");
  EXPECT_EQ(Bytes("jdt"), "");
  EXPECT_EQ(Bytes("jlr"), "");

  // The factory opens it the next time; a second create does not empty it.
  std::unique_ptr<MessageArea> again;
  // The factory takes the format letter in front of the path: "J" asks for a JAM base.
  ASSERT_TRUE(OpenOrCreateArea(os_, again, "J" + area_));
  ASSERT_TRUE(PostOne(os_, *again, Post{}));
  CloseArea(again);
  // One message is in the base by now, so a create that emptied the files would show in the
  // comparison below.
  const auto stored = AllBytes();
  Jam other(os_);
  EXPECT_FALSE(other.CreateBase(area_));
  EXPECT_EQ(other.GetError(), kJamHeaderNotCreated);
  EXPECT_EQ(AllBytes(), stored);
}

TEST_F(JamBaseTest, EchomailMessageIsStoredByteForByte) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  std::string msgid;
  ASSERT_TRUE(PostOne(os_, base, Post{}, &msgid));
  EXPECT_EQ(base.GetMsgNum(), 1);
  EXPECT_EQ(base.GetHighMsgNum(), 1);
  EXPECT_EQ(base.GetMsgCount(), 1);
  base.CloseBase();

  ASSERT_THAT(msgid, MatchesRegex("\001MSGID: 2:5020/1234 [0-9a-f]{8}"));
  // Cuts the 8 characters of "\001MSGID: ", leaving address and serial. The subfield holds only
  // this part, and the CRC in the header is taken over the same part.
  const std::string id = msgid.substr(8);
  // The order is part of what is checked. An echomail message has no destination of its own, so
  // subfield 1 is expected to repeat the sender's address. The seven prefixes take 56 bytes and
  // the data 10 + 11 + 3 + 11 + 5 + 20 + 11 = 71, so the header's subfield length is 127.
  const std::string subs = Sub(2, "Chat Robot") + Sub(0, "2:5020/1234") + Sub(3, "All") +
                           Sub(1, "2:5020/1234") + Sub(6, "Chats") + Sub(4, id) +
                           Sub(7, "Tovik 3.0.1");
  const std::string body = "Hello, All!\r--- Tovik\r * Origin: Station (2:5020/1234)\r";
  // The fields follow JamMsgHeader one by one. The reply CRC and password CRC are "none", the
  // written and processed dates are both the clock's time, and the received date stays 0. The
  // attribute 0x01000001 is the echo type bit with the local bit. The text offset is 0 because
  // this is the first text in the file.
  const std::string fixed =
      std::string("JAM\0", 4) + Le16(1) + Le16(0) + Le32(static_cast<std::uint32_t>(subs.size())) +
      Le32(0) + Le32(JamNameCrc(id)) + Le32(0xFFFFFFFF) + Le32(0) + Le32(0) + Le32(0) +
      Le32(kTestTime) + Le32(0) + Le32(kTestTime) + Le32(1) + Le32(0x01000001) + Le32(0) + Le32(0) +
      Le32(static_cast<std::uint32_t>(body.size())) + Le32(0xFFFFFFFF) + Le32(0);
  EXPECT_EQ(Bytes("jhr"), BaseHeaderBytes(kTestTime, 1, 1) + fixed + subs);
  // The CRC is taken over lowered characters, so "All" and "all" give the same value. The offset
  // 1024 puts the first message header right behind the base header.
  EXPECT_EQ(Bytes("jdx"), Le32(JamNameCrc("all")) + Le32(1024));
  EXPECT_EQ(Bytes("jdt"), body);
}

// The stored text is the body's lines, each ended by a CR; only control lines, and SEEN-BY
// and PATH lines past the origin line, become subfields.
TEST_F(JamBaseTest, BodyLinesAreStoredEachEndedByACr) {
  using namespace std::string_literals;
  // The last origin line decides what counts as past it. With origins a and b around a SEEN-BY,
  // the line comes before b and stays text; when the second one reads "So * Origin: b" it is no
  // origin line, so the SEEN-BY comes after a and becomes subfield 2001. The case with a zero byte
  // needs the string literal suffix, since a plain literal would be cut at that byte.
  const struct {
    std::string body, stored;
    std::string subfield;  // one the header must hold ("" for none past the PID)
  } cases[] = {
      {"Hello\rWorld\r", "Hello\rWorld\r", ""},
      {"Hello\rWorld", "Hello\rWorld\r", ""},
      {"\r\rHello\r", "\r\rHello\r", ""},
      {"SEEN-BY: 1/2\rHello\r", "SEEN-BY: 1/2\rHello\r", ""},  // no origin before it
      {"Hello\r\nWorld\r", "Hello\rWorld\r", ""},
      {"Hello\0junk\rBye\r"s, "Hello\rjunk\rBye\r", ""},
      {"Hello\r\001Via 2:5020/1\rBye\r", "Hello\rBye\r", Sub(8, "2:5020/1")},
      {"A * Origin: inside\rSEEN-BY: 1/2\r", "A * Origin: inside\rSEEN-BY: 1/2\r", ""},
      {"Hi\r * Origin: x (1:2/3)\rSEEN-BY: 1/2\r", "Hi\r * Origin: x (1:2/3)\r", Sub(2001, "1/2")},
      {"Hi\r * Origin: x (1:2/3)", "Hi\r * Origin: x (1:2/3)\r", ""},
      {" * Origin: a\rSEEN-BY: 1/2\r * Origin: b\r", " * Origin: a\rSEEN-BY: 1/2\r * Origin: b\r",
       ""},
      // The origin's words inside a later line make no origin line.
      {" * Origin: a\rSEEN-BY: 1/2\rSo * Origin: b\r", " * Origin: a\rSo * Origin: b\r",
       Sub(2001, "1/2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case starts without files, so the text file holds this one body and can be compared
    // whole.
    fs::remove_all(dir_.Path("fido"));
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    AreaMessage m = testing::NewMessage("A", "B", "C");
    // The PID gives the header a known subfield in front of whatever the body adds.
    m.Text = "\001PID: x\r" + c.body;
    ASSERT_EQ(base.Append(m), Appended::kStored);
    base.CloseBase();
    EXPECT_EQ(Bytes("jdt"), c.stored);
    const std::string jhr = Bytes("jhr");
    // The header file ends with this message's subfields. With an empty `subfield` the check
    // therefore proves that nothing was stored after the PID.
    EXPECT_TRUE(jhr.ends_with(Sub(7, "x") + c.subfield));
  }
}

TEST_F(JamBaseTest, NetmailAddressesBecomeSubfieldsWithTheirPoints) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  Post p;
  p.area = AreaNetmail;
  p.orig = {2, 5020, 1234, 5};
  p.dest = {2, 463, 7, 3};
  p.to = "Sergey";
  ASSERT_TRUE(PostOne(os_, base, p));
  base.CloseBase();
  const std::string jhr = Bytes("jhr");
  // Byte 52 of the message header is the attribute: the netmail type bit and the local bit.
  EXPECT_EQ(Get32(jhr, 1024 + 52), 0x02000001u);
  auto subs = SubfieldsAt(jhr, 1024);
  ASSERT_EQ(subs.size(), 7u);
  EXPECT_EQ(subs[0], (Subfield{2, "Chat Robot"}));
  EXPECT_EQ(subs[1], (Subfield{0, "2:5020/1234.5"}));
  EXPECT_EQ(subs[2], (Subfield{3, "Sergey"}));
  EXPECT_EQ(subs[3], (Subfield{1, "2:463/7.3"}));
  EXPECT_EQ(subs[4], (Subfield{6, "Chats"}));
  // Only the type is compared, because the data ends in a serial that differs from message to
  // message.
  EXPECT_EQ(subs[5].type, 4);
  EXPECT_EQ(subs[6], (Subfield{7, "Tovik 3.0.1"}));
  // The addresses live in subfields 0 and 1 alone; the INTL line seen below is made from them when
  // the message is read.
  EXPECT_EQ(Bytes("jdt").find("INTL"), std::string::npos);

  // Read back in a netmail area, the addresses come back as control lines.
  ASSERT_TRUE(base.OpenBase(area_));
  // Set again after opening and before ReadMsg, as the INTL, FMPT and TOPT lines are expected for
  // a netmail area.
  base.SetKind(AreaNetmail);
  base.SetMsgNum(1);
  ASSERT_TRUE(base.ReadMsg());
  std::vector<std::string> control = LinesRead(base);
  ASSERT_GE(control.size(), 5u);
  control.resize(5);
  // INTL names the destination first and leaves the points out: 2:463/7.3 from 2:5020/1234.5 gives
  // "2:463/7 2:5020/1234". FMPT then carries the sender's point 5 and TOPT the recipient's point
  // 3.
  EXPECT_THAT(control, ElementsAre(MatchesRegex("\001MSGID: 2:5020/1234.5 [0-9a-f]{8}"),
                                   "\001PID: Tovik 3.0.1", "\001INTL 2:463/7 2:5020/1234",
                                   "\001FMPT 5", "\001TOPT 3"));
  FidoAddress orig, dest;
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  EXPECT_EQ(orig, p.orig);
  EXPECT_EQ(dest, p.dest);
}

TEST_F(JamBaseTest, ControlLinesGoToTheirSubfieldsAndReadBackInPlace) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  Post p;
  // The lines are mixed on purpose: SEEN-BY before and after the origin line, one without a blank
  // after its colon, control lines below the text and a line longer than the line writer keeps.
  p.lines = {"\001REPLY: 2:5020/1 12345678",
             "\001PID: Tovik 3.0.1",
             "\001CHRS: CP866 2",
             "\001FLAGS DIR",
             "Body line",
             "SEEN-BY: 1/1 in the text",
             " * Origin: Here (2:5020/1234)",
             "SEEN-BY: 5020/1 1234",
             "\001PATH: 5020/1234",
             "\001Via 2:5020/1234 @20261222",
             "SEEN-BY:no blank",
             "\001TZUTC: 0300",
             std::string(300, 'L')};
  ASSERT_TRUE(PostOne(os_, base, p));
  const std::string jhr = Bytes("jhr");
  auto subs = SubfieldsAt(jhr, 1024);
  // Skips names, addresses and subject, which take the first five places; MSGID is the sixth
  // subfield.
  std::vector<Subfield> tail(subs.begin() + 5, subs.end());
  // The MSGID is compared with its own data, so only its type counts here. Lines with a type of
  // their own lose their keyword, as "DIR" does, while those stored as type 2000 keep it, as in
  // "CHRS: CP866 2". TZUTC goes to type 2000 too, not to kTzUtcInfo.
  EXPECT_THAT(tail, ElementsAre(Subfield{4, tail[0].data}, Subfield{5, "2:5020/1 12345678"},
                                Subfield{7, "Tovik 3.0.1"}, Subfield{2000, "CHRS: CP866 2"},
                                Subfield{2003, "DIR"}, Subfield{2001, "5020/1 1234"},
                                Subfield{2002, "5020/1234"}, Subfield{8, "2:5020/1234 @20261222"},
                                Subfield{2000, "TZUTC: 0300"}));
  // Byte 20 is the reply CRC, taken over the id without its "REPLY: " keyword, just as the MSGID's
  // is. This lets a reply be matched with its original by comparing the two numbers.
  EXPECT_EQ(Get32(jhr, 1024 + 20), JamNameCrc("2:5020/1 12345678"));
  // The line writer keeps 255 characters of a line.
  // Only the SEEN-BY lines after the origin line are the tosser's.
  EXPECT_EQ(
      Bytes("jdt"),
      "Body line\rSEEN-BY: 1/1 in the text\r * Origin: Here (2:5020/1234)\rSEEN-BY:no blank\r" +
          std::string(255, 'L') + "\r");
  base.SetMsgNum(1);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetFrom(), "Chat Robot");
  EXPECT_EQ(base.GetTo(), "All");
  EXPECT_EQ(base.GetSubject(), "Chats");
  EXPECT_TRUE(base.IsAttr(kMsgLocal));
  EXPECT_FALSE(base.IsAttr(kMsgPrivate));
  DateTimeRec written;
  base.GetDateWritten(written);
  EXPECT_EQ(written.Year, 2026);
  EXPECT_EQ(written.Hour, 14);
  EXPECT_EQ(written.Second, 10);
  auto lines = LinesRead(base);
  // The 13 lines posted and the MSGID line in front of them.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_THAT(lines[0], MatchesRegex("\001MSGID: 2:5020/1234 [0-9a-f]{8}"));
  // Reading back is not in posting order. Control lines come before the text, so TZUTC moves up
  // from below it, while Via, SEEN-BY and PATH follow the text in that order, even though Via was
  // posted after them.
  EXPECT_THAT(
      std::vector<std::string>(lines.begin() + 1, lines.end()),
      ElementsAre("\001REPLY: 2:5020/1 12345678", "\001PID: Tovik 3.0.1", "\001CHRS: CP866 2",
                  "\001FLAGS DIR", "\001TZUTC: 0300", "Body line", "SEEN-BY: 1/1 in the text",
                  " * Origin: Here (2:5020/1234)", "SEEN-BY:no blank", std::string(255, 'L'),
                  "\001Via 2:5020/1234 @20261222", "SEEN-BY: 5020/1 1234", "\001PATH: 5020/1234"));
}

TEST_F(JamBaseTest, NamesAndSubjectKeepAHundredCharacters) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  Post p;
  p.from = std::string(150, 'f');
  // One character over the limit, the smallest length that has to be cut.
  p.to = std::string(101, 't');
  p.subject = std::string(255, 's');
  ASSERT_TRUE(PostOne(os_, base, p));
  auto subs = SubfieldsAt(Bytes("jhr"), 1024);
  EXPECT_EQ(subs[0].data, std::string(100, 'f'));
  EXPECT_EQ(subs[2].data, std::string(100, 't'));
  EXPECT_EQ(subs[4].data, std::string(100, 's'));
  // The index CRC is taken over the name after cutting. A CRC of the full 101 characters would not
  // match the name stored in the header.
  EXPECT_EQ(Get32(Bytes("jdx"), 0), JamNameCrc(std::string(100, 't')));
}

// Mended numbering: numbers follow the index records, deleted ones included, and a walk
// passes over a deleted message to every later one.
// Marks index records deleted as a reader that deletes messages leaves them, and counts
// `active` messages in the base header.
void MarkDeleted(const std::string& jdx_path, const std::string& jhr_path,
                 std::initializer_list<int> records, std::uint32_t active) {
  std::string jdx = ReadBytes(jdx_path);
  // Filling all 8 bytes of a record with FF sets both its recipient CRC and its header offset to
  // the "deleted" value. The message's header and text stay in their files.
  for (int r : records) jdx.replace(static_cast<std::size_t>(r) * 8, 8, std::string(8, '\xFF'));
  WriteBytes(jdx_path, jdx);
  std::string jhr = ReadBytes(jhr_path);
  // Byte 12 of the base header is the count of active messages. The modification counter at byte 8
  // is left alone.
  jhr.replace(12, 4, Le32(active));
  WriteBytes(jhr_path, jhr);
}

TEST_F(JamBaseTest, DeletedMessagesKeepTheNumbersOfTheOthers) {
  {
    // The inner scope destroys the base before the files are rewritten underneath it.
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostOne(os_, base, Post{}));
  }
  // Records 0 and 1 belong to messages 1 and 2, so message 3 is the one left.
  MarkDeleted(File("jdx"), File("jhr"), {0, 1}, 1);
  const auto before = AllBytes();

  Jam base(os_);
  ASSERT_TRUE(base.OpenBase(area_));
  EXPECT_THAT(Numbers(base), ElementsAre(3));
  EXPECT_EQ(base.GetHighMsgNum(), 3);
  Post p;
  p.subject = "New";
  ASSERT_TRUE(PostOne(os_, base, p));
  // The next number comes from the index: base number 1 plus three records gives 4. Counting
  // active messages instead would give 2, a number that a deleted record already holds.
  EXPECT_EQ(base.GetMsgNum(), 4);
  ASSERT_TRUE(PostOne(os_, base, p));
  EXPECT_THAT(Numbers(base), ElementsAre(3, 4, 5));
  EXPECT_FALSE(base.MsgExists(2));
  EXPECT_TRUE(base.MsgExists(5));
  EXPECT_FALSE(base.MsgExists(6));
  base.SetMsgNum(5);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetSubject(), "New");
  base.CloseBase();

  const auto after = AllBytes();
  // Index and text may only grow: what was there before must be the start of what is there now.
  // The header file is checked separately, since its first 1024 bytes hold counters that change.
  for (int i = 1; i < 3; ++i) EXPECT_EQ(after[i].substr(0, before[i].size()), before[i]) << i;
  EXPECT_EQ(after[0].substr(1024, before[0].size() - 1024), before[0].substr(1024));
  // The new record points at the new header, which carries the record's number.
  EXPECT_EQ(Get32(after[1], 28), static_cast<std::uint32_t>(before[0].size()));
  // Message 4 has index record 3, at bytes 24 to 31, with its header offset at byte 28. Byte 48 of
  // the header found there is the message number.
  EXPECT_EQ(Get32(after[0], static_cast<std::size_t>(Get32(after[1], 28)) + 48), 4u);
  // One message was left active and two were added.
  EXPECT_EQ(Get32(after[0], 12), 3u);
}

// Numbers that start high (a purged base, or a header that says so): the walks go over the
// numbers the index holds, not from 1 up to them. (Found by the fuzz target: a base number
// of two thousand million walked number by number.)
TEST_F(JamBaseTest, WalksStartAtTheBaseNumber) {
  {
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostOne(os_, base, Post{}));
  }
  MarkDeleted(File("jdx"), File("jhr"), {0}, 2);  // the first record is marked deleted
  std::string jhr = Bytes("jhr");
  // Record 0 would be message 2000000000 but is deleted, so the walk must begin at 2000000001.
  // These numbers still fit the signed 32-bit type the walk uses.
  jhr.replace(20, 4, Le32(2000000000u));  // BaseMsgNum
  WriteBytes(File("jhr"), jhr);

  Jam base(os_);
  ASSERT_TRUE(base.OpenBase(area_));
  EXPECT_THAT(Numbers(base), ElementsAre(2000000001, 2000000002));
}

// Damaged headers and index records are read as errors; nothing outside the buffers is read
// and no file is changed.
TEST_F(JamBaseTest, DamagedOffsetsAndLengthsAreRefused) {
  {
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    ASSERT_TRUE(PostOne(os_, base, Post{}));
  }
  const auto good = AllBytes();
  const std::size_t hdr = 1024;
  // One damage: four bytes at `at` in one file are overwritten with `value`, and ReadMsg must then
  // fail with `code`.
  struct Case {
    const char* what;
    int file;  // 0 jhr, 1 jdx
    std::size_t at;
    std::uint32_t value;
    std::int32_t code;
  };
  const std::uint32_t jhr_size = static_cast<std::uint32_t>(good[0].size());
  const std::uint32_t jdt_size = static_cast<std::uint32_t>(good[2].size());
  // Most values sit right at a limit. 12289 is one more than kJamSubfieldRoom; a subfield length
  // of the file size less 1024 and 76, plus 1, ends one byte past the file; a header offset of the
  // size less 75 leaves 75 bytes for a 76-byte header.
  const Case cases[] = {
      {"subfields past their room", 0, hdr + 8, 12289, kJamReadFailed},
      {"subfields past the file", 0, hdr + 8, jhr_size - 1024 - 76 + 1, kJamReadFailed},
      {"subfield data past the subfields", 0, hdr + 76 + 4, 0x7FFFFFFF, kJamReadFailed},
      {"no header signature", 0, hdr, 0x004D414B, kJamReadFailed},
      {"header offset past the file", 1, 4, jhr_size - 75, kJamBadHeaderOffset},
      {"header offset inside the base header", 1, 4, 0, kJamBadHeaderOffset},
      {"text offset past the file", 0, hdr + 60, jdt_size - 1, kJamBadTextOffset},
      {"text length past the file", 0, hdr + 64, jdt_size + 1, kJamBadTextOffset},
      {"text end past 32 bits", 0, hdr + 64, 0xFFFFFFFF, kJamBadTextOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good[c.file];
    bytes.replace(c.at, 4, Le32(c.value));
    WriteBytes(File(c.file == 0 ? "jhr" : "jdx"), bytes);
    const auto damaged = AllBytes();
    {
      Jam base(os_);
      // Opening succeeds, as damage to a single message is found only when that message is read.
      ASSERT_TRUE(base.OpenBase(area_));
      base.SetMsgNum(1);
      EXPECT_FALSE(base.ReadMsg());
      EXPECT_EQ(base.GetError(), c.code);
      EXPECT_EQ(base.GetTextStream(), nullptr);
    }
    // Compared after the base's scope has ended, so a write made while closing would be caught as
    // well.
    EXPECT_EQ(AllBytes(), damaged);
    // Puts the good file back so that the next case has a single damage.
    WriteBytes(File(c.file == 0 ? "jhr" : "jdx"), good[c.file]);
  }

  // Files that are no base at all are refused at open.
  const std::pair<std::string, std::string> unusable[] = {{"jhr", std::string(1023, '\0')},
                                                          {"jdx", good[1] + "abc"}};
  for (const auto& [suffix, bytes] : unusable) {
    SCOPED_TRACE(suffix);
    WriteBytes(File(suffix), bytes);
    Jam base(os_);
    EXPECT_FALSE(base.OpenBase(area_));
    EXPECT_EQ(base.GetError(), kJamBadBase);
    EXPECT_FALSE(base.IsOpen());
    WriteBytes(File(suffix), good[suffix == "jhr" ? 0 : 1]);
  }
}

// A full disk, played with the file-size limit: the write that passes it fails, the files go
// back to their sizes before the message and no counter moves.
TEST_F(JamBaseTest, FailedWriteLeavesTheBaseAsItWas) {
  Jam base(os_);
  ASSERT_TRUE(base.CreateBase(area_));
  ASSERT_TRUE(PostOne(os_, base, Post{}));
  const auto before = AllBytes();
  Post big;
  big.lines.assign(20, std::string(200, 'b'));  // a 4 KB text: the text file passes the header
  const rlim_t sizes[] = {
      static_cast<rlim_t>(before[2].size() + 100),  // inside the text
      static_cast<rlim_t>(before[0].size() + 50),   // text stored, header cut short
  };
  // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // makes the write fail with an error that the base can handle.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  for (rlim_t limit : sizes) {
    SCOPED_TRACE(limit);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit cut = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    cut.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
    // The result is kept and checked after the limit is restored, because the limit holds for the
    // whole process and would also hit other files the test writes.
    const bool stored = PostOne(os_, base, big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(stored);
    EXPECT_EQ(base.GetError(), kJamWriteFailed);
    EXPECT_EQ(AllBytes(), before);
    EXPECT_EQ(base.GetMsgCount(), 1);
    EXPECT_EQ(base.GetHighMsgNum(), 1);
  }
  ::signal(SIGXFSZ, old_handler);
  // The next message is stored as usual, under the next number.
  ASSERT_TRUE(PostOne(os_, base, big));
  EXPECT_EQ(base.GetMsgNum(), 2);
  base.CloseBase();
  // Bytes 8 and 12 are the modification counter and the active count. Both are 2 for the two
  // stored messages, so the failed attempts have counted nothing.
  EXPECT_EQ(Get32(Bytes("jhr"), 8), 2u);
  EXPECT_EQ(Get32(Bytes("jhr"), 12), 2u);
}

TEST_F(JamBaseTest, AnotherProgramsLockKeepsTheBaseShut) {
  {
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    ASSERT_TRUE(PostOne(os_, base, Post{}));
  }
  // Without this file, a refused open that still creates something would give itself away.
  fs::remove(File("jlr"));
  const auto before = std::vector<std::string>{Bytes("jhr"), Bytes("jdx"), Bytes("jdt")};

  // A tosser holds the byte the way they all do: a write lock on byte 0, length 1.
  const int fd = ::open(File("jhr").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The empty braces zero the start offset, so the lock begins at byte 0, and the process id,
  // which must be 0 for an F_OFD_SETLK request.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  // This kind of lock belongs to the open file description, not to the process. It therefore
  // conflicts with the lock of a base in the same process, where two ordinary process locks would
  // not.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

  Jam base(os_);
  // The platform's clock is the test's: the ten seconds of retries pass at once.
  EXPECT_FALSE(base.OpenBase(area_));
  // The fake clock adds up the sleeps, which shows that the open kept retrying for the whole
  // waiting time before it gave up.
  EXPECT_GE(os_.SleptMs(), kHeldWaitMs);
  EXPECT_EQ(base.GetError(), kJamHeaderNotOpened);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_FALSE(fs::exists(File("jlr")));
  EXPECT_EQ((std::vector<std::string>{Bytes("jhr"), Bytes("jdx"), Bytes("jdt")}), before);

  // Released, the base opens and holds the byte itself until CloseBase.
  lock.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  ASSERT_TRUE(base.OpenBase(area_));
  EXPECT_TRUE(fs::exists(File("jlr")));
  lock.l_type = F_WRLCK;
  // The same request that worked above must now fail, as the open base holds the byte.
  EXPECT_NE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  base.CloseBase();
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  ::close(fd);
}

TEST_F(JamBaseTest, APartialBaseIsNeverCreatedOver) {
  fs::create_directories(dir_.Path("fido"));
  // One file of the three is present alone in each round; any of them is enough to stop a create.
  for (const char* suffix : {"jhr", "jdx", "jdt"}) {
    SCOPED_TRACE(suffix);
    // Clears the last round's file, and a last-read file if there is one, so the count at the end
    // starts from nothing.
    for (const char* s : {"jhr", "jdx", "jdt", "jlr"}) fs::remove(File(s));
    WriteBytes(File(suffix), "stored messages");
    std::unique_ptr<MessageArea> base;
    EXPECT_FALSE(OpenOrCreateArea(os_, base, "J" + area_));
    EXPECT_EQ(Bytes(suffix), "stored messages");
    // Exactly one entry means that no sibling files were made beside the one found.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("fido")), fs::directory_iterator()),
              1);
  }
}

TEST_F(JamBaseTest, FilesAreFoundInEitherCase) {
  {
    Jam base(os_);
    ASSERT_TRUE(base.CreateBase(area_));
    ASSERT_TRUE(PostOne(os_, base, Post{}));
  }
  for (const char* s : {"jhr", "jdx", "jdt"}) {
    std::string upper = s;
    // Holds for lower-case ASCII letters only, which is all these suffixes contain: 'j' becomes
    // 'J'.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    fs::rename(File(s), dir_.Path("fido/AREA.") + upper);
  }
  // Removed so that opening has to make one, which shows the name a newly made file gets.
  fs::remove(File("jlr"));
  Jam base(os_);
  // "Area" matches neither "area" nor the "AREA" on disk, so an exact comparison of names would
  // find nothing.
  ASSERT_TRUE(base.OpenBase(dir_.Path("fido/Area")));
  ASSERT_TRUE(PostOne(os_, base, Post{}));
  EXPECT_THAT(Numbers(base), ElementsAre(1, 2));
  base.CloseBase();
  EXPECT_FALSE(fs::exists(File("jhr")));
  // A file that has to be made takes the base name as the caller wrote it and the suffix in lower
  // case.
  EXPECT_TRUE(fs::exists(dir_.Path("fido/Area.jlr")));
}

// ---------------------------------------------------------------------------------------
// Bases other programs wrote.

fs::path PeerBases() { return fs::path(TOVIK_FIXTURES_DIR) / "peer-bases"; }

// Copies base/name.* into dir, writable.
std::string CopyPeerBase(const std::string& base, const std::string& dir) {
  for (const auto& e : fs::directory_iterator(PeerBases() / base)) {
    // Text notes beside a base are not part of it.
    if (e.path().extension() == ".txt") continue;
    const fs::path to = fs::path(dir) / e.path().filename();
    fs::copy_file(e.path(), to);
    // The copied file can inherit read-only permissions from its source, and the base needs to
    // write to it.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  }
  // The path is returned without a suffix and relies on the files of each peer base being named
  // refjam.
  return dir + "/refjam";
}

TEST_F(JamBaseTest, PostsIntoBasesOtherProgramsWroteWithoutTouchingTheirMessages) {
  ASSERT_TRUE(fs::exists(PeerBases())) << "no peer bases at " << PeerBases();
  struct Case {
    const char* dir;
    bool drop_last_read;
    std::int32_t old_count;
  };
  for (const Case& c : {Case{"jam", false, 3}, Case{"jam", true, 3}, Case{"jam-nntp", false, 4},
                        Case{"jam-nntp", true, 4}}) {
    SCOPED_TRACE(std::string(c.dir) + (c.drop_last_read ? " without .jlr" : ""));
    TempDir copy;
    const std::string area = CopyPeerBase(c.dir, copy.path());
    if (c.drop_last_read) fs::remove(area + ".jlr");
    auto bytes = [&] {
      return std::vector<std::string>{ReadBytes(area + ".jhr"), ReadBytes(area + ".jdx"),
                                      ReadBytes(area + ".jdt")};
    };
    const auto before = bytes();

    std::unique_ptr<MessageArea> base;
    ASSERT_TRUE(OpenOrCreateArea(os_, base, "J" + area));
    // Read before anything is posted, to be compared with what the same numbers give afterwards.
    const auto old = ReadAll(*base);
    ASSERT_EQ(old.size(), static_cast<std::size_t>(c.old_count));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(PostOne(os_, *base, Post{}));
      EXPECT_EQ(base->HighNumber(), c.old_count + 1 + i);
    }
    CloseArea(base);

    const auto after = bytes();
    for (int f = 0; f < 3; ++f) {
      // `1024 * (f == 0)` is 1024 for the header file and 0 for the other two. The base header is
      // left out here because its counters must change; it is compared by itself below.
      EXPECT_EQ(after[f].substr(1024 * (f == 0), before[f].size() - 1024 * (f == 0)),
                before[f].substr(1024 * (f == 0)))
          << f;
    }
    // The base header: the counters moved by two, the odd values beside them are kept.
    std::string want = before[0].substr(0, 1024);
    // Starting from the old header and moving only the counters at bytes 8 and 12 makes the
    // comparison cover the date, the password CRC, the base number and the reserved bytes as well.
    want.replace(8, 4, Le32(Get32(before[0], 8) + 2));
    want.replace(12, 4, Le32(Get32(before[0], 12) + 2));
    EXPECT_EQ(after[0].substr(0, 1024), want);
    EXPECT_EQ(ReadBytes(area + ".jlr"), "");

    Jam again(os_);
    ASSERT_TRUE(again.OpenBase(area));
    const auto all = ReadAll(again);
    ASSERT_EQ(all.size(), old.size() + 2);
    for (std::size_t i = 0; i < old.size(); ++i) EXPECT_EQ(all[i], old[i]) << i;
    EXPECT_EQ(all.back().second.subject, "Chats");
  }
}

TEST_F(JamBaseTest, ReadsTheTossersMessagesAsStored) {
  ASSERT_TRUE(fs::exists(PeerBases())) << "no peer bases at " << PeerBases();
  const std::string area = CopyPeerBase("jam", dir_.path());
  Jam base(os_);
  ASSERT_TRUE(base.OpenBase(area));
  EXPECT_EQ(base.GetMsgCount(), 3);
  base.SetMsgNum(1);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetFrom(), "John Smith");
  EXPECT_EQ(base.GetTo(), "All");
  EXPECT_EQ(base.GetSubject(), "Hello from the reference packet");
  const auto lines = LinesRead(base);
  // Four lines are taken from the front and two from the end, so six are needed to keep the two
  // ranges inside the list and apart.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              ElementsAre("\001MSGID: 2:5020/1 5e000011", "\001PID: refpkt 1", "\001CHRS: CP866 2",
                          "\001TZUTC: 0300"));
  EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
              ElementsAre("SEEN-BY: 5020/1 9999", "\001PATH: 5020/1 9999"));
  FidoAddress orig;
  base.GetOrigAddr(orig);
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1, 0}));
}

TEST_F(JamBaseTest, DamagedPeerBasesAreReadAsErrorsAndLeftAlone) {
  ASSERT_TRUE(fs::exists(PeerBases())) << "no peer bases at " << PeerBases();
  for (const char* dir : {"broken/crashmaint-maint", "broken/jamnntpd-amd64-post"}) {
    SCOPED_TRACE(dir);
    TempDir copy;
    const std::string area = CopyPeerBase(dir, copy.path());
    auto bytes = [&] {
      return std::vector<std::string>{ReadBytes(area + ".jhr"), ReadBytes(area + ".jdx"),
                                      ReadBytes(area + ".jdt"), ReadBytes(area + ".jlr")};
    };
    const auto before = bytes();
    Jam base(os_);
    // Refusing the base at open is accepted too. If it opens, at least one message must fail to
    // read, and in both cases the files must stay as they were.
    if (base.OpenBase(area)) {
      int failed = 0;
      for (base.SeekFirst(1); base.SeekFound(); base.SeekNext()) {
        if (!base.ReadMsg()) ++failed;
        // Called after failed reads as well, so that each message starts from a closed state.
        base.CloseMsg();
      }
      EXPECT_GT(failed, 0);
      base.CloseBase();
    }
    EXPECT_EQ(bytes(), before);
  }
}

}  // namespace
}  // namespace tovik
