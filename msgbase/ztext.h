// Zero-terminated text in fixed buffers. A buffer without a zero byte ends at its end; no
// helper reads or writes outside the buffers it is given.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

// Copies `text` into `buffer` and appends a zero; cut to fit (buffer.size() - 1 characters).
void StringToZ(std::string_view text, std::span<char> buffer);
// The text before the zero, at most 255 characters.
std::string ZToString(std::span<const char> buffer);
// The number of bytes before the zero.
std::size_t ZLength(std::span<const char> buffer);
// Appends `tail` to the text in `buffer`, cut to fit, zero-terminated.
void ZConcat(std::span<char> buffer, std::span<const char> tail);
// A fixed text field of a base record: cut to leave room for the zero, the rest of the field zero.
// A NUL inside the text ends it.
template <std::size_t N>
inline void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  StringToZ(text, field);
}

template <std::size_t N>
inline std::string GetField(const std::array<char, N>& field) {
  return ZToString(std::span<const char>(field));
}

// Compares at most n characters; the difference of the first unequal bytes (as unsigned
// bytes), 0 when equal.
std::int32_t ZCompare(std::span<const char> a, std::span<const char> b, std::size_t n);

}  // namespace tovik
