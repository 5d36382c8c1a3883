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

}  // namespace
}  // namespace tovik
