#include "support/binary_file.h"

#include <cerrno>

#include "support/paths.h"

namespace tovik {

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::Fail(Failed what, int err) {
  failure_ = Status::Fail(what, path_, err);
  return false;
}

bool BinaryFile::OpenWith(std::string_view path, const OpenOptions& options, Failed what,
                          bool* exists, const std::string& os_path) {
  Close();
  path_ = std::string(path);
  if (exists != nullptr) *exists = false;
  int err = os_path.empty() ? OpenByName(*os_, path, options, &file_)
                            : os_->Open(os_path, options, &file_);
  if (err != 0) {
    file_.reset();
    if (err == EEXIST && exists != nullptr) *exists = true;
    return Fail(what, err);
  }
  failure_ = Status{};
  return true;
}

bool BinaryFile::Open(std::string_view path, FileAccess access, FileShare /*share*/) {
  OpenOptions options;
  options.access = access == FileAccess::kRead    ? OpenAccess::kRead
                   : access == FileAccess::kWrite ? OpenAccess::kWrite
                                                  : OpenAccess::kReadWrite;
  return OpenWith(path, options, Failed::kOpen);
}

bool BinaryFile::Create(std::string_view path) {
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = OpenCreate::kCreateOrTruncate;
  options.regular_only = false;
  return OpenWith(path, options, Failed::kCreate);
}

bool BinaryFile::CreateNew(std::string_view path, bool* exists) {
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = OpenCreate::kCreateExclusive;
  // Only the directory is looked up without regard to case: the new name is made as given,
  // and no directory is read for a name that is not there yet (in an area of thousands of
  // messages that would be a read of all of them for every new one).
  const std::string p = Slashes(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    return OpenWith(path, options, Failed::kCreate, exists, p);
  }
  return OpenWith(path, options, Failed::kCreate, exists,
                  OsPath(*os_, p.substr(0, slash)) + p.substr(slash));
}

bool BinaryFile::CreateUnnamed(std::string_view dir) {
  Close();
  path_ = std::string(dir);
  int err = os_->CreateUnnamed(Slashes(dir), &file_);
  if (err != 0) {
    file_.reset();
    return Fail(Failed::kCreate, err);
  }
  failure_ = Status{};
  return true;
}

bool BinaryFile::LinkAs(std::string_view path) {
  if (!file_) return Fail(Failed::kClosed, EBADF);
  if (int err = file_->LinkAs(Slashes(path)); err != 0) return Fail(Failed::kRename, err);
  path_ = std::string(path);
  return true;
}

bool BinaryFile::Sync() {
  if (!file_) return Fail(Failed::kClosed, EBADF);
  if (int err = file_->Sync(); err != 0) return Fail(Failed::kSync, err);
  return true;
}

bool BinaryFile::Read(void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (!file_) return Fail(Failed::kClosed, EBADF);
  auto* out = static_cast<char*>(buffer);
  while (*done < count) {
    std::size_t n = 0;
    if (int err = file_->Read(out + *done, count - *done, &n); err != 0) {
      return Fail(Failed::kRead, err);
    }
    if (n == 0) break;
    *done += n;
  }
  return true;
}

bool BinaryFile::Write(const void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (!file_) return Fail(Failed::kClosed, EBADF);
  const auto* in = static_cast<const char*>(buffer);
  while (*done < count) {
    std::size_t n = 0;
    int err = file_->Write(in + *done, count - *done, &n);
    *done += n;  // a write that fails part way has still stored these
    if (err != 0) return Fail(Failed::kWrite, err);
    if (n == 0) break;
  }
  return true;
}

bool BinaryFile::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  if (!file_) return Fail(Failed::kClosed, EBADF);
  std::int64_t at = 0;
  if (int err = file_->Seek(offset, whence, &at); err != 0) return Fail(Failed::kSeek, err);
  if (position != nullptr) *position = at;
  return true;
}

bool BinaryFile::Tell(std::int64_t* position) { return Seek(0, 1, position); }

bool BinaryFile::Size(std::int64_t* size) {
  if (!file_) return Fail(Failed::kClosed, EBADF);
  if (int err = file_->Size(size); err != 0) return Fail(Failed::kSeek, err);
  return true;
}

bool BinaryFile::TruncateHere() {
  std::int64_t pos = 0;
  if (!Tell(&pos)) return false;
  if (int err = file_->Truncate(pos); err != 0) return Fail(Failed::kWrite, err);
  return true;
}

bool BinaryFile::Close() {
  if (!file_) return true;
  int err = file_->Close();
  file_.reset();
  if (err != 0) return Fail(Failed::kWrite, err);
  return true;
}

bool BinaryFile::LockFirstByte(int timeout_ms) {
  if (!file_) return Fail(Failed::kClosed, EBADF);
  int err = 0;
  const TryResult got = Retry(*os_, {.wait_ms = timeout_ms, .pause_ms = kLockRetryMs}, [&] {
    err = file_->TryLockFirstByte();
    if (err == 0) return TryResult::kDone;
    return err == EAGAIN ? TryResult::kAgain : TryResult::kFailed;
  });
  if (got == TryResult::kDone) return true;
  return Fail(Failed::kLock, got == TryResult::kAgain ? EACCES : err);
}

}  // namespace tovik
