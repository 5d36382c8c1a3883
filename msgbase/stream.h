// Byte streams under the message bases: every base file, every message text and every
// temporary copy is a Stream, a byte sequence with a position and a sticky error status.
//
// File streams go through the platform's BinaryFile; memory streams keep their bytes in
// 8192-byte blocks. The message bases make both over the platform they are given
// (MessageBase::NewFileStream and NewMemoryStream).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/binary_file.h"
#include "support/platform.h"
#include "support/status.h"

namespace tovik {

class Stream {
 public:
  Stream() = default;
  Stream(std::int32_t mode, std::string name) : Mode(mode), Name(std::move(name)) {}
  virtual ~Stream() = default;  // Done
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // 0 = no error; negative = error. File streams keep it until ResetStatus (see below).
  std::int32_t Status = 0;
  // The mode the stream was made with (0 for memory streams).
  std::int32_t Mode = 0;
  // The file name (empty for memory streams).
  std::string Name;

  // Copies `count` bytes from the source's position to this stream's position, in pieces of
  // at most kCopyPiece bytes. Stops at the first piece that cannot be read in full from the
  // source or written here (so no filler bytes are stored for data that was not there).
  // Returns true when all `count` bytes were copied; nothing is done for count <= 0.
  virtual bool CopyFrom(Stream& source, std::int32_t count);
  // Reads `count` bytes at the position and advances it. Bytes that could not be read are
  // delivered as zeros. Returns true when all of them were read.
  virtual bool Read(void* buffer, std::int32_t count) = 0;
  // Writes `count` bytes at the position and advances it. Returns true when all were written.
  virtual bool Write(const void* buffer, std::int32_t count) = 0;
  virtual void Seek(std::int32_t position) = 0;
  virtual std::int32_t GetPos() = 0;
  virtual std::int32_t GetSize() = 0;
  virtual void Flush() {}
  // The size becomes the position.
  virtual void Truncate() = 0;
  virtual void ResetStatus() { Status = 0; }
  // The whole contents where the stream keeps them in one piece of memory, for a reader that
  // wants them without a copy (valid until the stream is next changed); empty when it does
  // not, or holds nothing.
  virtual std::string_view InOnePiece() const { return {}; }

  // Convenience over Write for text.
  bool WriteText(std::string_view text) {
    return Write(text.data(), static_cast<std::int32_t>(text.size()));
  }

  static constexpr std::int32_t kCopyPiece = 1024;
};

// Modes of a file stream: the low byte selects the action, the high byte the sharing.
namespace stream_mode {
inline constexpr std::int32_t kCreate = 0x0001;     // create or replace, read/write
inline constexpr std::int32_t kReadWrite = 0x0002;  // open existing, read/write
inline constexpr std::int32_t kRead = 0x0004;       // open existing, read only
inline constexpr std::int32_t kWrite = 0x0008;      // open existing, write only
// Create a file that must not exist yet (read/write). Fails with Status -2 when a file of
// that name is there, so a message file another program has just made is never replaced.
inline constexpr std::int32_t kCreateNew = 0x0010;
// A file without a name in the directory the stream's name gives (as the system names it),
// for reading and writing; LinkAs names it. Fails (Status -2) where the file system has no
// such files.
inline constexpr std::int32_t kCreateUnnamed = 0x0020;
inline constexpr std::int32_t kDenyWrite = 0x2000;  // sharing flag for the opens
inline constexpr std::int32_t kActionMask = 0x00FF;
}  // namespace stream_mode

// Status values of a file stream.
namespace stream_status {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kSeekFailed = -1;  // seek, size query, truncation or close
inline constexpr std::int32_t kOpenFailed = -2;
inline constexpr std::int32_t kShortRead = -3;
inline constexpr std::int32_t kShortWrite = -4;
}  // namespace stream_status

// A stream over a disk file. Every operation does nothing (GetPos and GetSize give -1)
// while Status is not 0; a failed read delivers zeros in the whole buffer.
class FileStream : public Stream {
 public:
  // Opens or creates `name` by `mode` (see stream_mode). The stream always exists; when the
  // file could not be opened or created, Status is -2 and IsOpen() is false. An unknown
  // action gives Status -2 as well.
  FileStream(Platform& os, std::string_view name, std::int32_t mode);
  ~FileStream() override;

  bool Read(void* buffer, std::int32_t count) override;
  bool Write(const void* buffer, std::int32_t count) override;
  void Seek(std::int32_t position) override;
  std::int32_t GetPos() override;
  std::int32_t GetSize() override;
  void Truncate() override;
  // Clears Status and ErrorInfo.
  void ResetStatus() override;
  // The same as Seek and GetSize for files past the 32-bit positions (a JAM text file may
  // grow to 4 GiB); SizeOfFile gives -1 on failure.
  void SeekTo(std::int64_t position);
  std::int64_t SizeOfFile();

  bool IsOpen() const { return file_.IsOpen(); }
  // True when the stream was made with the deny-write sharing flag, whether it opened the
  // file or created it: a base just created must be kept from other writers as well, so its
  // format takes the first-byte lock in both cases.
  bool WantsDenyWrite() const;
  // Takes the advisory lock on the file's first byte that the Linux tossers and readers use
  // to keep each other out of a Squish or JAM base; held until the stream is destroyed.
  // Returns 0 or an I/O result code (kAccessDenied when another program holds it).
  int LockFirstByte(int timeout_ms = kHeldWaitMs);
  // Names a file made with kCreateUnnamed, in one step; the errno when it cannot (EEXIST when
  // the name is taken). Name then holds the new name.
  int LinkAs(std::string_view path);
  // Waits until what was written to the file is on the disk; false when that fails (the
  // stream's status is left as it was). A stream that has changed nothing since its last
  // sync has nothing to wait for, nor has any while the platform's syncing is off.
  bool Sync();
  // Starts writing to the disk what Sync would wait for, without waiting: several files
  // started before the first of their Syncs are committed together (see File::StartSync).
  void StartSync() {
    if (unsynced_) file_.StartSync();
  }

  // The I/O result code of the last failure (0 when none).
  std::int32_t ErrorInfo = 0;
  // Where a failed call of the file that gave an errno is also told (the base's, for the user
  // to be told why a message was not stored); null for nowhere.
  ::tovik::Status* FailureSink = nullptr;

 private:
  void Fail(std::int32_t status, int io_result, Failed step);
  void Tell(Failed step);
  BinaryFile file_;
  bool unsynced_ = false;  // written or cut since the last sync
};

// A stream in memory, kept in blocks of kBlockSize bytes. The capacity is always the next
// multiple of kBlockSize strictly above the highest position needed (1 byte written gives
// 8192; 8192 bytes give 16384); truncation shrinks it the same way. Bytes between the size
// and the capacity read as zeros. Status stays 0 except when a write would pass the 32-bit
// position range (-4).
class MemoryStream : public Stream {
 public:
  // The size hint is accepted for the callers' sake and not used.
  explicit MemoryStream(std::int32_t size_hint = 0);
  ~MemoryStream() override;

  // Reading past the size delivers zeros for the missing part and gives false.
  bool Read(void* buffer, std::int32_t count) override;
  bool Write(const void* buffer, std::int32_t count) override;
  // A negative position is taken as 0.
  void Seek(std::int32_t position) override;
  std::int32_t GetPos() override { return position_; }
  std::int32_t GetSize() override { return size_; }
  void Truncate() override;
  // Empties the stream for new contents, as a new one, its first block kept.
  void Empty() {
    position_ = 0;
    Truncate();
    Status = 0;
  }
  // Contents that fit in the first block.
  std::string_view InOnePiece() const override {
    if (size_ <= 0 || size_ > kBlockSize || blocks_.empty()) return {};
    return {reinterpret_cast<const char*>(blocks_.front().get()), static_cast<std::size_t>(size_)};
  }

  std::int32_t Capacity() const { return static_cast<std::int32_t>(blocks_.size()) * kBlockSize; }
  // The whole contents, for callers and tests that want them at once.
  std::string Contents() const;

  static constexpr std::int32_t kBlockSize = 8192;

 private:
  void SetCapacity(std::int32_t needed);
  // Copies `count` bytes from `in` (zeros when null) to position `at`, within the capacity.
  void Put(std::int32_t at, const std::uint8_t* in, std::int32_t count);
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::int32_t position_ = 0;
  std::int32_t size_ = 0;
};

}  // namespace tovik
