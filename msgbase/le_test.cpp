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
