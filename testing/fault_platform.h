// A platform that wraps another and makes its calls fail on purpose: the k-th call of the
// chosen kinds fails with an errno of the test's choosing (and, when sticky, every call after
// it, as on a disk that has filled or a run that was stopped), a write can be cut short, and
// files can be made unreadable — so that access-denied cases run as root too.
#pragma once

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "support/platform.h"

namespace tovik::testing {

// The kinds of call that are counted and can be made to fail.
namespace fault_op {
inline constexpr std::uint32_t kOpen = 1 << 0;
inline constexpr std::uint32_t kRead = 1 << 1;
inline constexpr std::uint32_t kWrite = 1 << 2;
inline constexpr std::uint32_t kSeek = 1 << 3;  // seeks and size queries
inline constexpr std::uint32_t kTruncate = 1 << 4;
inline constexpr std::uint32_t kClose = 1 << 5;
inline constexpr std::uint32_t kLock = 1 << 6;
inline constexpr std::uint32_t kRemove = 1 << 7;  // removes and renames
inline constexpr std::uint32_t kMakeDir = 1 << 8;
inline constexpr std::uint32_t kSync = 1 << 9;  // files and directories
inline constexpr std::uint32_t kAll = (1 << 10) - 1;
}  // namespace fault_op

struct Fault {
  std::uint32_t ops = fault_op::kAll;  // which calls count
  int err = EIO;                       // errno given
  bool sticky = false;                 // every counted call after the k-th fails too
  bool short_write = false;            // the failing write stores half its bytes, then fails
  // Only writes that make a file longer count, as on a full disk, where a write over bytes
  // the file already has still goes through.
  bool growing_only = false;
};

class FaultPlatform : public PlatformWrapper {
 public:
  explicit FaultPlatform(Platform& target) : PlatformWrapper(target) {}

  // The k-th counted call from now on (1 = the next) fails as `fault` says; 0 disarms.
  void FailAt(int k, const Fault& fault);
  // Counted calls since the last FailAt, and whether the fault has been given.
  int Calls() const { return calls_; }
  bool Fired() const { return fired_; }
  // Every open for writing or creating, every remove, rename and new directory fails with
  // EACCES, as for a user who may only read the files: what only reads still works.
  void DenyWrites(bool on) { deny_writes_ = on; }
  // Opens of this path (as handed to the platform) for reading fail with EACCES.
  void MakeUnreadable(const std::string& path) { unreadable_.insert(path); }
  // Reads of this path that reach `offset` or beyond fail with `err`, as on a disk with a
  // bad spot (files opened from now on); a negative offset disarms it.
  void FailReadsFrom(const std::string& path, std::int64_t offset, int err = EIO) {
    bad_spot_path_ = path;
    bad_spot_ = offset;
    bad_spot_err_ = err;
  }
  // The errno a read of `count` bytes at `at` in the file opened as `path` must fail with,
  // or 0.
  int BadSpot(const std::string& path, std::int64_t at, std::size_t count) const {
    if (bad_spot_ < 0 || path != bad_spot_path_) return 0;
    return at + static_cast<std::int64_t>(count) > bad_spot_ ? bad_spot_err_ : 0;
  }

  // Counts one call of kind `op`; the errno it must fail with, or 0.
  int Count(std::uint32_t op, bool* short_write = nullptr);
  bool GrowingOnly() const { return fault_.growing_only; }

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
  int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& path) override;
  int SyncDir(const std::string& path) override;

 private:
  Fault fault_;
  int armed_at_ = 0;
  int calls_ = 0;
  bool fired_ = false;
  std::set<std::string> unreadable_;
  bool deny_writes_ = false;
  std::string bad_spot_path_;
  std::int64_t bad_spot_ = -1;
  int bad_spot_err_ = 0;
};

}  // namespace tovik::testing
