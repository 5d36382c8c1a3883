/*
 * Polls for the lock: one open, then repeated tries on the first byte until success, another error
 * or the deadline.
 */
#include "support/station_lock.h"

#include <cerrno>

#include "support/own_file.h"

namespace tovik {

namespace {

constexpr int kRetryMs = 100;

}  // namespace

int StationLock::Acquire(const std::string& path, int wait_ms) {
  Release();
  std::unique_ptr<File> file;
  int rc = OpenOwnFile(os_, path, OpenAccess::kReadWrite, false, &file);
  if (rc != 0) return rc;
  const std::int64_t deadline = os_.MonotonicMs() + wait_ms;
  for (;;) {
    rc = file->TryLockFirstByte();
    if (rc == 0) {
      file_ = std::move(file);
      return 0;
    }
    if (rc != EAGAIN && rc != EACCES) return rc;
    // Checked after the try, so a wait of 0 still makes one.
    if (os_.MonotonicMs() >= deadline) return EAGAIN;
    os_.SleepMs(kRetryMs);
  }
}

}  // namespace tovik
