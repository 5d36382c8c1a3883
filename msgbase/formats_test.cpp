// What every format must do alike, one table of the three formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/jam_format.h"
#include "msgbase/le.h"
#include "msgbase/message_base.h"
#include "msgbase/msgdir_format.h"
#include "msgbase/squish_format.h"
#include "testing/area_messages.h"
#include "testing/power_cut_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::CutKeeps;
using testing::PowerCutPlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::TestPlatform;

struct Format {
  const char* name;  // of the test
  char letter;       // of the area id
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter; without
// it the raw bytes of the struct would be shown.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

constexpr Format kFormats[] = {{"Squish", 'S'}, {"Jam", 'J'}, {"Msg", 'M'}};

class FormatsTest : public ::testing::TestWithParam<Format> {
 protected:
  // The area id is the format letter followed directly by the path. The stored files take that
  // path plus a suffix, or, for 'M', lie in a directory of that name.
  std::string AreaId() const { return GetParam().letter + dir_.Path("area"); }

  // The whole text of the first message, as reading gives it.
  std::string ReadFirstText() {
    std::unique_ptr<MessageArea> base;
    if (!OpenOrCreateArea(os_, base, AreaId())) return "(not opened)";
    AreaMessage m;
    if (base->WalkFrom(0) == 0 || !base->Read(m)) return "(not read)";
    CloseArea(base);
    return m.Text;
  }

  TempDir dir_;
  TestPlatform os_;
};

TEST_P(FormatsTest, LongControlLineReadsBackWhole) {
  const std::string long_line = "\001X-NOTE: " + std::string(291, 'n');
  ASSERT_EQ(long_line.size(), 300u);
  const std::string text = long_line + "\r\001PID: Tovik\rHello\r";
  AreaMessage m = testing::NewMessage("Robot", "All", "Note");
  m.Text = text;
  ASSERT_TRUE(testing::AppendToArea(os_, AreaId(), m));
  EXPECT_EQ(ReadFirstText(), text);
}

// A text is stored whole whether the message's memory keeps it in one block or in several.
TEST_P(FormatsTest, TextsAroundTheMemoryBlockSizeReadBackWhole) {
  for (const std::size_t size : {8191u, 8192u, 8193u, 20000u}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    std::string text = "\001PID: Tovik\r";
    for (int i = 0; text.size() < size; ++i)
      text += "Line " + std::to_string(i) + " of the text.\r";
    text.resize(size - 1);
    text += '\r';
    AreaMessage m = testing::NewMessage("Robot", "All", "Note");
    m.Text = text;
    ASSERT_TRUE(testing::AppendToArea(os_, AreaId(), m));
    EXPECT_EQ(ReadFirstText(), text);
  }
}

// The MSGID line that leads a text is stored as the header's origin address and the serial
// after its address makes it: a line that is that already stays as it was.
TEST_P(FormatsTest, LeadingMsgidIsMadeOfTheOriginAndTheSerial) {
  const std::string orig = "\001MSGID: 2:5020/9.2 ";
  const std::string long_serial(250, 's');
  const struct {
    std::string line, stored;  // the text's first line, and the MSGID line stored
  } cases[] = {
      {orig + "12345678\r", orig + "12345678"},
      {"\001MSGID: 1:2/3 12345678\r", orig + "12345678"},  // another address
      {orig + " 12345678\r", orig + "12345678"},           // two spaces before the serial
      {orig + "1234 5678\r", orig + "1234"},               // a word past the serial
      {orig + "12345678", orig + "12345678"},              // no line end
      {orig + long_serial + "\r", (orig + long_serial).substr(0, 254)},  // a serial cut
      {"\001MSGID: 2:5020/9 12345678\r", orig + "12345678"},             // the point missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    AreaMessage m = testing::NewMessage("Robot", "All", "Note");
    m.Orig = FidoAddress{2, 5020, 9, 2};
    m.Text = c.line + (c.line.ends_with('\r') ? "Hello\r" : "");
    ASSERT_TRUE(testing::AppendToArea(os_, AreaId(), m));
    const std::string text = ReadFirstText();
    EXPECT_EQ(text.substr(0, text.find('\r')), c.stored);
  }
  // Messages from other addresses into one open base: the line of each is its own origin's.
  std::filesystem::remove_all(dir_.path());
  std::filesystem::create_directories(dir_.path());
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os_, base, AreaId()));
  const FidoAddress origs[] = {{2, 5020, 9, 2}, {1, 2, 3, 0}, {2, 5020, 9, 2}};
  for (const FidoAddress& from : origs) {
    AreaMessage m = testing::NewMessage("Robot", "All", "Note");
    m.Orig = from;
    m.Text = orig + "12345678\rHello\r";
    ASSERT_EQ(base->Append(m), Appended::kStored);
  }
  ASSERT_TRUE(CloseArea(base));
  bool ok = true;
  const std::vector<testing::StoredMessage> stored = testing::ReadAreaMessages(os_, AreaId(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(stored.size(), 3u);
  const std::string_view lines[] = {"\001MSGID: 2:5020/9.2 12345678", "\001MSGID: 1:2/3 12345678",
                                    "\001MSGID: 2:5020/9.2 12345678"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_FALSE(stored[i].Lines.empty());
    EXPECT_EQ(stored[i].Lines.front(), lines[i]) << i;
  }
}

// The addresses and MSGID the first stored message carries, read from the raw bytes of the
// files. *.MSG keeps only net and node in its header.
struct StoredHeader {
  FidoAddress orig, dest;
  std::string msgid;
};

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::string MsgidOf(std::string_view text) {
  const auto at = text.find("\001MSGID: ");
  if (at == std::string_view::npos) return {};
  // The search starts at at + 1, or it would stop at the \001 that opens the line. The set needs
  // its explicit length 3, since it begins with a zero byte. With no end mark, substr cuts the
  // huge count down to the rest of the text.
  const auto end = text.find_first_of(std::string_view("\0\r\001", 3), at + 1);
  return std::string(text.substr(at + 8, end - at - 8));
}

// Depends on the area holding a single message, which is looked for right behind the base header.
// A file too short for its headers gives the default zeros, so the test fails on its expectations
// and nothing is read past the end.
StoredHeader ReadStoredHeader(char letter, const std::string& area) {
  StoredHeader h;
  if (letter == 'S') {
    const std::string sqd = ReadBytes(area + ".sqd");
    // Skips the base header and the header of the first frame, which puts the offset at the
    // message header.
    const std::size_t at = SquishBaseHeader::kSize + SquishFrameHeader::kSize;
    if (sqd.size() < at + SquishMsgHeader::kSize) return h;
    const auto fields = SquishMsgHeader::Fields();
    LeCodec<FidoAddress>::Get(Bytes(sqd) + at + LeOffsetOf(fields, &SquishMsgHeader::Orig), h.orig);
    LeCodec<FidoAddress>::Get(Bytes(sqd) + at + LeOffsetOf(fields, &SquishMsgHeader::Dest), h.dest);
    h.msgid = MsgidOf(std::string_view(sqd).substr(at + SquishMsgHeader::kSize));
  } else if (letter == 'J') {
    const std::string jhr = ReadBytes(area + ".jhr");
    if (jhr.size() < JamBaseHeader::kSize + JamMsgHeader::kSize) return h;
    // Runs to the end of the file, which is right for one message; with a second one its header
    // would be taken for subfields.
    const std::span<const std::uint8_t> subs(
        Bytes(jhr) + JamBaseHeader::kSize + JamMsgHeader::kSize,
        jhr.size() - JamBaseHeader::kSize - JamMsgHeader::kSize);
    JamSubfield sub;
    for (std::size_t pos = 0; NextJamSubfield(subs, pos, sub);) {
      // The subfield holds the address as text. Parts it leaves out stay 0, because h starts
      // cleared.
      if (sub.LoId == jam_subfield::kOAddress) TextToAddress(sub.Data, h.orig);
      if (sub.LoId == jam_subfield::kDAddress) TextToAddress(sub.Data, h.dest);
      if (sub.LoId == jam_subfield::kMsgId) h.msgid = std::string(sub.Data);
    }
  } else {
    std::string file;
    for (const auto& e : std::filesystem::directory_iterator(area)) {
      if (e.path().extension() == ".msg") file = ReadBytes(e.path().string());
    }
    if (file.size() < MsgFileHeader::kSize) return h;
    const auto fields = MsgFileHeader::Fields();
    // Takes a pointer to a member and looks up its offset in the field list, so the test needs no
    // offsets of its own. The cast makes the word signed, as FidoAddress keeps it.
    const auto word = [&](auto member) {
      return static_cast<std::int16_t>(LeGet16(Bytes(file) + LeOffsetOf(fields, member)));
    };
    h.orig = {0, word(&MsgFileHeader::OrigNet), word(&MsgFileHeader::OrigNode), 0};
    h.dest = {0, word(&MsgFileHeader::DestNet), word(&MsgFileHeader::DestNode), 0};
    h.msgid = MsgidOf(std::string_view(file).substr(MsgFileHeader::kSize));
  }
  return h;
}

// The header holds the addresses given for it; control lines that the caller put into the
// text stay there as written and change nothing in the header.
TEST_P(FormatsTest, HeaderAddressesComeFromTheHeaderNotFromTheText) {
  const FidoAddress orig{2, 5020, 9999, 0};
  const FidoAddress dest{2, 5020, 2, 0};
  const std::string own_lines = "\001INTL 1:2/3 3:33/44\r\001TOPT 5\r\001FMPT 7\r";
  for (const std::uint32_t area : {AreaNetmail, AreaEchomail}) {
    SCOPED_TRACE(area == AreaNetmail ? "netmail" : "echomail");
    std::filesystem::remove_all(dir_.Path(""));
    std::filesystem::create_directories(dir_.Path(""));
    AreaMessage m = testing::NewMessage("Robot", "Sysop", "Addresses");
    m.Orig = orig;
    m.Dest = dest;
    m.Text = own_lines;
    AddTextLine(m.Text, "Hello");
    ASSERT_TRUE(testing::AppendToArea(os_, AreaId(), testing::WithMsgid(os_, m), area));
    const StoredHeader h = ReadStoredHeader(GetParam().letter, dir_.Path("area"));
    const bool words_only = GetParam().letter == 'M';
    const FidoAddress want_orig = words_only ? FidoAddress{0, 5020, 9999, 0} : orig;
    const FidoAddress want_dest = words_only ? FidoAddress{0, 5020, 2, 0} : dest;
    EXPECT_EQ(h.orig, want_orig);
    EXPECT_EQ(h.dest, want_dest);
    EXPECT_TRUE(h.msgid.starts_with("2:5020/9999 ")) << h.msgid;
    if (GetParam().letter != 'J') {
      // The caller's lines are there as written (JAM keeps no such lines: its header holds
      // the addresses, and readers make the lines from it).
      EXPECT_NE(ReadFirstText().find(own_lines), std::string::npos);
    }
  }
}

// Every file under dir, by path.
std::map<std::string, std::string> AreaFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadBytes(e.path().string());
  }
  return files;
}

// Messages kept back and written in batches are stored to the byte as messages written one by
// one: the first batch linked to a message stored before it, the next to the batch before,
// and a read between batches sees the held messages.
TEST_P(FormatsTest, HeldBatchesStoreWhatSingleWritesStore) {
  constexpr int kMessages = 6;
  auto post = [&](bool hold) {
    std::filesystem::remove_all(dir_.Path(""));
    std::filesystem::create_directories(dir_.Path(""));
    os_.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 34, 56, 0});
    std::unique_ptr<MessageArea> base;
    ASSERT_TRUE(OpenOrCreateArea(os_, base, AreaId()));
    for (int i = 1; i <= kMessages; ++i) {
      base->HoldWrites(hold && i > 1);
      ASSERT_EQ(
          base->Append(testing::NewMessage(
              "Robot", i % 2 ? "All" : "Sysop", "Part " + std::to_string(i),
              {"\x01PID: Tovik", "Line " + std::string(static_cast<std::size_t>(i) * 40, 'x')})),
          Appended::kStored);
      if (i == 3) {
        EXPECT_EQ(base->HeldBytes() > 0, hold);
        EXPECT_TRUE(base->Commit());
        EXPECT_EQ(base->KeptOfHeld(), hold ? 2 : -1);
      }
      if (i == 4) {
        std::string last;
        int seen = 0;
        ReadArea(
            *base, 1,
            [&](const AreaMessage& read) {
              last = read.Subject;
              ++seen;
              return true;
            },
            [](std::int32_t, const Status&) { return true; });
        EXPECT_EQ(seen, 4);
        EXPECT_EQ(last, "Part 4");
      }
    }
    EXPECT_TRUE(base->Commit());
    EXPECT_EQ(base->HeldBytes(), 0);
    CloseArea(base);
  };
  post(false);
  const auto single = AreaFiles(dir_.Path(""));
  post(true);
  const auto held = AreaFiles(dir_.Path(""));
  ASSERT_EQ(held.size(), single.size());
  for (const auto& [name, bytes] : single) {
    ASSERT_TRUE(held.count(name)) << name;
    EXPECT_EQ(held.at(name), bytes) << name;
  }
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os_, base, AreaId()));
  EXPECT_EQ(base->Count(), kMessages);
  CloseArea(base);
}

// Held batches move the commit point without waiting for it: a power cut between batches
// leaves an area that reads, each message whole and none counted that does not read (a JAM
// reader may find a message through its index record before the base header counts it), and
// once a Commit with nothing held has returned, a cut keeps every message and counts it.
TEST_P(FormatsTest, HeldBatchesLastOnceACommitWithNothingHeldReturns) {
  const std::string id =
      std::string(1, GetParam().letter) + (GetParam().letter == 'M' ? "/mem/area" : "/mem/area/b");
  const std::string x(200, 'x');
  PowerCutPlatform disk;
  TestPlatform os(disk);
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 34, 56, 0});
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  base->HoldWrites(true);
  int appended = 0;
  auto batch = [&](int messages) {
    for (int i = 0; i < messages; ++i) {
      const std::string subject = "Part " + std::to_string(++appended);
      ASSERT_EQ(base->Append(
                    testing::NewMessage("Robot", "All", subject, {x, x, x, "End of " + subject})),
                Appended::kStored);
    }
    ASSERT_TRUE(base->Commit());
  };
  // What a reader finds after a cut that keeps `keeps` of what was not synced: the subjects
  // of the messages that read, and the count of the area.
  struct Found {
    std::vector<std::string> subjects;
    std::int32_t count = 0;
  };
  auto after_cut = [&](CutKeeps keeps, std::uint32_t seed) {
    PowerCutPlatform cut;
    cut.Load(disk.Save());
    cut.PowerOn(keeps, seed);
    TestPlatform reader(cut);
    Found found;
    testing::ReadAreaAfterCut(reader, id, [&](const AreaMessage& m) {
      found.subjects.push_back(m.Subject);
      const std::vector<std::string> lines = testing::LinesOf(m);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), x), 3) << m.Subject;
      EXPECT_EQ(lines.back(), "End of " + m.Subject);
    });
    std::unique_ptr<MessageArea> read;
    if (OpenAreaToRead(reader, read, id)) found.count = read->Count();
    CloseArea(read);
    return found;
  };
  batch(2);
  batch(1);
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    for (const CutKeeps keeps : {CutKeeps::kSyncedOnly, CutKeeps::kRandom}) {
      const Found found = after_cut(keeps, seed);
      EXPECT_LE(found.subjects.size(), 3u);
      EXPECT_LE(found.count, static_cast<std::int32_t>(found.subjects.size()));
      for (const std::string& subject : found.subjects) {
        EXPECT_TRUE(subject == "Part 1" || subject == "Part 2" || subject == "Part 3") << subject;
      }
    }
  }
  ASSERT_TRUE(base->Commit());
  const Found found = after_cut(CutKeeps::kSyncedOnly, 0);
  EXPECT_EQ(found.subjects, (std::vector<std::string>{"Part 1", "Part 2", "Part 3"}));
  EXPECT_EQ(found.count, 3);
  CloseArea(base);
}

// The lambda names each instance after its format, so a failure reads "Jam" and not an index.
INSTANTIATE_TEST_SUITE_P(AllFormats, FormatsTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik
