#include "support/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/cp866.h"

namespace tovik {

namespace {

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

DateTimeRec FromTm(const struct tm& tm) {
  DateTimeRec t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.DayOfWeek = tm.tm_wday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  return t;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  return FileType::kOther;
}

// A file's change stamp: its modification time in nanoseconds.
std::int64_t StampOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An open file. Regular files are read and written at a position kept here (pread/pwrite),
// so that moving about a base file costs no call; files opened for appending, and those that
// cannot be positioned (the standard input, a pipe), use the descriptor's own offset.
class PosixFile : public File {
 public:
  PosixFile(int fd, bool owns, bool positional, const bool* syncing = nullptr)
      : fd_(fd), owns_(owns), positional_(positional), syncing_(syncing) {}
  ~PosixFile() override { Close(); }

  int Read(void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (fd_ < 0) return EBADF;
    for (;;) {
      ssize_t n = positional_ ? ::pread(fd_, buffer, count, static_cast<off_t>(pos_))
                              : ::read(fd_, buffer, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == ESPIPE && positional_) {
        positional_ = false;
        continue;
      }
      if (n < 0) return errno;
      *done = static_cast<std::size_t>(n);
      if (positional_) pos_ += n;
      return 0;
    }
  }
  int Write(const void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (fd_ < 0) return EBADF;
    IgnoreBrokenPipe();
    for (;;) {
      ssize_t n = positional_ ? ::pwrite(fd_, buffer, count, static_cast<off_t>(pos_))
                              : ::write(fd_, buffer, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == ESPIPE && positional_) {
        positional_ = false;
        continue;
      }
      if (n < 0) return errno;
      *done = static_cast<std::size_t>(n);
      if (positional_) pos_ += n;
      return 0;
    }
  }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override {
    if (fd_ < 0) return EBADF;
    if (!positional_) {
      int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
      off_t r = ::lseek(fd_, static_cast<off_t>(offset), w);
      if (r < 0) return errno;
      if (position != nullptr) *position = r;
      return 0;
    }
    std::int64_t base = 0;
    if (whence == 1) {
      base = pos_;
    } else if (whence == 2) {
      if (int err = Size(&base); err != 0) return err;
    }
    if (base + offset < 0) return EINVAL;
    pos_ = base + offset;
    if (position != nullptr) *position = pos_;
    return 0;
  }
  int Size(std::int64_t* size) override {
    if (fd_ < 0) return EBADF;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *size = st.st_size;
    return 0;
  }
  int Truncate(std::int64_t size) override {
    if (fd_ < 0) return EBADF;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  int TryLockFirstByte() override {
    if (fd_ < 0) return EBADF;
    struct flock lock {};
    lock.l_type = read_only_ ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 0;
    if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return 0;
    return errno == EACCES || errno == EINTR ? EAGAIN : errno;
  }
  int LinkAs(const std::string& path) override {
    if (fd_ < 0) return EBADF;
    if (!unnamed_) return EINVAL;
    // The descriptor's entry in /proc names the file without privileges (AT_EMPTY_PATH
    // would need them); the link fails when the name is taken.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return errno;
    }
    unnamed_ = false;
    return 0;
  }
  int Sync() override {
    if (fd_ < 0) return EBADF;
    if (syncing_ != nullptr && !*syncing_) return 0;
    // The data and the size; the other metadata may wait.
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  void StartSync() override {
    if (fd_ < 0 || (syncing_ != nullptr && !*syncing_)) return;
    // Only the data's write-back is started: the size and the blocks that hold it are the
    // business of the fdatasync that follows, whose journal commit takes along those of every
    // file started before it.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  void MarkUnnamed() { unnamed_ = true; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  int ChangeStamp(std::int64_t* stamp) override {
    struct stat st;
    if (fd_ < 0) return EBADF;
    if (::fstat(fd_, &st) != 0) return errno;
    *stamp = StampOf(st);
    return 0;
  }
  int Close() override {
    if (fd_ < 0) return 0;
    int r = owns_ ? ::close(fd_) : 0;
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
  bool owns_;
  bool positional_;
  const bool* syncing_;  // the platform's switch; null: always
  bool unnamed_ = false;
  bool read_only_ = false;
  std::int64_t pos_ = 0;
};

}  // namespace

Charset LocaleCharset(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* chosen = nullptr;
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  if (chosen == nullptr) return Charset::kCp866;  // the "C" locale: bytes as they are
  // The code set follows the ".", up to a "@" modifier: "ru_RU.UTF-8", "C.utf8",
  // "en_US.UTF-8@euro", "ru_RU.KOI8-R".
  std::string_view name = chosen;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return Charset::kCp866;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (folded == "utf8") return Charset::kUtf8;
  if (folded == "koi8r") return Charset::kKoi8r;
  return Charset::kCp866;
}

std::string ConsoleText(std::string_view text, Charset charset) {
  // Only a line end that ends the text is CR LF, mostly.
  const std::size_t cr = text.find('\r');
  if (cr == std::string_view::npos) return FromCp866(text, charset);
  if (cr + 2 == text.size() && text[cr + 1] == '\n') {
    std::string lines = FromCp866(text.substr(0, cr), charset);
    lines += '\n';
    return lines;
  }
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return FromCp866(lines, charset);
}

PosixPlatform::PosixPlatform() {
  // Decided once: a console line must not switch code pages half-way through a run.
  // Also when no terminal: cron mails what it gets in the user's locale.
  console_terminal_ = ::isatty(1) == 1;
  console_.charset =
      LocaleCharset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  // A run frees and takes again its file buffers (64 KB each) many times: the heap keeps what
  // it got instead of handing it back to the system after each file and faulting it in anew.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

void PosixPlatform::SeedRandom() {
  // Seeded once per run, when first asked: from the clock's milliseconds and the process id,
  // so two runs in the same millisecond still differ.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  std::seed_seq seq{static_cast<std::uint32_t>(ms), static_cast<std::uint32_t>(ms >> 32),
                    static_cast<std::uint32_t>(::getpid()),
                    static_cast<std::uint32_t>(::time(nullptr))};
  random_ = std::make_unique<std::mt19937>(seq);
}

PosixPlatform::~PosixPlatform() { FlushConsole(); }

int PosixPlatform::Open(const std::string& path, const OpenOptions& options,
                        std::unique_ptr<File>* file) {
  int flags = O_CLOEXEC;
  switch (options.access) {
    case OpenAccess::kRead:
      flags |= O_RDONLY;
      break;
    case OpenAccess::kWrite:
      flags |= O_WRONLY;
      break;
    case OpenAccess::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  switch (options.create) {
    case OpenCreate::kExisting:
      break;
    case OpenCreate::kCreateOrTruncate:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OpenCreate::kCreateExclusive:
      flags |= O_CREAT | O_EXCL;  // never a FIFO or device: it would have to exist
      break;
  }
  if (options.append) flags |= O_APPEND;
  if (options.no_follow) flags |= O_NOFOLLOW;
  if (options.directory) flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  const bool check =
      options.regular_only && !options.directory && options.create != OpenCreate::kCreateExclusive;
  if (check) flags |= O_NONBLOCK;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return errno == ENXIO ? EACCES : errno;
  if (check) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      ::close(fd);
      return err;
    }
    // O_NONBLOCK stays: it only keeps the open itself from waiting on a FIFO or a device,
    // and changes nothing for the reads and writes of a regular file, which this one is.
  }
  auto made = std::make_unique<PosixFile>(fd, true, !options.append, &syncing_);
  made->SetReadOnly((flags & O_ACCMODE) == O_RDONLY);
  *file = std::move(made);
  return 0;
}

int PosixPlatform::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without unnamed files say so in several ways.
    return errno == EISDIR || errno == EINVAL || errno == EOPNOTSUPP ? EOPNOTSUPP : errno;
  }
  // Without /proc the file could not be given its name: better not made at all.
  if (proc_fds_ < 0) proc_fds_ = ::access("/proc/self/fd", F_OK) == 0 ? 1 : 0;
  if (proc_fds_ == 0) {
    ::close(fd);
    return EOPNOTSUPP;
  }
  auto made = std::make_unique<PosixFile>(fd, true, true, &syncing_);
  made->MarkUnnamed();
  *file = std::move(made);
  return 0;
}

std::unique_ptr<File> PosixPlatform::StandardInput() {
  return std::make_unique<PosixFile>(0, false, false);
}

int PosixPlatform::Stat(const std::string& path, FileInfo* info, bool follow) {
  struct stat st;
  int r = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) {
    info->type = FileType::kNone;
    return errno;
  }
  info->type = TypeOf(st.st_mode);
  info->size = st.st_size;
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->change_stamp = StampOf(st);
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->modified = LocalTime(st.st_mtime);
  return 0;
}

DateTimeRec PosixPlatform::LocalTime(std::int64_t seconds) {
  // Worked out once a second: a posting asks for the time several times a message, and for
  // files just changed.
  if (seconds != local_second_ || !local_known_) {
    struct tm tm;
    const time_t secs = static_cast<time_t>(seconds);
    ::localtime_r(&secs, &tm);
    local_time_ = FromTm(tm);
    local_second_ = seconds;
    local_known_ = true;
  }
  return local_time_;
}

int PosixPlatform::ListDir(const std::string& path,
                           const std::function<bool(std::string_view, FileType)>& each) {
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (d == nullptr) return errno;
  int dir_fd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FileType type = FileType::kOther;
    if (e->d_type == DT_REG) {
      type = FileType::kRegular;
    } else if (e->d_type == DT_DIR) {
      type = FileType::kDirectory;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link, or a file system that does not say: the entry itself decides (a dangling
      // link is no file).
      struct stat st;
      type = ::fstatat(dir_fd, e->d_name, &st, 0) == 0 ? TypeOf(st.st_mode) : FileType::kNone;
    }
    if (!each(name, type)) break;
  }
  ::closedir(d);
  return 0;
}

int PosixPlatform::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixPlatform::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second link fails as well when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int PosixPlatform::MakeDir(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int PosixPlatform::SyncDir(const std::string& path) {
  if (!syncing_) return 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  return err;
}

int PosixPlatform::MakePrivateDir(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

int PosixPlatform::SetModified(const std::string& path, const DateTimeRec& local) {
  struct timespec times[2];
  times[0].tv_nsec = 0;
  const DateTimeRec& known = now_time_;
  if (now_known_ && local.Year == known.Year && local.Month == known.Month &&
      local.Day == known.Day && local.Hour == known.Hour && local.Minute == known.Minute &&
      local.Second == known.Second) {
    // The time the clock gave last (a flag stamped "now"): its second is known.
    times[0].tv_sec = static_cast<time_t>(now_second_);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
  }
  struct tm tm {};
  tm.tm_year = local.Year - 1900;
  tm.tm_mon = local.Month - 1;
  tm.tm_mday = local.Day;
  tm.tm_hour = local.Hour;
  tm.tm_min = local.Minute;
  tm.tm_sec = local.Second;
  tm.tm_isdst = -1;
  times[0].tv_sec = ::mktime(&tm);
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

std::string PosixPlatform::CurrentDir() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  return cwd;
}

bool PosixPlatform::Environment(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  *value = found;
  return true;
}

bool PosixPlatform::UserHome(std::string* home) {
  // The passwd file read directly: the programs are linked statically, where the C library's
  // lookup would need its shared modules at run time. A user known only to a directory
  // service has no home here, and the caller says what it tried.
  std::FILE* in = std::fopen("/etc/passwd", "re");
  if (in == nullptr) return false;
  const std::string uid = std::to_string(::getuid());
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, in) != nullptr) {
    std::string_view entry(line);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.remove_suffix(1);
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::size_t count = 0;
    for (std::size_t start = 0; count < 7; ++count) {
      const std::size_t colon = entry.find(':', start);
      fields[count] = entry.substr(start, colon == std::string_view::npos ? colon : colon - start);
      if (colon == std::string_view::npos) {
        ++count;
        break;
      }
      start = colon + 1;
    }
    if (count >= 6 && fields[2] == uid && !fields[5].empty()) {
      *home = std::string(fields[5]);
      found = true;
    }
  }
  std::fclose(in);
  return found;
}

std::int64_t PosixPlatform::UnixSeconds() { return static_cast<std::int64_t>(::time(nullptr)); }

DateTimeRec PosixPlatform::Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  DateTimeRec t = LocalTime(ts.tv_sec);
  t.Hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  now_time_ = t;
  now_second_ = ts.tv_sec;
  now_known_ = true;
  return t;
}

std::int64_t PosixPlatform::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PosixPlatform::SleepMs(int ms) {
  // What a run says before it waits is seen while it waits.
  FlushConsole();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t PosixPlatform::RandomBelow(std::uint32_t bound) {
  if (bound == 0) return 0;
  if (!random_) SeedRandom();
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(*random_);
}

void PosixPlatform::ConsoleWrite(std::string_view text) {
  if (console_.quiet) return;
  const std::string out = ConsoleText(text, console_.charset);
  if (!console_held_) {
    WriteAll(1, out);
    return;
  }
  // Whole writes only: another run appending to the same file never splits our lines.
  if (console_out_.size() + out.size() > kConsolePiece) FlushConsole();
  if (out.size() >= kConsolePiece) {
    WriteAll(1, out);
  } else {
    console_out_ += out;
  }
}

void PosixPlatform::HoldConsole(bool hold) {
  console_held_ = hold && !console_terminal_;
  if (!console_held_) FlushConsole();
}

void PosixPlatform::FlushConsole() {
  if (console_out_.empty()) return;
  WriteAll(1, console_out_);
  console_out_.clear();
}

void PosixPlatform::ErrorWrite(std::string_view text) {
  // Both streams often end in one file: what came first stays first.
  FlushConsole();
  WriteAll(2, ConsoleText(text, console_.charset));
}

}  // namespace tovik
