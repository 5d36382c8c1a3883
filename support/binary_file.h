// Binary files: the files of the message bases, opened by access mode, read, written and
// sized through the platform, with I/O result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/io_result.h"
#include "support/platform.h"
#include "support/retry.h"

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
  // kept out call LockFirstByte (see the message bases). Returns an I/O result code.
  int Open(std::string_view path, FileAccess access, FileShare share = FileShare::kDenyNone);
  // Creates the file for reading and writing, replacing an existing one.
  int Create(std::string_view path);
  // Creates the file for reading and writing only when no file of that name exists; gives
  // kAccessDenied (errno EEXIST) when one does. `exists` (optional) is set in that case.
  int CreateNew(std::string_view path, bool* exists = nullptr);
  // Creates a file without a name in directory `dir` (see Platform::CreateUnnamed), for
  // reading and writing; LinkAs names it. `dir` is taken as the system names it, no letter
  // case looked up: a writer that makes many files there has found the directory once.
  int CreateUnnamed(std::string_view dir);
  int LinkAs(std::string_view path);
  // Waits until what was written is on the disk (File::Sync). Returns an I/O result code.
  int Sync();

  bool IsOpen() const { return file_ != nullptr; }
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
  int LockFirstByte(int timeout_ms = kHeldWaitMs);

  // How long LockFirstByte waits between its tries.
  static constexpr int kLockRetryMs = 50;

 private:
  // `os_path`, when given, is the name handed to the platform as it stands.
  int OpenWith(std::string_view path, const OpenOptions& options, bool* exists = nullptr,
               const std::string& os_path = {});
  int Fail(int err);
  Platform* os_;
  std::unique_ptr<File> file_;
  int last_errno_ = 0;
  std::string path_;
};

}  // namespace tovik
