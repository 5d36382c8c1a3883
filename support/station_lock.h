// A lock held by one run of a program for the whole run: the first byte of a small file,
// locked through the platform. A second run that finds it held waits a little, then gives up.
#pragma once

#include <memory>
#include <string>

#include "support/platform.h"
#include "support/retry.h"

namespace tovik {

class StationLock {
 public:
  explicit StationLock(Platform& os) : os_(os) {}

  // Opens (or makes) the lock file `path` without following a link and takes its lock,
  // trying for up to `wait_ms` milliseconds. Returns 0, EAGAIN when another run holds the
  // lock all that time, or the errno of the open or the lock.
  int Acquire(const std::string& path, int wait_ms = kHeldWaitMs);
  bool Held() const { return file_ != nullptr; }
  void Release() { file_.reset(); }

 private:
  Platform& os_;
  std::unique_ptr<File> file_;
};

}  // namespace tovik
