// Binary files: the files of the message bases, opened by access mode, read, written and
// sized through the platform. Operations give true on success; on failure LastFailure() says
// what failed, on which file, with the system's errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/platform.h"
#include "support/retry.h"
#include "support/status.h"

namespace tovik {

enum class FileAccess { kRead, kWrite, kReadWrite };
enum class FileShare { kDenyNone, kDenyWrite };

class BinaryFile {
 public:
  explicit BinaryFile(Platform& os) : os_(&os) {}
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens an existing file. Sharing is advisory on Linux: callers that need other programs
  // kept out call LockFirstByte (see the message bases).
  bool Open(std::string_view path, FileAccess access, FileShare share = FileShare::kDenyNone);
  // Creates the file for reading and writing, replacing an existing one.
  bool Create(std::string_view path);
  // Creates the file for reading and writing only when no file of that name exists (errno
  // EEXIST when one does). `exists` (optional) is set in that case.
  bool CreateNew(std::string_view path, bool* exists = nullptr);
  // Creates a file without a name in directory `dir` (see Platform::CreateUnnamed), for
  // reading and writing; LinkAs names it. `dir` is taken as the system names it, no letter
  // case looked up: a writer that makes many files there has found the directory once.
  bool CreateUnnamed(std::string_view dir);
  bool LinkAs(std::string_view path);
  // Waits until what was written is on the disk (File::Sync).
  bool Sync();
  // Starts writing it there without waiting (File::StartSync); Sync must still follow.
  void StartSync() {
    if (file_) file_->StartSync();
  }

  bool IsOpen() const { return file_ != nullptr; }
  // The failure of the last call that failed since the file was opened (Ok when none).
  const Status& LastFailure() const { return failure_; }
  Platform& Os() const { return *os_; }

  // Reads up to `count` bytes; *done gets the number read (fewer at the end of the file).
  bool Read(void* buffer, std::size_t count, std::size_t* done);
  bool Write(const void* buffer, std::size_t count, std::size_t* done);
  // whence: 0 from start, 1 from current, 2 from end. *position (optional) gets the result.
  bool Seek(std::int64_t offset, int whence, std::int64_t* position = nullptr);
  bool Tell(std::int64_t* position);
  bool Size(std::int64_t* size);
  // Sets the file's size to the current position.
  bool TruncateHere();
  bool Close();

  // Takes an advisory write lock (open-file-description lock) on byte 0, length 1, retrying
  // for up to `timeout_ms` while another program holds it. Released by Close. False (errno
  // EACCES) when it cannot be had in time.
  bool LockFirstByte(int timeout_ms = kHeldWaitMs);

  // How long LockFirstByte waits between its tries.
  static constexpr int kLockRetryMs = 50;

 private:
  // `os_path`, when given, is the name handed to the platform as it stands.
  bool OpenWith(std::string_view path, const OpenOptions& options, Failed what,
                bool* exists = nullptr, const std::string& os_path = {});
  // Keeps the failure of a step on this file; false.
  bool Fail(Failed what, int err);
  Platform* os_;
  std::unique_ptr<File> file_;
  Status failure_;
  std::string path_;
};

}  // namespace tovik
