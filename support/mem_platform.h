// An in-memory file system behind the platform interface: for the files a dry run would have
// written, for fast tests and for fuzz targets, which must not write files of their own
// anywhere. Relative paths are taken from a current directory ("/mem" unless set); the clock,
// random source and console are the business of a platform wrapped around it, so these give
// fixed values.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "support/platform.h"

namespace tovik {

class MemPlatform : public Platform {
 public:
  struct Node;

  MemPlatform();
  ~MemPlatform() override;

  // Test set-up: a file with these bytes (its directories made as needed), and its bytes.
  void PutFile(const std::string& path, std::string bytes);
  // The bytes of a file; false when there is none.
  bool GetFile(const std::string& path, std::string* bytes) const;
  void SetCurrentDir(const std::string& dir);
  // Removes every file and directory but the root and the current directory.
  void Clear();
  // Every regular file, by full path.
  std::map<std::string, std::string> Files() const;

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
  int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override;
  std::unique_ptr<File> StandardInput() override;
  // Whether CreateUnnamed works (as on most Linux file systems) or is refused.
  bool unnamed_files = true;
  // Gives an unnamed file its name (its LinkAs).
  int Adopt(const std::string& path, std::shared_ptr<Node> node);
  int Stat(const std::string& path, FileInfo* info, bool follow = true) override;
  int ListDir(const std::string& path,
              const std::function<bool(std::string_view, FileType)>& each) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& path) override;
  int SyncDir(const std::string& path) override;
  int SetModified(const std::string& path, const DateTimeRec& local) override;
  std::string CurrentDir() override { return cwd_; }
  bool Environment(const std::string& name, std::string* value) override;
  // The environment these give; empty unless set.
  std::map<std::string, std::string> environment;
  // The user's home directory in the user database; none when empty.
  bool UserHome(std::string* home) override {
    *home = user_home;
    return !user_home.empty();
  }
  std::string user_home;
  DateTimeRec Now() override;
  std::int64_t MonotonicMs() override { return ms_; }
  void SleepMs(int ms) override { ms_ += ms; }
  std::uint32_t RandomBelow(std::uint32_t) override { return 0; }
  void ConsoleWrite(std::string_view) override {}
  void ErrorWrite(std::string_view) override {}
  bool ConsoleTakesUtf8() override { return false; }
  SerialMemory& Serials() override { return serials_; }

 private:
  std::string Full(const std::string& path) const;
  // Moves the stamp of the directory that holds `full` on.
  void Touch(const std::string& full);
  std::map<std::string, std::shared_ptr<Node>> nodes_;  // by full path; "/" is always there
  std::string cwd_ = "/mem";
  std::int64_t ms_ = 0;
  std::int64_t changes_ = 0;
  SerialMemory serials_;
};

}  // namespace tovik
