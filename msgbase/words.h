// Words and numbers of control lines and base fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// The n-th (1-based) word of `text`; words are runs of characters not in `delimiters`.
// Empty when n is 0 or there are fewer than n words.
std::string ExtractWord(std::int32_t n, std::string_view text, std::string_view delimiters);
std::string IntToText(std::int32_t value);
// A valid number: leading blanks, an optional sign, then decimal digits (within the signed
// 32-bit range) or "$" and one to eight hex digits, and nothing after. Invalid text gives 0.
void TextToWord(std::string_view text, std::uint16_t& value);  // keeps the low 16 bits
void TextToLong(std::string_view text, std::int32_t& value);
// The same rule, telling whether the text was valid (value is 0 when not).
// Not the configuration reader NumOrZero (support/text.h): see there how the two differ.
bool ParseNumber(std::string_view text, std::int32_t& value);

}  // namespace tovik
