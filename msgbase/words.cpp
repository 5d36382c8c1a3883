/*
 * Picks single words out of delimited text and converts numbers to and from text. ParseNumber
 * holds the one set of number rules; TextToLong and TextToWord pass their text through it and drop
 * its verdict, so their callers cannot tell invalid text from a real 0.
 */
#include "msgbase/words.h"

#include <algorithm>

#include "support/text.h"

namespace tovik {

std::string ExtractWord(std::int32_t n, std::string_view text, std::string_view delimiters) {
  if (n <= 0) return {};
  std::int32_t count = 0;
  std::size_t i = 0;
  const auto is_delim = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
  // Runs of delimiters count as one and leading ones are skipped, so "..a..b" split at dots has
  // just the words a and b.
  while (i < text.size()) {
    while (i < text.size() && is_delim(text[i])) ++i;
    if (i >= text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_delim(text[i])) ++i;
    if (++count == n) return std::string(text.substr(start, std::min(i - start, kMaxTextLength)));
  }
  return {};
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

bool ParseNumber(std::string_view text, std::int32_t& value) {
  // Set first, so that each failing return below leaves 0.
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  std::uint32_t magnitude = 0;
  if (text[i] == '$') {
    const std::string_view digits = text.substr(i + 1);
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits) {
      const int h = HexDigit(c);
      if (h < 0) return false;
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(h);
    }
  } else {
    const std::string_view digits = text.substr(i);
    // The largest magnitude a signed 32-bit value can take with this sign.
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    std::uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so v is at most 2^31 before the next step and the 64-bit product
      // cannot overflow.
      if (v > limit) return false;
    }
    magnitude = static_cast<std::uint32_t>(v);
  }
  // Unsigned negation wraps: 0x80000000 stays itself and becomes the smallest 32-bit value, and
  // -$FFFFFFFF gives 1.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

void TextToLong(std::string_view text, std::int32_t& value) { ParseNumber(text, value); }

void TextToWord(std::string_view text, std::uint16_t& value) {
  std::int32_t v = 0;
  ParseNumber(text, v);
  // 70000 becomes 70000 - 65536 = 4464, and -1 becomes 65535.
  value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
}

}  // namespace tovik
