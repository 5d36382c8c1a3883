// The files a chat log is read from: the log itself and the predecessors that log rotation
// left beside it (renamed, dated, gzip-compressed), and the marks that let a run read only
// what is new in each of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/dates.h"
#include "support/platform.h"

namespace tovik {

// The state file beside the journal: per file of a chat log, how far every chat is settled.
inline constexpr std::string_view kLogMarksFileName = "tovik.logpos";

// Reads a gzip file (one member or several in a row) as the bytes it holds. Seeks go
// forward by reading on, backward by starting again; the size is not known.
class GzipFile : public File {
 public:
  explicit GzipFile(std::unique_ptr<File> compressed);
  ~GzipFile() override;

  int Read(void* buffer, std::size_t count, std::size_t* done) override;
  int Write(const void*, std::size_t, std::size_t*) override { return EBADF; }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override;
  int Size(std::int64_t*) override { return ENOTSUP; }
  int Truncate(std::int64_t) override { return EBADF; }
  int TryLockFirstByte() override { return ENOTSUP; }
  int LinkAs(const std::string&) override { return EINVAL; }
  int Sync() override { return 0; }
  int Close() override;

 private:
  int Restart();
  struct Stream;
  std::unique_ptr<File> file_;
  std::unique_ptr<Stream> z_;
  std::int64_t pos_ = 0;  // in the uncompressed bytes
  bool end_ = false;      // the last member ended with the file
  int error_ = 0;         // once the data is found damaged, every read fails
};

// Opens one path through a GzipFile, everything else as the platform under it does.
class GzipOpening : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  std::string compressed_path;  // empty: none

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
};

// What a run knew of one file of a chat log when it ended.
struct LogFileMark {
  std::string log;  // the chat log (CHATLOG) the file belongs to
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;     // the bytes read (the uncompressed ones of a gzip file)
  std::int64_t settled = 0;  // every chat before this offset is settled
  std::uint32_t tail = 0;    // a check sum of the bytes just before `settled`
  // A check sum of the settings the chats were settled under (the markers, the period...):
  // under others, other chats may be found, and the file is read whole.
  std::uint32_t settings = 0;
};

// The check sum of the marks.
std::uint32_t CheckSum(std::string_view bytes);

// The marks of the runs, kept in kLogMarksFileName. Loading tolerates no damage: a file
// that does not read is told, and the logs are read whole (the journal keeps each chat
// to one report).
class LogMarks {
 public:
  LogMarks(Platform& os, std::string path) : os_(os), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // 0, an errno of the read, or EILSEQ for a line that is no mark (all are then dropped).
  int Load();
  const std::vector<LogFileMark>& Old() const { return old_; }
  // The marks this run leaves; Save writes them in place of the old ones.
  void Add(LogFileMark mark) { new_.push_back(std::move(mark)); }
  int Save();

 private:
  Platform& os_;
  std::string path_;
  std::vector<LogFileMark> old_, new_;
};

// One file to read for a chat log.
struct ChatLogSource {
  std::string path;
  std::int64_t from = 0;     // where reading starts (an offset in the uncompressed bytes)
  bool compressed = false;   // gzip: made whole, never written again
  bool rotated = false;      // a predecessor (a mailer may write on to a renamed one a while)
  bool nothing_new = false;  // read to its end before and unchanged since: not opened
  FileInfo info;             // as it was found
  const LogFileMark* mark = nullptr;  // the old mark it was found by, if any
};

// The files of the chat log `log` to read, oldest first, the log itself last: its rotated
// predecessors NAME.N, NAME.N.gz, NAME-YYYYMMDD and NAME-YYYYMMDD.gz whose modification
// date is within `period` days of `today` (older ones hold only older chats), and each from
// the mark a run left for the same file (same device and inode, not shrunk, the same bytes
// before the mark) under the same `settings`, else from its start. Without `marks` every file is
// read whole.
std::vector<ChatLogSource> ChatLogSources(Platform& os, const std::string& log,
                                          const DateTimeRec& today, std::int32_t period,
                                          const std::vector<LogFileMark>* marks,
                                          std::uint32_t settings);

// The mark for a source that was read up to `end`, settled up to `settled`.
LogFileMark MarkAfterRead(Platform& os, const std::string& log, std::uint32_t settings,
                          const ChatLogSource& source, std::int64_t end, std::int64_t settled);

// A file's last complete line ends at or before `end`: the offset after the last line end
// among the bytes before `end` (a line the mailer is still writing is read again next
// time); `end` when the last byte ends a line or no line end is near.
std::int64_t AfterLastLineEnd(Platform& os, const std::string& path, std::int64_t end);

}  // namespace tovik
