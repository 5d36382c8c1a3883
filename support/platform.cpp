#include "support/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace tovik {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kStopBlock = 64;  // bytes a text file's read is marked by at a time
constexpr std::size_t kEndsSpare = 2;   // LF slots written per mark word whatever it holds
static_assert(kReadChunk <= 65536, "LF positions are kept in 16 bits");
constexpr std::size_t kWriteChunk = 16 * 1024;
constexpr char kEndOfFile = 0x1A;

std::string Slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Case folding for name comparison: Latin and the CP866 Cyrillic letters.
unsigned char FoldChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xA0 && c <= 0xAF) return c - 32;
  if (c >= 0xE0 && c <= 0xEF) return c - 80;
  if (c == 0xF1) return 0xF0;
  return c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(static_cast<unsigned char>(a[i])) != FoldChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Finds a directory entry of `dir` whose name equals `name` without regard to case.
bool FindIgnoringCase(const std::string& dir, std::string_view name, std::string* found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool ok = false;
  while (dirent* e = ::readdir(d)) {
    if (SameNameIgnoringCase(e->d_name, name)) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

std::string DirPart(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Clock* g_clock = nullptr;
Random* g_random = nullptr;
std::string* g_console_sink = nullptr;

class SystemClock : public Clock {
 public:
  ClockTime Now() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &tm);
    ClockTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.day_of_week = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }
};

class SystemRandom : public Random {
 public:
  SystemRandom() {
    // Seeded once per run: from the clock's milliseconds and the process id, so two runs in
    // the same millisecond still differ.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    std::seed_seq seq{static_cast<std::uint32_t>(ms), static_cast<std::uint32_t>(ms >> 32),
                      static_cast<std::uint32_t>(::getpid()),
                      static_cast<std::uint32_t>(::time(nullptr))};
    engine_.seed(seq);
  }
  std::uint32_t Below(std::uint32_t bound) override {
    if (bound == 0) return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

// A reader that has gone away (a closed pipe on the console, a FIFO as a text file) must
// not kill the run half-way through a message base: its writes fail with EPIPE instead.
void IgnoreBrokenPipe() {
  static const bool ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  (void)ignored;
}

void WriteAll(int fd, std::string_view text) {
  IgnoreBrokenPipe();
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int IoResultFromErrno(int err, std::string_view path) {
  switch (err) {
    case 0:
      return io::kOk;
    case ENOENT: {
      if (!path.empty()) {
        std::string dir = DirPart(OsPath(path));
        if (!dir.empty() && !IsDirectory(dir)) return io::kPathNotFound;
      }
      return io::kFileNotFound;
    }
    case ENOTDIR:
      return io::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EAGAIN:
      return io::kAccessDenied;
    case EBADF:
      return io::kInvalidHandle;
    case ENOMEM:
      return io::kNotEnoughMemory;
    case EINVAL:
      return io::kInvalidAccess;
    case ENOSPC:
    case EDQUOT:
      return 101;  // disk write error
    default:
      return 255;
  }
}

// ---------------------------------------------------------------------------------------
// Paths

std::string OsPath(std::string_view path) {
  std::string p = Slashes(path);
  if (p.empty() || Exists(p)) return p;
  // Walk the components, replacing each missing one by an entry that differs only in case.
  std::string out;
  std::size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= p.size()) {
    std::size_t next = p.find('/', i);
    if (next == std::string::npos) next = p.size();
    std::string comp = p.substr(i, next - i);
    std::string candidate = out;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    if (comp.empty() || comp == "." || comp == "..") {
      out = candidate + comp;
    } else if (Exists(candidate + comp)) {
      out = candidate + comp;
    } else {
      std::string found;
      if (FindIgnoringCase(candidate.empty() ? "." : candidate, comp, &found)) {
        out = candidate + found;
      } else {
        // Nothing on disk from here on: keep the rest as given.
        out = candidate + p.substr(i);
        return out;
      }
    }
    if (next == p.size()) break;
    i = next + 1;
    if (i == p.size()) {  // trailing slash
      out += '/';
      break;
    }
  }
  return out;
}

bool PathExists(std::string_view path) {
  struct stat st;
  return ::stat(OsPath(path).c_str(), &st) == 0;
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return ::stat(OsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExpandPath(std::string_view path) {
  std::string p = Slashes(path);
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return p;
    p = std::string(cwd) + "/" + p;
  }
  std::vector<std::string> parts;
  std::size_t i = 1;
  while (i <= p.size()) {
    std::size_t next = p.find('/', i);
    if (next == std::string::npos) next = p.size();
    std::string comp = p.substr(i, next - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = next + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  if (p.size() > 1 && p.back() == '/' && out != "/") out += '/';
  return out;
}

int MakeDirectory(std::string_view path) {
  std::string p = OsPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (::mkdir(p.c_str(), 0777) == 0) return io::kOk;
  return IoResultFromErrno(errno, path);
}

int DeleteFile(std::string_view path) {
  if (::unlink(OsPath(path).c_str()) == 0) return io::kOk;
  return IoResultFromErrno(errno, path);
}

int RenameFile(std::string_view from, std::string_view to) {
  if (::rename(OsPath(from).c_str(), OsPath(to).c_str()) == 0) return io::kOk;
  return IoResultFromErrno(errno, from);
}

bool ExactPathExists(std::string_view path) { return Exists(Slashes(path)); }

int CreateExclusiveExact(std::string_view path, bool* exists) {
  if (exists != nullptr) *exists = false;
  const std::string p = Slashes(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST && exists != nullptr) *exists = true;
    return IoResultFromErrno(errno, path);
  }
  ::close(fd);
  return io::kOk;
}

int SetModificationTime(std::string_view path, int year, int month, int day, int hour, int minute,
                        int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  time_t t = ::mktime(&tm);
  struct timespec times[2];
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, OsPath(path).c_str(), times, 0) == 0) return io::kOk;
  return IoResultFromErrno(errno, path);
}

// ---------------------------------------------------------------------------------------
// Text files

TextFile::~TextFile() { Close(); }

void TextFile::Assign(std::string name) {
  Close();
  name_ = std::move(name);
  assigned_ = true;
}

namespace {

// Opens a named text file. Opened without blocking, so that a FIFO or device under the name
// cannot hang the run; only regular files are text files.
int OpenRegularText(const std::string& name, int flags, int* fd_out) {
  std::string p = OsPath(name);
  int fd = ::open(p.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR) {
    // Append reads too, to see a closing 0x1A; a file that may only be written is still
    // appended to.
    fd = ::open(p.c_str(), ((flags & ~O_ACCMODE) | O_WRONLY) | O_CLOEXEC | O_NONBLOCK, 0666);
  }
  if (fd < 0) return errno == ENXIO ? io::kAccessDenied : IoResultFromErrno(errno, name);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return io::kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *fd_out = fd;
  return io::kOk;
}

}  // namespace

int TextFile::Reset() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) {
    fd_ = 0;
    owns_fd_ = false;
  } else {
    int code = OpenRegularText(name_, O_RDONLY, &fd_);
    if (code != io::kOk) return code;
    owns_fd_ = true;
  }
  if (!in_) {
    // One spare byte: the marking reads each byte's follower.
    in_ = std::make_unique<char[]>(kReadChunk + 1);
    ends_ = std::make_unique<std::uint16_t[]>(kReadChunk + kEndsSpare);
  }
  ClearReading();
  read_failed_ = false;
  mode_ = Mode::kInput;
  return io::kOk;
}

int TextFile::Rewrite() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) {
    fd_ = 1;
    owns_fd_ = false;
  } else {
    int code = OpenRegularText(name_, O_WRONLY | O_CREAT | O_TRUNC, &fd_);
    if (code != io::kOk) return code;
    owns_fd_ = true;
  }
  mode_ = Mode::kOutput;
  return io::kOk;
}

int TextFile::RewriteNew() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) return Rewrite();
  // O_EXCL: never a FIFO or device, it would have to exist.
  int fd = ::open(OsPath(name_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return IoResultFromErrno(errno, name_);
  fd_ = fd;
  owns_fd_ = true;
  mode_ = Mode::kOutput;
  return io::kOk;
}

int TextFile::Append() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) {
    fd_ = 1;
    owns_fd_ = false;
  } else {
    int fd = -1;
    int code = OpenRegularText(name_, O_RDWR | O_APPEND, &fd);
    if (code != io::kOk) return code;
    // A text file that ends in 0x1A is appended to before that byte, as the station's
    // programs do.
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
      char last = 0;
      if (::pread(fd, &last, 1, size - 1) == 1 && last == kEndOfFile) {
        if (::ftruncate(fd, size - 1) != 0) {
          int err = errno;
          ::close(fd);
          return IoResultFromErrno(err, name_);
        }
      }
    }
    fd_ = fd;
    owns_fd_ = true;
  }
  mode_ = Mode::kOutput;
  return io::kOk;
}

namespace {

// Byte `i` of a read of `size` bytes keeps a line off NextLine's quick way: a 0x1A, or a CR
// that no LF follows (the last byte's follower is not read yet).
inline bool IsOddByte(const char* p, std::size_t size, std::size_t i) {
  return p[i] == kEndOfFile || (p[i] == '\r' && (i + 1 == size || p[i + 1] != '\n'));
}

// Lists the LF positions of a read of `size` bytes at `p` in `ends` (which has room for
// kEndsSpare more) and returns their number; *first_odd gets the first odd byte's index, or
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
    // kEndsSpare slots written whatever the block holds, so that its usual one or two LFs
    // take no branch.
    auto base = static_cast<std::uint16_t>(b * kStopBlock);
    std::size_t in_block = static_cast<std::size_t>(std::popcount(lf));
    for (std::size_t k = 0; k < kEndsSpare; ++k) {
      ends[count + k] = static_cast<std::uint16_t>(base + std::countr_zero(lf));
      lf &= lf - 1;
    }
    for (std::size_t k = kEndsSpare; k < in_block; ++k) {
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
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndOfFile)),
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

#undef TOVIK_AVX2

MarkReadFn ChooseMarkRead() {
  __builtin_cpu_init();  // runs before constructors may have set up the feature bits
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
              __builtin_cpu_supports("bmi");
  return avx2 ? MarkReadAvx2 : MarkReadPlain;
}

#else

MarkReadFn ChooseMarkRead() { return MarkReadPlain; }

#endif

const MarkReadFn kBestMarkRead = ChooseMarkRead();
MarkReadFn g_mark_read = kBestMarkRead;

}  // namespace

void UsePlainLineMarkingForTesting(bool plain) {
  g_mark_read = plain ? MarkReadPlain : kBestMarkRead;
}

int TextFile::FillBuffer() {
  if (pos_ < in_len_) return 1;
  if (eof_seen_) return 0;
  pos_ = 0;
  in_len_ = 0;
  end_count_ = 0;
  next_end_ = 0;
  clean_until_ = 0;
  for (;;) {
    ssize_t n = ::read(fd_, in_.get(), kReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_seen_ = true;
      if (n < 0) read_failed_ = true;
      return n < 0 ? -1 : 0;
    }
    in_len_ = static_cast<std::size_t>(n);
    MarkBuffer();
    return 1;
  }
}

void TextFile::MarkBuffer() {
  end_count_ = g_mark_read(in_.get(), in_len_, ends_.get(), &clean_until_);
  next_end_ = 0;
}

std::size_t TextFile::NextStop(std::size_t from, std::size_t limit) const {
  const char* p = in_.get();
  while (from < limit && p[from] != '\n' && p[from] != '\r' && p[from] != kEndOfFile) ++from;
  return from;
}

std::size_t TextFile::NextOddByte(std::size_t from) const {
  while (from < in_len_ && !IsOddByte(in_.get(), in_len_, from)) ++from;
  return from;
}

int TextFile::ReadLn(std::string& line) {
  line.clear();
  if (!assigned_) return io::kNotAssigned;
  if (mode_ != Mode::kInput) return io::kNotOpenForInput;
  // Taking: runs of the buffer up to the LF, a 0x1A or the 255th byte; CR bytes count
  // towards the 255 but are not kept.
  std::size_t taken = 0;
  while (taken < kMaxLine) {
    int got = FillBuffer();
    if (got < 0) return io::kInvalidHandle;
    if (got == 0) return io::kOk;
    const char* buf = in_.get();
    std::size_t limit = std::min(in_len_, pos_ + (kMaxLine - taken));
    std::size_t from = pos_;
    while (from < limit) {
      std::size_t stop = NextStop(from, limit);
      line.append(buf + from, stop - from);
      if (stop == limit) break;
      char c = buf[stop];
      if (c == '\r') {
        from = stop + 1;
        continue;
      }
      pos_ = stop;
      if (c == '\n') ++pos_;  // a 0x1A stays: the file ends there
      return io::kOk;
    }
    taken += limit - pos_;
    pos_ = limit;
  }
  // Skipping the rest of a long line, up to LF, or CR with an optional LF.
  for (;;) {
    int got = FillBuffer();
    if (got < 0) return io::kInvalidHandle;
    if (got == 0) return io::kOk;
    pos_ = NextStop(pos_, in_len_);
    if (pos_ == in_len_) continue;
    char c = in_[pos_];
    if (c == kEndOfFile) return io::kOk;
    ++pos_;
    if (c == '\n') return io::kOk;
    if (FillBuffer() > 0 && in_[pos_] == '\n') ++pos_;  // CR, with an optional LF
    return io::kOk;
  }
}

bool TextFile::NextLineSlow(std::string_view& line) {
  bool got = !Eof() && ReadLn(scratch_) == io::kOk;
  if (got) line = scratch_;
  // Back on the quick way from here: the first LF at or after the new position, and the
  // next odd byte.
  while (next_end_ < end_count_ && ends_[next_end_] < pos_) ++next_end_;
  if (clean_until_ <= pos_) clean_until_ = NextOddByte(pos_);
  return got;
}

bool TextFile::Eof() {
  if (mode_ != Mode::kInput) return true;
  if (FillBuffer() <= 0) return true;
  return in_[pos_] == kEndOfFile;
}

int TextFile::FlushOut() {
  if (buffer_.empty()) return io::kOk;
  int code = io::kOk;
  if (fd_ == 1 && !owns_fd_) {
    ConsoleWrite(buffer_);
  } else {
    IgnoreBrokenPipe();
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        code = IoResultFromErrno(errno);
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  buffer_.clear();
  return code;
}

int TextFile::Write(std::string_view text) {
  if (!assigned_) return io::kNotAssigned;
  if (mode_ != Mode::kOutput) return io::kNotOpenForOutput;
  buffer_.append(text);
  if (buffer_.size() >= kWriteChunk) return FlushOut();
  return io::kOk;
}

int TextFile::WriteLn(std::string_view text) {
  int code = Write(text);
  if (code != io::kOk) return code;
  return Write("\r\n");
}

int TextFile::Flush() {
  if (!assigned_) return io::kNotAssigned;
  if (mode_ != Mode::kOutput) return io::kNotOpenForOutput;
  return FlushOut();
}

int TextFile::Close() {
  int code = io::kOk;
  if (mode_ == Mode::kOutput) code = FlushOut();
  if (fd_ >= 0 && owns_fd_) {
    if (::close(fd_) != 0 && code == io::kOk) code = IoResultFromErrno(errno);
  }
  fd_ = -1;
  owns_fd_ = false;
  mode_ = Mode::kClosed;
  buffer_.clear();
  ClearReading();
  return code;
}

void TextFile::ClearReading() {
  in_len_ = 0;
  end_count_ = 0;
  next_end_ = 0;
  clean_until_ = 0;
  pos_ = 0;
  eof_seen_ = false;
}

int TextFile::Erase() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  return DeleteFile(name_);
}

// ---------------------------------------------------------------------------------------
// Binary files

BinaryFile::~BinaryFile() { Close(); }

int BinaryFile::Fail(int err) {
  last_errno_ = err;
  return IoResultFromErrno(err, path_);
}

int BinaryFile::Open(std::string_view path, FileAccess access, FileShare /*share*/) {
  Close();
  path_ = std::string(path);
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::kRead:
      flags |= O_RDONLY;
      break;
    case FileAccess::kWrite:
      flags |= O_WRONLY;
      break;
    case FileAccess::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  // Opened without blocking, so that a FIFO or device under a message file's name cannot
  // hang the run; only regular files are binary files.
  int fd = ::open(OsPath(path).c_str(), flags | O_NONBLOCK);
  if (fd < 0) return Fail(errno == ENXIO ? EACCES : errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    return Fail(err);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  last_errno_ = 0;
  return io::kOk;
}

int BinaryFile::Create(std::string_view path) {
  Close();
  path_ = std::string(path);
  int fd = ::open(OsPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(errno);
  fd_ = fd;
  last_errno_ = 0;
  return io::kOk;
}

int BinaryFile::CreateNew(std::string_view path, bool* exists) {
  Close();
  path_ = std::string(path);
  if (exists != nullptr) *exists = false;
  std::string p = OsPath(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST && exists != nullptr) *exists = true;
    return Fail(errno);
  }
  fd_ = fd;
  last_errno_ = 0;
  return io::kOk;
}

int BinaryFile::Read(void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (fd_ < 0) return Fail(EBADF);
  auto* out = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = ::read(fd_, out + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    *done += static_cast<std::size_t>(n);
  }
  return io::kOk;
}

int BinaryFile::Write(const void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (fd_ < 0) return Fail(EBADF);
  const auto* in = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = ::write(fd_, in + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    *done += static_cast<std::size_t>(n);
  }
  return io::kOk;
}

int BinaryFile::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  if (fd_ < 0) return Fail(EBADF);
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), w);
  if (r < 0) return Fail(errno);
  if (position != nullptr) *position = r;
  return io::kOk;
}

int BinaryFile::Tell(std::int64_t* position) { return Seek(0, 1, position); }

int BinaryFile::Size(std::int64_t* size) {
  if (fd_ < 0) return Fail(EBADF);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail(errno);
  *size = st.st_size;
  return io::kOk;
}

int BinaryFile::TruncateHere() {
  std::int64_t pos = 0;
  int code = Tell(&pos);
  if (code != io::kOk) return code;
  if (::ftruncate(fd_, static_cast<off_t>(pos)) != 0) return Fail(errno);
  return io::kOk;
}

int BinaryFile::Close() {
  if (fd_ < 0) return io::kOk;
  int r = ::close(fd_);
  fd_ = -1;
  if (r != 0) return Fail(errno);
  return io::kOk;
}

int BinaryFile::LockFirstByte(int timeout_ms) {
  if (fd_ < 0) return Fail(EBADF);
  int flags = ::fcntl(fd_, F_GETFL);
  struct flock lock {};
  lock.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  lock.l_pid = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return io::kOk;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return Fail(errno);
    if (std::chrono::steady_clock::now() >= deadline) return Fail(EACCES);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// ---------------------------------------------------------------------------------------
// Directory search

std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  // The packed year has seven bits (1980..2107); a year beyond them must not wrap round
  // into the month and day bits or back to 1980.
  year = std::clamp(year, 1980, 2107);
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                       (static_cast<std::uint32_t>(month) << 5) | static_cast<std::uint32_t>(day);
  std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) |
                       (static_cast<std::uint32_t>(minute) << 5) |
                       static_cast<std::uint32_t>(second / 2);
  return ((date & 0xFFFF) << 16) | (time & 0xFFFF);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative matcher with backtracking to the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || FoldChar(static_cast<unsigned char>(pattern[p])) ==
                                  FoldChar(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // DOS habit: "*.*" and "name.*" also match a name without an extension.
  std::string_view rest = pattern.substr(p);
  return rest.empty() || rest == "." || rest == ".*";
}

struct DirSearch::State {
  DIR* dir = nullptr;
  std::string dir_path;
  std::string pattern;
  std::uint32_t mask = 0;
};

DirSearch::DirSearch() : state_(std::make_unique<State>()) {}
DirSearch::~DirSearch() { FindClose(); }

bool DirSearch::FindFirst(std::string_view pattern, std::uint32_t attr_mask) {
  FindClose();
  std::string p = Slashes(pattern);
  auto slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  state_->pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  state_->dir_path = OsPath(dir);
  state_->mask = attr_mask;
  state_->dir = ::opendir(state_->dir_path.c_str());
  if (state_->dir == nullptr) {
    last_error_ =
        errno == ENOENT || errno == ENOTDIR ? io::kPathNotFound : IoResultFromErrno(errno);
    return false;
  }
  return FindNext();
}

bool DirSearch::FindNext() {
  if (state_->dir == nullptr) {
    last_error_ = io::kNoMoreFiles;
    return false;
  }
  while (dirent* e = ::readdir(state_->dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(state_->pattern, name)) continue;
    std::string full = state_->dir_path;
    if (full.back() != '/') full += '/';
    full += name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link or a file just removed
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
      attr |= kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      attr |= kAttrArchive;
    } else {
      attr |= kAttrSystem;  // devices, sockets, pipes
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= kAttrReadOnly;
    std::uint32_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~state_->mask) != 0) continue;
    struct tm tm;
    time_t mt = st.st_mtime;
    ::localtime_r(&mt, &tm);
    found_.name = std::string(name);
    found_.attr = attr;
    found_.time =
        PackDosTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    found_.size = st.st_size;
    last_error_ = io::kOk;
    return true;
  }
  last_error_ = io::kNoMoreFiles;
  return false;
}

int ForEachRegularFile(std::string_view pattern,
                       const std::function<void(std::string_view name)>& take) {
  std::string p = Slashes(pattern);
  auto slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string wildcard = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string dir_path = OsPath(dir);
  DIR* d = ::opendir(dir_path.c_str());
  if (d == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? io::kPathNotFound : IoResultFromErrno(errno);
  }
  int dir_fd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(wildcard, name)) continue;
    if (e->d_type != DT_REG) {
      // A link, or a file system that does not say: the entry itself decides, as for
      // DirSearch (a dangling link is no file).
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (::fstatat(dir_fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    take(name);
  }
  ::closedir(d);
  return io::kOk;
}

void DirSearch::FindClose() {
  if (state_ && state_->dir != nullptr) {
    ::closedir(state_->dir);
    state_->dir = nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// Clock, random, console

Clock& CurrentClock() {
  static SystemClock system_clock;
  return g_clock != nullptr ? *g_clock : system_clock;
}

Random& CurrentRandom() {
  static SystemRandom system_random;
  return g_random != nullptr ? *g_random : system_random;
}

ClockTime Now() { return CurrentClock().Now(); }
std::uint32_t RandomBelow(std::uint32_t bound) { return CurrentRandom().Below(bound); }

void SetClockForTesting(Clock* clock) { g_clock = clock; }
void SetRandomForTesting(Random* random) { g_random = random; }

ClockTime SteppingClock::Now() {
  ClockTime t = now_;
  if (++now_.hundredths >= 100) {
    now_.hundredths = 0;
    if (++now_.second >= 60) {
      now_.second = 0;
      if (++now_.minute >= 60) {
        now_.minute = 0;
        now_.hour = (now_.hour + 1) % 24;
      }
    }
  }
  return t;
}

void ConsoleWrite(std::string_view text) {
  if (g_console_sink != nullptr) {
    g_console_sink->append(text);
    return;
  }
  WriteAll(1, text);
}

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

void StopProgram(std::string_view message) {
  std::string line(message);
  line += "\r\n";
  WriteAll(2, line);
  std::abort();
}

ConsoleCapture::ConsoleCapture(std::string* sink) : previous_(g_console_sink) {
  g_console_sink = sink;
}
ConsoleCapture::~ConsoleCapture() { g_console_sink = previous_; }

}  // namespace tovik
