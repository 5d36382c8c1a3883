/*
 * Copies, measures, joins and compares text in fixed buffers, where ZLength returning the full
 * size means that no zero was found, which ZConcat takes as a sign to leave the buffer alone.
 */
#include "msgbase/ztext.h"

#include <algorithm>

#include "support/text.h"

namespace tovik {

std::size_t ZLength(std::span<const char> buffer) {
  const auto zero = std::find(buffer.begin(), buffer.end(), '\0');
  return static_cast<std::size_t>(zero - buffer.begin());
}

void StringToZ(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  // An empty buffer has to be gone by now: size() - 1 would wrap to a huge count.
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  buffer[n] = '\0';
}

std::string ZToString(std::span<const char> buffer) {
  return std::string(buffer.data(), std::min(ZLength(buffer), kMaxTextLength));
}

void ZConcat(std::span<char> buffer, std::span<const char> tail) {
  const std::size_t used = ZLength(buffer);
  if (used >= buffer.size()) return;  // no terminator: nothing can be appended safely
  const std::size_t n = std::min(ZLength(tail), buffer.size() - 1 - used);
  std::copy_n(tail.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(used));
  buffer[used + n] = '\0';
}

std::int32_t ZCompare(std::span<const char> a, std::span<const char> b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // A span's end reads as a zero, so "ab" without a terminator equals "ab" with one.
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : '\0');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : '\0');
    if (ca != cb) return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace tovik
