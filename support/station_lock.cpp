/*
 * Holds the lock for as long as the locked file stays open: the file moves into the object only
 * once the lock is taken, and any other outcome closes it on return.
 */
#include "support/station_lock.h"

#include <cerrno>

#include "support/own_file.h"
#include "support/retry.h"

namespace tovik {

int StationLock::Acquire(const std::string& path, int wait_ms) {
  // An earlier lock is given up before the new open, so after a failed call nothing is held.
  Release();
  std::unique_ptr<File> file;
  int rc = OpenOwnFile(os_, path, OpenAccess::kReadWrite, false, &file);
  if (rc != 0) return rc;
  // The lambda leaves its errno in `rc`, which the return below hands on for a hard failure.
  const TryResult got = Retry(os_, {.wait_ms = wait_ms, .pause_ms = 100}, [&] {
    rc = file->TryLockFirstByte();
    if (rc == 0) return TryResult::kDone;
    return rc == EAGAIN || rc == EACCES ? TryResult::kAgain : TryResult::kFailed;
  });
  if (got == TryResult::kAgain) return EAGAIN;
  if (got == TryResult::kDone) file_ = std::move(file);
  return rc;
}

}  // namespace tovik
