#include "support/line_marking.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>)
// The C library's header is written for C and GCC's C++, which knows C's name of the type.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#define TOVIK_BOOL_FOR_LIBC 1
#endif
#include <sys/platform/x86.h>
#ifdef TOVIK_BOOL_FOR_LIBC
#undef _Bool
#undef TOVIK_BOOL_FOR_LIBC
#endif
#define TOVIK_LIBC_CPU_FEATURES 1
#endif
#endif

#include <algorithm>
#include <atomic>
#include <bit>

namespace tovik {

namespace {

constexpr std::size_t kStopBlock = 64;  // bytes marked at a time

// Lists the LF positions of a read of `size` bytes at `p` in `ends` (which has room for
// kMarkEndsSpare more) and returns their number; *first_odd gets the first odd byte's index, or
// `size`. `block(q, odd)` returns the LF mask of the 64 bytes at q (bit j: byte q[j]) and sets
// `odd` to their odd-byte mask; it may read q[64].
template <typename Block>
[[gnu::always_inline]] inline std::size_t MarkReadWith(const char* p, std::size_t size,
                                                       std::uint16_t* ends, std::size_t* first_odd,
                                                       Block block) {
  std::size_t count = 0;
  std::size_t odd_at = size;
  // Whole blocks whose bytes and follower are all valid; the rest byte by byte.
  std::size_t full = size > kStopBlock ? (size - 1) / kStopBlock : 0;
  for (std::size_t b = 0; b < full; ++b) {
    std::uint64_t odd;
    std::uint64_t lf = block(p + b * kStopBlock, odd);
    if (odd != 0 && odd_at == size) {
      odd_at = b * kStopBlock + static_cast<std::size_t>(std::countr_zero(odd));
    }
    // kMarkEndsSpare slots written whatever the block holds, so that its usual one or two LFs
    // take no branch.
    auto base = static_cast<std::uint16_t>(b * kStopBlock);
    std::size_t in_block = static_cast<std::size_t>(std::popcount(lf));
    for (std::size_t k = 0; k < kMarkEndsSpare; ++k) {
      ends[count + k] = static_cast<std::uint16_t>(base + std::countr_zero(lf));
      lf &= lf - 1;
    }
    for (std::size_t k = kMarkEndsSpare; k < in_block; ++k) {
      ends[count + k] = static_cast<std::uint16_t>(base + std::countr_zero(lf));
      lf &= lf - 1;
    }
    count += in_block;
  }
  for (std::size_t i = full * kStopBlock; i < size; ++i) {
    if (p[i] == '\n') ends[count++] = static_cast<std::uint16_t>(i);
    if (odd_at == size && IsOddByte(p, size, i)) odd_at = i;
  }
  *first_odd = odd_at;
  return count;
}

using MarkReadFn = std::size_t (*)(const char* p, std::size_t size, std::uint16_t* ends,
                                   std::size_t* first_odd);
using FindFn = std::size_t (*)(const char* p, std::size_t size, std::size_t from,
                               const LineStarts& starts);
using LineFindFn = std::size_t (*)(const char* p, std::size_t size, std::size_t from,
                                   const LineStarts& starts);
using LineEndFn = std::size_t (*)(const char* p, std::size_t size, std::size_t from,
                                  std::size_t limit);

inline bool IsAt(char c, const LineStarts& starts, std::size_t j) {
  for (std::size_t k = 0; k < starts.counts[j]; ++k) {
    if (starts.bytes[j][k] == c) return true;
  }
  return false;
}

// A beginning stands at p[i], or as much of one as the bytes up to `size` hold.
inline bool BeginsAt(const char* p, std::size_t size, std::size_t i, const LineStarts& starts) {
  for (std::size_t j = 0; j < starts.length && i + j < size; ++j) {
    if (!IsAt(p[i + j], starts, j)) return false;
  }
  return true;
}

std::size_t FindPlain(const char* p, std::size_t size, std::size_t from, const LineStarts& starts) {
  while (from < size && !BeginsAt(p, size, from, starts) && !IsOddByte(p, size, from)) ++from;
  return from;
}

std::size_t FindLineStartPlain(const char* p, std::size_t size, std::size_t from,
                               const LineStarts& starts) {
  for (std::size_t i = from; i < size; ++i) {
    if (IsOddByte(p, size, i)) return i;
    if ((i == from || p[i - 1] == '\n') && BeginsAt(p, size, i, starts)) return i;
  }
  return size;
}

std::size_t FindLfOrOddPlain(const char* p, std::size_t size, std::size_t from, std::size_t limit) {
  while (from < limit && p[from] != '\n' && !IsOddByte(p, size, from)) ++from;
  return from;
}

[[maybe_unused]] std::size_t MarkReadPlain(const char* p, std::size_t size, std::uint16_t* ends,
                                           std::size_t* first_odd) {
  return MarkReadWith(p, size, ends, first_odd, [](const char* q, std::uint64_t& odd) {
    std::uint64_t lf = 0;
    odd = 0;
    for (std::size_t j = 0; j < kStopBlock; ++j) {
      lf |= static_cast<std::uint64_t>(q[j] == '\n') << j;
      odd |= static_cast<std::uint64_t>(IsOddByte(q, kStopBlock + 1, j)) << j;
    }
    return lf;
  });
}

#if defined(__x86_64__) || defined(__i386__)

#define TOVIK_AVX2 __attribute__((target("avx2,popcnt,bmi")))

TOVIK_AVX2 inline __m256i Load32(const char* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

TOVIK_AVX2 inline std::uint64_t Mask32(__m256i bytes) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)));
}

// 0xFF where a byte of q[0..31] is odd; q[32] is read as the last one's follower.
TOVIK_AVX2 inline __m256i Odd32(__m256i v, const char* q) {
  __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
  __m256i lf_after = _mm256_cmpeq_epi8(Load32(q + 1), _mm256_set1_epi8('\n'));
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kTextEndOfFile)),
                         _mm256_andnot_si256(lf_after, cr));
}

struct Avx2Block {
  TOVIK_AVX2 std::uint64_t operator()(const char* q, std::uint64_t& odd) const {
    __m256i lo = Load32(q), hi = Load32(q + 32);
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i odd_lo = Odd32(lo, q), odd_hi = Odd32(hi, q + 32);
    // Odd bytes are rare: their exact mask is made only when there are some.
    __m256i any = _mm256_or_si256(odd_lo, odd_hi);
    odd = _mm256_testz_si256(any, any) ? 0 : Mask32(odd_lo) | Mask32(odd_hi) << 32;
    return Mask32(_mm256_cmpeq_epi8(lo, lf)) | Mask32(_mm256_cmpeq_epi8(hi, lf)) << 32;
  }
};

TOVIK_AVX2 std::size_t MarkReadAvx2(const char* p, std::size_t size, std::uint16_t* ends,
                                    std::size_t* first_odd) {
  return MarkReadWith(p, size, ends, first_odd, Avx2Block{});
}

// 32 bytes at a time while they and their follower are below `limit` and in the data.
TOVIK_AVX2 std::size_t FindLfOrOddAvx2(const char* p, std::size_t size, std::size_t from,
                                       std::size_t limit) {
  const std::size_t end = std::min(limit, size - 1);
  // 64 bytes a step first: most lines end within one, so the step's test mostly goes one way.
  while (from + kStopBlock <= end) {
    const char* q = p + from;
    const __m256i lo = Load32(q), hi = Load32(q + 32);
    const __m256i lf = _mm256_set1_epi8('\n');
    const std::uint64_t stops =
        Mask32(_mm256_or_si256(_mm256_cmpeq_epi8(lo, lf), Odd32(lo, q))) |
        Mask32(_mm256_or_si256(_mm256_cmpeq_epi8(hi, lf), Odd32(hi, q + 32))) << 32;
    if (stops != 0) return from + static_cast<std::size_t>(std::countr_zero(stops));
    from += kStopBlock;
  }
  while (from + 32 <= end) {
    const char* q = p + from;
    __m256i v = Load32(q);
    __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), Odd32(v, q));
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += 32;
  }
  return FindLfOrOddPlain(p, size, from, limit);
}

// 0xFF where byte i of q[0..31] is one of the first `N` of `want`.
template <std::size_t N>
TOVIK_AVX2 inline __m256i Any32(__m256i v, const __m256i* want) {
  __m256i m = _mm256_cmpeq_epi8(v, want[0]);
  for (std::size_t k = 1; k < N; ++k) m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, want[k]));
  return m;
}

// 0xFF where a beginning stands at byte i of q[0..31], or where that byte is odd: `L`
// positions of `K` slots each.
template <std::size_t K, std::size_t L>
TOVIK_AVX2 inline __m256i Hits32(const char* q, const __m256i (*want)[K]) {
  __m256i v = Load32(q);
  __m256i m = Any32<K>(v, want[0]);
  for (std::size_t j = 1; j < L; ++j) m = _mm256_and_si256(m, Any32<K>(Load32(q + j), want[j]));
  return _mm256_or_si256(m, Odd32(v, q));
}

// 64 bytes at a time while the block's beginnings and follower are in the data; the rest byte by
// byte.
template <std::size_t K, std::size_t L>
TOVIK_AVX2 std::size_t FindAvx2With(const char* p, std::size_t size, std::size_t from,
                                    const LineStarts& starts) {
  __m256i want[L][K];
  for (std::size_t j = 0; j < L; ++j) {
    for (std::size_t k = 0; k < K; ++k) want[j][k] = _mm256_set1_epi8(starts.bytes[j][k]);
  }
  while (from + kStopBlock + L <= size) {
    const char* q = p + from;
    __m256i m_lo = Hits32<K, L>(q, want), m_hi = Hits32<K, L>(q + 32, want);
    __m256i any = _mm256_or_si256(m_lo, m_hi);
    if (!_mm256_testz_si256(any, any)) {
      std::uint64_t mask = Mask32(m_lo) | Mask32(m_hi) << 32;
      return from + static_cast<std::size_t>(std::countr_zero(mask));
    }
    from += kStopBlock;
  }
  return FindPlain(p, size, from, starts);
}

// The mask of the 64 bytes at q (bit j: q[j]) that are one of the first `K` of `want`.
template <std::size_t K>
TOVIK_AVX2 inline std::uint64_t AnyMask64(const char* q, const __m256i* want) {
  return Mask32(Any32<K>(Load32(q), want)) | Mask32(Any32<K>(Load32(q + 32), want)) << 32;
}

// 0xFF at byte j of q[0..31] where a line begins with one of the first `K` of `want`, in
// `starts`; where q[j - 1] is a CR that no LF follows, in `odd_before`; where q[j] is a 0x1A,
// in `eof`.
template <std::size_t K>
struct LineHits32 {
  __m256i starts, odd_before, eof;
  TOVIK_AVX2 LineHits32(const char* q, const __m256i* want) {
    const __m256i v = Load32(q), before = Load32(q - 1);
    starts = _mm256_and_si256(_mm256_cmpeq_epi8(before, _mm256_set1_epi8('\n')), Any32<K>(v, want));
    odd_before = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                     _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\r')));
    eof = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kTextEndOfFile));
  }
  TOVIK_AVX2 __m256i Any() const {
    return _mm256_or_si256(_mm256_or_si256(starts, odd_before), eof);
  }
};

// 64 bytes at a time while the block's beginnings are in the data. A block is looked at only by
// the bytes that begin lines and the CR bytes before them; the other positions of a beginning
// only where a line begins with its first byte. An odd CR is found by the byte after it: the
// last one of a block by the next block, or by the rest.
template <std::size_t K, std::size_t L>
TOVIK_AVX2 std::size_t FindLineStartAvx2With(const char* p, std::size_t size, std::size_t from,
                                             const LineStarts& starts) {
  if (from >= size || IsOddByte(p, size, from) || BeginsAt(p, size, from, starts)) return from;
  __m256i want[L][K];
  for (std::size_t j = 0; j < L; ++j) {
    for (std::size_t k = 0; k < K; ++k) want[j][k] = _mm256_set1_epi8(starts.bytes[j][k]);
  }
  std::size_t i = from + 1;
  while (i + kStopBlock + L <= size) {
    const char* q = p + i;
    const LineHits32<K> lo(q, want[0]), hi(q + 32, want[0]);
    const __m256i any = _mm256_or_si256(lo.Any(), hi.Any());
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t odd_before = Mask32(lo.odd_before) | Mask32(hi.odd_before) << 32;
      if ((odd_before & 1) != 0) return i - 1;
      std::uint64_t hits = Mask32(lo.starts) | Mask32(hi.starts) << 32;
      for (std::size_t j = 1; j < L && hits != 0; ++j) hits &= AnyMask64<K>(q + j, want[j]);
      hits |= odd_before >> 1 | Mask32(lo.eof) | Mask32(hi.eof) << 32;
      if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
    i += kStopBlock;
  }
  // The rest byte by byte, from the last block's last byte: it may be an odd CR.
  for (--i; i < size; ++i) {
    if (IsOddByte(p, size, i)) return i;
    if ((i == from || p[i - 1] == '\n') && BeginsAt(p, size, i, starts)) return i;
  }
  return size;
}

// Calls `find.template operator()<K, L>()` with the `L` positions of `starts` and `K` slots
// enough for each of them.
template <std::size_t K, typename Find>
std::size_t WithLength(const LineStarts& starts, Find find) {
  static_assert(LineStarts::kMaxLength == 4);
  switch (starts.length) {
    case 1:
      return find.template operator()<K, 1>();
    case 2:
      return find.template operator()<K, 2>();
    case 3:
      return find.template operator()<K, 3>();
    default:
      return find.template operator()<K, 4>();
  }
}

template <typename Find>
std::size_t WithSlots(const LineStarts& starts, Find find) {
  // The slots a position does not use repeat its first byte, so a search may compare with more.
  std::size_t slots =
      *std::max_element(starts.counts.begin(), starts.counts.begin() + starts.length);
  switch (slots) {
    case 1:
      return WithLength<1>(starts, find);
    case 2:
      return WithLength<2>(starts, find);
    default:
      return WithLength<LineStarts::kMaxBytes>(starts, find);
  }
}

std::size_t FindLineStartAvx2(const char* p, std::size_t size, std::size_t from,
                              const LineStarts& starts) {
  return WithSlots(starts, [&]<std::size_t K, std::size_t L>() {
    return FindLineStartAvx2With<K, L>(p, size, from, starts);
  });
}

std::size_t FindAvx2(const char* p, std::size_t size, std::size_t from, const LineStarts& starts) {
  return WithSlots(starts, [&]<std::size_t K, std::size_t L>() {
    return FindAvx2With<K, L>(p, size, from, starts);
  });
}

// The searches for beginnings 64 bytes a step with the wider registers, where the processor
// has them: each comparison gives a bit mask, compared with the byte before by a second load.
#define TOVIK_AVX512 __attribute__((target("avx512f,avx512bw,popcnt,bmi")))

TOVIK_AVX512 inline __m512i Load64(const char* q) { return _mm512_loadu_si512(q); }

TOVIK_AVX512 inline std::uint64_t Equal64(__m512i v, char c) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// Bit j where byte j of `v` is one of the first `K` of `want`, of the bits of `where`.
template <std::size_t K>
TOVIK_AVX512 inline std::uint64_t AnyMask(std::uint64_t where, __m512i v, const __m512i* want) {
  std::uint64_t m = _mm512_mask_cmpeq_epi8_mask(where, v, want[0]);
  for (std::size_t k = 1; k < K; ++k) m |= _mm512_mask_cmpeq_epi8_mask(where, v, want[k]);
  return m;
}

// Keeps of `hits` (bit j: a beginning's first byte at q[j]) those where the other `L - 1`
// bytes of a beginning follow; the bytes up to q[63 + L - 1] must be in the data.
template <std::size_t K, std::size_t L>
TOVIK_AVX512 inline std::uint64_t WholeBeginnings(const char* q, std::uint64_t hits,
                                                  const __m512i (*want)[K]) {
  for (std::size_t j = 1; j < L && hits != 0; ++j) hits = AnyMask<K>(hits, Load64(q + j), want[j]);
  return hits;
}

// The block at q by the byte before each of its bytes too: `first` where a beginning's first
// byte stands (after an LF only, when `line_starts`), `odd_before` where the byte before is a
// CR that no LF follows, `eof` where a 0x1A stands.
template <std::size_t K, bool kLineStarts>
struct Hits64 {
  std::uint64_t first, odd_before, eof;
  TOVIK_AVX512 Hits64(const char* q, const __m512i* want) {
    const __m512i v = Load64(q), before = Load64(q - 1);
    first = AnyMask<K>(kLineStarts ? Equal64(before, '\n') : ~std::uint64_t{0}, v, want);
    odd_before = _mm512_mask_cmpneq_epi8_mask(Equal64(before, '\r'), v, _mm512_set1_epi8('\n'));
    eof = Equal64(v, kTextEndOfFile);
  }
};

// Both searches from the byte after `from`, 64 bytes a step while the block's beginnings are
// in the data; `from` itself is looked at by the caller. An odd CR is found by the byte after
// it: the last one of a block by the next block, or by the rest.
template <std::size_t K, std::size_t L, bool kLineStarts>
TOVIK_AVX512 std::size_t FindAfterAvx512(const char* p, std::size_t size, std::size_t from,
                                         const LineStarts& starts) {
  __m512i want[L][K];
  for (std::size_t j = 0; j < L; ++j) {
    for (std::size_t k = 0; k < K; ++k) want[j][k] = _mm512_set1_epi8(starts.bytes[j][k]);
  }
  std::size_t i = from + 1;
  // Two blocks at a time while neither has anything to look at: one test for both.
  while (i + 2 * kStopBlock + L <= size) {
    const Hits64<K, kLineStarts> h(p + i, want[0]), next(p + i + kStopBlock, want[0]);
    if ((h.first | h.odd_before | h.eof | next.first | next.odd_before | next.eof) != 0) break;
    i += 2 * kStopBlock;
  }
  while (i + kStopBlock + L <= size) {
    const char* q = p + i;
    const Hits64<K, kLineStarts> h(q, want[0]);
    if ((h.first | h.odd_before | h.eof) != 0) {
      if ((h.odd_before & 1) != 0) return i - 1;
      const std::uint64_t hits =
          WholeBeginnings<K, L>(q, h.first, want) | h.odd_before >> 1 | h.eof;
      if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
    i += kStopBlock;
  }
  // The rest byte by byte, from the last block's last byte: it may be an odd CR.
  for (--i; i < size; ++i) {
    if (IsOddByte(p, size, i)) return i;
    if ((i == from || !kLineStarts || p[i - 1] == '\n') && BeginsAt(p, size, i, starts)) return i;
  }
  return size;
}

template <std::size_t K, std::size_t L>
TOVIK_AVX512 std::size_t FindAvx512With(const char* p, std::size_t size, std::size_t from,
                                        const LineStarts& starts) {
  if (from >= size || IsOddByte(p, size, from) || BeginsAt(p, size, from, starts)) return from;
  return FindAfterAvx512<K, L, false>(p, size, from, starts);
}

template <std::size_t K, std::size_t L>
TOVIK_AVX512 std::size_t FindLineStartAvx512With(const char* p, std::size_t size, std::size_t from,
                                                 const LineStarts& starts) {
  if (from >= size || IsOddByte(p, size, from) || BeginsAt(p, size, from, starts)) return from;
  return FindAfterAvx512<K, L, true>(p, size, from, starts);
}

std::size_t FindLineStartAvx512(const char* p, std::size_t size, std::size_t from,
                                const LineStarts& starts) {
  return WithSlots(starts, [&]<std::size_t K, std::size_t L>() {
    return FindLineStartAvx512With<K, L>(p, size, from, starts);
  });
}

std::size_t FindAvx512(const char* p, std::size_t size, std::size_t from,
                       const LineStarts& starts) {
  return WithSlots(starts, [&]<std::size_t K, std::size_t L>() {
    return FindAvx512With<K, L>(p, size, from, starts);
  });
}

#undef TOVIK_AVX512
#undef TOVIK_AVX2

// AVX2 with POPCNT and BMI, and a system that keeps the wide registers. The C library asked
// the processor when the program started and says what it found; without it, the processor is
// asked here, and only when a text is first searched: a run that reads no text asks nothing (a
// virtual machine's processor answers slowly, some microseconds a question).
bool CpuHasAvx2() {
#ifdef TOVIK_LIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_POPCNT) == 0) {
    return false;
  }
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0;
#endif
}

// The 64-byte searches: AVX-512 F and BW besides the above, the wide registers kept by the
// system (the C library's answer; without it they are not used).
bool CpuHasAvx512() {
#ifdef TOVIK_LIBC_CPU_FEATURES
  return CpuHasAvx2() && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
#else
  return false;
#endif
}

MarkReadFn BestMarkRead() {
  static const MarkReadFn best = CpuHasAvx2() ? MarkReadAvx2 : MarkReadPlain;
  return best;
}
FindFn BestFind() {
  static const FindFn best = CpuHasAvx512() ? FindAvx512 : CpuHasAvx2() ? FindAvx2 : FindPlain;
  return best;
}
LineEndFn BestLineEnd() {
  // Lines are short: the 32-byte steps find their ends sooner than the 64-byte ones would.
  static const LineEndFn best = CpuHasAvx2() ? FindLfOrOddAvx2 : FindLfOrOddPlain;
  return best;
}
LineFindFn BestLineFind() {
  static const LineFindFn best = CpuHasAvx512() ? FindLineStartAvx512
                                 : CpuHasAvx2() ? FindLineStartAvx2
                                                : FindLineStartPlain;
  return best;
}

#else

MarkReadFn BestMarkRead() { return MarkReadPlain; }
FindFn BestFind() { return FindPlain; }
LineEndFn BestLineEnd() { return FindLfOrOddPlain; }
LineFindFn BestLineFind() { return FindLineStartPlain; }

#endif

// The first call picks the implementation for the ones after it.
std::size_t MarkReadFirst(const char* p, std::size_t size, std::uint16_t* ends,
                          std::size_t* first_odd);
std::size_t FindFirst(const char* p, std::size_t size, std::size_t from, const LineStarts& starts);
std::size_t LineEndFirst(const char* p, std::size_t size, std::size_t from, std::size_t limit);
std::atomic<MarkReadFn> g_mark_read{MarkReadFirst};
std::atomic<FindFn> g_find{FindFirst};
std::size_t LineFindFirst(const char* p, std::size_t size, std::size_t from,
                          const LineStarts& starts);
std::atomic<LineEndFn> g_line_end{LineEndFirst};
std::atomic<LineFindFn> g_line_find{LineFindFirst};

std::size_t MarkReadFirst(const char* p, std::size_t size, std::uint16_t* ends,
                          std::size_t* first_odd) {
  g_mark_read.store(BestMarkRead(), std::memory_order_relaxed);
  return BestMarkRead()(p, size, ends, first_odd);
}
std::size_t FindFirst(const char* p, std::size_t size, std::size_t from, const LineStarts& starts) {
  g_find.store(BestFind(), std::memory_order_relaxed);
  return BestFind()(p, size, from, starts);
}

std::size_t LineEndFirst(const char* p, std::size_t size, std::size_t from, std::size_t limit) {
  g_line_end.store(BestLineEnd(), std::memory_order_relaxed);
  return BestLineEnd()(p, size, from, limit);
}

std::size_t LineFindFirst(const char* p, std::size_t size, std::size_t from,
                          const LineStarts& starts) {
  g_line_find.store(BestLineFind(), std::memory_order_relaxed);
  return BestLineFind()(p, size, from, starts);
}

}  // namespace

void UsePlainLineMarkingForTesting(bool plain) {
  g_mark_read.store(plain ? MarkReadPlain : BestMarkRead(), std::memory_order_relaxed);
  g_find.store(plain ? FindPlain : BestFind(), std::memory_order_relaxed);
  g_line_end.store(plain ? FindLfOrOddPlain : BestLineEnd(), std::memory_order_relaxed);
  g_line_find.store(plain ? FindLineStartPlain : BestLineFind(), std::memory_order_relaxed);
}

void UseAvx2LineMarkingForTesting(bool on) {
#if defined(__x86_64__) || defined(__i386__)
  const bool avx2 = on && CpuHasAvx2();
  g_find.store(avx2 ? FindAvx2 : BestFind(), std::memory_order_relaxed);
  g_line_find.store(avx2 ? FindLineStartAvx2 : BestLineFind(), std::memory_order_relaxed);
#else
  (void)on;
#endif
}

std::size_t FindLfOrOdd(const char* p, std::size_t size, std::size_t from, std::size_t limit) {
  return g_line_end.load(std::memory_order_relaxed)(p, size, from, limit);
}

void LineStarts::AddAt(std::size_t j, char b) {
  if (IsAt(b, *this, j)) return;
  if (counts[j] == 0) bytes[j].fill(b);
  bytes[j][counts[j]++] = b;
  positions_[static_cast<unsigned char>(b)] |= static_cast<std::uint8_t>(1u << j);
}

void LineStarts::Add(char b) {
  AddBeginning(1, [b](std::size_t) { return std::string_view(&b, 1); });
}

std::size_t FindStartOrOdd(const char* p, std::size_t size, std::size_t from,
                           const LineStarts& starts) {
  return g_find.load(std::memory_order_relaxed)(p, size, from, starts);
}

std::size_t FindLineStartOrOdd(const char* p, std::size_t size, std::size_t from,
                               const LineStarts& starts) {
  return g_line_find.load(std::memory_order_relaxed)(p, size, from, starts);
}

std::size_t MarkRead(const char* p, std::size_t size, std::uint16_t* ends, std::size_t* first_odd) {
  return g_mark_read.load(std::memory_order_relaxed)(p, size, ends, first_odd);
}

bool WideVectorsUsable() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool usable = CpuHasAvx2();
  return usable;
#else
  return false;
#endif
}

}  // namespace tovik
