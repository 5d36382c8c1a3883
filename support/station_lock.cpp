#include "support/station_lock.h"

#include <cerrno>

namespace tovik {

namespace {

constexpr int kRetryMs = 100;

// The lock file is opened as it is, or made when missing; never emptied, never followed
// through a link.
int OpenLockFile(Platform& os, const std::string& path, std::unique_ptr<File>* file) {
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.no_follow = true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    options.create = OpenCreate::kExisting;
    int rc = os.Open(path, options, file);
    if (rc != ENOENT) return rc;
    options.create = OpenCreate::kCreateExclusive;
    rc = os.Open(path, options, file);
    // Another run made it between the two tries: open the one it made.
    if (rc != EEXIST) return rc;
  }
  return EEXIST;
}

}  // namespace

int StationLock::Acquire(const std::string& path, int wait_ms) {
  Release();
  std::unique_ptr<File> file;
  int rc = OpenLockFile(os_, path, &file);
  if (rc != 0) return rc;
  const std::int64_t deadline = os_.MonotonicMs() + wait_ms;
  for (;;) {
    rc = file->TryLockFirstByte();
    if (rc == 0) {
      file_ = std::move(file);
      return 0;
    }
    if (rc != EAGAIN && rc != EACCES) return rc;
    if (os_.MonotonicMs() >= deadline) return EAGAIN;
    os_.SleepMs(kRetryMs);
  }
}

}  // namespace tovik
