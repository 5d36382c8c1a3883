// Code page 866 text in the source: the program's Russian texts are written in UTF-8 here
// and turned into CP866 bytes at compile time, so the literals stay readable.
//
//   std::string line("Ошибка: "_cp866);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// Unicode code points of the CP866 bytes 0x80..0xFF.
inline constexpr char32_t kCp866High[128] = {
    // 0x80..0x9F: А..Я
    0x410, 0x411, 0x412, 0x413, 0x414, 0x415, 0x416, 0x417, 0x418, 0x419, 0x41A, 0x41B, 0x41C,
    0x41D, 0x41E, 0x41F, 0x420, 0x421, 0x422, 0x423, 0x424, 0x425, 0x426, 0x427, 0x428, 0x429,
    0x42A, 0x42B, 0x42C, 0x42D, 0x42E, 0x42F,
    // 0xA0..0xAF: а..п
    0x430, 0x431, 0x432, 0x433, 0x434, 0x435, 0x436, 0x437, 0x438, 0x439, 0x43A, 0x43B, 0x43C,
    0x43D, 0x43E, 0x43F,
    // 0xB0..0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x440, 0x441, 0x442, 0x443, 0x444, 0x445, 0x446, 0x447, 0x448, 0x449, 0x44A, 0x44B, 0x44C,
    0x44D, 0x44E, 0x44F,
    // 0xF0..0xFF
    0x401, 0x451, 0x404, 0x454, 0x407, 0x457, 0x40E, 0x45E, 0xB0, 0x2219, 0xB7, 0x221A, 0x2116,
    0xA4, 0x25A0, 0xA0};

// The CP866 byte for a code point; -1 when the code page has none.
constexpr int Cp866FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i) {
    if (kCp866High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// A UTF-8 literal converted to CP866 at compile time. A character that CP866 lacks, or
// malformed UTF-8, makes the conversion fail to compile.
template <std::size_t N>
struct Cp866Literal {
  char bytes[N]{};
  std::size_t length = 0;

  consteval Cp866Literal(const char (&utf8)[N]) {
    std::size_t i = 0;
    while (i + 1 < N) {
      auto b = static_cast<unsigned char>(utf8[i]);
      char32_t cp = 0;
      int extra = 0;
      if (b < 0x80) {
        cp = b;
      } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
      } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
      } else {
        throw "unsupported UTF-8 sequence";
      }
      ++i;
      for (int k = 0; k < extra; ++k, ++i) {
        if (i + 1 >= N) throw "truncated UTF-8 sequence";
        auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) throw "bad UTF-8 continuation";
        cp = (cp << 6) | (c & 0x3F);
      }
      int out = Cp866FromCodePoint(cp);
      if (out < 0) throw "character not in code page 866";
      bytes[length++] = static_cast<char>(out);
    }
  }
};

// Not constexpr on purpose: clang 14 crashes when it tries to evaluate a std::string built
// from a view into the template parameter object. The bytes are still made at compile time.
template <Cp866Literal L>
std::string_view operator""_cp866() {
  static constexpr auto stored = L;
  return std::string_view(stored.bytes, stored.length);
}

// CP866 bytes as UTF-8, for showing stored texts on a Linux terminal.
std::string Cp866ToUtf8(std::string_view cp866);

}  // namespace tovik
