/*
 * Turns CP866 bytes into UTF-8 by looking up the upper half in kCp866High.
 */
#include "support/cp866.h"

namespace tovik {

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    auto b = static_cast<unsigned char>(ch);
    char32_t cp = b < 0x80 ? b : kCp866High[b - 0x80];
    // Three bytes are the longest form needed, as the table stays below 0x10000: B0 is U+2591 and
    // becomes E2 96 91.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace tovik
