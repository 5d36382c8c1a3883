#include "support/binary_file.h"

#include <cerrno>

#include "support/paths.h"

namespace tovik {

BinaryFile::~BinaryFile() { Close(); }

int BinaryFile::Fail(int err) {
  last_errno_ = err;
  return IoResultForPath(*os_, err, path_);
}

int BinaryFile::OpenWith(std::string_view path, const OpenOptions& options, bool* exists,
                         const std::string& os_path) {
  Close();
  path_ = std::string(path);
  if (exists != nullptr) *exists = false;
  int err = os_path.empty() ? OpenByName(*os_, path, options, &file_)
                            : os_->Open(os_path, options, &file_);
  if (err != 0) {
    file_.reset();
    if (err == EEXIST && exists != nullptr) *exists = true;
    return Fail(err);
  }
  last_errno_ = 0;
  return io::kOk;
}

int BinaryFile::Open(std::string_view path, FileAccess access, FileShare /*share*/) {
  OpenOptions options;
  options.access = access == FileAccess::kRead    ? OpenAccess::kRead
                   : access == FileAccess::kWrite ? OpenAccess::kWrite
                                                  : OpenAccess::kReadWrite;
  return OpenWith(path, options);
}

int BinaryFile::Create(std::string_view path) {
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = OpenCreate::kCreateOrTruncate;
  options.regular_only = false;
  return OpenWith(path, options);
}

int BinaryFile::CreateNew(std::string_view path, bool* exists) {
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = OpenCreate::kCreateExclusive;
  // Only the directory is looked up without regard to case: the new name is made as given,
  // and no directory is read for a name that is not there yet (in an area of thousands of
  // messages that would be a read of all of them for every new one).
  const std::string p = Slashes(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return OpenWith(path, options, exists, p);
  return OpenWith(path, options, exists, OsPath(*os_, p.substr(0, slash)) + p.substr(slash));
}

int BinaryFile::CreateUnnamed(std::string_view dir) {
  Close();
  path_ = std::string(dir);
  int err = os_->CreateUnnamed(Slashes(dir), &file_);
  if (err != 0) {
    file_.reset();
    return Fail(err);
  }
  last_errno_ = 0;
  return io::kOk;
}

int BinaryFile::LinkAs(std::string_view path) {
  if (!file_) return Fail(EBADF);
  if (int err = file_->LinkAs(Slashes(path)); err != 0) return Fail(err);
  path_ = std::string(path);
  return io::kOk;
}

int BinaryFile::Sync() {
  if (!file_) return Fail(EBADF);
  if (int err = file_->Sync(); err != 0) return Fail(err);
  return io::kOk;
}

int BinaryFile::Read(void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (!file_) return Fail(EBADF);
  auto* out = static_cast<char*>(buffer);
  while (*done < count) {
    std::size_t n = 0;
    if (int err = file_->Read(out + *done, count - *done, &n); err != 0) return Fail(err);
    if (n == 0) break;
    *done += n;
  }
  return io::kOk;
}

int BinaryFile::Write(const void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (!file_) return Fail(EBADF);
  const auto* in = static_cast<const char*>(buffer);
  while (*done < count) {
    std::size_t n = 0;
    int err = file_->Write(in + *done, count - *done, &n);
    *done += n;  // a write that fails part way has still stored these
    if (err != 0) return Fail(err);
    if (n == 0) break;
  }
  return io::kOk;
}

int BinaryFile::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  if (!file_) return Fail(EBADF);
  std::int64_t at = 0;
  if (int err = file_->Seek(offset, whence, &at); err != 0) return Fail(err);
  if (position != nullptr) *position = at;
  return io::kOk;
}

int BinaryFile::Tell(std::int64_t* position) { return Seek(0, 1, position); }

int BinaryFile::Size(std::int64_t* size) {
  if (!file_) return Fail(EBADF);
  if (int err = file_->Size(size); err != 0) return Fail(err);
  return io::kOk;
}

int BinaryFile::TruncateHere() {
  std::int64_t pos = 0;
  int code = Tell(&pos);
  if (code != io::kOk) return code;
  if (int err = file_->Truncate(pos); err != 0) return Fail(err);
  return io::kOk;
}

int BinaryFile::Close() {
  if (!file_) return io::kOk;
  int err = file_->Close();
  file_.reset();
  if (err != 0) return Fail(err);
  return io::kOk;
}

int BinaryFile::LockFirstByte(int timeout_ms) {
  if (!file_) return Fail(EBADF);
  int err = 0;
  const TryResult got = Retry(*os_, {.wait_ms = timeout_ms, .pause_ms = kLockRetryMs}, [&] {
    err = file_->TryLockFirstByte();
    if (err == 0) return TryResult::kDone;
    return err == EAGAIN ? TryResult::kAgain : TryResult::kFailed;
  });
  if (got == TryResult::kDone) return io::kOk;
  return Fail(got == TryResult::kAgain ? EACCES : err);
}

}  // namespace tovik
