// A platform for dry runs: every file is read from the disk, and every change a run makes
// (a file written, made, renamed or removed, a directory made, a time set) is kept in memory
// instead. The run does all it would do, against what it would see, and the disk stays as it
// was; afterwards the changes say what the run would have written.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/mem_platform.h"
#include "support/platform.h"

namespace tovik {

class DryRunPlatform : public PlatformWrapper {
 public:
  explicit DryRunPlatform(Platform& real);

  struct Change {
    std::string path;      // full path
    bool existed = false;  // the file is on the disk
    bool removed = false;  // the run would remove it (or rename it away)
    std::string bytes;     // what it would hold
    std::string before;    // what it holds on the disk
    bool stamped = false;  // only its time would be set
  };
  // Every file the run would change, by path.
  std::vector<Change> Changes();
  // The files and directories the run would wait on until they are on the disk (File::Sync,
  // SyncDir), full paths; a file synced before it had a name is listed under the name it
  // got.
  const std::set<std::string>& Synced() const { return synced_; }

  // The platform over which a file's own bytes on the disk are read (for what was there
  // before).
  Platform& Real() { return target(); }

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
  int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override;
  int Stat(const std::string& path, FileInfo* info, bool follow = true) override;
  int ListDir(const std::string& path,
              const std::function<bool(std::string_view, FileType)>& each) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& path) override;
  int MakePrivateDir(const std::string& path) override { return MakeDir(path); }
  // Nothing reaches the disk in a dry run, so nothing waits for it: what would is noted.
  int SyncDir(const std::string& path) override;
  int SetModified(const std::string& path, const DateTimeRec& local) override;

 private:
  int OpenHere(const std::string& path, const OpenOptions& options, std::unique_ptr<File>* file);
  std::string Full(const std::string& path);
  bool InMemory(const std::string& full);
  bool RealExists(const std::string& full, FileInfo* info = nullptr);
  // The directories of `full` in memory, so that a file can be made there.
  void MakeParents(const std::string& full);
  // Brings a disk file into memory before it is changed; false (with the error) when it
  // cannot be read.
  int Shadow(const std::string& full);

  MemPlatform mem_;
  std::set<std::string> removed_;  // disk files the run would have removed
  std::set<std::string> stamped_;  // files whose time the run would have set
  std::set<std::string> synced_;
  friend class SyncNotingFile;
};

}  // namespace tovik
