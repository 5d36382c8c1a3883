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

std::int16_t PointFromWord(std::string_view word) {
  std::uint16_t value = 0;
  TextToWord(word, value);
  return static_cast<std::int16_t>(value);
}

// Takes zone, net and node from the text; the point stays as it was.
void TakeAddress3D(std::string_view text, FidoAddress& address) {
  const std::int16_t point = address.Point;
  TextToAddress(text, address);
  address.Point = point;
}

}  // namespace

void AddTextLine(std::string& lines, std::string_view line) {
  AddTextLineWithoutNul(lines, line.substr(0, std::min(line.find('\0'), line.size())));
}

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
          stream.Read(&after, 1);
          if (after == '\n') ++next;
        }
      }
      stream.Seek(next);
      break;
    }
    pos += count;
  }
  if (capacity > 0) buffer[kept] = '\0';
  return kept;
}

namespace {

// Where the line that starts at `from` ends: at the first CR or NUL, else at the text's end.
std::size_t StoredLineEnd(std::string_view text, std::size_t from) {
  const char* p = text.data();
  std::size_t at = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time for both bytes at once.
  const __m128i cr = _mm_set1_epi8(kLineEnd);
  const __m128i nul = _mm_setzero_si128();
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
    if (hits != 0)
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  while (at < text.size() && p[at] != kLineEnd && p[at] != '\0') ++at;
  return at;
}

}  // namespace

void SplitStoredText(std::string_view text, StoredText& out, StoredLines which) {
  out.Lines.clear();
  out.ControlLines = 0;
  out.BodyStart = text.size();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = StoredLineEnd(text, start);
    const std::string_view line = text.substr(start, end - start);
    if (out.BodyStart == text.size() && !IsControlLine(line)) {
      out.BodyStart = start;
      if (which == StoredLines::kControl) break;
    }
    if (out.BodyStart == text.size()) ++out.ControlLines;
    out.Lines.push_back(line);
    start = end;
    if (start < text.size()) {
      const bool crlf =
          text[start] == kLineEnd && start + 1 < text.size() && text[start + 1] == '\n';
      start += crlf ? 2 : 1;
    }
  }
}

std::string MsgidLine(const FidoAddress& orig, std::string_view serial) {
  std::string line;
  line.reserve(kMsgidPrefix.size() + 26 + serial.size());
  line += kMsgidPrefix;
  line += ' ';
  AppendAddressText(line, orig);
  line += ' ';
  line += serial;
  if (line.size() > kMaxTextLength) line.resize(kMaxTextLength);
  return line;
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
