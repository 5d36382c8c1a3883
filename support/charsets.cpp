/*
 * Converts text between CP866, UTF-8 and KOI8-R, with Unicode code points as the middle form.
 * NextUtf8 and the tables of the high half turn bytes into code points; PutUtf8, Cp866Or and a
 * table search turn code points back into bytes. ParseCharset and CharsetOfChrs give the Charset
 * that selects the path inside ToCp866, ToUtf8 and FromCp866. No state is kept between calls, and
 * input that cannot be converted is replaced by a substitute character, not reported.
 */
#include "support/charsets.h"

#include <cstdint>
#include <cstring>

#include "support/cp866.h"
#include "support/text.h"

namespace tovik {
namespace {

// Unicode code points of the KOI8-R bytes 0x80..0xFF.
constexpr char32_t kKoi8rHigh[128] = {
    // 0x80..0x9F: box drawing, shades, signs
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    // 0xA0..0xBF: double lines, ё and Ё, ©
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A,
    0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    // 0xC0..0xDF: юабцдефгхийклмнопярстужвьызшэщчъ
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    // 0xE0..0xFF: the same letters in upper case
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A};

constexpr char32_t kBad = 0xFFFD;

// Decodes one UTF-8 sequence at `i` (moved past it); kBad, one byte consumed, for a
// malformed one.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i++]);
  if (b < 0x80) return b;
  int extra = 0;
  char32_t cp = 0;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2; leads
  // above 0xF4 would pass 0x10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    cp = b & 0x07;
  } else {
    return kBad;
  }
  // `i` already stands after the lead byte, so this keeps the loop below inside the text.
  if (i + static_cast<std::size_t>(extra) > text.size()) return kBad;
  for (int k = 0; k < extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return kBad;
    // Each continuation byte adds six bits: D0 9F starts as 0x10 and becomes 0x10 << 6 | 0x1F =
    // 0x41F.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no characters.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kBad;
  }
  // Moved only after all checks have passed. A failed sequence thus costs its lead byte alone, and
  // the bytes after it are decoded afresh, so a good character behind a broken lead is not lost.
  i += static_cast<std::size_t>(extra);
  return cp;
}

// Appends the shortest UTF-8 form of `cp`: 0x2116 takes the three-byte branch and gives E2 84 96.
// It does not check for surrogates or values past 0x10FFFF; the caller must not pass them.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char Cp866Or(char32_t cp) {
  const int b = Cp866FromCodePoint(cp);
  return b < 0 ? '?' : static_cast<char>(b);
}

}  // namespace

// The name must match in full once upper-cased; `charset` is written only when the result is true.
bool ParseCharset(std::string_view name, Charset& charset) {
  const std::string n = UpStr(name);
  if (n == "CP866" || n == "866" || n == "IBM866" || n == "CP-866") {
    charset = Charset::kCp866;
  } else if (n == "UTF-8" || n == "UTF8") {
    charset = Charset::kUtf8;
  } else if (n == "KOI8-R" || n == "KOI8R" || n == "KOI8") {
    charset = Charset::kKoi8r;
  } else {
    return false;
  }
  return true;
}

std::string_view CharsetName(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kKoi8r:
      return "KOI8-R";
    // Leaves the switch so that the return below also serves a value outside the enumerators.
    case Charset::kCp866:
      break;
  }
  return "CP866";
}

Charset CharsetOfChrs(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // Cuts off the level number or a trailing CR: "UTF-8 4" has its space at 5, leaving "UTF-8".
  // Without such a character `end` is npos and substr takes the whole rest.
  const std::size_t end = value.find_first_of(" \t\r");
  Charset charset = Charset::kCp866;
  if (!ParseCharset(value.substr(0, end), charset)) charset = Charset::kCp866;
  return charset;
}

std::string ToCp866(std::string_view text, Charset from) {
  if (from == Charset::kCp866) return std::string(text);
  std::string out;
  out.reserve(text.size());
  if (from == Charset::kKoi8r) {
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      // One byte in gives one byte out, so KOI8-R text keeps its length.
      out.push_back(b < 0x80 ? ch : Cp866Or(kKoi8rHigh[b - 0x80]));
    }
    return out;
  }
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf8(text, i);
    // A malformed run gives one "?" for each byte that NextUtf8 skips, while a valid character
    // gives one byte whatever its length was.
    out.push_back(cp == kBad ? '?' : Cp866Or(cp));
  }
  return out;
}

std::string ToUtf8(std::string_view text, Charset from) {
  switch (from) {
    case Charset::kCp866:
      return Cp866ToUtf8(text);
    case Charset::kKoi8r: {
      std::string out;
      // Room for letters, which take two bytes each; box drawing takes three, and then the string
      // may grow further.
      out.reserve(text.size() * 2);
      for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        PutUtf8(out, b < 0x80 ? b : kKoi8rHigh[b - 0x80]);
      }
      return out;
    }
    case Charset::kUtf8:
      break;
  }
  // UTF-8 input is still walked through, so the result is well-formed even when the source is not.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t cp = NextUtf8(text, i);
    if (cp == kBad) {
      PutUtf8(out, kBad);
    } else {
      // NextUtf8 has moved `i` past the sequence, so at..i is the character's own bytes and needs
      // no new encoding.
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

namespace {

// No byte of `text` is above 127; eight are looked at at a time.
bool AllAscii(std::string_view text) {
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy because the text may start at any address. The order of bytes in the word does not
    // matter, as the mask is the same for each of them.
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  // The last seven bytes or fewer land in the lowest byte of `any`, where the mask tests the same
  // top bit.
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & kHighs) == 0;
}

}  // namespace

std::string FromCp866(std::string_view text, Charset to) {
  switch (to) {
    case Charset::kUtf8:
      if (AllAscii(text)) {
        // The most of what the console is given (log entries) reads the same in both; the
        // room a line end takes is there for the caller that adds one.
        std::string out;
        out.reserve(text.size() + 2);
        out.append(text);
        return out;
      }
      return Cp866ToUtf8(text);
    case Charset::kKoi8r: {
      std::string out;
      out.reserve(text.size());
      for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
          out.push_back(ch);
          continue;
        }
        const char32_t cp = kCp866High[b - 0x80];
        char put = '?';
        for (int i = 0; i < 128; ++i) {
          // The tables share only their code points, so the KOI8-R byte is found by searching:
          // CP866 0x8F is 0x41F, found at index 112, which gives 0xF0.
          if (kKoi8rHigh[i] == cp) {
            put = static_cast<char>(0x80 + i);
            break;
          }
        }
        out.push_back(put);
      }
      return out;
    }
    case Charset::kCp866:
      break;
  }
  return std::string(text);
}

bool LooksLikeUtf8(std::string_view text) {
  bool multi = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (NextUtf8(text, i) == kBad) return false;
    // Precedence makes this multi |= ((i - at) > 1). One multi-byte character is enough, but the
    // loop goes on, since a later malformed byte still makes the answer false. Empty text gives
    // false.
    multi |= i - at > 1;
  }
  return multi;
}

}  // namespace tovik
