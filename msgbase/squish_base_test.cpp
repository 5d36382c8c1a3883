/*
 * These tests drive SquishBase through whole post, read and walk cycles and compare the .sqd and
 * .sqi files it leaves with bytes built here by hand. Bytes, NewHeader, Frame and Split spell out
 * the expected layout without calling the class's own encoder, while the fixture makes bases in a
 * temporary directory and reads the files back as raw strings. Later tests patch those strings to
 * play a deleting reader, another program or a damaged disk, then reopen the base. The base must
 * be closed before its files are rewritten, but they may be read at any time, as several tests do
 * between posts.
 */
#include "msgbase/squish_base.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/stream.h"
#include "support/dates.h"
#include "testing/format_inside.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::tovik::testing::ReadBytes;
using ::tovik::testing::TempDir;
using ::tovik::testing::WriteBytes;
using Sq = ::tovik::testing::Inside<SquishBase>;

namespace fs = std::filesystem;

// Holds a base written by another program. The peer test copies it before posting, so the fixture
// itself is never changed.
std::string PeerDir() { return std::string(TOVIK_FIXTURES_DIR) + "/peer-bases/squish"; }

// Little-endian bytes spelled out field by field, for the expected files.
struct Bytes {
  std::string s;
  // Bits above the low 16 are dropped, so u32 can pass the two halves of a value on, low half
  // first.
  Bytes& u16(std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Keeps at most field - 1 characters and pads with NULs, so a field ends in a NUL even when the
  // text is too long. The 19 characters of "31 Dec 99  23:59:58" fill a 20 byte field with one NUL
  // left over.
  Bytes& text(const std::string& t, std::size_t field) {
    std::string f = t.substr(0, field - 1);
    f.resize(field, '\0');
    s += f;
    return *this;
  }
  Bytes& raw(const std::string& t) {
    s += t;
    return *this;
  }
  Bytes& zeros(std::size_t n) { return raw(std::string(n, '\0')); }
};

// Reads a little-endian value by going from the highest byte down. Going through at() makes a file
// that is too short throw rather than yield stray memory.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

// 1999-12-31 23:59:58, whose message stamp is 0xBF7D279F.
const DateTimeRec kWhen{1999, 12, 31, 0, 23, 59, 58, 0};
// The low word is the date, (1999 - 1980) << 9 | 12 << 5 | 31 = 0x279F, and the high word the
// time, 23 << 11 | 59 << 5 | 58 / 2 = 0xBF7D. Seconds are kept in steps of two, so an odd second
// would not read back equal to kWhen.
constexpr std::uint32_t kWhenStamp = 0xBF7D279F;

struct Msg {
  std::string from = "Vasily Pupkin";
  std::string to = "All";
  std::string subject = "Report";
  std::vector<std::string> lines;  // written one by one, each ended by CR
};

// Stores one message in the order the class is used here: start, header fields, text, write,
// close. The message is closed even when WriteMsg fails, so the same base can take another one,
// and callers still read GetError afterwards. No address is set, which is why the expected frames
// carry zero addresses.
bool Post(Sq& base, const Msg& m) {
  if (!base.StartNewMsg()) return false;
  base.SetKind(AreaEchomail);
  base.SetFrom(m.from);
  base.SetTo(m.to);
  base.SetSubject(m.subject);
  base.SetDateWritten(kWhen);
  base.SetDateArrived(kWhen);
  base.SetAttr(kMsgLocal, true);
  for (const auto& l : m.lines) base.WriteTextLines(testing::LineText(l));
  const bool stored = base.WriteMsg();
  base.CloseMsg();
  return stored;
}

// The MSGID line is 28 characters, so with its NUL the control part is 29 bytes. A body of n
// characters then gives a message length of 238 + 29 + (n + 1) + 1, a figure the reuse and chain
// tests rely on.
Msg Plain(const std::string& body, const std::string& to = "All") {
  Msg m;
  m.to = to;
  m.lines = {"\x01MSGID: 2:5020/1234 12345678", body};
  return m;
}

// The control information and body a message's lines make.
struct Parts {
  std::string control, body;
};
// Leading lines that start with \x01 are joined without their CR and closed by a single NUL, so a
// message with no such line still has one control byte. The first other line ends the control
// part, and from there each line goes to the body with its CR, even one that starts with \x01.
Parts Split(const Msg& m) {
  Parts p;
  std::size_t i = 0;
  for (; i < m.lines.size() && !m.lines[i].empty() && m.lines[i][0] == '\x01'; ++i) {
    p.control += m.lines[i];
  }
  p.control += '\0';
  for (; i < m.lines.size(); ++i) p.body += m.lines[i] + "\r";
  return p;
}

// Builds the 256 byte base header. The tests patch it by offset: message counts at 4 and 8, next
// unique number at 20, first and last frame at 104 and 108, first and last free frame at 112 and
// 116, end of data at 120. A change of layout here must be matched in those offsets.
std::string NewHeader(const std::string& name, std::uint32_t count, std::uint32_t next_uid,
                      std::uint32_t first, std::uint32_t last, std::uint32_t end,
                      std::uint32_t first_free = 0, std::uint32_t last_free = 0) {
  return Bytes()
      .u16(256)
      .u16(0)
      .u32(count)
      .u32(count)
      .u32(0)
      .u32(0)
      .u32(next_uid)
      .text(name, 80)
      .u32(first)
      .u32(last)
      .u32(first_free)
      .u32(last_free)
      .u32(end)
      .u32(0)
      .u16(0)
      .u16(28)
      .zeros(124)
      .s;
}

// The frame of a message as this base lays it out, spelled from the record tables.
std::string Frame(const Msg& m, std::uint32_t uid, std::uint32_t prev, std::uint32_t next,
                  const FidoAddress& orig) {
  const Parts p = Split(m);
  // 238 is the fixed message header, from the attributes to the date text, and the last 1 is the
  // closing NUL. The 28 byte frame header is not counted, so a frame takes msg_length + 28 bytes
  // of the file.
  const std::uint32_t msg_length =
      static_cast<std::uint32_t>(238 + p.control.size() + p.body.size() + 1);
  Bytes b;
  // Frame length and message length are equal in an appended frame. They differ once a shorter
  // message reuses a freed one.
  b.u32(0xAFAE4453).u32(next).u32(prev).u32(msg_length).u32(msg_length);
  b.u32(static_cast<std::uint32_t>(p.control.size())).u16(0).u16(0);
  b.u32(0x20100).text(m.from, 36).text(m.to, 36).text(m.subject, 72);
  b.u16(static_cast<std::uint16_t>(orig.Zone)).u16(static_cast<std::uint16_t>(orig.Net));
  b.u16(static_cast<std::uint16_t>(orig.Node)).u16(static_cast<std::uint16_t>(orig.Point));
  b.zeros(8).u32(kWhenStamp).u32(kWhenStamp).u16(0).u32(0).zeros(36).u32(uid);
  b.text("31 Dec 99  23:59:58", 20).raw(p.control).raw(p.body).zeros(1);
  return b.s;
}

// Area names the base without a suffix, and Sqd and Sqi reread the whole file at each call. They
// therefore show what has reached the disk, even while a base is still open.
class SquishBaseTest : public ::testing::Test {
 protected:
  std::string Area(const std::string& name = "area") const { return dir_.Path(name); }
  std::string Sqd(const std::string& name = "area") const { return ReadBytes(Area(name) + ".sqd"); }
  std::string Sqi(const std::string& name = "area") const { return ReadBytes(Area(name) + ".sqi"); }
  // The base header as the data file holds it.
  SquishBaseHeader Header() const {
    const std::string sqd = Sqd();
    // EXPECT_GE does not leave the function, so the size is tested again below before the bytes
    // are decoded. A short file gives an empty header and a failed test rather than a read past
    // the string.
    EXPECT_GE(sqd.size(), SquishBaseHeader::kSize);
    if (sqd.size() < SquishBaseHeader::kSize) return {};
    return SquishBaseHeader::Decode(std::span<const std::uint8_t, SquishBaseHeader::kSize>(
        reinterpret_cast<const std::uint8_t*>(sqd.data()), SquishBaseHeader::kSize));
  }
  // Takes the message at index position n (from 1) out of the closed base as a reader that
  // deletes it leaves it: unlinked from the message chain, put at the end of the free chain,
  // its index record gone.
  void FreeMessage(std::size_t n) {
    std::string sqd = Sqd(), sqi = Sqi();
    auto put = [&](std::size_t at, std::uint32_t v) { sqd.replace(at, 4, Bytes().u32(v).s); };
    const std::uint32_t ofs = U32(sqi, (n - 1) * 12);
    const std::uint32_t next = U32(sqd, ofs + 4), prev = U32(sqd, ofs + 8);
    // A zero link means there is no neighbour on that side, so the base header's first frame (104)
    // or last frame (108) takes the new link instead.
    put(prev != 0 ? prev + 4 : 104, next);
    put(next != 0 ? next + 8 : 108, prev);
    // The old tail has to be read before 116 is overwritten, as both the freed frame's back link
    // and the old tail's next link need it. With an empty free chain the frame also becomes its
    // head, at 112.
    const std::uint32_t last_free = U32(sqd, 116);
    put(ofs + 4, 0);
    put(ofs + 8, last_free);
    put(last_free != 0 ? last_free + 4 : 112, ofs);
    put(116, ofs);
    // Only the two bytes of the frame type change. The frame length at +12 stays as it was, which
    // is what lets a later message be measured against the free frame.
    sqd[ofs + 24] = 1;  // a free frame
    sqd[ofs + 25] = 0;
    put(4, U32(sqd, 4) - 1);
    put(8, U32(sqd, 8) - 1);
    // Later records move down by one, so positions shift while unique numbers stay: after
    // FreeMessage(2), the message numbered 3 is at position 2.
    sqi.erase((n - 1) * 12, 12);
    WriteBytes(Area() + ".sqd", sqd);
    WriteBytes(Area() + ".sqi", sqi);
  }

  // A base of the given messages, closed again.
  void MakeBase(const std::vector<Msg>& msgs) {
    // The base is closed by its destructor on return. A failed ASSERT leaves only this helper, not
    // the calling test, which runs on with whatever was stored.
    Sq base(os_);
    ASSERT_TRUE(base.CreateBase(Area()));
    for (const Msg& m : msgs) ASSERT_TRUE(Post(base, m));
  }

  // The unique numbers a walk over the index meets.
  static std::vector<std::int32_t> Walk(Sq& base) {
    std::vector<std::int32_t> numbers;
    for (base.SeekFirst(1); base.SeekFound(); base.SeekNext()) {
      numbers.push_back(base.GetMsgNum());
      // Ends the walk with a failed comparison instead of a hang if SeekNext should stop
      // advancing.
      if (numbers.size() > 1000) break;
    }
    return numbers;
  }

  // Needs a message opened by ReadMsg. The buffer is sized from GetTextSize first, so a wrong size
  // shows up as a difference in the compared text.
  static std::string TextOf(Sq& base) {
    std::string text(static_cast<std::size_t>(base.GetTextSize()), '\0');
    base.SeekText(0);
    base.ReadTextBlock(text.data(), base.GetTextSize());
    return text;
  }

  TempDir dir_;
  testing::TestPlatform os_;
};

// ---------------------------------------------------------------------------------------
// Byte-exact files

TEST_F(SquishBaseTest, NewBaseIsOneHeaderAndAnEmptyIndexInNewDirectories) {
  const std::string path = dir_.Path("new/sub/area");
  // The base is given once with and once without a trailing dot. Both must end in the same path
  // and files, and the name stored in the header has no dot.
  for (const std::string& given : {path, path + "."}) {
    SCOPED_TRACE(given);
    // Removes the directories as well, so each round has to make new/sub again.
    fs::remove_all(dir_.Path("new"));
    Sq base(os_);
    ASSERT_TRUE(base.CreateBase(given));
    EXPECT_EQ(base.GetPath(), path + ".");  // no second dot
    base.CloseBase();
    EXPECT_EQ(ReadBytes(path + ".sqd"), NewHeader(path, 0, 1, 0, 0, 256));
    EXPECT_TRUE(fs::exists(path + ".sqi"));
    EXPECT_EQ(fs::file_size(path + ".sqi"), 0u);
  }
}

TEST_F(SquishBaseTest, MessagesAreLaidOutFrameByFrame) {
  struct Case {
    const char* what;
    std::vector<Msg> msgs;
  };
  Msg two_control_lines = Plain("Hello");
  two_control_lines.lines = {"\x01MSGID: 2:5020/1234 12345678", "\x01PID: Test", "Hello", "World"};
  Msg no_control_lines;
  no_control_lines.lines = {"Just text"};
  Msg only_control_lines;
  only_control_lines.lines = {"\x01MSGID: 2:5020/1234 12345678", "\x01PID: Test"};
  const Case cases[] = {
      {"one message", {two_control_lines}},
      {"two messages", {two_control_lines, Plain("Second", "Sergey Sidorov")}},
      {"no control lines: control length 1", {no_control_lines}},
      {"only control lines: empty body", {only_control_lines}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Create refuses a path where either file exists, so the previous case's files must go first.
    fs::remove(Area() + ".sqd");
    fs::remove(Area() + ".sqi");
    MakeBase(c.msgs);

    std::vector<std::string> frames;
    std::vector<std::uint32_t> offsets;
    std::uint32_t at = 256;
    for (std::size_t i = 0; i < c.msgs.size(); ++i) {
      // No address was given for the header, and a MSGID in the text sets none.
      const FidoAddress from{};
      // The links go in as 0, because a frame's next link is an offset known only when the sizes
      // before it are. They are patched below.
      frames.push_back(Frame(c.msgs[i], static_cast<std::uint32_t>(i + 1), 0, 0, from));
      offsets.push_back(at);
      // In the two message case the first frame takes 28 + 238 + 39 + 12 + 1 = 318 bytes, so the
      // second starts at 256 + 318 = 574.
      at += static_cast<std::uint32_t>(frames.back().size());
    }
    // The chain: each frame names its neighbours.
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Bytes next, prev;
      next.u32(i + 1 < frames.size() ? offsets[i + 1] : 0);
      prev.u32(i > 0 ? offsets[i - 1] : 0);
      frames[i].replace(4, 4, next.s);
      frames[i].replace(8, 4, prev.s);
    }
    std::string sqd =
        NewHeader(Area(), static_cast<std::uint32_t>(frames.size()),
                  static_cast<std::uint32_t>(frames.size() + 1), 256, offsets.back(), at);
    Bytes sqi;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      sqd += frames[i];
      // An index record is 12 bytes: frame offset, unique number, hash of the receiver's name. The
      // tests' index offsets of (n - 1) * 12, with + 4 for the number and + 8 for the hash, come
      // from this.
      sqi.u32(offsets[i]).u32(static_cast<std::uint32_t>(i + 1)).u32(SquishHash(c.msgs[i].to));
    }
    EXPECT_EQ(Sqd(), sqd);
    EXPECT_EQ(Sqi(), sqi.s);
  }
  // The lengths the table stands for, spelled out once.
  const std::string sqd = Sqd();
  EXPECT_EQ(U32(sqd, 256 + 20), 28u + 10u + 1u);   // MSGID, PID and the NUL
  EXPECT_EQ(U32(sqd, 256 + 16), 238u + 39u + 1u);  // no body, the final NUL counted
}

TEST_F(SquishBaseTest, EachHeaderHasTheDateTextOfItsOwnDate) {
  const DateTimeRec new_year{2000, 1, 1, 0, 0, 0, 0, 0};
  Sq base(os_);
  ASSERT_TRUE(base.CreateBase(Area()));
  // The first date comes back after another one, so a date text carried over from the previous
  // message would show.
  for (const DateTimeRec& date : {kWhen, new_year, kWhen}) {
    ASSERT_TRUE(base.StartNewMsg());
    base.SetDateWritten(date);
    base.WriteTextLines("Hello\r");
    ASSERT_TRUE(base.WriteMsg());
    base.CloseMsg();
  }
  base.CloseBase();
  const std::string sqd = Sqd();
  std::size_t at = 0;
  for (const char* text : {"31 Dec 99  23:59:58", "01 Jan 00  00:00:00", "31 Dec 99  23:59:58"}) {
    SCOPED_TRACE(text);
    at = sqd.find(text, at);
    ASSERT_NE(at, std::string::npos);
    // Moves past the start of the match, so the third search cannot find the first message's text
    // again and the texts must appear in the order written.
    ++at;
  }
}

// ---------------------------------------------------------------------------------------
// Reading, walking, deleting

TEST_F(SquishBaseTest, MessagesReadBackAndTheIndexIsWalked) {
  Msg first = Plain("Body one");
  first.lines.insert(first.lines.begin() + 1, "\x01PID: Test");
  MakeBase({first, Plain("Body two", "Sysop"), Plain("Body three")});

  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_EQ(base.GetMsgCount(), 3);
  EXPECT_EQ(base.GetHighMsgNum(), 3);
  EXPECT_THAT(Walk(base), ElementsAre(1, 2, 3));
  EXPECT_TRUE(base.MsgExists(2));
  EXPECT_FALSE(base.MsgExists(4));

  base.SeekFirst(2);
  EXPECT_EQ(base.GetMsgNum(), 2);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetFrom(), "Vasily Pupkin");
  EXPECT_EQ(base.GetTo(), "Sysop");
  EXPECT_EQ(base.GetSubject(), "Report");
  EXPECT_TRUE(base.IsAttr(kMsgLocal));
  EXPECT_FALSE(base.IsAttr(kMsgPrivate));
  DateTimeRec written;
  base.GetDateWritten(written);
  EXPECT_EQ(written, kWhen);
  // dest starts out non-zero, so the comparison with an empty address proves that GetDestAddr
  // writes it.
  FidoAddress orig, dest{1, 1, 1, 1};
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  // The stored header has zeros for the origin, since Post sets no address. The value read back
  // therefore has to come from the MSGID line.
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1234, 0}));
  EXPECT_EQ(dest, FidoAddress{});
  // On disk the control line ends in a NUL and the text in one more. Read back, the control line
  // has a CR like the body lines and neither NUL appears.
  EXPECT_EQ(TextOf(base), "\x01MSGID: 2:5020/1234 12345678\rBody two\r");
  EXPECT_TRUE(base.CloseMsg());
  EXPECT_FALSE(base.CloseMsg());

  base.SeekFirst(1);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_TRUE(TextOf(base).starts_with("\x01MSGID: 2:5020/1234 12345678\r\x01PID: Test\r"));

  base.SeekFirst(3);
  EXPECT_EQ(base.GetMsgNum(), 3);
  base.SeekNext();
  EXPECT_FALSE(base.SeekFound());
  base.SeekFirst(4);
  EXPECT_FALSE(base.SeekFound());
}

TEST_F(SquishBaseTest, DeletedFramesAreReusedFirstFitAndLongerMessagesAppended) {
  // The message lengths are 238 + 29 + 101 + 1 = 369 for the outer two and 569 for the middle one.
  // With 28 byte frame headers the frames start at 256, 653 and 1250, and the file ends at 1647.
  MakeBase(
      {Plain(std::string(100, 'a')), Plain(std::string(300, 'b')), Plain(std::string(100, 'c'))});
  const std::string before = Sqd();
  const std::uint32_t second = U32(Sqi(), 12);
  const std::uint32_t third = U32(Sqi(), 24);
  const std::uint32_t second_length = U32(before, second + 12);

  FreeMessage(2);
  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_EQ(base.GetMsgCount(), 2);
  EXPECT_EQ(Header().FirstFreeFrame, second);
  EXPECT_EQ(Header().LastFreeFrame, second);
  EXPECT_EQ(Sqi().size(), 24u);
  std::string sqd = Sqd();
  EXPECT_EQ(sqd.size(), before.size());
  EXPECT_EQ(U32(sqd, second + 24) & 0xFFFF, 1u);  // a free frame now
  EXPECT_EQ(U32(sqd, 256 + 4), third);            // the chain skips it
  EXPECT_EQ(U32(sqd, third + 8), 256u);

  // A shorter message takes the free frame and keeps its length.
  ASSERT_TRUE(Post(base, Plain(std::string(200, 'd'))));
  sqd = Sqd();
  EXPECT_EQ(sqd.size(), before.size());
  EXPECT_EQ(U32(Sqi(), 24), second);
  // The reused frame gets the next unused number, 4. The number of the deleted message is not
  // given out again.
  EXPECT_EQ(U32(Sqi(), 28), 4u);
  EXPECT_EQ(U32(sqd, second + 12), second_length);
  EXPECT_EQ(U32(sqd, second + 16), 238u + 29u + 201u + 1u);
  EXPECT_EQ(U32(sqd, second + 8), third);  // linked after the last message
  EXPECT_EQ(U32(sqd, third + 4), second);
  EXPECT_EQ(Header().FirstFreeFrame, 0u);
  EXPECT_EQ(Header().LastFreeFrame, 0u);
  EXPECT_EQ(Header().LastFrame, second);
  EXPECT_THAT(Walk(base), ElementsAre(1, 3, 4));
  base.SeekFirst(4);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(TextOf(base), "\x01MSGID: 2:5020/1234 12345678\r" + std::string(200, 'd') + "\r");

  // One that fits no free frame goes to the end.
  base.CloseBase();
  // Frees the 369 byte frame at 256. The next message needs 238 + 29 + 151 + 1 = 419, so it is
  // appended at the old end of the file and the free chain stays as it is.
  FreeMessage(1);
  ASSERT_TRUE(base.OpenBase(Area()));
  ASSERT_TRUE(Post(base, Plain(std::string(150, 'e'))));
  EXPECT_EQ(U32(Sqi(), 24), before.size());
  EXPECT_EQ(Header().FirstFreeFrame, 256u);
  EXPECT_EQ(Header().FirstFrame, third);
  EXPECT_EQ(Header().EndFrame, Sqd().size());
  EXPECT_THAT(Walk(base), ElementsAre(3, 4, 5));
}

// ---------------------------------------------------------------------------------------
// Bases that other programs wrote

TEST_F(SquishBaseTest, AppendingToAPeerBaseChangesOnlyLinksAndCounters) {
  fs::copy_file(PeerDir() + "/refsq.sqd", Area() + ".sqd");
  fs::copy_file(PeerDir() + "/refsq.sqi", Area() + ".sqi");
  // copy_file carries the permissions along, so a copy of a read-only fixture could not be opened
  // for writing without this.
  fs::permissions(Area() + ".sqd", fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(Area() + ".sqi", fs::perms::owner_write, fs::perm_options::add);
  const std::string old_sqd = Sqd();
  const std::string old_sqi = Sqi();
  ASSERT_EQ(old_sqd.size(), 2515u);

  {
    Sq base(os_);
    ASSERT_TRUE(base.OpenBase(Area()));
    ASSERT_TRUE(Post(base, Plain("Fourth")));
    ASSERT_TRUE(Post(base, Plain("Fifth")));
  }

  const std::string sqd = Sqd();
  const std::string sqi = Sqi();
  ASSERT_EQ(sqi.size(), 60u);
  EXPECT_EQ(sqi.substr(0, 36), old_sqi);
  const std::uint32_t fourth = U32(sqi, 36), fifth = U32(sqi, 48);
  EXPECT_EQ(fourth, 2515u);
  EXPECT_EQ(U32(sqi, 40), 4u);
  EXPECT_EQ(U32(sqi, 52), 5u);
  // Third field of the new record, the hash of "All". Taking lower-case letters and shifting by
  // four bits each time gives 0x61, 0x67C, 0x682C.
  EXPECT_EQ(U32(sqi, 44), 0x682Cu);

  // The old frames: every byte as it was but the old last frame's next link.
  std::string old_frames = old_sqd.substr(256);
  std::string new_frames = sqd.substr(256, old_frames.size());
  // The old last frame starts at 0x6E2 = 1762 and runs 753 bytes to the old end at 2515. 256 is
  // subtracted because new_frames begins after the base header, and + 4 is the next link.
  EXPECT_EQ(U32(new_frames, 0x6E2 - 256 + 4), fourth);
  // Setting the link back to zero lets one comparison cover all the old frames, and shows that the
  // link was zero before.
  new_frames.replace(0x6E2 - 256 + 4, 4, std::string(4, '\0'));
  EXPECT_EQ(new_frames, old_frames);
  EXPECT_EQ(U32(sqd, fourth + 8), 0x6E2u);
  EXPECT_EQ(U32(sqd, fourth + 4), fifth);

  // The header: counters, chain tail and end of data; nothing else.
  std::string header = old_sqd.substr(0, 256);
  auto put = [&](std::size_t at, std::uint32_t v) { header.replace(at, 4, Bytes().u32(v).s); };
  // Both counts go from 3 to 5 and the next unique number becomes 6.
  put(4, 5);
  put(8, 5);
  put(20, 6);
  put(108, fifth);
  put(120, static_cast<std::uint32_t>(sqd.size()));
  EXPECT_EQ(sqd.substr(0, 256), header);

  // The old messages read back exactly.
  Sq again(os_);
  ASSERT_TRUE(again.OpenBase(Area()));
  EXPECT_THAT(Walk(again), ElementsAre(1, 2, 3, 4, 5));
  for (std::uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    again.SeekFirst(static_cast<std::int32_t>(n));
    ASSERT_TRUE(again.ReadMsg());
    EXPECT_EQ(again.GetFrom(), "Peer Writer");
    EXPECT_EQ(again.GetTo(), "All");
    EXPECT_EQ(again.GetSubject(), "Peer message " + std::to_string(n));
    const std::uint32_t at = U32(old_sqi, (n - 1) * 12);
    // The text starts after the 28 byte frame header and the 238 byte message header. The control
    // part is 25 characters and a NUL, so the body begins 26 bytes further on.
    const std::string control = old_sqd.substr(at + 28 + 238, 25);
    const std::string body = old_sqd.substr(at + 28 + 238 + 26, 460);
    EXPECT_EQ(control.substr(0, 16), "\x01MSGID: 2:5020/1");
    EXPECT_EQ(TextOf(again), control + "\r" + body);
    again.CloseMsg();
  }
}

TEST_F(SquishBaseTest, BlankedIndexRecordsPastTheCountAreNotMessages) {
  MakeBase({Plain("one"), Plain("two")});
  // Adds two empty records. The count in the data file's header still says 2, and that count, not
  // the index file's size, decides how many messages there are.
  WriteBytes(Area() + ".sqi", Sqi() + std::string(24, '\0'));

  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_THAT(Walk(base), ElementsAre(1, 2));
  ASSERT_TRUE(Post(base, Plain("three")));
  const std::string sqi = Sqi();
  // Two old records, the new one over the first blank, and one blank left: 4 * 12 = 48.
  ASSERT_EQ(sqi.size(), 48u);
  EXPECT_EQ(U32(sqi, 28), 3u);  // at count x 12, over the first blank
  EXPECT_EQ(sqi.substr(36), std::string(12, '\0'));
  EXPECT_THAT(Walk(base), ElementsAre(1, 2, 3));
  // The leftover blank record carries number 0, which must not pass for a message.
  EXPECT_FALSE(base.MsgExists(0));
  base.SeekFirst(3);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetMsgCount(), 3);
}

// ---------------------------------------------------------------------------------------
// Sharing with other programs

// Holds the write lock on byte 0 of a file from an open file description of its own, as
// another Squish program does while it changes the base.
class PeerLock {
 public:
  // A failed open leaves fd_ at -1. Take then returns false and the destructor closes nothing.
  explicit PeerLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {}
  ~PeerLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Take() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // An open file description lock belongs to this descriptor's own open and not to the process,
    // so it conflicts with the base's lock although both are in one program. F_OFD_SETLK does not
    // wait, and closing the descriptor gives the lock back.
    return fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }

 private:
  int fd_;
};

TEST_F(SquishBaseTest, ABaseLockedByAnotherProgramIsNeitherOpenedNorCreated) {
  MakeBase({Plain("one")});
  const std::string sqd = Sqd(), sqi = Sqi();
  {
    PeerLock peer(Area() + ".sqd");
    ASSERT_TRUE(peer.Take());
    // The platform's clock is the test's: the ten seconds of retries pass at once.
    Sq base(os_);
    EXPECT_FALSE(base.OpenBase(Area()));
    EXPECT_GE(os_.SleptMs(), kHeldWaitMs);
    EXPECT_EQ(base.GetError(), kSquishDataOpenFailed);
    EXPECT_FALSE(base.IsOpen());

    std::unique_ptr<MessageArea> area;
    EXPECT_FALSE(OpenOrCreateArea(os_, area, "S" + Area()));
    CloseArea(area);
  }
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_EQ(Sqi(), sqi);
  // The refused open and create left no further file beside the two.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir_.path()), {}).size(), 2u);

  // Held from open to close.
  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  PeerLock peer(Area() + ".sqd");
  EXPECT_FALSE(peer.Take());
  base.CloseBase();
  EXPECT_TRUE(peer.Take());
}

TEST_F(SquishBaseTest, APartialBaseIsNeverCreatedOver) {
  MakeBase({Plain("one")});
  const std::string sqd = Sqd(), sqi = Sqi();
  for (const char* missing : {".sqi", ".sqd"}) {
    SCOPED_TRACE(missing);
    // Both files are written anew in each round, since the round before removed one of them.
    WriteBytes(Area() + ".sqd", sqd);
    WriteBytes(Area() + ".sqi", sqi);
    fs::remove(Area() + missing);
    std::unique_ptr<MessageArea> area;
    EXPECT_FALSE(OpenOrCreateArea(os_, area, "S" + Area()));
    Sq probe(os_);
    EXPECT_FALSE(probe.OpenBase(Area()));
    EXPECT_EQ(probe.GetError(),
              std::string(missing) == ".sqd" ? kSquishNoDataFile : kSquishNoIndexFile);
    // One file of the pair is enough for Exists. The area object is still in use here, after
    // OpenOrCreateArea has returned false.
    EXPECT_TRUE(area->Exists(Area()));
    EXPECT_FALSE(area->Create(Area()));  // made only where neither file exists
    CloseArea(area);
    EXPECT_FALSE(fs::exists(Area() + missing));
    EXPECT_EQ(ReadBytes(Area() + (std::string(missing) == ".sqd" ? ".sqi" : ".sqd")),
              std::string(missing) == ".sqd" ? sqi : sqd);
  }
}

TEST_F(SquishBaseTest, FilesAreFoundInEitherCaseAndMadeWithLowerCaseSuffixes) {
  MakeBase({Plain("one")});
  fs::rename(Area() + ".sqd", dir_.Path("AREA.SQD"));
  fs::rename(Area() + ".sqi", dir_.Path("AREA.SQI"));
  {
    Sq base(os_);
    ASSERT_TRUE(base.OpenBase(dir_.Path("Area")));
    ASSERT_TRUE(Post(base, Plain("two")));
  }
  // The new message went into the upper-case files found for "Area": the count is 2 and the index
  // has two 12 byte records. No second pair was made beside them.
  EXPECT_EQ(U32(ReadBytes(dir_.Path("AREA.SQD")), 4), 2u);
  EXPECT_EQ(ReadBytes(dir_.Path("AREA.SQI")).size(), 24u);

  Sq made(os_);
  ASSERT_TRUE(made.CreateBase(dir_.Path("Other")));
  made.CloseBase();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives names in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("AREA.SQD", "AREA.SQI", "Other.sqd", "Other.sqi"));
}

// ---------------------------------------------------------------------------------------
// Damaged bases and failing disks

TEST_F(SquishBaseTest, DamagedFilesAreRefusedWithTheirCodes) {
  MakeBase({Plain("one"), Plain("two")});
  const std::string sqd = Sqd(), sqi = Sqi();
  const std::uint32_t second = U32(sqi, 12);
  struct Case {
    const char* what;
    std::function<void(std::string& sqd, std::string& sqi)> damage;
    std::int32_t read_msg;   // which message is read
    std::int32_t code;       // ReadMsg's code
    std::int32_t open_code;  // not 0: OpenBase itself fails with it
  };
  auto put = [](std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes.replace(at, 4, Bytes().u32(v).s);
  };
  // Damage to the data file's size is caught by OpenBase, while a bad frame or index offset is met
  // only when ReadMsg reaches that message. The offsets within a frame are 0 for the id, 12 for
  // the frame length, 16 for the message length, 20 for the control length and 24 for the type.
  const Case cases[] = {
      {"data file shorter than its header", [](std::string& d, std::string&) { d.resize(100); }, 1,
       0, kSquishIoError},
      // The header's end of data lies past the end of the file.
      {"data file cut inside a frame",
       [&](std::string& d, std::string&) { d.resize(second + 100); }, 2, 0, kSquishNotABase},
      {"data file cut inside a frame header",
       [&](std::string& d, std::string&) { d.resize(second + 10); }, 2, 0, kSquishNotABase},
      {"frame length past the end of the file",
       [&](std::string& d, std::string&) { put(d, second + 12, 0x7FFFFFF0); }, 2, kSquishBadFrame,
       0},
      {"message longer than its frame",
       [&](std::string& d, std::string&) { put(d, 256 + 16, U32(d, 256 + 12) + 1); }, 1,
       kSquishBadFrame, 0},
      {"control length larger than the message",
       [&](std::string& d, std::string&) { put(d, 256 + 20, U32(d, 256 + 16)); }, 1,
       kSquishBadFrame, 0},
      {"wrong frame id", [&](std::string& d, std::string&) { put(d, second, 0x12345678); }, 2,
       kSquishBadFrame, 0},
      {"a free frame", [&](std::string& d, std::string&) { d[second + 24] = 1; }, 2,
       kSquishBadFrame, 0},
      {"index offset past the data file",
       [&](std::string&, std::string& i) { put(i, 12, static_cast<std::uint32_t>(sqd.size())); }, 2,
       kSquishIoError, 0},
      {"index offset in the header", [&](std::string&, std::string& i) { put(i, 0, 10); }, 1,
       kSquishIoError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = sqd, i = sqi;
    c.damage(d, i);
    WriteBytes(Area() + ".sqd", d);
    WriteBytes(Area() + ".sqi", i);
    Sq base(os_);
    if (c.open_code != 0) {
      EXPECT_FALSE(base.OpenBase(Area()));
      EXPECT_EQ(base.GetError(), c.open_code);
      EXPECT_EQ(Sqd(), d);
      EXPECT_EQ(Sqi(), i);
      continue;
    }
    ASSERT_TRUE(base.OpenBase(Area()));
    base.SeekFirst(c.read_msg);
    // The index still finds the message, so the failure below comes from reading the frame and not
    // from a missed seek.
    ASSERT_EQ(base.GetMsgNum(), c.read_msg);
    EXPECT_FALSE(base.ReadMsg());
    EXPECT_EQ(base.GetError(), c.code);
    // A failed ReadMsg leaves no text stream behind, and the files must be just as damaged as
    // before.
    EXPECT_EQ(base.GetTextStream(), nullptr);
    base.CloseBase();
    EXPECT_EQ(Sqd(), d);
    EXPECT_EQ(Sqi(), i);
  }
}

TEST_F(SquishBaseTest, DamagedChainsStopAWriteAndChangeNothing) {
  MakeBase({Plain("one"), Plain("two"), Plain("three"), Plain("four")});
  FreeMessage(2);
  FreeMessage(2);  // what was the third
  const std::string sqd = Sqd(), sqi = Sqi();
  const std::uint32_t first_free = U32(sqd, 112), last_free = U32(sqd, 116);
  // Two separate free frames are needed, or the loop case would have nothing to lead back from.
  ASSERT_NE(first_free, last_free);
  auto put = [](std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes.replace(at, 4, Bytes().u32(v).s);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::int32_t code;
  };
  const Case cases[] = {
      {"free chain loops", [&](std::string& d) { put(d, last_free + 4, first_free); },
       kSquishBadFrame},
      {"free chain leads past the file",
       [&](std::string& d) { put(d, first_free + 4, static_cast<std::uint32_t>(d.size())); },
       kSquishIoError},
      {"free chain holds a message frame", [&](std::string& d) { d[first_free + 24] = 0; },
       kSquishBadFrame},
      {"last message frame is no frame", [&](std::string& d) { put(d, 108, 300); },
       kSquishBadFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = sqd;
    c.damage(d);
    WriteBytes(Area() + ".sqd", d);
    WriteBytes(Area() + ".sqi", sqi);
    {
      Sq base(os_);
      ASSERT_TRUE(base.OpenBase(Area()));
      // 1000 characters need 238 + 29 + 1001 + 1 = 1269 bytes, more than either free frame has.
      // The search therefore goes through the whole free chain and meets the damage there. In the
      // last case the chain is sound, and the write stops at the frame it would have to link to.
      EXPECT_FALSE(Post(base, Plain(std::string(1000, 'x'))));
      EXPECT_EQ(base.GetError(), c.code);
      EXPECT_EQ(base.GetMsgCount(), 2);
    }
    EXPECT_EQ(Sqd(), d);
    EXPECT_EQ(Sqi(), sqi);
  }
}

// A disk that fills up at any point of a message's frame: nothing is stored, the files are
// cut back, and the next message goes in as if nothing had happened.
TEST_F(SquishBaseTest, AFullDiskStoresNothingAndLeavesTheBaseAsItWas) {
  MakeBase({Plain("one")});
  const std::string sqd = Sqd(), sqi = Sqi();
  Msg big = Plain("");
  // Replaces all lines, the MSGID too, so the control part is a single NUL. The frame is 28 + 238
  // + 1 + 12 * 251 + 1 = 3280 bytes.
  big.lines.assign(12, std::string(250, 'z'));  // a 3 KB report
  struct sigaction ignore {
  }, old{};
  // A write past the size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error the base can handle.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  // The values stop the write before the frame, inside its 28 byte header, right after it, in the
  // text, and one byte short of the end. One base object goes through all of them, so each failure
  // must leave it fit for the next post.
  for (std::size_t room : {0u, 1u, 27u, 28u, 300u, 3000u, 3279u}) {  // the frame takes 3280
    SCOPED_TRACE(room);
    rlimit limit = saved;
    // The limit holds for each file by itself. The small index stays far below it, so the data
    // file is the one that runs out of room.
    limit.rlim_cur = sqd.size() + room;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit is put back before anything is checked, so that it covers this one post and
    // nothing else.
    const bool stored = Post(base, big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(stored);
    EXPECT_EQ(base.GetError(), kSquishIoError);
    EXPECT_EQ(base.GetMsgCount(), 1);
    EXPECT_EQ(Sqd(), sqd);
    EXPECT_EQ(Sqi(), sqi);
  }
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_TRUE(Post(base, big));
  EXPECT_THAT(Walk(base), ElementsAre(1, 2));
  base.SeekFirst(2);
  EXPECT_TRUE(base.ReadMsg());
  EXPECT_EQ(Header().EndFrame, Sqd().size());
}

TEST_F(SquishBaseTest, AStartedMessageThatIsNeverStoredCountsNowhere) {
  MakeBase({Plain("one")});
  const std::string sqd = Sqd();
  {
    Sq base(os_);
    ASSERT_TRUE(base.OpenBase(Area()));
    ASSERT_TRUE(base.StartNewMsg());
    // The started message already shows the number it would get. As it is never stored, the number
    // is free again, and the message posted below becomes 2.
    EXPECT_EQ(base.GetMsgNum(), 2);
    base.WriteTextLines(testing::LineText("never stored"));
    EXPECT_EQ(base.GetMsgCount(), 1);
  }
  EXPECT_EQ(Sqd(), sqd);
  Sq base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  ASSERT_TRUE(Post(base, Plain("two")));
  EXPECT_THAT(Walk(base), ElementsAre(1, 2));
}

}  // namespace
}  // namespace tovik
