/*
 * Implements byte streams over a disk file and over memory blocks, and a copy that works between
 * any two streams through their virtual Read and Write. In a file stream a failure sets Status,
 * and reading, writing, seeking, size queries and truncation then do nothing until ResetStatus;
 * syncing, linking and locking look only at whether the file is open. A memory stream adds blocks
 * as writes need them. It keeps leftover bytes hidden by never reading past the size and by
 * zeroing a gap before the size moves over it.
 */
#include "msgbase/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/io_result.h"
#include "support/paths.h"

namespace tovik {

namespace {

constexpr std::int32_t kMaxPosition = std::numeric_limits<std::int32_t>::max();

// The I/O result code of the file's last failure.
int CodeOf(const BinaryFile& file) { return IoResultOf(file.Os(), file.LastFailure()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Stream

bool Stream::CopyFrom(Stream& source, std::int32_t count) {
  // 2500 bytes go as 1024, 1024 and 452. After a failure the pieces already copied stay in the
  // target, and the positions are not put back.
  std::uint8_t piece[kCopyPiece];
  while (count > 0) {
    std::int32_t n = std::min(count, kCopyPiece);
    if (!source.Read(piece, n)) return false;
    if (!Write(piece, n)) return false;
    count -= n;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// FileStream

FileStream::FileStream(Platform& os, std::string_view name, std::int32_t mode)
    : Stream(mode, std::string(name)), file_(os) {
  // The whole name goes to the OS: cutting it could open or create some other file, and a
  // zero byte inside it would do the same once the name is zero-terminated.
  if (Name.empty() || Name.find('\0') != std::string::npos) {
    // The OS is never called for such a name, so the file stays closed and there is no errno to
    // tell.
    Fail(stream_status::kOpenFailed, io::kFileNotFound, Failed::kOpen);
    return;
  }
  const bool deny_write = (mode & stream_mode::kDenyWrite) != 0;
  const FileShare share = deny_write ? FileShare::kDenyWrite : FileShare::kDenyNone;
  // Stays the result for an unknown action, where no file call is made that could record a
  // failure.
  int code = io::kInvalidAccess;
  bool opened = false;
  // The action is compared as a whole value, not bit by bit: kReadWrite | kRead is 0x0006, matches
  // no case and fails.
  switch (mode & stream_mode::kActionMask) {
    case stream_mode::kCreate:
      unsynced_ = true;  // an existing file is emptied
      opened = file_.Create(Name);
      break;
    case stream_mode::kCreateUnnamed:
      opened = file_.CreateUnnamed(Name);
      break;
    case stream_mode::kCreateNew:
      opened = file_.CreateNew(Name);
      break;
    case stream_mode::kReadWrite:
      opened = file_.Open(Name, FileAccess::kReadWrite, share);
      break;
    case stream_mode::kRead:
      opened = file_.Open(Name, FileAccess::kRead, share);
      break;
    case stream_mode::kWrite:
      opened = file_.Open(Name, FileAccess::kWrite, share);
      break;
    default:
      break;
  }
  if (!file_.LastFailure().Ok()) code = CodeOf(file_);
  if (!opened || !file_.IsOpen()) {
    const std::int32_t action = mode & stream_mode::kActionMask;
    const bool opens = action == stream_mode::kRead || action == stream_mode::kWrite ||
                       action == stream_mode::kReadWrite;
    Fail(stream_status::kOpenFailed, code, opens ? Failed::kOpen : Failed::kCreate);
  }
}

// No Sync is called here, so a caller that must know its data is on the disk calls Sync before the
// stream is destroyed.
FileStream::~FileStream() { file_.Close(); }

// Overwrites whatever Status held; the first failure is kept because the callers return early
// while Status is not 0. Short reads and writes pass kOk, so they leave ErrorInfo at 0 and do not
// reach FailureSink.
void FileStream::Fail(std::int32_t status, int io_result, Failed step) {
  Status = status;
  ErrorInfo = io_result;
  if (io_result != io::kOk) Tell(step);
}

// The type is written ::tovik::Status because inside the class the plain name means the stream's
// Status member.
void FileStream::Tell(Failed step) {
  if (FailureSink != nullptr && file_.LastFailure().Errno != 0) {
    *FailureSink = ::tovik::Status::Fail(step, Name, file_.LastFailure().Errno);
  }
}

bool FileStream::Read(void* buffer, std::int32_t count) {
  // A count of 0 succeeds on a stream without error, a negative one fails; the buffer is left
  // untouched in both cases.
  if (count <= 0) return count == 0 && Status == 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (Status != 0) {
    std::memset(out, 0, static_cast<std::size_t>(count));
    return false;
  }
  std::size_t done = 0;
  if (!file_.Read(out, static_cast<std::size_t>(count), &done)) {
    Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kRead);
  } else if (done < static_cast<std::size_t>(count)) {
    // The file ended early, which is no I/O error. With 10 bytes wanted and 4 left, Status becomes
    // -3, ErrorInfo 0, and all 10 bytes of the buffer are zeros.
    Fail(stream_status::kShortRead, io::kOk, Failed::kRead);
  } else {
    return true;
  }
  // A failed read delivers nothing at all, not the part that happened to arrive.
  std::memset(out, 0, static_cast<std::size_t>(count));
  return false;
}

bool FileStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return count == 0 && Status == 0;
  if (Status != 0) return false;
  // Set before the call, since a write that fails may still have changed part of the file.
  unsynced_ = true;
  std::size_t done = 0;
  if (!file_.Write(buffer, static_cast<std::size_t>(count), &done)) {
    Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kWrite);
    return false;
  }
  if (done < static_cast<std::size_t>(count)) {
    Fail(stream_status::kShortWrite, io::kOk, Failed::kWrite);
    return false;
  }
  return true;
}

void FileStream::Seek(std::int32_t position) {
  if (Status != 0) return;
  if (!file_.Seek(std::max<std::int32_t>(position, 0), 0)) {
    Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kSeek);
  }
}

// After a seek past 2147483647, GetPos fails and sets Status, so such a file has to be handled
// with SeekTo and SizeOfFile alone.
void FileStream::SeekTo(std::int64_t position) {
  if (Status != 0) return;
  if (!file_.Seek(std::max<std::int64_t>(position, 0), 0)) {
    Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kSeek);
  }
}

std::int64_t FileStream::SizeOfFile() {
  if (Status != 0) return -1;
  std::int64_t size = 0;
  if (!file_.Size(&size)) {
    Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kSeek);
    return -1;
  }
  return size;
}

std::int32_t FileStream::GetPos() {
  if (Status != 0) return -1;
  std::int64_t pos = 0;
  const int code = file_.Tell(&pos) ? io::kOk : CodeOf(file_);
  // For a position that is merely too large the code is kOk, so Status is -1 while ErrorInfo stays
  // 0.
  if (code != io::kOk || pos > kMaxPosition) {
    Fail(stream_status::kSeekFailed, code, Failed::kSeek);
    return -1;
  }
  return static_cast<std::int32_t>(pos);
}

std::int32_t FileStream::GetSize() {
  if (Status != 0) return -1;
  std::int64_t size = 0;
  const int code = file_.Size(&size) ? io::kOk : CodeOf(file_);
  // Positions are 32-bit: a larger file cannot be addressed and is refused.
  if (code != io::kOk || size > kMaxPosition) {
    Fail(stream_status::kSeekFailed, code, Failed::kSeek);
    return -1;
  }
  return static_cast<std::int32_t>(size);
}

// Cuts at the file's current position, so callers seek to the wanted size first.
void FileStream::Truncate() {
  if (Status != 0) return;
  unsynced_ = true;
  if (!file_.TruncateHere()) Fail(stream_status::kSeekFailed, CodeOf(file_), Failed::kWrite);
}

void FileStream::ResetStatus() {
  Status = 0;
  ErrorInfo = 0;
  // A stream that never opened stays unusable: there is no handle to work on.
  if (!file_.IsOpen()) Fail(stream_status::kOpenFailed, io::kInvalidHandle, Failed::kClosed);
}

// Gives an errno, not an I/O result code as LockFirstByte does, and leaves Status alone. Name
// changes only once the link has succeeded.
int FileStream::LinkAs(std::string_view path) {
  if (!file_.IsOpen()) return EBADF;
  if (!file_.LinkAs(path)) return file_.LastFailure().Errno;
  Name = std::string(path);
  return 0;
}

// On failure unsynced_ stays set, so a later call tries again instead of reporting success.
bool FileStream::Sync() {
  if (!file_.IsOpen()) return false;
  if (!unsynced_) return true;
  if (!file_.Sync()) {
    ErrorInfo = CodeOf(file_);
    Tell(Failed::kSync);
    return false;
  }
  unsynced_ = false;
  return true;
}

bool FileStream::WantsDenyWrite() const { return (Mode & stream_mode::kDenyWrite) != 0; }

// The code is only returned, not put in Status, so a lock held elsewhere does not disable the
// stream.
int FileStream::LockFirstByte(int timeout_ms) {
  if (!file_.IsOpen()) return io::kInvalidHandle;
  return file_.LockFirstByte(timeout_ms) ? io::kOk : CodeOf(file_);
}

// ---------------------------------------------------------------------------------------
// MemoryStream

MemoryStream::MemoryStream(std::int32_t /*size_hint*/) {}

MemoryStream::~MemoryStream() = default;

void MemoryStream::SetCapacity(std::int32_t needed) {
  // Rounds down and adds one: 0 and 8191 give one block, 8192 gives two. Blocks above that number
  // are freed, so this also shrinks.
  const std::size_t blocks = static_cast<std::size_t>(needed / kBlockSize) + 1;
  while (blocks_.size() > blocks) blocks_.pop_back();
  while (blocks_.size() < blocks) {
    // Not cleared: no byte past the size is ever read from a block, and a write past the
    // size clears the gap first.
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
  }
}

// Splits the range at block borders: 5 bytes at 8190 go as 2 into the first block and 3 into the
// second. The blocks must exist already; position_ and size_ are left to the caller.
void MemoryStream::Put(std::int32_t at, const std::uint8_t* in, std::int32_t count) {
  while (count > 0) {
    const std::int32_t offset = at % kBlockSize;
    const std::int32_t n = std::min(count, kBlockSize - offset);
    std::uint8_t* to = blocks_[static_cast<std::size_t>(at / kBlockSize)].get() + offset;
    if (in == nullptr) {
      std::memset(to, 0, static_cast<std::size_t>(n));
    } else {
      std::memcpy(to, in, static_cast<std::size_t>(n));
      in += n;
    }
    at += n;
    count -= n;
  }
}

bool MemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return count == 0;
  // Compared by subtraction because position_ + count could overflow; position_ is never negative.
  if (count > kMaxPosition - position_) {
    Status = stream_status::kShortWrite;
    return false;
  }
  const std::int32_t end = position_ + count;
  const std::int32_t offset = position_ % kBlockSize;
  // The strict comparison sends a write that ends exactly on a block border (2 bytes at 8190) down
  // the slow path, which adds the next block and so keeps the capacity above the end. A position
  // past the size goes there too, for its gap.
  if (position_ <= size_ && offset + count < kBlockSize &&
      static_cast<std::size_t>(position_ / kBlockSize) < blocks_.size()) {
    // Within one block that is there: most writes are a line or less.
    std::memcpy(blocks_[static_cast<std::size_t>(position_ / kBlockSize)].get() + offset, buffer,
                static_cast<std::size_t>(count));
    position_ = end;
    size_ = std::max(size_, end);
    return true;
  }
  // Called only when the end reaches the capacity, because SetCapacity would otherwise free blocks
  // that still hold data.
  if (end >= Capacity()) SetCapacity(end);
  // The gap a seek past the size left reads as zeros.
  if (position_ > size_) Put(size_, nullptr, position_ - size_);
  Put(position_, static_cast<const std::uint8_t*>(buffer), count);
  position_ = end;
  size_ = std::max(size_, end);
  return true;
}

bool MemoryStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return count == 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // A seek may have left the position past the size; then nothing is available and no block is
  // touched.
  const std::int32_t available = std::max(0, size_ - position_);
  const std::int32_t take = std::min(count, available);
  std::int32_t left = take;
  while (left > 0) {
    const std::int32_t offset = position_ % kBlockSize;
    const std::int32_t n = std::min(left, kBlockSize - offset);
    std::memcpy(out, blocks_[static_cast<std::size_t>(position_ / kBlockSize)].get() + offset,
                static_cast<std::size_t>(n));
    out += n;
    position_ += n;
    left -= n;
  }
  // Unlike a file stream, the part that was there is delivered: with 4 of 10 bytes left, 4 are
  // copied and 6 zeroed. Status stays 0, so only the result tells.
  if (take < count) {
    std::memset(out, 0, static_cast<std::size_t>(count - take));
    return false;
  }
  return true;
}

// Allocates nothing; blocks for a far position are added by the next Write or Truncate.
void MemoryStream::Seek(std::int32_t position) { position_ = std::max<std::int32_t>(position, 0); }

void MemoryStream::Truncate() {
  // A position past the size moves the end out; the bytes between read as zeros. Stale text
  // past a smaller size never reappears: a later write past the size clears the gap, and
  // reads stop at the size.
  SetCapacity(position_);
  // Must follow SetCapacity, since Put writes into the blocks up to the new end.
  if (position_ > size_) Put(size_, nullptr, position_ - size_);
  size_ = position_;
}

std::string MemoryStream::Contents() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(size_));
  // Goes block by block, the last one cut at the size: 10000 bytes are appended as 8192 and 1808.
  for (std::int32_t pos = 0; pos < size_; pos += kBlockSize) {
    const std::int32_t n = std::min(kBlockSize, size_ - pos);
    out.append(
        reinterpret_cast<const char*>(blocks_[static_cast<std::size_t>(pos / kBlockSize)].get()),
        static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tovik
