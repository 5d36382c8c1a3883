#include "support/text_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "support/line_marking.h"
#include "support/paths.h"

namespace tovik {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Bytes after a full read that may be read (never looked at): the marking reads each byte's
// follower, and the copy of plain lines moves at least 64 bytes.
constexpr std::size_t kReadSpare = 64;
static_assert(kReadChunk <= kMarkMaxRead, "LF positions are kept in 16 bits");
constexpr std::size_t kWriteChunk = 64 * 1024;
// Lines taken from a read one by one before it is marked.
constexpr std::size_t kLinesBeforeMarking = 64;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A byte that no plain line holds: control characters but TAB (and the CR and LF of line
// ends), and DEL.
inline bool IsControl(unsigned char b) {
  return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
}

// The first index in [from, to) of a control byte, or `to`; sixteen bytes at a time where
// the processor has the instructions.
std::size_t FindControl(const char* p, std::size_t from, std::size_t to) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  const __m128i del = _mm_set1_epi8(0x7F);
  while (from + 16 <= to) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + from));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)),
                                      _mm_cmpeq_epi8(v, lf));
    const __m128i bad = _mm_or_si128(_mm_andnot_si128(ends, low), _mm_cmpeq_epi8(v, del));
    if (_mm_movemask_epi8(bad) != 0) break;
    from += 16;
  }
#endif
  while (from < to && !IsControl(u[from])) ++from;
  return from;
}

}  // namespace

TextFile::~TextFile() { Close(); }

bool TextFile::Fail(Failed what, int err) {
  failure_ = Status::Fail(what, name_, err);
  return false;
}

bool TextFile::OpenNamed(const OpenOptions& options, Failed what) {
  int err = OpenByName(*os_, name_, options, &file_);
  if (err == EACCES && options.access == OpenAccess::kReadWrite) {
    // Append reads too, to see a trailing 0x1A; a file that may only be written is still
    // appended to.
    OpenOptions write_only = options;
    write_only.access = OpenAccess::kWrite;
    err = OpenByName(*os_, name_, write_only, &file_);
  }
  if (err != 0) {
    file_.reset();
    return Fail(what, err);
  }
  return true;
}

bool TextFile::OpenToRead(std::string_view path) {
  Close();
  name_ = std::string(path);
  failure_ = Status{};
  if (name_.empty()) {
    file_ = os_->StandardInput();
  } else if (!OpenNamed(OpenOptions{}, Failed::kOpen)) {
    return false;
  }
  if (!in_) {
    // Not cleared: only bytes read into it are looked at, and a short file touches no more of
    // it than it fills.
    in_.reset(new (std::align_val_t{kReadAlign}) char[kReadChunk + kReadSpare]);
  }
  ClearReading();
  read_failed_ = false;
  mode_ = Mode::kInput;
  return true;
}

bool TextFile::OpenOutput(std::string_view path, OpenAccess access, OpenCreate create,
                          bool append) {
  Close();
  name_ = std::string(path);
  failure_ = Status{};
  if (name_.empty()) {
    console_ = true;
  } else {
    OpenOptions options;
    options.access = access;
    options.create = create;
    options.append = append;
    if (!OpenNamed(options, create == OpenCreate::kExisting ? Failed::kOpen : Failed::kCreate)) {
      return false;
    }
  }
  mode_ = Mode::kOutput;
  return true;
}

bool TextFile::Create(std::string_view path) {
  return OpenOutput(path, OpenAccess::kWrite, OpenCreate::kCreateOrTruncate);
}

bool TextFile::CreateNew(std::string_view path) {
  return OpenOutput(path, OpenAccess::kWrite, OpenCreate::kCreateExclusive);
}

bool TextFile::OpenToAppend(std::string_view path) {
  // Only ever added to, never cut: a 0x1A that another program left at the end stays where it
  // is, and readers pass over it.
  return OpenOutput(path, OpenAccess::kWrite, OpenCreate::kExisting, /*append=*/true);
}

int TextFile::FillBuffer() {
  if (pos_ < in_len_) return 1;
  if (eof_seen_) return 0;
  const std::size_t last_len = in_len_;
  consumed_ += static_cast<std::int64_t>(in_len_);
  pos_ = 0;
  in_len_ = 0;
  end_count_ = 0;
  next_end_ = 0;
  clean_until_ = 0;
  std::size_t n = 0;
  int err = file_->Read(in_.get(), kReadChunk, &n);
  if (err != 0 || n == 0) {
    eof_seen_ = true;
    if (err == 0) {
      // At the end the last bytes read stay, all taken: a seek back into them (a small file
      // read a second time from its start) needs no read.
      consumed_ -= static_cast<std::int64_t>(last_len);
      in_len_ = pos_ = last_len;
      return 0;
    }
    read_failed_ = true;
    Fail(Failed::kRead, err);
    return -1;
  }
  in_len_ = n;
  marked_ = false;
  direct_lines_ = 0;
  return 1;
}

void TextFile::MarkBuffer() {
  // Made when a file first has lines enough to be worth marking.
  if (!ends_) ends_ = std::make_unique_for_overwrite<std::uint16_t[]>(kReadChunk + kMarkEndsSpare);
  end_count_ = MarkRead(in_.get(), in_len_, ends_.get(), &clean_until_);
  next_end_ = 0;
  marked_ = true;
}

void TextFile::Resync() {
  while (next_end_ < end_count_ && ends_[next_end_] < pos_) ++next_end_;
  if (clean_until_ <= pos_) clean_until_ = NextOddByte(pos_);
}

bool TextFile::DirectLine(std::string_view& line) {
  // The line is whole here and plain when an LF comes before any odd byte: a CR before it is
  // then the one right before it.
  const char* buf = in_.get();
  const std::size_t limit = pos_ + std::min(in_len_ - pos_, max_line_);
  const std::size_t end = FindLfOrOdd(buf, in_len_, pos_, limit);
  if (end == limit || buf[end] != '\n') return false;
  std::size_t size = end - pos_;
  size -= static_cast<std::size_t>(size != 0 && buf[end - 1] == '\r');
  line = std::string_view(buf + pos_, size);
  pos_ = end + 1;
  return true;
}

std::size_t TextFile::FindStart(const LineStarts& starts) const {
  // pos_ is where a line begins; the others begin after an LF or an odd byte (the rest of a
  // line too long to keep is passed over).
  return starts.after_blanks ? FindStartOrOdd(in_.get(), in_len_, pos_, starts)
                             : FindLineStartOrOdd(in_.get(), in_len_, pos_, starts);
}

bool TextFile::NextLineStarting(std::string_view& line, const LineStarts& starts) {
  if (starts.any) return NextLine(line);
  for (;;) {
    if (mode_ != Mode::kInput) return false;
    if (pos_ >= in_len_ && FillBuffer() <= 0) return false;
    const char* buf = in_.get();
    // pos_ is where a line begins; lines without a start byte or an odd one are passed over
    // whole. A line that may begin with a start byte, holds an odd byte (a CR or 0x1A that the
    // line rules drop could stand before its first byte), runs on past this read, or is too
    // long to be sure where it ends, is read by the full rules.
    const std::size_t hit = FindStart(starts);
    std::size_t start = pos_;
    if (hit == in_len_) {
      const void* last = memrchr(buf + pos_, '\n', in_len_ - pos_);
      if (last != nullptr) {
        pos_ = static_cast<std::size_t>(static_cast<const char*>(last) - buf) + 1;
        continue;
      }
    } else if (hit == pos_ || buf[hit - 1] == '\n') {
      // At a line's start (what a search at lines' starts mostly stops at): no way back.
      start = hit;
    } else {
      const void* before = memrchr(buf + pos_, '\n', hit - pos_);
      if (before != nullptr)
        start = static_cast<std::size_t>(static_cast<const char*>(before) - buf) + 1;
      bool blanks = std::all_of(buf + start, buf + hit, IsBlank);
      if (!blanks && !IsOddByte(buf, in_len_, hit)) {
        // Up to its LF, unless an odd byte comes first: a CR alone may end the line there.
        const std::size_t end = FindLfOrOdd(buf, in_len_, hit, in_len_);
        if (end < in_len_ && buf[end] == '\n' && end - start < kMaxLineBytes) {
          pos_ = end + 1;
          continue;
        }
      }
    }
    pos_ = start;
    if (!marked_ && DirectLine(line)) return true;
    return NextLine(line);
  }
}

bool TextFile::CopyPlainLines(TextFile& out, const LineStarts& stops, std::string_view keep_off,
                              bool* copied) {
  *copied = false;
  if (stops.any) return true;
  for (;;) {
    if (mode_ != Mode::kInput) return true;
    if (pos_ >= in_len_ && FillBuffer() <= 0) return true;
    const char* buf = in_.get();
    // Only the lines before the one that holds the first hit are looked at.
    const std::size_t hit = FindStart(stops);
    const void* last = memrchr(buf + pos_, '\n', hit - pos_);
    if (last == nullptr) return true;
    std::size_t limit = static_cast<std::size_t>(static_cast<const char*>(last) - buf) + 1;
    // Nor past a line that holds a control character.
    if (const std::size_t control = FindControl(buf, pos_, limit); control < limit) {
      const void* before = memrchr(buf + pos_, '\n', control - pos_);
      limit = before == nullptr
                  ? pos_
                  : static_cast<std::size_t>(static_cast<const char*>(before) - buf) + 1;
    }
    std::size_t at = pos_;
    while (at < limit) {
      const char* lf = static_cast<const char*>(std::memchr(buf + at, '\n', limit - at));
      const std::size_t end = static_cast<std::size_t>(lf - buf);
      if (end == at || end - at >= kMaxLineBytes || buf[end - 1] != '\r' ||
          keep_off.find(buf[at]) != std::string_view::npos) {
        break;
      }
      at = end + 1;
    }
    if (at == pos_) return true;
    const bool written = out.Write(std::string_view(buf + pos_, at - pos_));
    pos_ = at;
    *copied = true;
    if (!written || at < in_len_) return written;
  }
}

std::size_t TextFile::NextStop(std::size_t from, std::size_t limit) const {
  const char* p = in_.get();
  while (from < limit && p[from] != '\n' && p[from] != '\r' && p[from] != kTextEndOfFile) ++from;
  return from;
}

std::size_t TextFile::NextOddByte(std::size_t from) const {
  while (from < in_len_ && !IsOddByte(in_.get(), in_len_, from)) ++from;
  return from;
}

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  if (mode_ != Mode::kInput) return Fail(Failed::kClosed, 0);
  // Taking: runs of the buffer up to the LF or the 255th byte; CR bytes count towards the
  // 255 but are not kept. A 0x1A is read as if it were not there: other programs append
  // after it, so it may stand anywhere, and the text after it is real.
  std::size_t taken = 0;
  while (taken < max_line_) {
    int got = FillBuffer();
    if (got < 0) return false;
    if (got == 0) return true;
    const char* buf = in_.get();
    std::size_t limit = std::min(in_len_, pos_ + (max_line_ - taken));
    std::size_t from = pos_;
    std::size_t dropped = 0;  // 0x1A bytes of this run: they do not count
    while (from < limit) {
      std::size_t stop = NextStop(from, limit);
      line.append(buf + from, stop - from);
      if (stop == limit) break;
      char c = buf[stop];
      if (c == '\r' && cr_ends_line_) {
        pos_ = stop + 1;
        while (FillBuffer() > 0 && in_[pos_] == kTextEndOfFile) ++pos_;
        if (FillBuffer() > 0 && in_[pos_] == '\n') ++pos_;
        return true;
      }
      if (c == '\r' || c == kTextEndOfFile) {
        dropped += c == kTextEndOfFile;
        from = stop + 1;
        continue;
      }
      pos_ = stop + 1;
      return true;
    }
    taken += limit - pos_ - dropped;
    pos_ = limit;
  }
  // Skipping the rest of a long line, up to LF, or CR with an optional LF.
  for (;;) {
    int got = FillBuffer();
    if (got < 0) return false;
    if (got == 0) return true;
    pos_ = NextStop(pos_, in_len_);
    if (pos_ == in_len_) continue;
    char c = in_[pos_];
    ++pos_;
    if (c == kTextEndOfFile) continue;
    if (c == '\n') return true;
    // CR, with an optional LF (a 0x1A between the two does not count)
    while (FillBuffer() > 0 && in_[pos_] == kTextEndOfFile) ++pos_;
    if (FillBuffer() > 0 && in_[pos_] == '\n') ++pos_;
    return true;
  }
}

bool TextFile::NextLineSlow(std::string_view& line) {
  if (mode_ == Mode::kInput && pos_ < in_len_) {
    if (!marked_) {
      // A line that is not whole here or has odd bytes is read by the rules below either way.
      if (DirectLine(line)) {
        if (++direct_lines_ == kLinesBeforeMarking) {
          MarkBuffer();
          Resync();
        }
        return true;
      }
    } else {
      Resync();
      if (next_end_ < end_count_) {
        std::size_t end = ends_[next_end_];
        if (end >= pos_ && end < clean_until_ && end - pos_ < kMaxLineBytes) return NextLine(line);
      }
    }
  }
  // The full rules may read anew into the buffer and fill scratch_: a line kept is moved first.
  if (keep_ != nullptr) {
    kept_.assign(*keep_);
    *keep_ = kept_;
    keep_ = nullptr;
  }
  bool got = !Eof() && ReadLine(scratch_);
  if (got) line = scratch_;
  // Back on the quick way from here: the first LF at or after the new position, and the
  // next odd byte.
  if (marked_) Resync();
  return got;
}

bool TextFile::NextLineKeeping(std::string_view& line, std::string_view& kept) {
  // The quick ways take the line from the read buffer as it stands.
  keep_ = &kept;
  const bool got = NextLine(line);
  keep_ = nullptr;
  return got;
}

std::size_t TextFile::AddLineLengths(std::int64_t limit, std::int64_t* bytes) {
  std::size_t lines = 0;
  while (*bytes <= limit) {
    if (mode_ == Mode::kInput && pos_ < in_len_) {
      const std::size_t counted = AddPlainLineLengths(limit, bytes);
      if (counted > 0) {
        lines += counted;
        if (marked_) Resync();
        continue;
      }
    }
    // A line the pass stopped before: by the full rules.
    std::string_view line;
    if (!NextLine(line)) break;
    *bytes += static_cast<std::int64_t>(line.size()) + 2;
    ++lines;
  }
  return lines;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVIK_PLAIN_LENGTHS 1
#define TOVIK_AVX2_LENGTHS __attribute__((target("avx2,popcnt,bmi")))

// Bit i set where byte i of the 64 in `lo`, `hi` is `c`.
TOVIK_AVX2_LENGTHS inline std::uint64_t Mask64(__m256i lo, __m256i hi, __m256i want) {
  const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)));
  const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Bytes set where the 32 at `q` (`v`) hold an LF without a CR right before it, or have a CR
// right before them without being an LF. q[-1] must be readable.
TOVIK_AVX2_LENGTHS inline __m256i Unpaired(const char* q, __m256i v) {
  const __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
  return _mm256_xor_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                          _mm256_cmpeq_epi8(back, _mm256_set1_epi8('\r')));
}

// A run of CR LF text from `base` on, 128 bytes at a time: blocks in which every LF has its CR
// right before it and every CR from the one before the block on its LF right after it, with
// no 0x1A and an LF in each (so no line of them is 255 bytes long or more), that fit in `room`
// bytes. Their lines cost their bytes alone, so only the LFs are counted (*lfs), and not one
// by one; the offset of the first block not taken. p[base - 1] must be readable.
TOVIK_AVX2_LENGTHS std::size_t CrLfRun(const char* p, std::size_t size, std::size_t base,
                                       std::int64_t room, std::size_t* lfs) {
  constexpr std::size_t kBlock = 128;
  const __m256i want_lf = _mm256_set1_epi8('\n');
  const __m256i want_eof = _mm256_set1_epi8(kTextEndOfFile);
  const __m256i zero = _mm256_setzero_si256();
  __m256i counted = zero;  // four sums of LFs
  std::size_t from = base;
  while (from + kBlock < size && static_cast<std::int64_t>(from + kBlock - base) <= room) {
    const char* q = p + from;
    // A CR at the block's end is looked at with the byte after it.
    if (q[kBlock - 1] == '\r' && q[kBlock] != '\n') break;
    __m256i odd = zero;
    __m256i ends = zero;  // each byte: minus its LFs
    for (std::size_t k = 0; k < kBlock; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
      odd =
          _mm256_or_si256(odd, _mm256_or_si256(Unpaired(q + k, v), _mm256_cmpeq_epi8(v, want_eof)));
      ends = _mm256_add_epi8(ends, _mm256_cmpeq_epi8(v, want_lf));
    }
    if (!_mm256_testz_si256(odd, odd) || _mm256_testz_si256(ends, ends)) break;
    counted = _mm256_add_epi64(counted, _mm256_sad_epu8(_mm256_sub_epi8(zero, ends), zero));
    from += kBlock;
  }
  alignas(32) std::uint64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), counted);
  *lfs = static_cast<std::size_t>(sums[0] + sums[1] + sums[2] + sums[3]);
  return from;
}

// The whole plain lines of p[at..size) one after another, 128 bytes at a time, with their LF
// and CR positions as bit masks. A line counts what NextLine gives of it plus 2: its bytes,
// less a CR before its LF, plus 1; so the lines that end in one block count the block's bytes
// up to its last LF, plus one for every LF, less one for every CR LF, without being taken one
// by one. Only the block where `*sum` goes over `limit` is gone through line by line. Stops
// before a block that holds an odd byte or a line that may be `max_line` bytes or longer, and
// after the line that takes `*sum` over `limit`; the offset of the next line.
TOVIK_AVX2_LENGTHS std::size_t AddPlainLengthsAvx2(const char* p, std::size_t size, std::size_t at,
                                                   std::size_t max_line, std::int64_t limit,
                                                   std::int64_t* sum, std::size_t* lines) {
  constexpr std::size_t kBlock = 128;
  const __m256i want_lf = _mm256_set1_epi8('\n'), want_cr = _mm256_set1_epi8('\r');
  const __m256i want_eof = _mm256_set1_epi8(kTextEndOfFile);
  std::size_t base = at;
  std::int64_t total = *sum;
  std::size_t count = 0;
  std::uint64_t cr_before = 0;  // the last block ended in a CR, of the line at `at`
  // The common text first, while its lines cannot be too long.
  if (at > 0 && max_line >= 2 * kBlock - 1) {
    std::size_t lfs = 0;
    const std::size_t end = CrLfRun(p, size, at, limit - total, &lfs);
    if (lfs > 0) {
      // The lines after the run's last LF begin there.
      const std::size_t last =
          static_cast<std::size_t>(static_cast<const char*>(memrchr(p + at, '\n', end - at)) - p);
      total += static_cast<std::int64_t>(last + 1 - at);
      count = lfs;
      at = last + 1;
      base = end;
      cr_before = static_cast<std::uint64_t>(p[end - 1] == '\r');
    }
  }
  // The byte after a block is looked at too: a CR at its end needs an LF there.
  while (base + kBlock < size) {
    const char* q = p + base;
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 64));
    const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 96));
    const __m256i eof = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v0, want_eof), _mm256_cmpeq_epi8(v1, want_eof)),
        _mm256_or_si256(_mm256_cmpeq_epi8(v2, want_eof), _mm256_cmpeq_epi8(v3, want_eof)));
    const std::uint64_t lf0 = Mask64(v0, v1, want_lf), lf1 = Mask64(v2, v3, want_lf);
    const std::uint64_t cr0 = Mask64(v0, v1, want_cr), cr1 = Mask64(v2, v3, want_cr);
    const std::uint64_t lone_cr =
        (cr0 & ~((lf0 >> 1) | (lf1 << 63))) |
        (cr1 & ~((lf1 >> 1) | (static_cast<std::uint64_t>(q[kBlock] == '\n') << 63)));
    if (lone_cr != 0 || !_mm256_testz_si256(eof, eof)) break;
    if ((lf0 | lf1) == 0) {
      if (base + kBlock - at >= max_line) break;
      cr_before = cr1 >> 63;
      base += kBlock;
      continue;
    }
    const std::size_t first = lf0 != 0 ? static_cast<std::size_t>(std::countr_zero(lf0))
                                       : 64 + static_cast<std::size_t>(std::countr_zero(lf1));
    if (base + first - at >= max_line) break;
    const std::size_t last = lf1 != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(lf1))
                                      : 63 - static_cast<std::size_t>(std::countl_zero(lf0));
    const int lf_count = std::popcount(lf0) + std::popcount(lf1);
    const int cr_lf_count = std::popcount(lf0 & ((cr0 << 1) | cr_before)) +
                            std::popcount(lf1 & ((cr1 << 1) | (cr0 >> 63)));
    const std::int64_t cost =
        static_cast<std::int64_t>(base + last + 1 - at) + lf_count - cr_lf_count;
    if (total + cost > limit) {
      for (std::size_t half = 0; half < 2 && total <= limit; ++half) {
        for (std::uint64_t ends = half == 0 ? lf0 : lf1; ends != 0; ends &= ends - 1) {
          const std::size_t end =
              base + 64 * half + static_cast<std::size_t>(std::countr_zero(ends));
          std::size_t length = end - at;
          length -= static_cast<std::size_t>(length != 0 && p[end - 1] == '\r');
          total += static_cast<std::int64_t>(length) + 2;
          ++count;
          at = end + 1;
          if (total > limit) break;
        }
      }
      break;
    }
    total += cost;
    count += static_cast<std::size_t>(lf_count);
    at = base + last + 1;
    cr_before = cr1 >> 63;
    base += kBlock;
  }
  *sum = total;
  *lines = count;
  return at;
}

// Takes the 64 bytes of `lo`, `hi` into their or (for a byte above 127) and their least (for
// a NUL).
TOVIK_AVX2_LENGTHS inline void NoteBytes(__m256i lo, __m256i hi, __m256i* any, __m256i* least) {
  *any = _mm256_or_si256(*any, _mm256_or_si256(lo, hi));
  *least = _mm256_min_epu8(*least, _mm256_min_epu8(lo, hi));
}

// The start of CopyPlainLinesAvx2 over a run of CR LF text, 64 bytes at a time: blocks as
// CrLfRun takes them, so that each line's bytes up to its LF are its text and its CR, and it
// costs them and its LF. Takes the lines of `room` bytes and the one after that they end in,
// as long as none is `max_line` bytes long or more, or begins with `stop`; adds them to
// `*lines`, copies them to out[*put..] (moving *put and, for the last one, *last; 64 bytes at
// least are moved for each, so up to 63 after it are read and written) and takes their bytes
// into `*any` and `*least`. The offset of the next line.
TOVIK_AVX2_LENGTHS std::size_t CopyCrLfRun(const char* p, std::size_t size, std::size_t at,
                                           std::size_t max_line, char stop, std::int64_t room,
                                           char* out, std::size_t* put, std::size_t* lines,
                                           std::size_t* last, __m256i* any, __m256i* least) {
  constexpr std::size_t kBlock = 64;
  const __m256i want_lf = _mm256_set1_epi8('\n');
  const __m256i want_eof = _mm256_set1_epi8(kTextEndOfFile);
  const __m256i want_stop = _mm256_set1_epi8(stop);
  // The line the run ends with holds the byte at `cut`.
  const std::size_t cut = room < static_cast<std::int64_t>(size)
                              ? at + static_cast<std::size_t>(room)
                              : std::numeric_limits<std::size_t>::max();
  std::size_t base = at;
  std::size_t o = *put;
  std::size_t count = 0;
  bool more = true;
  while (more && base + kBlock < size) {
    const char* q = p + base;
    if (q[kBlock - 1] == '\r' && q[kBlock] != '\n') break;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    const __m256i odd = _mm256_or_si256(
        _mm256_or_si256(Unpaired(q, lo), Unpaired(q + 32, hi)),
        _mm256_or_si256(_mm256_cmpeq_epi8(lo, want_eof), _mm256_cmpeq_epi8(hi, want_eof)));
    if (!_mm256_testz_si256(odd, odd)) break;
    NoteBytes(lo, hi, any, least);
    const std::uint64_t lf = Mask64(lo, hi, want_lf);
    std::uint64_t ends = lf;
    // Only the lines before one that begins with `stop`.
    const std::uint64_t starts = (lf << 1) | static_cast<std::uint64_t>(at == base);
    if (const std::uint64_t stops = Mask64(lo, hi, want_stop) & starts; stops != 0) {
      ends &= (stops & (~stops + 1)) - 1;
      more = false;
    }
    if (cut < base + kBlock) {
      const std::size_t in = cut > base ? cut - base : 0;
      const std::uint64_t before = (std::uint64_t{1} << in) - 1;
      const std::uint64_t later = ends & ~before;
      ends = (ends & before) | (later & (~later + 1));
      if (later != 0) more = false;
    }
    for (; ends != 0; ends &= ends - 1) {
      const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(ends));
      const std::size_t length = end - at;
      if (length >= max_line) {
        more = false;
        break;
      }
      // Most lines take two moves.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32)));
      for (std::size_t k = 64; k < length; k += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + k)));
      }
      *last = o;
      o += length;
      ++count;
      at = end + 1;
    }
    if (base + kBlock - at >= max_line) break;
    base += kBlock;
  }
  *put = o;
  *lines += count;
  return at;
}

// Copies the whole plain lines of p[at..size) to `out` one after another, each without its LF
// and a CR before it, and with a CR for its end; `*sum` and `*lines` count them as
// AddPlainLengthsAvx2 does. 64 bytes are looked at at a time; a line is moved 32 bytes at a
// time, so up to 31 bytes after it are read from `p` and written to `out`. Stops before an
// odd byte's line, a line that may be `max_line` bytes or longer, or one that begins with
// `stop`, and after the line that takes `*sum` over `limit`; the offset of the next line.
// `*written` gets the bytes put into `out`, `*last` where the last line put there begins.
TOVIK_AVX2_LENGTHS std::size_t CopyPlainLinesAvx2(const char* p, std::size_t size, std::size_t at,
                                                  std::size_t max_line, char stop,
                                                  std::int64_t limit, std::int64_t* sum,
                                                  std::size_t* lines, char* out,
                                                  std::size_t* written, std::size_t* last,
                                                  bool* high, bool* nul) {
  constexpr std::size_t kBlock = 64;
  const __m256i want_lf = _mm256_set1_epi8('\n'), want_cr = _mm256_set1_epi8('\r');
  const __m256i want_eof = _mm256_set1_epi8(kTextEndOfFile);
  __m256i any = _mm256_setzero_si256();
  __m256i least = _mm256_set1_epi8(-1);
  std::size_t base = at;
  std::size_t put = 0;
  std::size_t line_put = 0;
  std::size_t count = 0;
  std::int64_t total = *sum;
  bool more = total <= limit;
  // The common text first: its lines are taken without being looked at one by one.
  if (more && at > 0 && p[at] != stop && p[at] != '\n') {
    const std::size_t from = at;
    at = CopyCrLfRun(p, size, at, max_line, stop, limit - total, out, &put, &count, &line_put, &any,
                     &least);
    total += static_cast<std::int64_t>(at - from);
    base = at;
    more = total <= limit && at < size;
  }
  // The byte after a block is looked at too: a CR at its end needs an LF there.
  while (more && base + kBlock < size) {
    const char* q = p + base;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    const std::uint64_t lf = Mask64(lo, hi, want_lf);
    const std::uint64_t cr = Mask64(lo, hi, want_cr);
    const std::uint64_t odd =
        Mask64(lo, hi, want_eof) |
        (cr & ~((lf >> 1) | (static_cast<std::uint64_t>(q[kBlock] == '\n') << 63)));
    NoteBytes(lo, hi, &any, &least);
    // Only the lines that end before the first odd byte.
    std::uint64_t ends = odd == 0 ? lf : lf & ((odd & (~odd + 1)) - 1);
    for (; ends != 0; ends &= ends - 1) {
      const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(ends));
      const std::size_t length = end - at;
      if (length >= max_line || p[at] == stop) {
        more = false;
        break;
      }
      for (std::size_t k = 0; k < length; k += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + put + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + k)));
      }
      // A CR before the LF is the line's end as it stands; else one takes the LF's place.
      const std::size_t kept = length - static_cast<std::size_t>(length != 0 && p[end - 1] == '\r');
      out[put + kept] = '\r';
      line_put = put;
      put += kept + 1;
      total += static_cast<std::int64_t>(kept) + 2;
      ++count;
      at = end + 1;
      if (total > limit) {
        more = false;
        break;
      }
    }
    // A line that has run to the end of the block unended is too long already.
    if (odd != 0 || base + kBlock - at >= max_line) break;
    base += kBlock;
  }
  *sum = total;
  *lines = count;
  *written = put;
  *last = line_put;
  *high = *high || _mm256_movemask_epi8(any) != 0;
  *nul = *nul || _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
  return at;
}

bool CpuCountsPlainLengths() {
  // Not the compiler's processor checks: their set-up runs at every start of the program.
  return WideVectorsUsable();
}
#endif

}  // namespace

std::size_t TextFile::AddPlainLineLengths(std::int64_t limit, std::int64_t* bytes) {
  // Lines from 255 bytes on go by the full rules, as they do in NextLine.
  const std::size_t max_line = std::min(max_line_, kMaxLineBytes);
  std::size_t lines = 0;
#if defined(TOVIK_PLAIN_LENGTHS)
  if (max_line >= 64 && CpuCountsPlainLengths()) {
    pos_ = AddPlainLengthsAvx2(in_.get(), in_len_, pos_, max_line, limit, bytes, &lines);
  }
#else
  (void)limit;
  (void)bytes;
#endif
  return lines;
}

std::size_t TextFile::AppendPlainLines(std::string& out, std::int64_t limit, std::int64_t* bytes,
                                       char stop, bool* high, bool* nul, std::size_t* last) {
  if (mode_ != Mode::kInput || pos_ >= in_len_ || *bytes > limit) return 0;
  std::size_t lines = 0;
#if defined(TOVIK_PLAIN_LENGTHS)
  const std::size_t max_line = std::min(max_line_, kMaxLineBytes);
  if (max_line >= 64 && CpuCountsPlainLengths()) {
    // The lines put no more into the copy than they take of the read, and the last line's
    // moves may run on up to 63 bytes past them.
    if (!copied_) copied_ = std::make_unique_for_overwrite<char[]>(kReadChunk + kReadSpare);
    std::size_t written = 0;
    std::size_t last_line = 0;
    pos_ = CopyPlainLinesAvx2(in_.get(), in_len_, pos_, max_line, stop, limit, bytes, &lines,
                              copied_.get(), &written, &last_line, high, nul);
    if (lines > 0) {
      *last = out.size() + last_line;
      out.append(copied_.get(), written);
      if (marked_) Resync();
    }
  }
#else
  (void)out;
  (void)stop;
  (void)high;
  (void)nul;
  (void)last;
#endif
  return lines;
}

bool TextFile::Eof() {
  if (mode_ != Mode::kInput) return true;
  // 0x1A bytes are passed here too: a file that ends in them has no line after its last
  // line end.
  while (FillBuffer() > 0) {
    if (in_[pos_] != kTextEndOfFile) return false;
    ++pos_;
  }
  return true;
}

bool TextFile::WriteOut(std::string_view text) {
  if (console_) {
    os_->ConsoleWrite(text);
    return true;
  }
  while (!text.empty()) {
    std::size_t n = 0;
    int err = file_->Write(text.data(), text.size(), &n);
    if (err == 0 && n == 0) err = ENOSPC;
    if (err != 0) return Fail(Failed::kWrite, err);
    text.remove_prefix(n);
  }
  return true;
}

bool TextFile::FlushOut() {
  if (buffer_.empty()) return true;
  const bool written = WriteOut(buffer_);
  buffer_.clear();
  return written;
}

bool TextFile::Write(std::string_view text) {
  if (mode_ != Mode::kOutput) return Fail(Failed::kClosed, 0);
  if (text.size() >= kWriteChunk / 2) {
    // A long piece (a run of lines copied from another file) goes out as it stands, after
    // what is kept: copying it into the buffer first would only cost time.
    return FlushOut() && WriteOut(text);
  }
  buffer_.append(text);
  if (buffer_.size() >= kWriteChunk) return FlushOut();
  return true;
}

bool TextFile::WriteLine(std::string_view text) {
  if (mode_ != Mode::kOutput) return Fail(Failed::kClosed, 0);
  buffer_.append(text).append("\r\n");
  if (buffer_.size() >= kWriteChunk) return FlushOut();
  return true;
}

bool TextFile::Flush() {
  if (mode_ != Mode::kOutput) return Fail(Failed::kClosed, 0);
  return FlushOut();
}

bool TextFile::Close() {
  bool ok = true;
  if (mode_ == Mode::kOutput) ok = FlushOut();
  if (file_) {
    // A close can still report a write the system had kept back.
    int err = file_->Close();
    if (err != 0 && ok) ok = Fail(Failed::kWrite, err);
    file_.reset();
  }
  console_ = false;
  mode_ = Mode::kClosed;
  buffer_.clear();
  ClearReading();
  return ok;
}

void TextFile::ClearReading() {
  in_len_ = 0;
  end_count_ = 0;
  next_end_ = 0;
  clean_until_ = 0;
  pos_ = 0;
  eof_seen_ = false;
  marked_ = false;
  direct_lines_ = 0;
  consumed_ = 0;
}

bool TextFile::SeekTo(std::int64_t offset) {
  if (mode_ != Mode::kInput || !file_) return Fail(Failed::kClosed, 0);
  if (in_len_ > 0 && offset >= consumed_ &&
      offset <= consumed_ + static_cast<std::int64_t>(in_len_)) {
    // Within the bytes read: read on from there, as from a read not marked yet.
    pos_ = static_cast<std::size_t>(offset - consumed_);
    end_count_ = next_end_ = clean_until_ = direct_lines_ = 0;
    marked_ = false;
    return true;
  }
  ClearReading();
  std::int64_t at = 0;
  int err = file_->Seek(offset, 0, &at);
  if (err != 0) return Fail(Failed::kSeek, err);
  consumed_ = at;
  return true;
}

}  // namespace tovik
