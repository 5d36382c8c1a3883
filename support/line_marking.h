// Marking the line ends of a text file's read buffer: the LF positions of a read, and where
// its first byte lies that needs the full line rules (a 0x1A, or a CR that no LF follows).
// With the processor's vector instructions where it has them, else a plain loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovik {

// The old end-of-file byte: dropped wherever it stands.
inline constexpr char kTextEndOfFile = 0x1A;
// LF slots MarkRead may write past the ones it counts.
inline constexpr std::size_t kMarkEndsSpare = 2;
// The most bytes one read may hold: LF positions are kept in 16 bits.
inline constexpr std::size_t kMarkMaxRead = 65536;

// Byte `i` of a read of `size` bytes keeps a line off the quick way: a 0x1A, or a CR that no
// LF follows (the last byte's follower is not read yet).
inline bool IsOddByte(const char* p, std::size_t size, std::size_t i) {
  return p[i] == kTextEndOfFile || (p[i] == '\r' && (i + 1 == size || p[i + 1] != '\n'));
}

// Lists the LF positions of the `size` bytes at `p` in `ends` (room for size +
// kMarkEndsSpare entries) and returns their number; *first_odd gets the first odd byte's
// index, or `size`. p[size] must be readable (one spare byte).
std::size_t MarkRead(const char* p, std::size_t size, std::uint16_t* ends, std::size_t* first_odd);

// The bytes that the lines a scan looks for may begin with, blanks (space, tab) before them
// aside; `any` when a line may begin with anything.
struct LineStarts {
  static constexpr std::size_t kMaxBytes = 4;
  std::array<char, kMaxBytes> bytes{};
  std::size_t count = 0;
  bool any = false;

  // Adds a byte; more than kMaxBytes different ones make it `any`.
  void Add(char b);
};

// The first index at or after `from` of the `size` bytes at `p` that holds one of `starts`'
// bytes or an odd byte, or `size`. `starts` must not be `any`.
std::size_t FindStartOrOdd(const char* p, std::size_t size, std::size_t from,
                           const LineStarts& starts);

// Tests switch to the plain loop that other processors use, to check both.
void UsePlainLineMarkingForTesting(bool plain);

}  // namespace tovik
