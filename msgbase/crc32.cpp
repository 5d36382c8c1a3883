/*
 * Steps a CRC-32 one byte at a time through a table built at compile time, and folds ASCII
 * capitals; no state is kept, so the caller carries the running checksum.
 */
#include "msgbase/crc32.h"

#include <array>

namespace tovik {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // The low bit is tested before it is shifted out, because the reflected form works from the
    // low end up.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc) {
  return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tovik
