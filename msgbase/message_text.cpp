#include "msgbase/message_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

#include "msgbase/words.h"

namespace tovik {

namespace {

constexpr std::string_view kBlank = " ";

// The word is read as unsigned and then taken as signed, so 65535 comes out as -1.
std::int16_t PointFromWord(std::string_view word) {
  std::uint16_t value = 0;
  TextToWord(word, value);
  return static_cast<std::int16_t>(value);
}

// Takes zone, net and node from the text; the point stays as it was.
void TakeAddress3D(std::string_view text, FidoAddress& address) {
  // Saved and put back around the parse, so that a point taken from an earlier FMPT or TOPT line
  // survives a later INTL line.
  const std::int16_t point = address.Point;
  TextToAddress(text, address);
  address.Point = point;
}

}  // namespace

void AddTextLine(std::string& lines, std::string_view line) {
  AddTextLineWithoutNul(lines, line.substr(0, std::min(line.find('\0'), line.size())));
}

// Returns the number of characters kept. A line too long for the buffer is still consumed to its
// end, so the next call starts on the next line, not in the rest of this one.
std::int32_t ReadStreamLine(Stream& stream, char* buffer, std::int32_t capacity) {
  const std::int32_t limit = capacity > 0 ? capacity - 1 : 0;
  std::int32_t kept = 0;
  std::int32_t pos = stream.GetPos();
  const std::int32_t size = stream.GetSize();
  char piece[kLinePiece];
  while (pos >= 0 && pos < size) {
    const std::int32_t count = std::min(kLinePiece, size - pos);
    stream.Read(piece, count);
    std::int32_t end = 0;
    while (end < count && piece[end] != kLineEnd && piece[end] != '\0') ++end;
    // With capacity 5 and the line "abcdefg", limit is 4 and 4 characters are taken; later pieces
    // then take none and are only searched for the end.
    const std::int32_t take = std::min(end, limit - kept);
    if (take > 0) {
      std::memcpy(buffer + kept, piece, static_cast<std::size_t>(take));
      kept += take;
    }
    if (end < count) {
      std::int32_t next = pos + end + 1;
      if (piece[end] == kLineEnd) {
        if (end + 1 < count) {
          if (piece[end + 1] == '\n') ++next;
        } else if (next < size) {
          // The CR closed this piece: its LF, if any, is the first byte of the next one.
          char after = 0;
          // The stream already stands just behind the piece, which is where next points, so no
          // seek is needed first.
          stream.Read(&after, 1);
          if (after == '\n') ++next;
        }
      }
      // The read usually ran past the line. For "ab\r\ncd" end is 2, next goes from 3 to 4, and
      // the stream is set back to the "c".
      stream.Seek(next);
      break;
    }
    pos += count;
  }
  if (capacity > 0) buffer[kept] = '\0';
  return kept;
}

namespace {

// The bytes of text looked at at a time for line ends.
constexpr std::size_t kEndBlock = 64;

// Bits for the bytes of p[base, base + kEndBlock) that end a line (CR, NUL); in the block
// that holds the end of the text, a bit for the end too.
std::uint64_t LineEndBits(const char* p, std::size_t size, std::size_t base) {
#if defined(__SSE2__)
  if (base + kEndBlock <= size) {
    const __m128i cr = _mm_set1_epi8(kLineEnd);
    const __m128i nul = _mm_setzero_si128();
    auto bits16 = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return std::uint64_t{static_cast<std::uint16_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul))))};
    };
    return bits16(base) | bits16(base + 16) << 16 | bits16(base + 32) << 32 |
           bits16(base + 48) << 48;
  }
#endif
  std::uint64_t bits = 0;
  const std::size_t stop = std::min(size, base + kEndBlock);
  for (std::size_t i = base; i < stop; ++i) {
    if (p[i] == kLineEnd || p[i] == '\0') bits |= std::uint64_t{1} << (i - base);
  }
  if (size < base + kEndBlock) bits |= std::uint64_t{1} << (size - base);
  return bits;
}

}  // namespace

void SplitStoredText(std::string_view text, StoredText& out, StoredLines which) {
  out.Lines.clear();
  out.ControlLines = 0;
  out.BodyStart = text.size();
  const char* p = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  bool in_body = false;
  // One pass over the text for the bytes that end lines, a block at a time: the LF of a
  // CR LF is no such byte, so every one found ends a line.
  for (std::size_t base = 0; base <= size; base += kEndBlock) {
    for (std::uint64_t bits = LineEndBits(p, size, base); bits != 0; bits &= bits - 1) {
      const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(bits));
      // Text that ends with a line end has no line after it.
      if (end == size && start == size) return;
      const std::string_view line(p + start, end - start);
      if (!in_body && !IsControlLine(line)) {
        in_body = true;
        out.BodyStart = start;
        if (which == StoredLines::kControl) return;
      }
      if (!in_body) ++out.ControlLines;
      out.Lines.push_back(line);
      if (end == size) return;
      start = end + 1;
      if (p[end] == kLineEnd && start < size && p[start] == '\n') ++start;
    }
  }
}

namespace {

// The MSGID line after what `out` holds; `orig` is the origin address's text.
void AppendMsgidLine(std::string& out, std::string_view orig, std::string_view serial) {
  const std::size_t from = out.size();
  out += kMsgidPrefix;
  out += ' ';
  out += orig;
  out += ' ';
  out += serial;
  if (out.size() - from > kMaxTextLength) out.resize(from + kMaxTextLength);
}

}  // namespace

std::string MsgidLine(const FidoAddress& orig, std::string_view serial) {
  std::string line;
  line.reserve(kMsgidPrefix.size() + 26 + serial.size());
  AppendMsgidLine(line, AddressToText(orig), serial);
  return line;
}

void AddMsgidLine(std::string& lines, std::string_view orig, std::string_view serial) {
  AppendMsgidLine(lines, orig, serial);
  lines += kLineEnd;
}

std::string IntlLine(const FidoAddress& dest, const FidoAddress& orig) {
  std::string line(kIntlPrefix);
  line += ' ';
  line += Address3DToText(dest);
  line += ' ';
  line += Address3DToText(orig);
  return line;
}

std::string FmptLine(std::int16_t point) {
  return std::string(kFmptPrefix) + " " + IntToText(point);
}

std::string ToptLine(std::int16_t point) {
  return std::string(kToptPrefix) + " " + IntToText(point);
}

std::string OriginLine(const FidoAddress& address, std::string_view origin,
                       std::size_t max_length) {
  constexpr std::string_view kHead = " * Origin: ";
  std::string line(kHead);
  const std::string tail = " (" + AddressToText(address) + ")";
  // The origin text gives way, never the address. With a tail of 11 characters and a max_length of
  // 79, 79 - 11 - 11 leaves 57 for it. The check also keeps the unsigned subtraction from
  // wrapping; when it fails, head and tail are written whole, even beyond max_length.
  if (line.size() + tail.size() < max_length) {
    line += origin.substr(0, max_length - line.size() - tail.size());
  }
  line += tail;
  return line;
}

void ParseOrigLine(std::string_view line, FidoAddress& address) {
  if (line.starts_with(kMsgidPrefix)) {
    TextToAddress(ExtractWord(2, line, kBlank), address);
  } else if (line.starts_with(kIntlPrefix)) {
    TakeAddress3D(ExtractWord(3, line, kBlank), address);
  } else if (line.starts_with(kFmptPrefix)) {
    address.Point = PointFromWord(ExtractWord(2, line, kBlank));
  }
}

void ParseDestLine(std::string_view line, FidoAddress& address) {
  if (line.starts_with(kIntlPrefix)) {
    TakeAddress3D(ExtractWord(2, line, kBlank), address);
  } else if (line.starts_with(kToptPrefix)) {
    address.Point = PointFromWord(ExtractWord(2, line, kBlank));
  }
}

}  // namespace tovik
