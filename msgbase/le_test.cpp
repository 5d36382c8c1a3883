#include "msgbase/le.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovik {
namespace {

TEST(LittleEndianTest, LowByteFirstWhateverTheHost) {
  std::array<std::uint8_t, 8> b{};
  LePut32(b.data(), 0x279FBF7Du);
  LePut16(b.data() + 4, 0xBEEF);
  LePutI16(b.data() + 6, -2);
  EXPECT_EQ(b, (std::array<std::uint8_t, 8>{0x7D, 0xBF, 0x9F, 0x27, 0xEF, 0xBE, 0xFE, 0xFF}));
  EXPECT_EQ(LeGet32(b.data()), 0x279FBF7Du);
  EXPECT_EQ(LeGet16(b.data() + 4), 0xBEEF);
  EXPECT_EQ(LeGetI16(b.data() + 6), -2);
  EXPECT_EQ(LeGet8(b.data() + 1), 0xBF);

  // The same codecs over char buffers (std::string data), where bytes above 0x7F are negative.
  char c[4];
  LePutI32(c, -2147483647 - 1);
  EXPECT_EQ(LeGetI32(c), -2147483647 - 1);
  EXPECT_EQ(LeGet32(c), 0x80000000u);
  std::byte d[2];
  LePut16(d, 0x8001);
  EXPECT_EQ(LeGet16(d), 0x8001);
}

// A record told by its field list: offsets, size and both directions follow from it.
struct Sample {
  std::uint16_t Word = 0;
  std::array<char, 3> Name{};
  std::int16_t Signed = 0;
  std::array<std::uint32_t, 2> Pair{};
  static constexpr auto Fields() {
    return LeFields(&Sample::Word, &Sample::Name, &Sample::Signed, &Sample::Pair);
  }
};

TEST(LeFieldsTest, OffsetsSizeAndBothDirectionsFollowFromTheList) {
  static_assert(LeSizeOf(Sample::Fields()) == 15);
  static_assert(LeOffsetOf(Sample::Fields(), &Sample::Name) == 2);
  static_assert(LeOffsetOf(Sample::Fields(), &Sample::Signed) == 5);
  static_assert(LeOffsetOf(Sample::Fields(), &Sample::Pair) == 7);
  const Sample s{0x1234, {'a', 'b', 'c'}, -2, {0x01020304u, 0xA0B0C0D0u}};
  std::array<std::uint8_t, 15> b{};
  LeEncode(Sample::Fields(), s, b.data());
  EXPECT_EQ(b, (std::array<std::uint8_t, 15>{0x34, 0x12, 'a', 'b', 'c', 0xFE, 0xFF, 0x04, 0x03,
                                             0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
  const Sample back = LeDecodeAs(Sample::Fields(), b.data());
  EXPECT_EQ(back.Word, s.Word);
  EXPECT_EQ(back.Name, s.Name);
  EXPECT_EQ(back.Signed, s.Signed);
  EXPECT_EQ(back.Pair, s.Pair);
}

TEST(LeReaderTest, ReadsInOrderAndFailsForGoodPastTheEnd) {
  const std::uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  LeReader r(bytes, sizeof bytes);
  std::uint8_t b = 0;
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  ASSERT_TRUE(r.Get8(b) && r.Get16(w) && r.Get32(d));
  EXPECT_EQ(b, 0x01);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(d, 0x12345678u);
  EXPECT_EQ(r.Remaining(), 2u);
  // Four bytes are asked for where two are left: nothing is read, and nothing after either,
  // even what would still fit.
  d = 7;
  EXPECT_FALSE(r.Get32(d));
  EXPECT_EQ(d, 7u);
  EXPECT_FALSE(r.Get8(b));
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);

  // A length taken from the data cannot reach past the buffer, however large.
  LeReader s(bytes, sizeof bytes);
  std::span<const std::uint8_t> piece;
  EXPECT_TRUE(s.Skip(7));
  EXPECT_FALSE(s.GetSpan(SIZE_MAX, piece));
  EXPECT_TRUE(piece.empty());
}

}  // namespace
}  // namespace tovik
