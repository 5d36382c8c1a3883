// Text files, with the station's line rules: a line ends at LF; CR bytes are dropped; 0x1A
// bytes are read as if they were not there (programs append after one, so it is no end); at
// most 255 bytes of a line are kept and the rest is skipped; written lines end with CR LF. An
// empty name is the standard input/output. Operations give true on success; on failure
// LastFailure() says what failed, on which file, with the system's errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "support/line_marking.h"
#include "support/platform.h"
#include "support/status.h"

namespace tovik {

class TextFile {
 public:
  explicit TextFile(Platform& os) : os_(&os) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The name the file was last opened by.
  const std::string& Name() const { return name_; }
  // At most this many bytes of a line are kept (255 unless set): a reader of text whose
  // characters take several bytes keeps more, and cuts the line once it is converted.
  void SetLineLimit(std::size_t bytes) { max_line_ = bytes; }
  // The last failure since the file was opened (Ok when none): the reason to tell.
  const Status& LastFailure() const { return failure_; }
  Platform& Os() const { return *os_; }
  bool IsOpen() const { return mode_ != Mode::kClosed; }

  // Each open closes what was open first.
  bool OpenToRead(std::string_view path);
  bool Create(std::string_view path);  // emptying an existing file
  // Appends to an existing file; a missing one is not made (errno ENOENT).
  bool OpenToAppend(std::string_view path);
  // Creates the file only when no file of that name exists (errno EEXIST when one does), so
  // a name drawn at random never replaces another program's file.
  bool CreateNew(std::string_view path);
  // Reads one line by the rules above; at the end of the file an empty one. False when the
  // file is not open for reading or the read fails.
  bool ReadLine(std::string& line);
  // `while (f.NextLine(view))` reads the same lines as `while (!f.Eof()) f.ReadLine(line)`,
  // mostly without copying: the view stays valid until the next read. False at the end of
  // the file and on a read error.
  bool NextLine(std::string_view& line);
  // NextLine that leaves `kept`, a line this file gave before, valid beside the new one: where
  // the read would reuse its bytes they are copied first, and `kept` then shows the copy (valid
  // until the next call of this).
  bool NextLineKeeping(std::string_view& line, std::string_view& kept);
  // Reads lines as NextLine does, adding each one's length plus 2 to `*bytes`, until `*bytes`
  // is over `limit` or the file ends; the number of lines read. For a count of lines by their
  // length alone: the plain lines of a read are counted in one pass over its bytes, without
  // taking each one.
  std::size_t AddLineLengths(std::int64_t limit, std::int64_t* bytes);
  // Appends the lines ahead to `out` as a message text holds them, each with a CR for its
  // line end, and counts them as AddLineLengths does, for as long as they are plain: whole in
  // this read, under 255 bytes with their line end, without an odd byte, and not beginning
  // with `stop`. Stops before the first line that is not (NextLine reads it as ever), and after
  // the one that takes `*bytes` over `limit`; the number of lines. `*high` and `*nul` are set
  // when the lines may hold a byte above 127 or a NUL (they may say so of bytes after them);
  // `*last` gets the offset in `out` of the last line appended.
  std::size_t AppendPlainLines(std::string& out, std::int64_t limit, std::int64_t* bytes, char stop,
                               bool* high, bool* nul, std::size_t* last);
  // Reads lines as NextLine does until `stop(line)` is true for one, which `line` then holds;
  // false at the end of the file. `stop` must not use this file. For scans that pass over
  // most lines: the common line costs no call.
  template <typename Stop>
  bool NextLineWhere(std::string_view& line, Stop stop);
  // The same, for a `stop` that is false for every line whose first byte after blanks is not
  // one of `starts` (and, without `starts.after_blanks`, for every line that begins with a
  // blank): the lines between are passed over by searching the buffer for those bytes,
  // without looking at each line.
  template <typename Stop>
  bool NextLineWhere(std::string_view& line, const LineStarts& starts, Stop stop);
  // The next line that may begin with one of `starts` (it may be another): every line passed
  // over begins otherwise. False at the end of the file.
  bool NextLineStarting(std::string_view& line, const LineStarts& starts);
  // Copies the lines ahead into `out` as WriteLine would write them, as long as they are plain:
  // whole in this read, under 255 bytes with their CR LF end, without an odd byte or a
  // control character (TAB aside), and beginning neither with one of `stops` (blanks aside,
  // where `stops.after_blanks`) nor with a byte of `keep_off` (bytes the caller changes at a
  // line's start). Stops before the first line that is not; that one is read as ever.
  // `*copied` tells whether any line was copied; false when writing to `out` failed.
  bool CopyPlainLines(TextFile& out, const LineStarts& stops, std::string_view keep_off,
                      bool* copied);
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text);
  bool Flush();  // hands buffered output to the OS (or the console) now
  bool Eof();    // no byte left but 0x1A bytes
  // True when a read since OpenToRead failed: Eof and NextLine take a failed read for the end of
  // the file, so a reader that must not mistake half a file for all of it asks here.
  bool ReadFailed() const { return read_failed_; }
  // A CR that no LF follows ends a line too (for logs of programs that end lines with CR
  // only); by default it is dropped.
  void SetCrEndsLine(bool on) { cr_ends_line_ = on; }
  // Reading: the offset in the file of the next byte to be read, and a move to an offset
  // that Tell gave.
  std::int64_t Tell() const { return consumed_ + static_cast<std::int64_t>(pos_); }
  bool SeekTo(std::int64_t offset);
  // Writes what is buffered and closes; false when that failed.
  bool Close();

 private:
  enum class Mode { kClosed, kInput, kOutput };
  int FillBuffer();     // 0 at end of data, 1 when bytes are there, -1 on error
  void ClearReading();  // forgets what was read (positions, buffered bytes, end seen)
  // Index of the first LF, CR or 0x1A in [from, limit) of the read buffer, or `limit`.
  std::size_t NextStop(std::size_t from, std::size_t limit) const;
  // Index of the first byte at or after `from` that keeps a line off NextLine's quick way,
  // or the end of the valid bytes.
  std::size_t NextOddByte(std::size_t from) const;
  // From pos_, the first place where one of `starts` may begin a line, or an odd byte.
  std::size_t FindStart(const LineStarts& starts) const;
  void MarkBuffer();
  // After pos_ moved on by other means than the quick way: the marking state follows it.
  void Resync();
  // The line at pos_ when it is whole in the buffer, under 255 bytes, with no odd byte.
  bool DirectLine(std::string_view& line);
  bool NextLineSlow(std::string_view& line);
  // AddLineLengths' pass over the whole plain lines from pos_ on; stops before a line that
  // needs the full rules, and after the line that takes `*bytes` over `limit`.
  std::size_t AddPlainLineLengths(std::int64_t limit, std::int64_t* bytes);
  // Hands text to the file (or the console) whole.
  bool WriteOut(std::string_view text);
  bool FlushOut();
  // Keeps the failure of a step on this file; false.
  bool Fail(Failed what, int err);

  // Opens `path` for output (the console for an empty name).
  bool OpenOutput(std::string_view path, OpenAccess access, OpenCreate create, bool append = false);
  // Opens the named file (a regular file only) into file_.
  bool OpenNamed(const OpenOptions& options, Failed what);

  Platform* os_;
  std::string name_;
  Status failure_;
  std::unique_ptr<File> file_;  // null while closed, and for output to the console
  bool console_ = false;        // output goes to the platform's console
  Mode mode_ = Mode::kClosed;
  std::string buffer_;  // output waiting to be written
  // Input: the read buffer is allocated once and kept; `in_len_` bytes of it are valid. The
  // positions of a read's LFs are listed when it comes in, and where its first odd byte is
  // (a 0x1A, or a CR not followed by LF: those need the full line rules), so that the common
  // line costs a look-up.
  static constexpr std::size_t kMaxLineBytes = 255;
  std::size_t max_line_ = kMaxLineBytes;
  // On a cache line's start: the system copies a read into it faster so.
  static constexpr std::size_t kReadAlign = 64;
  struct AlignedFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kReadAlign}); }
  };
  std::unique_ptr<char[], AlignedFree> in_;
  std::unique_ptr<std::uint16_t[]> ends_;  // the LF positions of the buffer, in order
  std::size_t in_len_ = 0;
  std::size_t end_count_ = 0;
  std::size_t next_end_ = 0;     // the first entry of ends_ that may be at or after pos_
  std::size_t clean_until_ = 0;  // no odd byte lies in [pos_, clean_until_)
  // A read is marked only once lines are taken from it one after another: a scan that
  // searches it for a few lines has no use for the LF list.
  bool marked_ = false;
  std::size_t direct_lines_ = 0;  // lines of this read taken without the marking
  std::size_t pos_ = 0;
  bool eof_seen_ = false;  // the descriptor has no more data
  bool read_failed_ = false;
  bool cr_ends_line_ = false;
  std::int64_t consumed_ = 0;  // file offset of the read buffer's first byte
  std::string scratch_;        // NextLine's copy of a line that needs the full rules
  // While NextLineKeeping reads: the line to move into kept_ before its bytes are reused.
  std::string_view* keep_ = nullptr;
  std::string kept_;
  // AppendPlainLines' copy of the lines of a read, made once they are first copied.
  std::unique_ptr<char[]> copied_;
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

template <typename Stop>
bool TextFile::NextLineWhere(std::string_view& line, const LineStarts& starts, Stop stop) {
  if (starts.any) return NextLineWhere(line, stop);
  while (NextLineStarting(line, starts)) {
    if (stop(line)) return true;
  }
  return false;
}

}  // namespace tovik
