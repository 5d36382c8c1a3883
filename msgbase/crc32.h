// The CRC-32 of the bases' name checksums, and the case folding that goes with it.
#pragma once

#include <cstdint>

namespace tovik {

// One byte step of the reflected CRC-32 (polynomial 0xEDB88320); no start value or final
// inversion is applied here.
std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc);
// "A".."Z" to "a".."z"; every other byte (code page 866 letters too) unchanged.
char LowerChar(char c);

}  // namespace tovik
