/*
 * Puts a counting layer between a test and the platform it wraps. A counted operation asks Count
 * first and returns the errno it gets before the inner call, which leaves the wrapped state
 * untouched; a short write and a close still reach the inner file. Files opened here hold a
 * reference to the platform and share its one counter, so the k-th call is counted across files
 * and directories alike, and the platform must outlive them.
 */
#include "testing/fault_platform.h"

#include <cerrno>

namespace tovik::testing {

namespace {

class FaultFile : public File {
 public:
  FaultFile(FaultPlatform& owner, std::unique_ptr<File> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}

  int Read(void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (int err = owner_.Count(fault_op::kRead)) return err;
    std::int64_t at = 0;
    // The position comes from the inner file, so that this query does not count as a seek and
    // shift the k-th call.
    if (inner_->Seek(0, 1, &at) == 0) {
      // With a bad spot at 1000, 512 bytes read at 488 end at 1000 and pass, while at 489 they
      // reach 1001 and the whole read fails.
      if (int err = owner_.BadSpot(path_, at, count)) return err;
    }
    return inner_->Read(buffer, count, done);
  }
  int Write(const void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    bool cut = false;
    // A write inside the present size bypasses the counter: in a file of 100 bytes, 20 bytes at 80
    // pass, and 20 at 81 count.
    if (owner_.GrowingOnly()) {
      std::int64_t at = 0, size = 0;
      if (inner_->Seek(0, 1, &at) == 0 && inner_->Size(&size) == 0 &&
          at + static_cast<std::int64_t>(count) <= size) {
        return inner_->Write(buffer, count, done);
      }
    }
    if (int err = owner_.Count(fault_op::kWrite, &cut)) {
      // Part of the bytes reach the file before the failure, as on a disk that fills.
      if (cut && count > 1) inner_->Write(buffer, count / 2, done);
      // `*done` tells how much was stored: up to 5 of 10 bytes when cut short, 0 when the write
      // failed whole.
      return err;
    }
    return inner_->Write(buffer, count, done);
  }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override {
    if (int err = owner_.Count(fault_op::kSeek)) return err;
    return inner_->Seek(offset, whence, position);
  }
  int Size(std::int64_t* size) override {
    if (int err = owner_.Count(fault_op::kSeek)) return err;
    return inner_->Size(size);
  }
  int Truncate(std::int64_t size) override {
    if (int err = owner_.Count(fault_op::kTruncate)) return err;
    return inner_->Truncate(size);
  }
  int TryLockFirstByte() override {
    if (int err = owner_.Count(fault_op::kLock)) return err;
    return inner_->TryLockFirstByte();
  }
  int LinkAs(const std::string& path) override {
    if (int err = owner_.Count(fault_op::kRemove)) return err;
    return inner_->LinkAs(path);
  }
  int Sync() override {
    if (int err = owner_.Count(fault_op::kSync)) return err;
    return inner_->Sync();
  }
  // Not counted: it cannot fail, and whether it reached the disk is the Sync's to tell.
  void StartSync() override { inner_->StartSync(); }
  int Close() override {
    // A repeated close succeeds and does not advance the counter.
    if (closed_) return 0;
    closed_ = true;
    // The file is closed whatever is reported, as close() does.
    int err = owner_.Count(fault_op::kClose);
    int inner = inner_->Close();
    return err != 0 ? err : inner;
  }

 private:
  FaultPlatform& owner_;
  std::unique_ptr<File> inner_;
  std::string path_;
  bool closed_ = false;
};

}  // namespace

void FaultPlatform::FailAt(int k, const Fault& fault) {
  fault_ = fault;
  armed_at_ = k;
  calls_ = 0;
  fired_ = false;
}

int FaultPlatform::Count(std::uint32_t op, bool* short_write) {
  // Calls of other kinds, and all calls while disarmed, leave the counter alone.
  if ((fault_.ops & op) == 0 || armed_at_ == 0) return 0;
  ++calls_;
  // Armed at 3, calls 1 and 2 pass and 3 fails; a sticky fault goes on failing from 4. Half a
  // write is allowed at call 3 alone.
  if (calls_ == armed_at_ || (fault_.sticky && calls_ > armed_at_)) {
    fired_ = true;
    if (short_write != nullptr) *short_write = fault_.short_write && calls_ == armed_at_;
    return fault_.err;
  }
  return 0;
}

int FaultPlatform::Open(const std::string& path, const OpenOptions& options,
                        std::unique_ptr<File>* file) {
  // Refusals by path or by DenyWrites come before Count, so they do not use up a k.
  if (options.access != OpenAccess::kWrite && unreadable_.count(path)) return EACCES;
  if (deny_writes_ && (options.access != OpenAccess::kRead ||
                       options.create != OpenCreate::kExisting || options.append)) {
    return EACCES;
  }
  // A directory watched for its stamp is no file whose failure a test chose.
  if (options.directory) return PlatformWrapper::Open(path, options, file);
  if (int err = Count(fault_op::kOpen)) return err;
  std::unique_ptr<File> inner;
  if (int err = PlatformWrapper::Open(path, options, &inner)) return err;
  *file = std::make_unique<FaultFile>(*this, std::move(inner), path);
  return 0;
}

int FaultPlatform::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  if (deny_writes_) return EACCES;
  if (int err = Count(fault_op::kOpen)) return err;
  // The file made below carries the directory as its path, so a bad spot set for the name it is
  // later linked as does not apply to it.
  std::unique_ptr<File> inner;
  if (int err = PlatformWrapper::CreateUnnamed(dir, &inner)) return err;
  *file = std::make_unique<FaultFile>(*this, std::move(inner), dir);
  return 0;
}

int FaultPlatform::Remove(const std::string& path) {
  if (deny_writes_) return EACCES;
  if (int err = Count(fault_op::kRemove)) return err;
  return PlatformWrapper::Remove(path);
}

int FaultPlatform::Rename(const std::string& from, const std::string& to) {
  if (deny_writes_) return EACCES;
  if (int err = Count(fault_op::kRemove)) return err;
  return PlatformWrapper::Rename(from, to);
}

int FaultPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  if (deny_writes_) return EACCES;
  if (int err = Count(fault_op::kRemove)) return err;
  return PlatformWrapper::RenameNoReplace(from, to);
}

int FaultPlatform::MakeDir(const std::string& path) {
  if (deny_writes_) return EACCES;
  if (int err = Count(fault_op::kMakeDir)) return err;
  return PlatformWrapper::MakeDir(path);
}

// Still works under DenyWrites, because it changes no name.
int FaultPlatform::SyncDir(const std::string& path) {
  if (int err = Count(fault_op::kSync)) return err;
  return PlatformWrapper::SyncDir(path);
}

}  // namespace tovik::testing
