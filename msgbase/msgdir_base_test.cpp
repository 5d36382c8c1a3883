/*
 * Exercises a message base that keeps each message in its own numbered .msg file in a directory: a
 * fixed-size header, then the text, then a NUL. Most tests work on a real temporary directory and
 * a few on an in-memory platform, and they check the stored bytes as well as the results of the
 * calls. A message goes through StartNewMsg, the setters and WriteTextLines, then WriteMsg, which
 * settles its number, and CloseMsg, which drops it if it was not stored. Reading goes through
 * SetMsgNum, ReadMsg and the getters. The header encoding and the date text are also checked on
 * their own, since the stored files depend on both.
 */
#include "msgbase/msgdir_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/msgid_serial.h"
#include "msgbase/stream.h"
#include "support/dates.h"
#include "support/mem_platform.h"
#include "support/posix_platform.h"
#include "testing/area_messages.h"
#include "testing/fault_platform.h"
#include "testing/format_inside.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::MatchesRegex;
using ::tovik::testing::Fault;
using ::tovik::testing::FaultPlatform;
using ::tovik::testing::ReadBytes;
using ::tovik::testing::TempDir;
using ::tovik::testing::TestPlatform;
using MsgDir = ::tovik::testing::Inside<MsgDirBase>;
using ::tovik::testing::WriteBytes;

// Zeroes the whole field before copying, so a short text is followed by zeros up to the field's
// end. The copy has no bound of its own: the text must not be longer than N, and one of exactly N
// characters leaves no terminator.
template <std::size_t N>
void Fill(std::array<char, N>& field, const std::string& text) {
  field.fill(0);
  std::copy(text.begin(), text.end(), field.begin());
}

TEST(MsgFileHeaderTest, EncodesEveryFieldAtItsOffsetLittleEndian) {
  MsgFileHeader h;
  Fill(h.FromUserName, "From");
  Fill(h.ToUserName, "To");
  Fill(h.Subject, "Subj");
  Fill(h.DateTime, "31 Dec 99  23:59:59");
  // The bytes of the numeric fields differ from one another almost throughout, so two swapped
  // fields or a reversed byte order shows up in the comparison.
  h.TimesRead = 0x0102;
  h.DestNode = 0x0304;
  h.OrigNode = 0x0506;
  h.Cost = 0x0708;
  h.OrigNet = 0x090A;
  h.DestNet = 0x0B0C;
  h.DateWritten = 0xBF7D279F;
  h.DateArrived = 0x11223344;
  h.ReplyTo = 0x0D0E;
  h.Attribute = 0x0100;
  h.NextReply = 0x0F10;

  std::array<std::uint8_t, MsgFileHeader::kSize> bytes{};
  bytes.fill(0xEE);  // every byte must be written
  h.Encode(bytes);

  std::array<std::uint8_t, MsgFileHeader::kSize> want{};
  auto put = [&](std::size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), want.begin() + at);
  };
  put(0, "From");
  put(36, "To");
  put(72, "Subj");
  put(144, "31 Dec 99  23:59:59");
  // The numbers start at 164 because the text fields before them take 36 + 36 + 72 + 20 bytes. Six
  // words, two double words and three more words make 26 bytes, which ends the header at 190. Each
  // value is stored low byte first: 0x0102 becomes 02 01.
  const std::uint8_t tail[] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A,
                               0x09, 0x0C, 0x0B, 0x9F, 0x27, 0x7D, 0xBF, 0x44, 0x33,
                               0x22, 0x11, 0x0E, 0x0D, 0x00, 0x01, 0x10, 0x0F};
  std::copy(std::begin(tail), std::end(tail), want.begin() + 164);
  EXPECT_EQ(bytes, want);

  // Encode has just been checked against the expected bytes, so encoding the decoded header again
  // checks all of Decode's fields at once.
  MsgFileHeader back = MsgFileHeader::Decode(bytes);
  std::array<std::uint8_t, MsgFileHeader::kSize> again{};
  back.Encode(again);
  EXPECT_EQ(again, want);
  EXPECT_EQ(back.DateWritten, 0xBF7D279Fu);
  EXPECT_EQ(back.Attribute, 0x0100);
}

// A message file as another program would have left it.
std::string MsgFile(const std::string& from, const std::string& text, std::uint16_t orig_net,
                    std::uint16_t orig_node) {
  // Builds the file without the base's own writer, so the reading tests do not depend on it. The
  // text is appended as given and no closing NUL is added.
  MsgFileHeader h;
  Fill(h.FromUserName, from);
  Fill(h.DateTime, "05 Mar 99  07:08:09");
  h.OrigNet = orig_net;
  h.OrigNode = orig_node;
  std::array<std::uint8_t, MsgFileHeader::kSize> bytes{};
  h.Encode(bytes);
  return std::string(bytes.begin(), bytes.end()) + text;
}

// Gives each test its own temporary directory. The area below it does not exist until Put or
// CreateBase makes it, which lets tests check what happens when it is missing.
class MsgDirBaseTest : public ::testing::Test {
 protected:
  std::string Area() const { return dir_.Path("area"); }
  std::string File(const std::string& name) const { return Area() + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(Area());
    WriteBytes(File(name), bytes);
  }

  // Starts, fills and stores one message in the open base.
  void Post(MsgDir& base, const std::vector<std::string>& lines) {
    // A failed ASSERT here leaves only this helper; the calling test carries on and is reported as
    // failed.
    ASSERT_TRUE(base.StartNewMsg());
    base.SetFrom("Sysop");
    for (const std::string& line : lines) base.WriteTextLines(testing::LineText(line));
    ASSERT_TRUE(base.WriteMsg());
    ASSERT_TRUE(base.CloseMsg());
  }

  TestPlatform os_;
  TempDir dir_;
};

TEST_F(MsgDirBaseTest, StoresHeaderTextAndNulByteForByte) {
  MsgDir base(os_);
  ASSERT_TRUE(base.CreateBase(Area()));  // makes the directory
  EXPECT_EQ(base.GetPath(), Area() + "/");
  ASSERT_TRUE(base.StartNewMsg());
  EXPECT_EQ(base.GetMsgNum(), 2);  // 1.msg belongs to the tosser
  base.SetKind(AreaEchomail);
  // Placing the origin fills the header's net and node and also puts the MSGID line into the text,
  // so it has to come before the body lines if that line is to stand first.
  base.PlaceOrigAddr(FidoAddress{2, 5020, 1234, 0}, NewSerialText(os_));
  base.SetDestAddr(FidoAddress{2, 5030, 77, 0});
  base.SetFrom("Ivan Petrov");
  base.SetTo(std::string(40, 'T'));  // longer than the field: cut, nothing past it
  base.SetSubject("Chat");
  base.SetDateWritten(DateTimeRec{1999, 12, 31, 0, 23, 59, 59, 0});
  base.SetDateArrived(DateTimeRec{2000, 1, 1, 0, 0, 0, 0, 0});
  base.SetAttr(kMsgLocal, true);
  base.WriteTextLines(testing::LineText("Hello"));
  base.WriteTextLines(testing::LineText("World"));
  ASSERT_TRUE(base.WriteMsg());
  ASSERT_TRUE(base.CloseMsg());

  const std::string bytes = ReadBytes(File("2.msg"));
  ASSERT_GT(bytes.size(), MsgFileHeader::kSize);
  // Starting from all zeros means that the unused rest of each text field must be zero in the file
  // too, with no leftover bytes.
  std::string want(MsgFileHeader::kSize, '\0');
  want.replace(0, 11, "Ivan Petrov");
  // Of the 40 characters 35 are kept. Byte 71 stays zero as the terminator, and the subject at 72
  // is untouched.
  want.replace(36, 35, std::string(35, 'T'));
  want.replace(72, 4, "Chat");
  want.replace(144, 19, "31 Dec 99  23:59:59");
  // The two dates are in the packed DOS form, with the date in the low word and the time in the
  // high word. For 1999-12-31 the date is 19 << 9 | 12 << 5 | 31 = 0x279F, with years counted from
  // 1980. For 23:59:59 the time is 23 << 11 | 59 << 5 | 29 = 0xBF7D, with seconds halved.
  const char words[] =
      "\x00\x00"          // TimesRead
      "\x4D\x00"          // DestNode 77
      "\xD2\x04"          // OrigNode 1234
      "\x00\x00"          // Cost
      "\x9C\x13"          // OrigNet 5020
      "\xA6\x13"          // DestNet 5030
      "\x9F\x27\x7D\xBF"  // DateWritten
      "\x21\x28\x00\x00"  // DateArrived 2000-01-01 00:00:00
      "\x00\x00"          // ReplyTo
      "\x00\x01"          // Attribute: local
      "\x00\x00";         // NextReply
  // The extra one is the literal's own terminator. The length is also given explicitly when the
  // string is made below, because the very first byte is a zero and would end a plain C string.
  static_assert(sizeof words == 26 + 1);
  want.replace(164, 26, std::string(words, 26));
  EXPECT_EQ(bytes.substr(0, MsgFileHeader::kSize), want);
  EXPECT_THAT(bytes.substr(MsgFileHeader::kSize),
              MatchesRegex("\x01MSGID: 2:5020/1234 [0-9a-f]{8}\rHello\rWorld\r"));
  // Together these two checks allow exactly one NUL after the header, and only as the last byte of
  // the file.
  EXPECT_EQ(bytes.back(), '\0');
  EXPECT_EQ(bytes.find('\0', MsgFileHeader::kSize), bytes.size() - 1);
}

TEST_F(MsgDirBaseTest, ScanCountsMessagesInEitherCaseAndNamesNewOnesLowerCase) {
  Put("1.msg", "");
  Put("7.MSG", "");
  Put("12.MSG", "");  // left by an OS/2 station
  Put("12.msg", "");  // the same number twice counts once
  Put("0.msg", "");
  Put("README.TXT", "");
  Put("ABC.MSG", "");
  Put("005.msg", "");                                // not the name of message 5
  std::filesystem::create_directory(File("9.msg"));  // directories are not messages
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_TRUE(base.IsOpen());
  // The three are 1, 7 and 12.
  EXPECT_EQ(base.GetMsgCount(), 3);
  EXPECT_EQ(base.GetHighMsgNum(), 12);
  EXPECT_TRUE(base.MsgExists(12));
  EXPECT_TRUE(base.MsgExists(7));
  EXPECT_FALSE(base.MsgExists(5));
  EXPECT_FALSE(base.MsgExists(9));
  // A number out of range must get a plain "no" instead of being used as an index.
  EXPECT_FALSE(base.MsgExists(-1));
  Post(base, {"x"});
  EXPECT_EQ(base.GetMsgNum(), 13);
  EXPECT_TRUE(std::filesystem::exists(File("13.msg")));
  EXPECT_FALSE(std::filesystem::exists(File("13.MSG")));
  EXPECT_EQ(base.GetMsgCount(), 4);
}

// The base keeps a map of known numbers that ends below 70000. A file past it raises the highest
// number, so new messages are still numbered after it, but it is not counted and MsgExists does
// not report it, even for a message this base stored itself.
TEST_F(MsgDirBaseTest, NumbersPastTheMapRaiseTheHighMark) {
  Put("70000.msg", "");
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_EQ(base.GetHighMsgNum(), 70000);
  EXPECT_EQ(base.GetMsgCount(), 0);
  ASSERT_TRUE(base.StartNewMsg());
  EXPECT_EQ(base.GetMsgNum(), 70001);
  EXPECT_FALSE(base.MsgExists(70001));
  EXPECT_TRUE(base.WriteMsg());
  EXPECT_TRUE(std::filesystem::exists(File("70001.msg")));

  // No number follows the highest one there is.
  Put("2147483647.msg", "");
  // Opening again rescans the directory, which is how the file added just now becomes known.
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_EQ(base.GetHighMsgNum(), 2147483647);
  // 2147483647 is the largest 32-bit signed value, so adding one would overflow; the start has to
  // be refused.
  EXPECT_FALSE(base.StartNewMsg());
}

TEST_F(MsgDirBaseTest, NeverHandsOutNumberOne) {
  // The empty name stands for an empty directory: no file is written in that round, and the first
  // number must still be 2.
  for (const char* existing : {"", "1.msg"}) {
    TempDir dir;
    if (*existing != '\0') WriteBytes(dir.Path(existing), "high-water mark");
    MsgDir base(os_);
    ASSERT_TRUE(base.OpenBase(dir.path()));
    ASSERT_TRUE(base.StartNewMsg());
    EXPECT_EQ(base.GetMsgNum(), 2) << existing;
    // Starting again without storing the first message moves on to 3; a number once handed out is
    // not offered again by the same open base.
    ASSERT_TRUE(base.StartNewMsg());
    EXPECT_EQ(base.GetMsgNum(), 3) << existing;
    if (*existing != '\0') {
      EXPECT_EQ(ReadBytes(dir.Path("1.msg")), "high-water mark");
    }
  }
}

TEST_F(MsgDirBaseTest, AMessageStartedButNeverStoredLeavesNoFile) {
  Put("5.msg", "kept");
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  ASSERT_TRUE(base.StartNewMsg());
  // Written into a file without a name (or, where the file system has none, under a hidden
  // name of its own) until it is stored.
  EXPECT_FALSE(std::filesystem::exists(File("6.msg")));
  // At most two entries: the kept file and possibly the hidden one. The empty braces are the end
  // iterator of the directory listing.
  EXPECT_LE(std::distance(std::filesystem::directory_iterator(Area()), {}), 2);
  base.SeekFirst(1);  // moving about does not change which file is dropped
  EXPECT_TRUE(base.CloseMsg());
  EXPECT_FALSE(std::filesystem::exists(File("6.msg")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Area()), {}), 1);
  EXPECT_FALSE(base.MsgExists(6));
  EXPECT_EQ(base.GetMsgCount(), 1);
  // A stored message stays, and a read one is never removed.
  Post(base, {"x"});
  // The dropped message had been given 6, and that number is not reused, so this one is 7.
  EXPECT_EQ(base.GetMsgNum(), 7);
  EXPECT_TRUE(std::filesystem::exists(File("7.msg")));
  base.SetMsgNum(5);
  ASSERT_FALSE(base.ReadMsg());  // too short to be a message
  base.SetMsgNum(7);
  ASSERT_TRUE(base.ReadMsg());
  // Closing after a read must leave the file alone; only a message started here and not stored is
  // dropped.
  EXPECT_TRUE(base.CloseMsg());
  EXPECT_EQ(ReadBytes(File("5.msg")), "kept");
  EXPECT_TRUE(std::filesystem::exists(File("7.msg")));
}

TEST_F(MsgDirBaseTest, MessageStoredMeanwhileByAnotherProgramIsNotReplaced) {
  Put("3.msg", "ours");
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  // A tosser stores 4 and 5 after our scan; one of them in upper case.
  Put("4.msg", "theirs 4");
  Put("5.MSG", "theirs 5");
  // The scan knew only 3, so the numbering begins at 4 and has to step over both newcomers. The
  // upper-case 5.MSG needs care on a case-sensitive file system, where creating 5.msg beside it
  // would succeed and give two files for one message.
  Post(base, {"mine"});
  EXPECT_EQ(base.GetMsgNum(), 6);
  EXPECT_EQ(ReadBytes(File("4.msg")), "theirs 4");
  EXPECT_EQ(ReadBytes(File("5.MSG")), "theirs 5");
  EXPECT_FALSE(std::filesystem::exists(File("5.msg")));
  EXPECT_TRUE(base.MsgExists(4));
  EXPECT_TRUE(base.MsgExists(5));
  // The numbers found taken are added to what the base knows, so the count is 3, 4, 5 and the new
  // 6.
  EXPECT_EQ(base.GetMsgCount(), 4);
}

// Where the file system has no files without a name, the message is written under a hidden
// name and renamed into place when complete.
TEST(MsgDirBaseFallbackTest, HiddenNameWhereNoUnnamedFiles) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "hidden name");
    MemPlatform mem;
    // Has to be set before the message is started, since that is when the kind of file is chosen.
    mem.unnamed_files = unnamed;
    testing::TestPlatform os(mem);
    mem.PutFile("/mem/area/5.msg", "kept");
    MsgDir base(os);
    ASSERT_TRUE(base.OpenBase("/mem/area"));
    ASSERT_TRUE(base.StartNewMsg());
    base.WriteTextLines(testing::LineText("mine"));
    std::map<std::string, std::string> files = mem.Files();
    EXPECT_EQ(files.size(), unnamed ? 1u : 2u);
    if (!unnamed) {
      // The map is sorted by path and '.' comes before '5', so the hidden file is the first entry.
      EXPECT_TRUE(files.begin()->first.starts_with("/mem/area/.tovik-"));
    }
    ASSERT_TRUE(base.WriteMsg());
    EXPECT_TRUE(base.CloseMsg());
    files = mem.Files();
    // Two files in both rounds: the kept one and the stored one. The hidden name must be gone
    // after the rename.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files["/mem/area/6.msg"].find("mine\r"), std::string::npos);
  }
}

// A file with a number far past what the area holds ends the walks where the known numbers
// end; it does not make them count up to it.
TEST_F(MsgDirBaseTest, WalksDoNotCountUpToAHugeNumber) {
  Put("2.msg", "x");
  Put("3.msg", "x");
  Put("2000000000.msg", "x");
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  std::vector<std::int32_t> numbers;
  // SeekFound ends the loop after 3. The file numbered 2000000000 raises the highest number but is
  // not visited by the walk.
  for (base.SeekFirst(1); base.SeekFound(); base.SeekNext()) numbers.push_back(base.GetMsgNum());
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{2, 3}));
}

// The number is given to the file only when the message is complete; taken meanwhile by
// another program, the next free one is given.
TEST_F(MsgDirBaseTest, NumberTakenWhileTheMessageIsWrittenGoesToTheNextOne) {
  Put("5.msg", "kept");
  Put(".tovik-00000000.tmp", "left by a run killed long ago");
  // Age is what tells an abandoned file from one still in use. Opening the base removes the one
  // last written three days ago and keeps the fresh one, which may belong to a running program.
  std::filesystem::last_write_time(
      File(".tovik-00000000.tmp"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3));
  Put(".tovik-11111111.tmp", "being written by another run");
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  EXPECT_FALSE(std::filesystem::exists(File(".tovik-00000000.tmp")));
  EXPECT_TRUE(std::filesystem::exists(File(".tovik-11111111.tmp")));
  ASSERT_TRUE(base.StartNewMsg());
  // This number is provisional. Files 6 and 7 appear only after it was given, so the clash comes
  // to light in WriteMsg, and the number has to be read again afterwards.
  EXPECT_EQ(base.GetMsgNum(), 6);
  base.WriteTextLines(testing::LineText("mine"));
  Put("6.msg", "theirs 6");
  Put("7.msg", "theirs 7");
  ASSERT_TRUE(base.WriteMsg());
  EXPECT_EQ(base.GetMsgNum(), 8);
  EXPECT_TRUE(base.CloseMsg());
  EXPECT_EQ(ReadBytes(File("6.msg")), "theirs 6");
  EXPECT_EQ(ReadBytes(File("7.msg")), "theirs 7");
  EXPECT_NE(ReadBytes(File("8.msg")).find("mine\r"), std::string::npos);
  // Five entries: messages 5 to 8 and the fresh temporary file of the other run.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Area()), {}), 5);
}

TEST_F(MsgDirBaseTest, StartNewMsgFailsWhenTheFileCannotBeMade) {
  MsgDir base(os_);
  ASSERT_TRUE(base.CreateBase(Area()));
  // Takes the directory away behind the back of a base that is already open, so creating the file
  // is what fails.
  std::filesystem::remove_all(Area());
  EXPECT_FALSE(base.StartNewMsg());
  // A failed start leaves no message open, so storing and closing have nothing to work on and
  // report failure too.
  EXPECT_FALSE(base.WriteMsg());
  EXPECT_FALSE(base.CloseMsg());
  EXPECT_EQ(base.GetError(), kMsgDirNotOpen);
  EXPECT_EQ(base.GetMsgCount(), 0);
}

// Fails each write in turn, as on a disk that fills: the header, each 1024-byte piece of the
// text and the closing NUL.
TEST_F(MsgDirBaseTest, WriteMsgIsFalseWhenAnyWriteFails) {
  PosixPlatform posix;
  FaultPlatform faults(posix);
  TestPlatform os(faults);
  // Each line is 249 letters and the carriage return that ends it. In pieces of 1024 bytes the
  // 3000 bytes make 1024 + 1024 + 952, which with the header and the NUL comes to five writes.
  const std::int32_t kText = 12 * 250;  // a 3 KB report
  auto compose = [](MsgDir& base) {
    ASSERT_TRUE(base.StartNewMsg());
    for (int i = 0; i < 12; ++i) base.WriteTextLines(testing::LineText(std::string(249, 'a')));
  };
  const Fault disk_full{.ops = testing::fault_op::kWrite, .err = ENOSPC, .short_write = true};
  // Each write of the message fails in turn, until one that meets no fault stores it.
  for (int failing_write = 1;; ++failing_write) {
    SCOPED_TRACE(failing_write);
    // Keeps the loop from running forever if the fault is hit every time.
    ASSERT_LE(failing_write, 10);
    // A new directory for each round, so that the check for an empty one sees only what this round
    // left.
    TempDir dir;
    MsgDir base(os);
    ASSERT_TRUE(base.OpenBase(dir.path()));
    compose(base);
    ASSERT_EQ(base.GetTextSize(), kText);
    // Armed after the message is composed, so the fault is aimed at the writes of WriteMsg and not
    // at those of starting or filling it.
    faults.FailAt(failing_write, disk_full);
    const bool stored = base.WriteMsg();
    if (!faults.Fired()) {
      // With room for all of it the same message is stored.
      EXPECT_TRUE(stored);
      EXPECT_EQ(base.GetError(), 0);
      // Guards against a test that proves nothing: at least one round must have met the fault.
      EXPECT_GT(failing_write, 1);
      break;
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(base.GetError(), kMsgDirWriteFailed);
    // Unlike a failed start, a failed write leaves the message open. Closing it succeeds and
    // removes the partial file.
    EXPECT_TRUE(base.CloseMsg());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a half-written message is left";
  }
}

TEST_F(MsgDirBaseTest, ReadsBackWhatWasStored) {
  MsgDir writer(os_);
  ASSERT_TRUE(writer.CreateBase(Area()));
  ASSERT_TRUE(writer.StartNewMsg());
  writer.SetKind(AreaNetmail);
  writer.PlaceOrigAddr(FidoAddress{2, 5020, 1234, 5}, NewSerialText(os_));
  writer.SetDestAddr(FidoAddress{3, 600, 7, 0});
  writer.SetFrom("From");
  writer.SetTo("To");
  writer.SetSubject("Subject");
  writer.SetDateWritten(DateTimeRec{2001, 3, 5, 0, 7, 8, 9, 0});
  writer.SetAttr(kMsgPrivate, true);
  writer.WriteTextLines(testing::LineText("Body line"));
  ASSERT_TRUE(writer.WriteMsg());
  const std::int32_t number = writer.GetMsgNum();
  writer.CloseBase();

  // A second base object is used so that everything checked below comes from the file and not from
  // the writer's memory.
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  base.SetMsgNum(number);
  ASSERT_TRUE(base.ReadMsg());
  EXPECT_EQ(base.GetFrom(), "From");
  EXPECT_EQ(base.GetTo(), "To");
  EXPECT_EQ(base.GetSubject(), "Subject");
  EXPECT_TRUE(base.IsAttr(kMsgPrivate));
  EXPECT_FALSE(base.IsAttr(kMsgLocal));
  DateTimeRec date{};
  base.GetDateWritten(date);
  // The odd second shows which date is read: the packed form counts in steps of two seconds and
  // would give 8, while the header's text "05 Mar 01  07:08:09" keeps the 9.
  EXPECT_EQ(date, (DateTimeRec{2001, 3, 5, 0, 7, 8, 9, 0}));
  FidoAddress orig, dest;
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  // The header stores only net and node, so the zones 2 and 3 and the point 5 have to be recovered
  // from the control lines in the text.
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1234, 5}));
  EXPECT_EQ(dest, (FidoAddress{3, 600, 7, 0}));
  // Goes back to the start of the text, so the loop does not depend on where earlier calls left
  // the position.
  base.SeekText(0);
  std::string line;
  std::vector<std::string> lines;
  while (!base.TextEnd()) {
    base.ReadTextLine(line);
    lines.push_back(line);
  }
  // A netmail message gets INTL and FMPT lines besides its MSGID. The destination has point 0, and
  // no line is added for it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], MatchesRegex("\x01MSGID: 2:5020/1234.5 [0-9a-f]{8}"));
  // The destination comes first, and both addresses are without a point; the sender's point has
  // the FMPT line to itself.
  EXPECT_EQ(lines[1], "\x01INTL 3:600/7 2:5020/1234");
  // The literal is split because F is a hexadecimal digit: written in one piece, \x01F would be
  // read as a single escape.
  EXPECT_EQ(lines[2],
            "\x01"
            "FMPT 5");
  EXPECT_EQ(lines[3], "Body line");
}

TEST_F(MsgDirBaseTest, ReadsFilesOfOtherProgramsAndRefusesDamagedOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string text;
  };
  const std::string header_only = MsgFile("A", "", 5020, 1234);
  std::string unterminated = header_only;
  unterminated.replace(0, 36, std::string(36, 'N'));  // a name without its zero
  const std::vector<Case> cases = {
      {"2.msg", header_only, true, ""},
      {"3.msg", MsgFile("A", "Text\r", 5020, 1234), true, "Text\r"},  // no NUL: all kept
      {"4.msg", MsgFile("A", "Text\r\0", 5020, 1234), true, "Text\r"},
      {"5.msg", header_only.substr(0, 189), false, ""},
      {"6.msg", "", false, ""},
      {"7.msg", unterminated + "x", true, "x"},
  };
  for (const Case& c : cases) Put(c.name, c.bytes);
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // std::stoi reads the leading digits and stops at the dot, so "7.msg" gives 7.
    base.SetMsgNum(std::stoi(c.name));
    // Clears the code of the case before, so that the error checked below was set by this read.
    base.SetError(0);
    const bool ok = base.ReadMsg();
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_EQ(base.GetError(), kMsgDirBadFile);
      // After a refused read no text may remain from the message read before.
      EXPECT_EQ(base.GetTextStream(), nullptr);
      continue;
    }
    std::string text(static_cast<std::size_t>(base.GetTextSize()), '\0');
    base.ReadTextBlock(text.data(), base.GetTextSize());
    EXPECT_EQ(text, c.text);
    // File 7 has a name that fills all 36 bytes without a zero. Reading must stop at the field's
    // end and not run on into the next field.
    EXPECT_EQ(base.GetFrom().size(), c.name == std::string("7.msg") ? 36u : 1u);
    FidoAddress orig;
    base.GetOrigAddr(orig);  // no control lines: the header and the default zone
    EXPECT_EQ(orig, (FidoAddress{2, 5020, 1234, 0}));
    EXPECT_TRUE(base.CloseMsg());
  }
  base.SetMsgNum(40);
  EXPECT_FALSE(base.ReadMsg());
  // A number without a file gives a different error from a file that is too damaged to read.
  EXPECT_EQ(base.GetError(), kMsgDirNoMessage);
}

TEST_F(MsgDirBaseTest, FactoryMakesTheAreaDirectoryFromAStationPath) {
  std::unique_ptr<MessageArea> base;
  // The leading letter selects the type of area and the rest is its path, here with backslashes
  // that the platform layer turns into real directories.
  ASSERT_TRUE(OpenOrCreateArea(os_, base, "M" + dir_.path() + "\\fido\\netmail"));
  ASSERT_EQ(base->Append(testing::NewMessage("A", "B", "C", {"x"})), Appended::kStored);
  EXPECT_TRUE(CloseArea(base));
  {
    // A message started and left unwritten is released with the base.
    MsgDir msgdir(os_);
    ASSERT_TRUE(msgdir.OpenBase(dir_.path() + "\\fido\\netmail"));
    EXPECT_EQ(msgdir.GetPath(), dir_.path() + "\\fido\\netmail/");
    ASSERT_TRUE(msgdir.StartNewMsg());
  }
  // The three bytes after the header are "x", its carriage return and the closing NUL; no address
  // was given, so there is no control line.
  EXPECT_EQ(ReadBytes(dir_.Path("fido/netmail/2.msg")).size(), MsgFileHeader::kSize + 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path("fido/netmail")), {}), 1);

  // The same area is found with a small type letter, forward slashes and upper-case directory
  // names, so the count is 1 and not that of a new, empty area.
  ASSERT_TRUE(OpenOrCreateArea(os_, base, "m" + dir_.path() + "/FIDO/NETMAIL"));
  EXPECT_EQ(base->Count(), 1);
  EXPECT_EQ(base->HighNumber(), 2);
  EXPECT_TRUE(CloseArea(base));
}

TEST_F(MsgDirBaseTest, OpenBaseOfAMissingDirectoryFails) {
  MsgDir base(os_);
  EXPECT_FALSE(base.BaseExists(Area()));
  EXPECT_FALSE(base.OpenBase(Area()));
  EXPECT_EQ(base.GetError(), kMsgDirNoDirectory);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(Area()));
  // Working inside the temporary directory means that a file wrongly created under a relative name
  // would land there and be seen by the next check.
  tovik::testing::ScopedChdir in(dir_.path());
  EXPECT_FALSE(base.StartNewMsg());  // nothing is stored anywhere else
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // An area id without a path names no directory (with its separator it would be the root).
  base.SetError(0);
  EXPECT_FALSE(base.OpenBase(""));
  EXPECT_EQ(base.GetError(), kMsgDirNoDirectory);
  EXPECT_FALSE(base.CreateBase(""));
  EXPECT_FALSE(base.IsOpen());
  std::unique_ptr<MessageArea> area;
  EXPECT_FALSE(OpenOrCreateArea(os_, area, "M"));
  // Either outcome will do, no area at all or one that refuses the message; what matters is that
  // nothing is stored.
  EXPECT_FALSE(area != nullptr && area->Append(AreaMessage()) == Appended::kStored);
  CloseArea(area);

  // Nor does a path too long to be kept whole: cut, it would name a parent of the area.
  std::string parent = dir_.path() + "/";
  // Pads the parent to 254 characters, 255 with its separator. The deeper path cut to that length
  // would name the parent, which exists, so a base that cut it silently would open the wrong
  // directory. The temporary path has to be shorter than 254, or the unsigned subtraction wraps
  // around.
  parent += std::string(254 - parent.size(), 'p');  // with its "/", exactly what is kept
  const std::string deep = parent + "/" + std::string(30, 'c');
  std::filesystem::create_directories(deep);
  EXPECT_FALSE(base.OpenBase(deep));
  EXPECT_FALSE(base.CreateBase(deep));
  EXPECT_FALSE(base.StartNewMsg());
  // Only the deep directory is in the parent, so no message was written there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), {}), 1);

  // A directory that cannot be made (a file stands in its place) is no base.
  tovik::testing::WriteBytes(dir_.Path("plain"), "not a directory");
  base.SetError(0);
  EXPECT_FALSE(base.CreateBase(dir_.Path("plain/area")));
  EXPECT_EQ(base.GetError(), kMsgDirNoDirectory);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_EQ(tovik::testing::ReadBytes(dir_.Path("plain")), "not a directory");
}

// After CloseBase the numbers it knew name files of the current directory: none is touched.
TEST_F(MsgDirBaseTest, AClosedBaseTouchesNoFiles) {
  Put("12.msg", MsgFile("A", "text", 1, 1));
  Put("lastread", std::string("\x05\x00", 2));
  MsgDir base(os_);
  ASSERT_TRUE(base.OpenBase(Area()));
  base.CloseBase();
  // Makes the bare name 12.msg refer to the real message, so a closed base that still used its old
  // number would be caught reading or changing it.
  tovik::testing::ScopedChdir in(Area());
  base.SetMsgNum(12);
  EXPECT_FALSE(base.ReadMsg());
  EXPECT_EQ(base.Append(tovik::testing::NewMessage("A", "B", "C", {"x"})), Appended::kNotBegun);
  EXPECT_EQ(ReadBytes(File("12.msg")), MsgFile("A", "text", 1, 1));
  EXPECT_EQ(ReadBytes(File("lastread")), std::string("\x05\x00", 2));
}

// Each attribute bit lands on its bit of the stored header, and reads back as given.
TEST(MsgDirAttrTest, MapsEachGenericBit) {
  // Pairs of the generic bit and the stored one. Up to 0x0200 they are equal; from 0x0400 to
  // 0x4000 the stored bit is one place higher, so 0x0400 becomes 0x0800. For 0x8000 the next place
  // would be outside the 16-bit field, and nothing is stored.
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0x0001, 0x0001}, {0x0080, 0x0080}, {0x0100, 0x0100}, {0x0200, 0x0200}, {0x0400, 0x0800},
      {0x0800, 0x1000}, {0x1000, 0x2000}, {0x2000, 0x4000}, {0x4000, 0x8000}, {0x8000, 0}};
  MemPlatform mem;
  TestPlatform os(mem);
  std::unique_ptr<MessageArea> area;
  ASSERT_TRUE(OpenOrCreateArea(os, area, "M/mem/area"));
  for (auto [generic, bit] : cases) {
    AreaMessage message = testing::NewMessage("A", "B", "C", {"x"});
    message.Attributes = generic;
    ASSERT_EQ(area->Append(message), Appended::kStored);
    // A new message takes the number after the highest, so right after Append the highest number
    // is that of the message just stored.
    const std::int32_t number = area->HighNumber();
    const std::string bytes = mem.Files()["/mem/area/" + std::to_string(number) + ".msg"];
    ASSERT_GT(bytes.size(), 188u);
    // The attribute word sits at 164 + 22 = 186, low byte first. The casts matter for a value such
    // as 0x8000: its high byte 0x80 can be negative as a plain char and would spread its sign over
    // the result.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[186]) | static_cast<std::uint8_t>(bytes[187]) << 8,
              bit)
        << std::hex << generic;
    // Moves the area to the message that Read then returns.
    ASSERT_EQ(area->WalkFrom(number), number);
    AreaMessage back;
    ASSERT_TRUE(area->Read(back));
    // A bit with no place in the header is lost, so it reads back as 0.
    EXPECT_EQ(back.Attributes, bit != 0 ? generic : 0) << std::hex << generic;
  }
}

TEST(MsgDirDateTest, WritesTwoCharacterPieces) {
  EXPECT_EQ(MsgDirDateText(DateTimeRec{1999, 3, 5, 0, 7, 8, 9, 0}), "05 Mar 99  07:08:09");
  EXPECT_EQ(MsgDirDateText(DateTimeRec{2005, 1, 1, 0, 0, 0, 0, 0}), "01 Jan 05  00:00:00");
  EXPECT_EQ(MsgDirDateText(DateTimeRec{2000, 13, 1, 0, 100, -5, 0, 0}), "01 ??? 00  10:-5:00");
}

TEST(MsgDirDateTest, ParsesTheKnownForms) {
  // The form is told by the character at index 2 or 3. In the first two cases index 10 is a blank
  // or a digit, which decides whether the time starts at 11 or 10. "garbage" fits no form, so its
  // fields stay zero, and year 0 becomes 2000 as it does for the empty text. "05 Xyz 99" keeps its
  // day and year, with month 0 for the unknown name and no time.
  const std::pair<std::string, DateTimeRec> cases[] = {
      {"05 Mar 99  07:08:09", {1999, 3, 5, 0, 7, 8, 9, 0}},
      {"05 Mar 99 07:08:09", {1999, 3, 5, 0, 7, 8, 9, 0}},
      {"Thu 04 Mar 99 12:34", {1999, 3, 4, 0, 12, 34, 0, 0}},
      {"05-03-99 07:08:09", {1999, 3, 5, 0, 7, 8, 9, 0}},
      {"01 Jan 01  00:00:01", {2001, 1, 1, 0, 0, 0, 1, 0}},
      {"", {2000, 0, 0, 0, 0, 0, 0, 0}},
      {"garbage", {2000, 0, 0, 0, 0, 0, 0, 0}},
      {"05 Xyz 99", {1999, 0, 5, 0, 0, 0, 0, 0}},
  };
  for (const auto& [text, want] : cases) {
    // Starts with ones everywhere, so a field that the text does not supply must be cleared by the
    // parser and not left as it was.
    DateTimeRec got{1, 1, 1, 1, 1, 1, 1, 1};
    ParseMsgDirDate(text, got);
    EXPECT_EQ(got, want) << text;
  }
}

}  // namespace
}  // namespace tovik
