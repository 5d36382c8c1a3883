/*
 * Pins down the bytes of the JAM records and the small rules around them. The record tests encode
 * a filled struct, compare the result with bytes laid out by hand, then decode and check the way
 * back. Expected bytes come from LeWords, which does its own shifting, and test values from
 * Pattern. The remaining tests cover the name CRC, the append and walk pair for subfields, where a
 * position is carried from call to call, and the mapping of generic attribute bits to JAM ones.
 */
#include "msgbase/jam_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/attributes.h"

namespace tovik {
namespace {

// Every field gets a value whose four bytes differ, so a field at a wrong offset, of a wrong
// width or in the wrong byte order shows.
std::uint32_t Pattern(std::uint8_t n) {
  // The four bytes come out as n, n+1, n+2, n+3 from the top: Pattern(1) is 0x01020304 and
  // Pattern(17) is 0x11121314.
  return static_cast<std::uint32_t>(n) * 0x01010101u + 0x00010203u;
}

// Lays the words out low byte first without using the codecs of le.h, so a byte order mistake
// there cannot cancel itself out in the comparison. The words must fit, 4 * words.size() <= N, as
// nothing checks it; bytes after the last word stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> LeWords(const std::vector<std::uint32_t>& words) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  }
  return out;
}

TEST(JamRecordsTest, MessageHeaderFieldsSitAtTheirOffsets) {
  JamMsgHeader h;
  // Two 16-bit fields share the second word of the record. Low half first, 0x0102 and 0x0304 read
  // back as the single word 0x03040102.
  h.Revision = 0x0102;
  h.ReservedWord = 0x0304;
  // The order of this list is the on-disk order under test: entry i is expected at byte 8 + 4 * i.
  std::uint32_t* fields[] = {&h.SubfieldLen,  &h.TimesRead,     &h.MsgIdCrc,      &h.ReplyCrc,
                             &h.ReplyTo,      &h.Reply1st,      &h.ReplyNext,     &h.DateWritten,
                             &h.DateReceived, &h.DateProcessed, &h.MessageNumber, &h.Attribute,
                             &h.Attribute2,   &h.TextOffset,    &h.TextLen,       &h.PasswordCrc,
                             &h.Cost};
  // 0x004D414A is stored as 4A 41 4D 00, the text "JAM" and a zero. With the 17 fields below this
  // makes 19 words, 76 bytes.
  std::vector<std::uint32_t> words = {0x004D414A, 0x03040102};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    *fields[i] = Pattern(static_cast<std::uint8_t>(i + 1));
    words.push_back(*fields[i]);
  }
  std::array<std::uint8_t, JamMsgHeader::kSize> bytes;
  // A byte that Encode forgets to write keeps 0xEE, a value that no expected byte has, so the
  // comparison catches it.
  bytes.fill(0xEE);
  h.Encode(bytes);
  EXPECT_EQ(bytes, LeWords<JamMsgHeader::kSize>(words));

  std::array<std::uint8_t, JamMsgHeader::kSize> again{};
  // Decoding is checked through a second encoding: a field lost or swapped by Decode alone changes
  // the bytes.
  JamMsgHeader::Decode(bytes).Encode(again);
  EXPECT_EQ(again, bytes);
}

TEST(JamRecordsTest, BaseHeaderKeepsItsReservedBytes) {
  std::array<std::uint8_t, JamBaseHeader::kSize> bytes{};
  // Multiples of 7 repeat only after 256 steps, so neighbouring bytes differ and the reserved area
  // is not blank. Bytes 0..3 are 0, 7, 14, 21, not "JAM": the round trip below also demands that
  // Decode keeps the signature it was given.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const JamBaseHeader h = JamBaseHeader::Decode(bytes);
  EXPECT_EQ(h.DateCreated, 0x312A231Cu);  // bytes 4..7 are 28, 35, 42, 49
  // Bytes 8..11 are 56, 63, 70, 77, that is 38 3F 46 4D, read with the low byte first.
  EXPECT_EQ(h.ModCounter, 0x4D463F38u);
  EXPECT_EQ(h.ActiveMsgs, 0x69625B54u);
  EXPECT_EQ(h.PasswordCrc, 0x857E7770u);
  EXPECT_EQ(h.BaseMsgNum, 0xA19A938Cu);
  std::array<std::uint8_t, JamBaseHeader::kSize> again{};
  h.Encode(again);
  EXPECT_EQ(again, bytes);

  // A new header: "JAM", zero, then counters 0, password CRC all ones, base number 1.
  std::array<std::uint8_t, JamBaseHeader::kSize> fresh;
  // Filled with 0xEE so that the reserved bytes pass only if Encode really writes zeros there.
  fresh.fill(0xEE);
  JamBaseHeader{}.Encode(fresh);
  std::array<std::uint8_t, JamBaseHeader::kSize> want{};
  // Only the first 24 bytes carry values; the rest of `want` is the zero fill it was created with.
  const auto head = LeWords<24>({0x004D414A, 0, 0, 0, 0xFFFFFFFF, 1});
  std::copy(head.begin(), head.end(), want.begin());
  EXPECT_EQ(fresh, want);
}

TEST(JamRecordsTest, IndexAndLastReadRecords) {
  std::array<std::uint8_t, JamIndexRecord::kSize> index{};
  JamIndexRecord{0x11223344, 0x55667788}.Encode(index);
  EXPECT_EQ(index, (LeWords<8>({0x11223344, 0x55667788})));
  // The second word of an index record is the header offset; the first is the one given first in
  // the braces above.
  EXPECT_EQ(JamIndexRecord::Decode(index).HdrOffset, 0x55667788u);

  std::array<std::uint8_t, JamLastRead::kSize> lr{};
  // Four different small numbers show which word each member lands in: UserId is the second,
  // HighReadMsg the fourth.
  JamLastRead{1, 2, 3, 4}.Encode(lr);
  EXPECT_EQ(lr, (LeWords<16>({1, 2, 3, 4})));
  const JamLastRead back = JamLastRead::Decode(lr);
  EXPECT_EQ(back.UserId, 2u);
  EXPECT_EQ(back.HighReadMsg, 4u);
}

TEST(JamNameCrcTest, IsTheUninvertedCrcOfTheAsciiLoweredName) {
  EXPECT_EQ(JamNameCrc("abc"), 0xCADBBE3Du);  // ~0x352441C2, the CRC-32 of "abc"
  EXPECT_EQ(JamNameCrc("ABC"), 0xCADBBE3Du);
  EXPECT_EQ(JamNameCrc("All"), JamNameCrc("all"));
  // With no characters to process, the starting value of all ones comes back unchanged, because
  // there is no final inversion.
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  // Only ASCII letters are lowered: code page 866 capitals stay as they are.
  EXPECT_NE(JamNameCrc("\x80"), JamNameCrc("\xA0"));
}

TEST(JamSubfieldTest, AppendsAndWalksWithinTheirRoom) {
  std::string area;
  ASSERT_TRUE(AppendJamSubfield(area, 2, "Chat Robot"));
  ASSERT_TRUE(AppendJamSubfield(area, 2001, ""));
  // Each subfield is an 8-byte prefix, the id in the low two bytes and the data length in the last
  // four, followed by the data without a terminator: 8 + 10 + 8 = 26. The explicit length is
  // needed because the literal contains zeros, and the break before "Chat" keeps its C from being
  // read as a hex digit of \x00.
  EXPECT_EQ(area, std::string("\x02\x00\x00\x00\x0A\x00\x00\x00"
                              "Chat Robot"
                              "\xD1\x07\x00\x00\x00\x00\x00\x00",
                              26));

  // The room is a hard limit: a subfield that would pass it is not added at all.
  std::string full;
  // The prefix counts against the room: 8 + 12 fills the 20 bytes exactly, so even an empty
  // subfield, which needs 8 more, is refused and the area keeps its size.
  EXPECT_TRUE(AppendJamSubfield(full, 2000, std::string(12, 'x'), 20));
  EXPECT_FALSE(AppendJamSubfield(full, 2000, "", 20));
  EXPECT_EQ(full.size(), 20u);

  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(area.data()),
                                      area.size());
  std::size_t pos = 0;
  JamSubfield sub;
  ASSERT_TRUE(NextJamSubfield(bytes, pos, sub));
  EXPECT_EQ(sub.LoId, 2);
  EXPECT_EQ(sub.Data, "Chat Robot");
  ASSERT_TRUE(NextJamSubfield(bytes, pos, sub));
  EXPECT_EQ(sub.LoId, 2001);
  EXPECT_EQ(sub.Data, "");
  // The position has moved over prefix and data both times, 0 to 18 to 26, and a walk that stands
  // at the end gives false.
  EXPECT_EQ(pos, area.size());
  EXPECT_FALSE(NextJamSubfield(bytes, pos, sub));

  // A prefix cut short, and a data length one past the end, are refused in place.
  for (std::size_t cut : {std::size_t{5}, area.size() - 1}) {
    SCOPED_TRACE(cut);
    // The walk above left the position at 26, so each cut has to start again from 0.
    pos = 0;
    std::size_t walked = 0;
    while (NextJamSubfield(bytes.first(cut), pos, sub)) ++walked;
    // With 5 bytes not even the first prefix is whole, so nothing is walked. With 25 the first
    // subfield takes 18 and leaves 7 of the 8 bytes of the next prefix, so one is walked.
    EXPECT_LT(walked, 2u);
    EXPECT_LE(pos, cut);
  }
}

TEST(JamAttrBitTest, MapsEveryGenericBitItHolds) {
  // A zero on the right means that JAM has no bit for that generic one. The last two rows set the
  // limits of the function: it takes a single bit, so 0x0003 gives 0 and not the union 0x0104, and
  // no bit at all gives 0 too.
  const std::pair<std::uint32_t, std::uint32_t> table[] = {{0x0001, 0x00000004},
                                                           {0x0002, 0x00000100},
                                                           {0x0004, 0x00000008},
                                                           {0x0008, 0x00000010},
                                                           {0x0010, 0x00002000},
                                                           {0x0020, 0x00000002},
                                                           {0x0040, 0x00040000},
                                                           {0x0080, 0x00000020},
                                                           {0x0100, 0x00000001},
                                                           {0x0200, 0x00000080},
                                                           {0x0400, 0x00001000},
                                                           {0x0800, 0x00010000},
                                                           {0x1000, 0},
                                                           {0x2000, 0x00020000},
                                                           {0x4000, 0},
                                                           {0x8000, 0},
                                                           {0x00800000, 0x00800000},
                                                           {0x01000000, 0x01000000},
                                                           {0x02000000, 0x02000000},
                                                           {0x0003, 0},
                                                           {0, 0}};
  for (const auto& [generic, jam] : table) EXPECT_EQ(JamAttrBit(generic), jam) << generic;
}

}  // namespace
}  // namespace tovik
