// The platform seam: the only code that talks to the operating system. Everything above it
// sees the station's DOS/OS2 view of the world (backslash paths, I/O result codes, attribute
// bits, packed file times); this unit maps that view onto Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovik {

// I/O result codes, as the station's programs know them.
namespace io {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kInvalidEnvironment = 10;
inline constexpr int kInvalidFormat = 11;
inline constexpr int kInvalidAccess = 12;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kNotAssigned = 102;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
}  // namespace io

// Maps an errno value to an I/O result code. `path` (optional) tells ENOENT apart: 3 when
// the directory part of the path does not exist, 2 otherwise.
int IoResultFromErrno(int err, std::string_view path = {});

// ---------------------------------------------------------------------------------------
// Paths

// The path as handed to the OS: "\" becomes "/", and every component that exists on disk
// under another letter case is replaced by the name the disk has. Components that do not
// exist (a file about to be created) are kept as given.
std::string OsPath(std::string_view path);

// True when a file or directory of that name exists (case fallback applies).
bool PathExists(std::string_view path);
bool IsDirectory(std::string_view path);

// The full path: a relative path gets the current directory in front; "." and ".." are
// folded. Separators in the result are "/".
std::string ExpandPath(std::string_view path);

// Makes one directory. Returns an I/O result code.
int MakeDirectory(std::string_view path);

// Deletes a file. Returns an I/O result code.
int DeleteFile(std::string_view path);

// Renames a file (replacing the target). Returns an I/O result code.
int RenameFile(std::string_view from, std::string_view to);

// The same tests and creation under exactly the name given ("\" still becomes "/"), without
// the case fallback, so no directory is read: for callers that probe many names in a large
// directory and resolve the directory part themselves (with OsPath, once).
bool ExactPathExists(std::string_view path);
// Creates an empty file only when no file of exactly that name exists (O_CREAT|O_EXCL) and
// closes it again. Returns an I/O result code; `exists` (optional) is set when one did.
int CreateExclusiveExact(std::string_view path, bool* exists = nullptr);

// Sets a file's modification time to the given local date and time (used by tools and tests).
int SetModificationTime(std::string_view path, int year, int month, int day, int hour, int minute,
                        int second);

// ---------------------------------------------------------------------------------------
// Text files, with the station's line rules: a line ends at LF; CR bytes are dropped; 0x1A
// ends the file; at most 255 bytes of a line are kept and the rest is skipped; written lines
// end with CR LF. An empty name is the standard input/output.

class TextFile {
 public:
  TextFile() = default;
  explicit TextFile(std::string name) : name_(std::move(name)), assigned_(true) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string name);
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Each operation returns its I/O result code (0 = success).
  int Reset();    // open for reading
  int Rewrite();  // create, emptying an existing file
  int Append();   // open for appending, creating when missing is NOT done (code 2)
  // Creates the file only when no file of that name exists (code 5 when one does), so a
  // name drawn at random never replaces another program's file.
  int RewriteNew();
  int ReadLn(std::string& line);  // reads one line by the rules above
  // `while (f.NextLine(view))` reads the same lines as `while (!f.Eof()) f.ReadLn(line)`,
  // mostly without copying: the view stays valid until the next read. False at the end of
  // the file and on a read error.
  bool NextLine(std::string_view& line);
  // Reads lines as NextLine does until `stop(line)` is true for one, which `line` then holds;
  // false at the end of the file. `stop` must not use this file. For scans that pass over
  // most lines: the common line costs no call.
  template <typename Stop>
  bool NextLineWhere(std::string_view& line, Stop stop);
  int Write(std::string_view text);
  int WriteLn(std::string_view text);
  int Flush();  // hands buffered output to the OS (or the console) now
  bool Eof();   // no byte left, or the next byte is 0x1A
  // True when a read since Reset failed: Eof and NextLine take a failed read for the end of
  // the file, so a reader that must not mistake half a file for all of it asks here.
  bool ReadFailed() const { return read_failed_; }
  int Close();
  int Erase();  // deletes the (closed) file

 private:
  enum class Mode { kClosed, kInput, kOutput };
  int FillBuffer();     // 0 at end of data, 1 when bytes are there, -1 on error
  void ClearReading();  // forgets what was read (positions, buffered bytes, end seen)
  // Index of the first LF, CR or 0x1A in [from, limit) of the read buffer, or `limit`.
  std::size_t NextStop(std::size_t from, std::size_t limit) const;
  // Index of the first byte at or after `from` that keeps a line off NextLine's quick way,
  // or the end of the valid bytes.
  std::size_t NextOddByte(std::size_t from) const;
  void MarkBuffer();
  bool NextLineSlow(std::string_view& line);
  int FlushOut();

  std::string name_;
  bool assigned_ = false;
  int fd_ = -1;
  bool owns_fd_ = false;
  Mode mode_ = Mode::kClosed;
  std::string buffer_;  // output waiting to be written
  // Input: the read buffer is allocated once and kept; `in_len_` bytes of it are valid. The
  // positions of a read's LFs are listed when it comes in, and where its first odd byte is
  // (a 0x1A, or a CR not followed by LF: those need the full line rules), so that the common
  // line costs a look-up.
  static constexpr std::size_t kMaxLineBytes = 255;
  std::unique_ptr<char[]> in_;
  std::unique_ptr<std::uint16_t[]> ends_;  // the LF positions of the buffer, in order
  std::size_t in_len_ = 0;
  std::size_t end_count_ = 0;
  std::size_t next_end_ = 0;     // the first entry of ends_ that may be at or after pos_
  std::size_t clean_until_ = 0;  // no odd byte lies in [pos_, clean_until_)
  std::size_t pos_ = 0;
  bool eof_seen_ = false;  // the descriptor has no more data
  bool read_failed_ = false;
  std::string scratch_;  // NextLine's copy of a line that needs the full rules
};

inline bool TextFile::NextLine(std::string_view& line) {
  // The common line: whole in the buffer, under 255 bytes, ending in LF or CR LF, with no other
  // CR and no 0x1A.
  if (next_end_ < end_count_) {
    std::size_t end = ends_[next_end_];
    if (end >= pos_ && end < clean_until_ && end - pos_ < kMaxLineBytes) {
      const char* begin = in_.get() + pos_;
      std::size_t size = end - pos_;
      size -= static_cast<std::size_t>(size != 0 && begin[size - 1] == '\r');
      line = std::string_view(begin, size);
      pos_ = end + 1;
      ++next_end_;
      return true;
    }
  }
  return NextLineSlow(line);
}

template <typename Stop>
bool TextFile::NextLineWhere(std::string_view& line, Stop stop) {
  for (;;) {
    // The quick way of NextLine, on local copies of the reading state.
    const char* buf = in_.get();
    const std::uint16_t* ends = ends_.get();
    const std::size_t count = end_count_, clean = clean_until_;
    std::size_t pos = pos_, next = next_end_;
    while (next < count) {
      std::size_t end = ends[next];
      if (end < pos || end >= clean || end - pos >= kMaxLineBytes) break;
      std::size_t size = end - pos;
      size -= static_cast<std::size_t>(size != 0 && buf[end - 1] == '\r');
      std::string_view candidate(buf + pos, size);
      pos = end + 1;
      ++next;
      if (stop(candidate)) {
        pos_ = pos;
        next_end_ = next;
        line = candidate;
        return true;
      }
    }
    pos_ = pos;
    next_end_ = next;
    if (!NextLineSlow(line)) return false;
    if (stop(line)) return true;
  }
}

// ---------------------------------------------------------------------------------------
// Binary files

enum class FileAccess { kRead, kWrite, kReadWrite };
enum class FileShare { kDenyNone, kDenyWrite };

class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens an existing file. Sharing is advisory on Linux: callers that need other programs
  // kept out call LockFirstByte (see the message bases). Returns an I/O result code.
  int Open(std::string_view path, FileAccess access, FileShare share = FileShare::kDenyNone);
  // Creates the file for reading and writing, replacing an existing one.
  int Create(std::string_view path);
  // Creates the file for reading and writing only when no file of that name exists; gives
  // kAccessDenied (errno EEXIST) when one does. `exists` (optional) is set in that case.
  int CreateNew(std::string_view path, bool* exists = nullptr);

  bool IsOpen() const { return fd_ >= 0; }
  // The last errno of a failed call (0 when none).
  int LastErrno() const { return last_errno_; }

  // Reads up to `count` bytes; *done gets the number read. Returns 0 or an I/O result code.
  int Read(void* buffer, std::size_t count, std::size_t* done);
  int Write(const void* buffer, std::size_t count, std::size_t* done);
  // whence: 0 from start, 1 from current, 2 from end. *position (optional) gets the result.
  int Seek(std::int64_t offset, int whence, std::int64_t* position = nullptr);
  int Tell(std::int64_t* position);
  int Size(std::int64_t* size);
  // Sets the file's size to the current position.
  int TruncateHere();
  int Close();

  // Takes an advisory write lock (open-file-description lock) on byte 0, length 1, retrying
  // for up to `timeout_ms` while another program holds it. Released by Close. Returns 0 or
  // kAccessDenied when it cannot be had.
  int LockFirstByte(int timeout_ms = 10000);

 private:
  int Fail(int err);
  int fd_ = -1;
  int last_errno_ = 0;
  std::string path_;
};

// ---------------------------------------------------------------------------------------
// Directory search

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolume = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct DirEntry {
  std::string name;        // the entry's own name, without the directory
  std::uint32_t attr = 0;  // kAttr* bits
  std::uint32_t time = 0;  // packed DOS date (high word) and time (low word), local time
  std::int64_t size = 0;
};

// Packs a local date and time as the DOS file time (date in the high word).
std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

// Walks the entries of one directory that match a pattern: the pattern's last component may
// hold "*" and "?" and matches without regard to letter case; the directory part is found
// with the case fallback. Entries whose attributes carry hidden, system or directory bits are
// returned only when the mask has those bits (DOS rules); "." and ".." are never returned.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Returns true when an entry was found; Found() then holds it.
  bool FindFirst(std::string_view pattern, std::uint32_t attr_mask);
  bool FindNext();
  void FindClose();
  const DirEntry& Found() const { return found_; }
  // The I/O result code of the last find (kNoMoreFiles at the end, kPathNotFound, ...).
  int LastError() const { return last_error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  DirEntry found_;
  int last_error_ = 0;
};

// Calls `take` with the name of every regular file (or link to one) that the pattern matches,
// as DirSearch finds them with the mask kAttrReadOnly | kAttrArchive, but without reading the
// entries' times and sizes: most entries need no call on the file itself. For scans of large
// directories that need the names only. Returns an I/O result code (kPathNotFound when the
// directory is missing).
int ForEachRegularFile(std::string_view pattern,
                       const std::function<void(std::string_view name)>& take);

// True when `name` matches the wildcard pattern ("*", "?"), ignoring letter case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// ---------------------------------------------------------------------------------------
// Clock and random numbers. Both are replaceable so that tests can fix them.

struct ClockTime {
  int year = 0, month = 0, day = 0;
  int day_of_week = 0;  // 0 Sunday .. 6 Saturday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime Now() = 0;
};

class Random {
 public:
  virtual ~Random() = default;
  // A number from 0 to bound - 1 (0 when bound is 0).
  virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

// The clock and generator in use; the defaults read the local time and a generator seeded
// once per run.
Clock& CurrentClock();
Random& CurrentRandom();
ClockTime Now();
std::uint32_t RandomBelow(std::uint32_t bound);

// Reading marks line ends with the processor's vector instructions where it has them; tests
// switch to the plain loop that other processors use, to check both.
void UsePlainLineMarkingForTesting(bool plain);

// Installs replacements (nullptr restores the default); the caller keeps ownership.
void SetClockForTesting(Clock* clock);
void SetRandomForTesting(Random* random);

// A test clock that starts at a fixed time and moves on by one hundredth at every reading
// (code that waits for the clock to change must still see it move).
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(ClockTime start) : now_(start) {}
  ClockTime Now() override;
  void Set(ClockTime t) { now_ = t; }

 private:
  ClockTime now_;
};

// ---------------------------------------------------------------------------------------
// Console

// Writes bytes to the console (standard output). Tests may capture it.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);  // adds CR LF

// Ends the program at once, after writing the message as a line to standard error: for
// programming errors that no caller can handle (an operation a message base format lacks).
[[noreturn]] void StopProgram(std::string_view message);

// While alive, console output goes into `sink` instead of standard output.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::string* sink);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

 private:
  std::string* previous_;
};

}  // namespace tovik
