// Marking the line ends of a text file's read buffer: the LF positions of a read, and where
// its first byte lies that needs the full line rules (a 0x1A, or a CR that no LF follows).
// With the processor's vector instructions where it has them, else a plain loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The beginnings that the lines a scan looks for may have, blanks (space, tab) before them
// aside: for each of the first `length` bytes, the few bytes it may be; `any` when a line may
// begin with anything.
struct LineStarts {
  static constexpr std::size_t kMaxBytes = 4;   // different bytes a position may hold
  static constexpr std::size_t kMaxLength = 4;  // leading bytes looked at
  // Unused slots of a position repeat its first byte.
  std::array<std::array<char, kMaxBytes>, kMaxLength> bytes{};
  std::array<std::size_t, kMaxLength> counts{};
  std::size_t length = 0;
  bool any = false;
  // A line may have blanks before its beginning. Without them a beginning counts only where
  // a line begins, and a search looks only there (FindLineStartOrOdd).
  bool after_blanks = true;

  // Adds a byte a line may begin with; more than kMaxBytes different ones make it `any`.
  void Add(char b);
  // Adds a beginning: byte j of it may be any byte of `at(j)` (a std::string_view), for j
  // below `n`. What was added before stays found: the positions looked at shrink to the
  // shortest beginning, and to those that stay within kMaxBytes.
  template <typename At>
  void AddBeginning(std::size_t n, At at);
  // The line, blanks before it aside, may have one of the beginnings.
  bool Begins(std::string_view line) const;

 private:
  void AddAt(std::size_t j, char b);
  // For each byte, bit j set where it is one of bytes[j]: Begins looks a byte up once.
  static_assert(kMaxLength <= 8);
  std::array<std::uint8_t, 256> positions_{};
};

// The first index at or after `from` of the `size` bytes at `p` where one of `starts`'
// beginnings stands (or as much of one as the bytes hold), or an odd byte, or `size`.
// `starts` must not be `any`.
std::size_t FindStartOrOdd(const char* p, std::size_t size, std::size_t from,
                           const LineStarts& starts);

// FindStartOrOdd for `starts` without `after_blanks`, from where a line begins: only the
// beginnings that stand at `from` or right after an LF count.
std::size_t FindLineStartOrOdd(const char* p, std::size_t size, std::size_t from,
                               const LineStarts& starts);

// The first index in [from, limit) of the `size` bytes at `p` (limit <= size) that is an LF or
// an odd byte, or `limit`. p[size] must be readable.
std::size_t FindLfOrOdd(const char* p, std::size_t size, std::size_t from, std::size_t limit);

template <typename At>
void LineStarts::AddBeginning(std::size_t n, At at) {
  if (any) return;
  if (n == 0) {
    any = true;
    return;
  }
  std::size_t limit = length == 0 ? kMaxLength : length;
  if (n < limit) limit = n;
  for (std::size_t j = 0; j < limit; ++j) {
    for (char b : std::string_view(at(j))) {
      if (counts[j] == kMaxBytes &&
          !(std::string_view(bytes[j].data(), counts[j]).find(b) != std::string_view::npos)) {
        if (j == 0) {
          any = true;
          return;
        }
        limit = j;
        break;
      }
      AddAt(j, b);
    }
  }
  length = limit;
}

inline bool LineStarts::Begins(std::string_view line) const {
  if (any) return true;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.size() - i < length) return false;
  for (std::size_t j = 0; j < length; ++j) {
    if ((positions_[static_cast<unsigned char>(line[i + j])] >> j & 1) == 0) return false;
  }
  return true;
}

// True when the processor and the system run the wide vector paths (AVX2 with POPCNT and
// BMI); asked once, when first needed.
bool WideVectorsUsable();

// Tests switch to the plain loop that other processors use, to check both.
void UsePlainLineMarkingForTesting(bool plain);
// Tests switch the searches for beginnings to those of a processor with the AVX2 instructions
// but not the wider ones, where this one has both (else to the best there is); false goes back.
void UseAvx2LineMarkingForTesting(bool on);

}  // namespace tovik
