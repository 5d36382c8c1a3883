/*
 * Pins the Squish record layouts, the name hash and the attribute mapping to fixed numbers.
 * Records cut from a base kept with the tests are decoded, compared field by field and encoded
 * again, so an error in either direction shows. Another test looks at single bytes of an encoded
 * message header, which also catches a mistake that Encode and Decode share and a round trip would
 * hide. The tests share no state and may run in any order.
 */
#include "msgbase/squish_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "msgbase/attributes.h"
#include "msgbase/fido_address.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

// Bases other programs wrote, kept with the tests.
std::string Peer(const std::string& name) {
  return ::tovik::testing::ReadBytes(std::string(TOVIK_FIXTURES_DIR) + "/peer-bases/" + name);
}

// The result is an array of fixed size because the Decode functions take a span of exactly kSize
// bytes. The checked at() throws when the file is too short, so the test fails instead of reading
// past the end.
template <std::size_t N>
std::array<std::uint8_t, N> Slice(const std::string& bytes, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes.at(at + i));
  return out;
}

// Reads up to the first NUL, so the field must hold one; a field filled to its last byte must not
// be passed.
std::string Text(const auto& field) { return std::string(field.data()); }

// The records of a base another Squish program wrote decode to the values it stored and
// encode back to the same bytes, every reserved byte included.
TEST(SquishFormatTest, PeerRecordsDecodeAndEncodeBackByteForByte) {
  const std::string sqd = Peer("squish/refsq.sqd");
  const std::string sqi = Peer("squish/refsq.sqi");
  // Three frames of 28 + 725 bytes follow the base header: 256 + 3 * 753 = 2515. Three index
  // records of 12 bytes make 36.
  ASSERT_EQ(sqd.size(), 2515u);
  ASSERT_EQ(sqi.size(), 36u);

  const auto base_raw = Slice<SquishBaseHeader::kSize>(sqd, 0);
  const SquishBaseHeader base = SquishBaseHeader::Decode(base_raw);
  EXPECT_EQ(base.HeaderLength, 256);
  EXPECT_EQ(base.NumMsgs, 3u);
  EXPECT_EQ(base.HighMsg, 3u);
  EXPECT_EQ(base.NextUniqueNum, 4u);
  EXPECT_EQ(base.FirstFrame, 0x100u);
  EXPECT_EQ(base.LastFrame, 0x6E2u);
  EXPECT_EQ(base.FirstFreeFrame, 0u);
  EXPECT_EQ(base.EndFrame, 2515u);
  EXPECT_EQ(base.MaxMsgs, 0u);
  EXPECT_EQ(base.KeepDays, 0);
  EXPECT_EQ(base.FrameHeaderSize, 28);
  std::array<std::uint8_t, SquishBaseHeader::kSize> base_again{};
  base.Encode(base_again);
  EXPECT_EQ(base_again, base_raw);

  // The middle frame, at 256 + 753 = 1009 = 0x3F1, is used because both of its links are non-zero.
  const auto frame_raw = Slice<SquishFrameHeader::kSize>(sqd, 0x3F1);
  const SquishFrameHeader frame = SquishFrameHeader::Decode(frame_raw);
  EXPECT_EQ(frame.Id, kSquishFrameId);
  EXPECT_EQ(frame.NextFrame, 0x6E2u);
  EXPECT_EQ(frame.PrevFrame, 0x100u);
  EXPECT_EQ(frame.FrameLength, 725u);
  // Equal to FrameLength, so the frame has no spare room: 238 + 26 of control information + 460 of
  // body + 1 = 725.
  EXPECT_EQ(frame.MsgLength, 725u);
  EXPECT_EQ(frame.ControlLength, 26u);
  EXPECT_EQ(frame.FrameType, kSquishFrameMessage);
  std::array<std::uint8_t, SquishFrameHeader::kSize> frame_again{};
  frame.Encode(frame_again);
  EXPECT_EQ(frame_again, frame_raw);

  const auto msg_raw = Slice<SquishMsgHeader::kSize>(sqd, 0x100 + 28);
  const SquishMsgHeader msg = SquishMsgHeader::Decode(msg_raw);
  // kSquishAttrUid (0x20000) together with 0x100.
  EXPECT_EQ(msg.Attr, 0x20100u);
  EXPECT_EQ(Text(msg.From), "Peer Writer");
  EXPECT_EQ(Text(msg.To), "All");
  EXPECT_EQ(Text(msg.Subject), "Peer message 1");
  EXPECT_EQ(msg.Orig, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(msg.UniqueId, 1u);
  EXPECT_EQ(Text(msg.DateText), "24 Dec 26  09:29:56");
  std::array<std::uint8_t, SquishMsgHeader::kSize> msg_again{};
  msg.Encode(msg_again);
  EXPECT_EQ(msg_again, msg_raw);

  // Byte 12 starts the second record, which points at the frame decoded above; 0x682C is the hash
  // of "All".
  const auto index_raw = Slice<SquishIndexRecord::kSize>(sqi, 12);
  const SquishIndexRecord index = SquishIndexRecord::Decode(index_raw);
  EXPECT_EQ(index, (SquishIndexRecord{0x3F1, 2, 0x682C}));
  std::array<std::uint8_t, SquishIndexRecord::kSize> index_again{};
  index.Encode(index_again);
  EXPECT_EQ(index_again, index_raw);
}

// Every field of the message header at its own offset, so that no two fields can overlap.
TEST(SquishFormatTest, MessageHeaderFieldsSitAtTheirOffsets) {
  SquishMsgHeader h;
  h.Attr = 0x04030201;
  // The text fields are filled without a terminator so that the first and the last byte of each
  // can be checked: From covers 4 to 39, To 40 to 75.
  std::fill(h.From.begin(), h.From.end(), 'f');
  std::fill(h.To.begin(), h.To.end(), 't');
  std::fill(h.Subject.begin(), h.Subject.end(), 's');
  // An address takes 8 bytes, so Orig covers 148 to 155 and Dest 156 to 163. The negative point
  // shows that the words are signed.
  h.Orig = FidoAddress{0x0506, 0x0708, 0x090A, -2};
  h.Dest = FidoAddress{0x1112, 0x1314, 0x1516, 0x1718};
  h.DateWritten = 0x21222324;
  h.DateArrived = 0x31323334;
  h.UtcOffset = -60;
  h.ReplyTo = 0x41424344;
  // A different value in each slot shows the order too: the ninth starts at 178 + 8 * 4 = 210.
  for (std::uint32_t i = 0; i < 9; ++i) h.Replies[i] = 0x50000000u + i;
  h.UniqueId = 0x61626364;
  std::fill(h.DateText.begin(), h.DateText.end(), 'd');

  std::array<std::uint8_t, SquishMsgHeader::kSize> raw{};
  h.Encode(raw);
  auto at = [&](std::size_t i) { return raw[i]; };
  EXPECT_EQ(at(0), 0x01);
  EXPECT_EQ(at(3), 0x04);
  EXPECT_EQ(at(4), 'f');
  EXPECT_EQ(at(39), 'f');
  EXPECT_EQ(at(40), 't');
  EXPECT_EQ(at(75), 't');
  EXPECT_EQ(at(76), 's');
  EXPECT_EQ(at(147), 's');
  EXPECT_EQ(at(148), 0x06);
  EXPECT_EQ(at(154), 0xFE);  // point -2
  EXPECT_EQ(at(155), 0xFF);
  EXPECT_EQ(at(156), 0x12);
  EXPECT_EQ(at(164), 0x24);
  EXPECT_EQ(at(168), 0x34);
  EXPECT_EQ(at(172), 0xC4);  // -60
  EXPECT_EQ(at(173), 0xFF);
  EXPECT_EQ(at(174), 0x44);
  EXPECT_EQ(at(178), 0x00);
  EXPECT_EQ(at(181), 0x50);
  EXPECT_EQ(at(210), 0x08);  // the ninth reply
  EXPECT_EQ(at(214), 0x64);
  EXPECT_EQ(at(217), 0x61);
  EXPECT_EQ(at(218), 'd');
  EXPECT_EQ(at(237), 'd');
  EXPECT_EQ(SquishMsgHeader::Decode(raw), h);
}

TEST(SquishFormatTest, NameHashMatchesThePublishedOne) {
  struct Case {
    std::string name;
    std::uint32_t hash;
  };
  // "All" by hand: 0x61, then 0x610 + 0x6C = 0x67C, then 0x67C0 + 0x6C = 0x682C.
  const Case cases[] = {
      {"", 0},
      {"All", 0x682C},  // as the peer base's index holds it
      {"aLL", 0x682C},
      {"Vasily Pupkin", 0x7FFE73FE},  // long enough to fold the top nibble back
      {"Sergey Sidorov", 0x7E00F0F6},
      {"\x80\x81", 0x881},  // code page 866 letters: unsigned, not lowered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SquishHash(c.name), c.hash);
  }
}

TEST(SquishFormatTest, AttributeMapping) {
  // Entry i belongs to generic bit 1 << i. From entry 10 on the Squish bit is one place higher
  // (0x400 gives 0x800, 0x8000 gives 0x10000), and no entry gives 0x400.
  const std::uint32_t squish[16] = {0x1,   0x2,   0x4,   0x8,    0x10,   0x20,   0x40,   0x80,
                                    0x100, 0x200, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(kMsgAttrNames[i]);
    EXPECT_EQ(SquishAttrBit(1u << i), squish[i]);
  }
  // No bit, two bits at once and a bit above the sixteen all give 0, so a caller has to map a set
  // of attributes bit by bit.
  EXPECT_EQ(SquishAttrBit(0), 0u);
  EXPECT_EQ(SquishAttrBit(kMsgPrivate | kMsgCrash), 0u);
  EXPECT_EQ(SquishAttrBit(0x10000), 0u);
}

}  // namespace
}  // namespace tovik
