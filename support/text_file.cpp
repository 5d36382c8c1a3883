#include "support/text_file.h"

#include <algorithm>
#include <cerrno>

#include "support/line_marking.h"
#include "support/paths.h"

namespace tovik {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kReadChunk = 64 * 1024;
static_assert(kReadChunk <= kMarkMaxRead, "LF positions are kept in 16 bits");
constexpr std::size_t kWriteChunk = 16 * 1024;

}  // namespace

TextFile::~TextFile() { Close(); }

void TextFile::Assign(std::string name) {
  Close();
  name_ = std::move(name);
  assigned_ = true;
}

int TextFile::OpenNamed(const OpenOptions& options) {
  std::string path = OsPath(*os_, name_);
  int err = os_->Open(path, options, &file_);
  if (err == EACCES && options.access == OpenAccess::kReadWrite) {
    // Append reads too, to see a trailing 0x1A; a file that may only be written is still
    // appended to.
    OpenOptions write_only = options;
    write_only.access = OpenAccess::kWrite;
    err = os_->Open(path, write_only, &file_);
  }
  if (err != 0) {
    file_.reset();
    return IoResultForPath(*os_, err, name_);
  }
  return io::kOk;
}

int TextFile::Reset() {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) {
    file_ = os_->StandardInput();
  } else {
    int code = OpenNamed(OpenOptions{});
    if (code != io::kOk) return code;
  }
  if (!in_) {
    // One spare byte: the marking reads each byte's follower.
    in_ = std::make_unique<char[]>(kReadChunk + 1);
    ends_ = std::make_unique<std::uint16_t[]>(kReadChunk + kMarkEndsSpare);
  }
  ClearReading();
  read_failed_ = false;
  mode_ = Mode::kInput;
  return io::kOk;
}

int TextFile::OpenOutput(OpenAccess access, OpenCreate create, bool append) {
  if (!assigned_) return io::kNotAssigned;
  Close();
  if (name_.empty()) {
    console_ = true;
  } else {
    OpenOptions options;
    options.access = access;
    options.create = create;
    options.append = append;
    int code = OpenNamed(options);
    if (code != io::kOk) return code;
  }
  mode_ = Mode::kOutput;
  return io::kOk;
}

int TextFile::Rewrite() { return OpenOutput(OpenAccess::kWrite, OpenCreate::kCreateOrTruncate); }

int TextFile::RewriteNew() { return OpenOutput(OpenAccess::kWrite, OpenCreate::kCreateExclusive); }

int TextFile::Append() {
  // Only ever added to, never cut: a 0x1A that another program left at the end stays where it
  // is, and readers pass over it.
  return OpenOutput(OpenAccess::kWrite, OpenCreate::kExisting, /*append=*/true);
}

int TextFile::FillBuffer() {
  if (pos_ < in_len_) return 1;
  if (eof_seen_) return 0;
  pos_ = 0;
  in_len_ = 0;
  end_count_ = 0;
  next_end_ = 0;
  clean_until_ = 0;
  std::size_t n = 0;
  int err = file_->Read(in_.get(), kReadChunk, &n);
  if (err != 0 || n == 0) {
    eof_seen_ = true;
    if (err != 0) read_failed_ = true;
    return err != 0 ? -1 : 0;
  }
  in_len_ = n;
  MarkBuffer();
  return 1;
}

void TextFile::MarkBuffer() {
  end_count_ = MarkRead(in_.get(), in_len_, ends_.get(), &clean_until_);
  next_end_ = 0;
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

int TextFile::ReadLn(std::string& line) {
  line.clear();
  if (!assigned_) return io::kNotAssigned;
  if (mode_ != Mode::kInput) return io::kNotOpenForInput;
  // Taking: runs of the buffer up to the LF or the 255th byte; CR bytes count towards the
  // 255 but are not kept. A 0x1A is read as if it were not there: other programs append
  // after it, so it may stand anywhere, and the text after it is real.
  std::size_t taken = 0;
  while (taken < kMaxLine) {
    int got = FillBuffer();
    if (got < 0) return io::kInvalidHandle;
    if (got == 0) return io::kOk;
    const char* buf = in_.get();
    std::size_t limit = std::min(in_len_, pos_ + (kMaxLine - taken));
    std::size_t from = pos_;
    std::size_t dropped = 0;  // 0x1A bytes of this run: they do not count
    while (from < limit) {
      std::size_t stop = NextStop(from, limit);
      line.append(buf + from, stop - from);
      if (stop == limit) break;
      char c = buf[stop];
      if (c == '\r' || c == kTextEndOfFile) {
        dropped += c == kTextEndOfFile;
        from = stop + 1;
        continue;
      }
      pos_ = stop + 1;
      return io::kOk;
    }
    taken += limit - pos_ - dropped;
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
    ++pos_;
    if (c == kTextEndOfFile) continue;
    if (c == '\n') return io::kOk;
    // CR, with an optional LF (a 0x1A between the two does not count)
    while (FillBuffer() > 0 && in_[pos_] == kTextEndOfFile) ++pos_;
    if (FillBuffer() > 0 && in_[pos_] == '\n') ++pos_;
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
  // 0x1A bytes are passed here too: a file that ends in them has no line after its last
  // line end.
  while (FillBuffer() > 0) {
    if (in_[pos_] != kTextEndOfFile) return false;
    ++pos_;
  }
  return true;
}

int TextFile::FlushOut() {
  if (buffer_.empty()) return io::kOk;
  int code = io::kOk;
  if (console_) {
    os_->ConsoleWrite(buffer_);
  } else {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      std::size_t n = 0;
      int err = file_->Write(rest.data(), rest.size(), &n);
      if (err == 0 && n == 0) err = ENOSPC;
      if (err != 0) {
        code = IoResultFromErrno(err);
        break;
      }
      rest.remove_prefix(n);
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
  if (file_) {
    int err = file_->Close();
    if (err != 0 && code == io::kOk) code = IoResultFromErrno(err);
    file_.reset();
  }
  console_ = false;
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
  return DeleteFile(*os_, name_);
}

}  // namespace tovik
