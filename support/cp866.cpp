/*
 * Turns CP866 bytes into UTF-8 by copying ASCII runs whole and encoding each high byte through
 * kCp866High.
 */
#include "support/cp866.h"

namespace tovik {

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  // Runs of ASCII, the most of most texts, are taken over as they are.
  for (std::size_t i = 0; i < cp866.size();) {
    std::size_t run = i;
    while (run < cp866.size() && static_cast<unsigned char>(cp866[run]) < 0x80) ++run;
    out.append(cp866.data() + i, run - i);
    if (run == cp866.size()) break;
    i = run + 1;
    auto b = static_cast<unsigned char>(cp866[run]);
    // The run ended at a byte of 0x80 or above, so the table gives the code point. Its entries all
    // lie below 0x10000, so three bytes are the longest form needed.
    char32_t cp = b < 0x80 ? b : kCp866High[b - 0x80];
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
