#include "msgbase/squish_format.h"

#include <algorithm>

#include "msgbase/attributes.h"
#include "msgbase/crc32.h"
#include "msgbase/msgdir_format.h"

namespace tovik {

std::uint32_t SquishHash(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) {
    h = (h << 4) + static_cast<std::uint8_t>(LowerChar(c));
    // The top nibble is folded back with OR, not XOR: every other Squish program does so,
    // and a different hash would make their look-ups by name miss our messages.
    if (const std::uint32_t g = h & 0xF0000000u; g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

std::uint32_t SquishAttrBit(std::uint32_t generic) {
  // The bits of the *.MSG header, which Squish took over, and one more of its own above them.
  if (generic == kMsgScanned) return generic << 1;
  return MsgDirAttrBit(generic);
}

}  // namespace tovik
