/*
 * Lays an in-memory file system over the real one: reads fall through to the disk until the run
 * changes a file, and from then on the memory copy answers. Paths are first made full, because the
 * memory and the sets of removed, stamped and synced files are all keyed by that spelling. Shadow
 * copies a disk file into memory before a change, and a removal of a disk file is only noted in
 * `removed_`, which hides the file from later lookups. Changes finally compares the memory with
 * the disk and adds the removals.
 */
#include "support/dry_run_platform.h"

#include <cerrno>

#include "support/paths.h"

namespace tovik {
namespace {

std::string Parent(const std::string& full) {
  const auto slash = full.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : full.substr(0, slash);
}

// Reads until a read gives no bytes, so short reads do no harm. After a failed read `bytes` holds
// only the part read so far.
int ReadAll(Platform& os, const std::string& path, std::string* bytes) {
  std::unique_ptr<File> file;
  if (int err = os.Open(path, OpenOptions{}, &file); err != 0) return err;
  bytes->clear();
  char buffer[65536];
  for (;;) {
    std::size_t done = 0;
    if (int err = file->Read(buffer, sizeof buffer, &done); err != 0) return err;
    if (done == 0) break;
    bytes->append(buffer, done);
  }
  return 0;
}

}  // namespace

// A file of the dry run that notes when it would be synced.
class SyncNotingFile : public File {
 public:
  // Holds a reference to the platform, which must therefore outlive every file it has opened.
  SyncNotingFile(DryRunPlatform& dry, std::unique_ptr<File> file, std::string full)
      : dry_(dry), file_(std::move(file)), full_(std::move(full)) {}
  int Read(void* buffer, std::size_t count, std::size_t* done) override {
    return file_->Read(buffer, count, done);
  }
  int Write(const void* buffer, std::size_t count, std::size_t* done) override {
    return file_->Write(buffer, count, done);
  }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override {
    return file_->Seek(offset, whence, position);
  }
  int Size(std::int64_t* size) override { return file_->Size(size); }
  int Truncate(std::int64_t size) override { return file_->Truncate(size); }
  int TryLockFirstByte() override { return file_->TryLockFirstByte(); }
  // The file becomes known under its full path once the link succeeds. A sync made while it had no
  // name could not be listed then, so it is entered now.
  int LinkAs(const std::string& path) override {
    const int rc = file_->LinkAs(dry_.Full(path));
    if (rc == 0) {
      full_ = dry_.Full(path);
      if (unnamed_synced_) dry_.synced_.insert(full_);
    }
    return rc;
  }
  // Succeeds without touching the disk, and notes the file only when the real platform would sync
  // at all.
  int Sync() override {
    if (dry_.target().Syncing()) {
      if (full_.empty()) {
        unnamed_synced_ = true;
      } else {
        dry_.synced_.insert(full_);
      }
    }
    return 0;
  }
  // Like Sync, it never reaches the disk; the Sync that follows notes the file.
  void StartSync() override {}
  int Close() override { return file_->Close(); }
  int ChangeStamp(std::int64_t* stamp) override { return file_->ChangeStamp(stamp); }

 private:
  DryRunPlatform& dry_;
  std::unique_ptr<File> file_;
  std::string full_;  // empty while the file has no name
  bool unnamed_synced_ = false;
};

DryRunPlatform::DryRunPlatform(Platform& real) : PlatformWrapper(real) {
  // A file made without a name is named through the memory itself (File::LinkAs): a relative
  // name must come out where it would on the disk.
  mem_.SetCurrentDir(real.CurrentDir());
}

// Relative paths are taken from the real platform's current directory: "log" in "/srv" becomes
// "/srv/log". Without one spelling for each file, a change made under one name would be missed
// under another.
std::string DryRunPlatform::Full(const std::string& path) {
  if (!path.empty() && path[0] == '/') return FoldDots(path);
  return FoldDots(target().CurrentDir() + "/" + path);
}

// Only regular files count. Directories in memory are often mere copies of disk directories, made
// by MakeParents, and say nothing about a change.
bool DryRunPlatform::InMemory(const std::string& full) {
  FileInfo info;
  return mem_.Stat(full, &info) == 0 && info.type == FileType::kRegular;
}

// Tells what the disk holds less what the run removed, even when a newer copy is in memory. Links
// are not followed, so a link is judged as the entry it is.
bool DryRunPlatform::RealExists(const std::string& full, FileInfo* info) {
  if (removed_.count(full)) return false;
  FileInfo own;
  FileInfo* at = info ? info : &own;
  return target().Stat(full, at, false) == 0 && at->type != FileType::kNone;
}

void DryRunPlatform::MakeParents(const std::string& full) {
  // Makes "/a" and "/a/b" for "/a/b/c", never the last component. Results are ignored, as the
  // directories may already be there.
  for (std::size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
    mem_.MakeDir(full.substr(0, at));
  }
}

int DryRunPlatform::Shadow(const std::string& full) {
  // A file already in memory must not be read again, or the disk's bytes would overwrite the run's
  // earlier changes.
  if (InMemory(full)) return 0;
  FileInfo info;
  if (!RealExists(full, &info)) return ENOENT;
  if (info.type != FileType::kRegular) return info.type == FileType::kDirectory ? EISDIR : EACCES;
  std::string bytes;
  if (int err = ReadAll(target(), full, &bytes); err != 0) return err;
  MakeParents(full);
  mem_.PutFile(full, std::move(bytes));
  return 0;
}

int DryRunPlatform::Open(const std::string& path, const OpenOptions& options,
                         std::unique_ptr<File>* file) {
  // Files from the disk and from memory are wrapped alike, so a sync is noted whichever side
  // serves the file.
  const int rc = OpenHere(path, options, file);
  if (rc == 0) *file = std::make_unique<SyncNotingFile>(*this, std::move(*file), Full(path));
  return rc;
}

int DryRunPlatform::SyncDir(const std::string& path) {
  if (target().Syncing()) synced_.insert(Full(path));
  return 0;
}

int DryRunPlatform::OpenHere(const std::string& path, const OpenOptions& options,
                             std::unique_ptr<File>* file) {
  const std::string full = Full(path);
  // Memory comes first: once a file has been changed, the disk's bytes are out of date for the
  // run.
  if (InMemory(full)) return mem_.Open(full, options, file);
  FileInfo info;
  const bool on_disk = RealExists(full, &info);
  // Opening to create or truncate counts as a change even with read access, since it may empty the
  // file.
  const bool changes =
      options.access != OpenAccess::kRead || options.create == OpenCreate::kCreateOrTruncate;
  if (on_disk && !changes && options.create != OpenCreate::kCreateExclusive) {
    return target().Open(full, options, file);
  }
  if (on_disk) {
    if (options.create == OpenCreate::kCreateExclusive) return EEXIST;
    if (info.type == FileType::kOther && options.no_follow) return ELOOP;
    // What the run could not open for writing, it is not given in memory either.
    OpenOptions probe = options;
    // The probe asks for an existing file only, so opening the real one for writing can neither
    // truncate nor create anything. It is closed again before the copy is made.
    probe.create = OpenCreate::kExisting;
    probe.append = false;
    std::unique_ptr<File> real;
    if (int err = target().Open(full, probe, &real); err != 0) return err;
    real.reset();
    if (int err = Shadow(full); err != 0) return err;
    return mem_.Open(full, options, file);
  }
  if (options.create == OpenCreate::kExisting) return ENOENT;
  FileInfo dir;
  const std::string parent = Parent(full);
  // Asks this class's own Stat, so a directory made earlier in the run is accepted as a parent.
  if (Stat(parent, &dir) != 0) return ENOENT;
  if (dir.type != FileType::kDirectory) return ENOTDIR;
  MakeParents(full);
  // A file made anew where one was removed is no longer a removal; Changes then compares it with
  // the disk's bytes.
  removed_.erase(full);
  return mem_.Open(full, options, file);
}

int DryRunPlatform::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  const std::string full = Full(dir);
  FileInfo info;
  if (Stat(full, &info) != 0) return ENOENT;
  if (info.type != FileType::kDirectory) return ENOTDIR;
  // MakeParents leaves out the last component, so a dummy name is added to get the directory
  // itself made.
  MakeParents(full + "/x");
  const int rc = mem_.CreateUnnamed(full, file);
  if (rc == 0) *file = std::make_unique<SyncNotingFile>(*this, std::move(*file), std::string());
  return rc;
}

int DryRunPlatform::Stat(const std::string& path, FileInfo* info, bool follow) {
  const std::string full = Full(path);
  FileInfo mem_info;
  const bool in_mem = mem_.Stat(full, &mem_info) == 0;
  // A regular file in memory wins over both the disk and a noted removal. A directory in memory
  // does not: the disk is asked first, and memory answers only where the disk has none.
  if (in_mem && mem_info.type == FileType::kRegular) {
    *info = mem_info;
    return 0;
  }
  if (removed_.count(full)) {
    info->type = FileType::kNone;
    return ENOENT;
  }
  const int err = target().Stat(full, info, follow);
  if (err != 0 && in_mem) {
    *info = mem_info;  // a directory the run made
    return 0;
  }
  // A directory changes with the entries the run made in it.
  if (err == 0 && in_mem) info->change_stamp += mem_info.change_stamp;
  return err;
}

// Merges both sides: memory's names come first, a disk name already seen is skipped, and removed
// files are left out. The callback runs after both listings are complete, so it may change the
// directory. An error is given only if neither side knows the directory.
int DryRunPlatform::ListDir(const std::string& path,
                            const std::function<bool(std::string_view, FileType)>& each) {
  const std::string full = Full(path);
  std::vector<std::pair<std::string, FileType>> entries;
  std::set<std::string> names;
  const int mem_err = mem_.ListDir(full, [&](std::string_view name, FileType type) {
    names.emplace(name);
    entries.emplace_back(std::string(name), type);
    return true;
  });
  const std::string prefix = full == "/" ? "/" : full + "/";
  const int err = target().ListDir(full, [&](std::string_view name, FileType type) {
    const std::string n(name);
    if (!names.count(n) && !removed_.count(prefix + n)) entries.emplace_back(n, type);
    return true;
  });
  if (err != 0 && mem_err != 0) return err;
  for (const auto& [name, type] : entries) {
    if (!each(name, type)) break;
  }
  return 0;
}

// A changed disk file exists on both sides. The copy has to go and the original has to be hidden,
// or the old file would show again.
int DryRunPlatform::Remove(const std::string& path) {
  const std::string full = Full(path);
  FileInfo info;
  const bool on_disk = RealExists(full, &info);
  if (on_disk && info.type == FileType::kDirectory) return EISDIR;
  const bool in_mem = InMemory(full);
  if (!on_disk && !in_mem) return ENOENT;
  if (in_mem) mem_.Remove(full);
  if (on_disk) removed_.insert(full);
  return 0;
}

int DryRunPlatform::Rename(const std::string& from, const std::string& to) {
  const std::string source = Full(from);
  const std::string dest = Full(to);
  // The source is brought into memory first, so only regular files can be renamed. A disk file
  // renamed from "moved" to "base/3.msg" ends as two changes: "moved" removed and "base/3.msg"
  // new.
  if (int err = Shadow(source); err != 0) return err;
  FileInfo dir;
  if (Stat(Parent(dest), &dir) != 0 || dir.type != FileType::kDirectory) return ENOENT;
  MakeParents(dest);
  if (int err = mem_.Rename(source, dest); err != 0) return err;
  if (RealExists(source)) removed_.insert(source);
  removed_.erase(dest);
  // A file synced and then put in another's place is listed under the name it keeps.
  if (synced_.erase(source) != 0) synced_.insert(dest);
  return 0;
}

int DryRunPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  FileInfo info;
  // Links are not followed here, so a dangling link also counts as a name already taken.
  if (Stat(to, &info, false) == 0) return EEXIST;
  return Rename(from, to);
}

int DryRunPlatform::MakeDir(const std::string& path) {
  const std::string full = Full(path);
  FileInfo info;
  if (Stat(full, &info, false) == 0) return EEXIST;
  FileInfo dir;
  if (Stat(Parent(full), &dir) != 0) return ENOENT;
  if (dir.type != FileType::kDirectory) return ENOTDIR;
  MakeParents(full);
  return mem_.MakeDir(full);
}

int DryRunPlatform::SetModified(const std::string& path, const DateTimeRec& local) {
  const std::string full = Full(path);
  if (int err = Shadow(full); err != 0) return err;
  // The bytes stay equal to the disk's, so without this note Changes would pass the file over.
  stamped_.insert(full);
  return mem_.SetModified(full, local);
}

std::vector<DryRunPlatform::Change> DryRunPlatform::Changes() {
  std::vector<Change> out;
  for (auto& [path, bytes] : mem_.Files()) {
    Change c;
    c.path = path;
    c.existed = ReadAll(target(), path, &c.before) == 0;
    // A file that was opened for writing but holds the same bytes is no change, unless its time
    // was set. If the bytes differ, `stamped` stays false even when the time was set too.
    if (c.existed && c.before == bytes) {
      if (!stamped_.count(path)) continue;
      c.stamped = true;
    }
    c.bytes = bytes;
    out.push_back(std::move(c));
  }
  for (const std::string& path : removed_) {
    Change c;
    c.path = path;
    c.existed = true;
    c.removed = true;
    // Read from the real platform directly, since this class's own view hides the removed file.
    ReadAll(target(), path, &c.before);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tovik
