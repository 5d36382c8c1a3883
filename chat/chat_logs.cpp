#include "chat/chat_logs.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "support/own_file.h"

namespace tovik {

namespace {

constexpr std::size_t kCompressedChunk = 64 * 1024;
// The bytes before a mark that must be as they were for the file to be the one marked.
constexpr std::int64_t kTailBytes = 64;
// A line the mailer is still writing is looked for this far back; a marker line is shorter.
constexpr std::int64_t kLineEndSearch = 256;

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads up to `count` bytes at `offset` of the file into `out`; 0 or an errno.
int ReadAt(Platform& os, const std::string& path, std::int64_t offset, std::size_t count,
           std::string* out) {
  out->clear();
  std::unique_ptr<File> file;
  if (int err = os.Open(path, OpenOptions{}, &file); err != 0) return err;
  std::int64_t at = 0;
  if (int err = file->Seek(offset, 0, &at); err != 0) return err;
  out->resize(count);
  std::size_t got = 0;
  while (got < count) {
    std::size_t n = 0;
    if (int err = file->Read(out->data() + got, count - got, &n); err != 0) return err;
    if (n == 0) break;
    got += n;
  }
  out->resize(got);
  return file->Close();
}

std::uint32_t TailSum(Platform& os, const std::string& path, std::int64_t offset) {
  const std::int64_t from = std::max<std::int64_t>(0, offset - kTailBytes);
  std::string bytes;
  // A file that cannot be read back sums to what no file does: it is read again whole.
  if (ReadAt(os, path, from, static_cast<std::size_t>(offset - from), &bytes) != 0 ||
      static_cast<std::int64_t>(bytes.size()) != offset - from) {
    return 0;
  }
  return CheckSum(bytes);
}

// A rotated name of the log `base`: the rest after it is ".N" or "-YYYYMMDD", with ".gz"
// after it when compressed.
bool IsRotatedName(std::string_view base, std::string_view name, bool* compressed) {
  if (name.size() <= base.size() || name.substr(0, base.size()) != base) return false;
  std::string_view rest = name.substr(base.size());
  *compressed = rest.ends_with(".gz");
  if (*compressed) rest.remove_suffix(3);
  if (rest.size() >= 2 && rest.front() == '.') return IsDigits(rest.substr(1));
  return rest.size() == 9 && rest.front() == '-' && IsDigits(rest.substr(1));
}

template <typename Number>
bool TakeNumber(std::string_view& line, Number* value) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  const std::string_view field = line.substr(0, tab);
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return false;
  line.remove_prefix(tab + 1);
  return true;
}

}  // namespace

std::uint32_t CheckSum(std::string_view bytes) {
  std::uint32_t sum = 2166136261u;  // FNV-1a
  for (char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 16777619u;
  }
  return sum;
}

struct GzipFile::Stream {
  z_stream z{};
  bool ready = false;      // inflateInit2 was called
  bool in_member = false;  // a member has begun and not ended
  bool full = false;       // the last inflate filled the buffer: it may have more to give
  std::unique_ptr<unsigned char[]> in = std::make_unique<unsigned char[]>(kCompressedChunk);
};

GzipFile::GzipFile(std::unique_ptr<File> compressed)
    : file_(std::move(compressed)), z_(std::make_unique<Stream>()) {
  // 16 + 15: gzip members only, with the largest window.
  if (inflateInit2(&z_->z, 16 + MAX_WBITS) == Z_OK) {
    z_->ready = true;
  } else {
    error_ = ENOMEM;
  }
}

GzipFile::~GzipFile() { Close(); }

int GzipFile::Close() {
  if (z_ && z_->ready) inflateEnd(&z_->z);
  if (z_) z_->ready = false;
  if (!file_) return 0;
  const int err = file_->Close();
  file_.reset();
  return err;
}

int GzipFile::Read(void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (error_ != 0) return error_;
  if (!file_ || !z_->ready) return EBADF;
  z_stream& z = z_->z;
  while (*done == 0 && !end_ && count > 0) {
    if (z.avail_in == 0 && !z_->full) {
      std::size_t n = 0;
      if (int err = file_->Read(z_->in.get(), kCompressedChunk, &n); err != 0) return err;
      if (n == 0) {
        // A member cut off before its end is damage, not the end of the text.
        if (z_->in_member) {
          error_ = EIO;
          return *done > 0 ? 0 : error_;
        }
        end_ = true;
        break;
      }
      z.next_in = z_->in.get();
      z.avail_in = static_cast<uInt>(n);
    }
    if (!z_->in_member && z.avail_in > 0) {
      // Another member follows only where its magic bytes stand; anything else after the
      // last member (padding) is not text.
      if (z.next_in[0] != 0x1f) {
        end_ = true;
        break;
      }
      z_->in_member = true;
    }
    const std::size_t room = std::min<std::size_t>(count - *done, 1u << 30);
    z.next_out = static_cast<unsigned char*>(buffer) + *done;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = room - z.avail_out;
    z_->full = z.avail_out == 0;
    *done += made;
    pos_ += static_cast<std::int64_t>(made);
    if (rc == Z_STREAM_END) {
      z_->in_member = false;
      inflateReset(&z);
    } else if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      continue;  // more input wanted
    } else if (rc != Z_OK) {
      // The bytes made before the damage was seen are handed over; the next read fails.
      error_ = EIO;
      return *done > 0 ? 0 : error_;
    }
  }
  return 0;
}

int GzipFile::Restart() {
  if (!file_ || !z_->ready) return EBADF;
  std::int64_t at = 0;
  if (int err = file_->Seek(0, 0, &at); err != 0) return err;
  inflateReset(&z_->z);
  z_->z.avail_in = 0;
  z_->in_member = false;
  z_->full = false;
  pos_ = 0;
  end_ = false;
  return 0;
}

int GzipFile::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  if (error_ != 0) return error_;
  if (whence == 1) offset += pos_;
  if (whence == 2 || offset < 0) return EINVAL;
  if (offset < pos_) {
    if (int err = Restart(); err != 0) return err;
  }
  char scratch[16 * 1024];
  while (pos_ < offset) {
    std::size_t n = 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(offset - pos_, static_cast<std::int64_t>(sizeof scratch)));
    if (int err = Read(scratch, want, &n); err != 0) return err;
    if (n == 0) break;  // past the end: stays at the end
  }
  *position = pos_;
  return 0;
}

int GzipOpening::Open(const std::string& path, const OpenOptions& options,
                      std::unique_ptr<File>* file) {
  if (compressed_path.empty() || path != compressed_path || options.access != OpenAccess::kRead) {
    return PlatformWrapper::Open(path, options, file);
  }
  std::unique_ptr<File> raw;
  if (int err = PlatformWrapper::Open(path, options, &raw); err != 0) return err;
  *file = std::make_unique<GzipFile>(std::move(raw));
  return 0;
}

int LogMarks::Load() {
  old_.clear();
  std::string bytes;
  if (int err = ReadOwnFile(os_, path_, &bytes); err != 0) return err == ENOENT ? 0 : err;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    LogFileMark mark;
    if (end == std::string_view::npos || !TakeNumber(line, &mark.device) ||
        !TakeNumber(line, &mark.inode) || !TakeNumber(line, &mark.size) ||
        !TakeNumber(line, &mark.settled) || !TakeNumber(line, &mark.tail) ||
        !TakeNumber(line, &mark.settings) || line.empty() || mark.settled < 0 ||
        mark.settled > mark.size) {
      old_.clear();
      return EILSEQ;
    }
    mark.log.assign(line);
    old_.push_back(std::move(mark));
  }
  return 0;
}

int LogMarks::Save() {
  std::string bytes;
  for (const LogFileMark& m : new_) {
    bytes += std::to_string(m.device) + '\t' + std::to_string(m.inode) + '\t' +
             std::to_string(m.size) + '\t' + std::to_string(m.settled) + '\t' +
             std::to_string(m.tail) + '\t' + std::to_string(m.settings) + '\t' + m.log + '\n';
  }
  return ReplaceOwnFile(os_, path_, bytes);
}

std::vector<ChatLogSource> ChatLogSources(Platform& os, const std::string& log,
                                          const DateTimeRec& today, std::int32_t period,
                                          const std::vector<LogFileMark>* marks,
                                          std::uint32_t settings) {
  std::vector<ChatLogSource> sources;
  const std::size_t slash = log.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : log.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? log : log.substr(slash + 1);
  os.ListDir(dir.empty() ? "." : dir, [&](std::string_view name, FileType type) {
    ChatLogSource s;
    if (type != FileType::kRegular || !IsRotatedName(base, name, &s.compressed)) return true;
    s.path = dir + std::string(name);
    s.rotated = true;
    if (os.Stat(s.path, &s.info) != 0 || s.info.type != FileType::kRegular) return true;
    // Its last chat is no later than its last write.
    const DateTimeRec written{s.info.modified.Year, s.info.modified.Month, s.info.modified.Day};
    if (DaysBetween(today, written) <= period) sources.push_back(std::move(s));
    return true;
  });
  std::sort(sources.begin(), sources.end(), [](const ChatLogSource& a, const ChatLogSource& b) {
    const std::int64_t ta = ClockSeconds(a.info.modified), tb = ClockSeconds(b.info.modified);
    return ta != tb ? ta < tb : a.path > b.path;  // NAME.2 before NAME.1
  });
  ChatLogSource own;
  own.path = log;
  os.Stat(log, &own.info);
  sources.push_back(std::move(own));

  if (marks == nullptr) return sources;
  for (ChatLogSource& s : sources) {
    if (s.info.inode == 0) continue;  // a file system that cannot tell files apart
    for (const LogFileMark& m : *marks) {
      if (m.log != log || m.device != s.info.device || m.inode != s.info.inode ||
          m.settings != settings) {
        continue;
      }
      if (s.compressed) {
        // A compressed file is written once, whole.
        s.mark = &m;
        s.from = m.settled;
        s.nothing_new = m.settled == m.size;
      } else if (s.info.size >= m.size && TailSum(os, s.path, m.settled) == m.tail) {
        s.mark = &m;
        s.from = m.settled;
        s.nothing_new = m.settled == s.info.size;
      }
      break;
    }
  }
  return sources;
}

LogFileMark MarkAfterRead(Platform& os, const std::string& log, std::uint32_t settings,
                          const ChatLogSource& source, std::int64_t end, std::int64_t settled) {
  LogFileMark mark;
  mark.log = log;
  mark.settings = settings;
  mark.device = source.info.device;
  mark.inode = source.info.inode;
  mark.size = std::max(end, settled);
  mark.settled = settled;
  mark.tail = source.compressed ? 0 : TailSum(os, source.path, settled);
  return mark;
}

std::int64_t AfterLastLineEnd(Platform& os, const std::string& path, std::int64_t end) {
  if (end <= 0) return 0;
  const std::int64_t from = std::max<std::int64_t>(0, end - kLineEndSearch);
  std::string bytes;
  if (ReadAt(os, path, from, static_cast<std::size_t>(end - from), &bytes) != 0 || bytes.empty()) {
    return end;
  }
  const std::size_t last = bytes.find_last_of("\r\n");
  if (last == std::string::npos) return from == 0 ? 0 : end;
  return from + static_cast<std::int64_t>(last) + 1;
}

}  // namespace tovik
