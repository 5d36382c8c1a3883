// The platform seam: the one interface through which the program reaches the operating
// system — files, directories, the byte-range lock of message bases, the clock, the random
// source and the console. The POSIX implementation (support/posix_platform.h) is the one a
// program's main owns and passes down by reference; tests stand others in its place.
//
// Paths given to a Platform are the OS's own ("/" separators, names as the disk has them):
// the station's view (backslashes, case fallback) is mapped above it, in support/paths.h.
// Results are errno values: 0 on success.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/charsets.h"
#include "support/dates.h"

namespace tovik {

enum class FileType { kNone, kRegular, kDirectory, kOther };

struct FileInfo {
  FileType type = FileType::kNone;
  std::int64_t size = 0;
  DateTimeRec modified;  // local time
  bool writable = true;  // some write permission bit is set
  // Changes whenever the entry changes, as finely as the system tells (for a directory: an
  // entry made, removed or renamed in it); only compared with itself.
  std::int64_t change_stamp = 0;
  // Which file this is: the same pair means the same file, whatever its name is now.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

enum class OpenAccess { kRead, kWrite, kReadWrite };
enum class OpenCreate {
  kExisting,          // the file must exist
  kCreateOrTruncate,  // created when missing, emptied when there
  kCreateExclusive,   // created; EEXIST when a file of that name exists
};

struct OpenOptions {
  OpenAccess access = OpenAccess::kRead;
  OpenCreate create = OpenCreate::kExisting;
  bool append = false;  // every write goes to the end
  // Opened without blocking and refused unless a regular file (EACCES; EISDIR for a
  // directory), so that a FIFO or a device under a file's name cannot hang the run.
  bool regular_only = true;
  // A symbolic link at the name is refused (ELOOP) instead of followed: for the files the
  // program keeps for itself, which no link may turn into another file.
  bool no_follow = false;
  // The name must be a directory (ENOTDIR otherwise), opened for reading to watch its change
  // stamp (File::ChangeStamp); ENOTSUP where a platform cannot.
  bool directory = false;
};

// One open file description.
class File {
 public:
  virtual ~File() = default;  // closes the file when still open
  // Reads up to `count` bytes in one call; *done 0 at the end of the file.
  virtual int Read(void* buffer, std::size_t count, std::size_t* done) = 0;
  // Writes up to `count` bytes in one call; *done may come back short.
  virtual int Write(const void* buffer, std::size_t count, std::size_t* done) = 0;
  // whence: 0 from the start, 1 from the position, 2 from the end.
  virtual int Seek(std::int64_t offset, int whence, std::int64_t* position) = 0;
  virtual int Size(std::int64_t* size) = 0;
  virtual int Truncate(std::int64_t size) = 0;
  // One try at the advisory lock on byte 0, length 1, held by this open file description
  // (a write lock, or a read lock for a file open for reading only); EAGAIN while another
  // holds it. Dropped when the file is closed.
  virtual int TryLockFirstByte() = 0;
  // Gives a file made by CreateUnnamed its name, in one step; EEXIST when an entry of that
  // name exists. EINVAL for a file that has a name.
  virtual int LinkAs(const std::string& path) = 0;
  // Waits until what was written to the file (its data and its size) is on the disk; a
  // name made or changed in a directory needs Platform::SyncDir besides.
  virtual int Sync() = 0;
  // Starts writing to the disk what was written to the file, and returns without waiting:
  // the Sync that must follow then waits for less, and the files of one step whose writing
  // was started before the first of their Syncs may reach the disk together. Nothing of it is
  // on the disk until that Sync returns; nothing is done while syncing is off, nor where a
  // platform cannot (errors are the Sync's to report).
  virtual void StartSync() {}
  virtual int Close() = 0;
  // The change stamp of the open file, as FileInfo::change_stamp gives it for its name;
  // ENOTSUP where the file cannot tell.
  virtual int ChangeStamp(std::int64_t* stamp) {
    (void)stamp;
    return ENOTSUP;
  }
};

// A place for the MSGID serial state: the file, and the directory below which the missing
// directories of its path may be made (an empty one: all of them). A place in the user's
// home has its file below the home directory of the user's entry in the user database
// (which is made below that home), looked up only when the places before it cannot be used.
struct SerialPlace {
  std::string file;
  std::string made_below;
  bool in_user_home = false;
  bool operator==(const SerialPlace&) const = default;
};

// The serial numbers a run has handed out (the message ids' serials): what one message's
// serial must know of the ones before it. Kept by the platform, which lives for the whole
// run and is passed everywhere, so that no global holds it.
struct SerialMemory {
  // The station's sequence directory, shared with the tosser and its tools: when set, serials
  // come from there and no state file is used.
  std::string seq_dir;
  // How far (in seconds) a sequence file may run ahead of the clock before it is taken for
  // damaged and thrown away; 0 for no bound.
  std::int64_t seq_outrun = 0;
  // Otherwise the places for the state file, in order: the first usable one is taken.
  std::vector<SerialPlace> places;
  std::string state_file;  // the place taken; empty until one is found
  bool any = false;        // a serial has been handed out
  std::uint32_t last = 0;  // the last one
  std::uint64_t next = 0;  // the serials reserved ahead: next .. end - 1
  std::uint64_t end = 0;
  std::uint64_t taken = 0;  // serials this run has handed out from the reserved blocks
  // Why no serial can be had; once set, nothing is tried again in this run.
  std::string error;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual int Open(const std::string& path, const OpenOptions& options,
                   std::unique_ptr<File>* file) = 0;
  // A new file in directory `dir` that has no name yet (LinkAs gives it one): what is written
  // into it appears under a name complete or not at all, and nothing is left when the program
  // stops before. EOPNOTSUPP where the file system cannot.
  virtual int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) = 0;
  // The standard input as a file (for text files with an empty name); never null.
  virtual std::unique_ptr<File> StandardInput() = 0;
  // Follows links when `follow`; a dangling link is kNone then, kOther without following.
  virtual int Stat(const std::string& path, FileInfo* info, bool follow = true) = 0;
  // Calls `each` with the name and type (links followed) of every entry but "." and "..";
  // stops early when `each` gives false.
  virtual int ListDir(const std::string& path,
                      const std::function<bool(std::string_view name, FileType type)>& each) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Renames only when no entry of the new name exists (EEXIST otherwise), in one step, so
  // that a file appears under its name complete or not at all.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int MakeDir(const std::string& path) = 0;
  // Waits until the entries of a directory (names made, removed or renamed in it) are on the
  // disk.
  virtual int SyncDir(const std::string& path) = 0;
  // Turns waiting for the disk off (the station chose speed over safety at a power cut):
  // File::Sync and SyncDir then return 0 at once. On by default.
  virtual void SetSyncing(bool on) { (void)on; }
  virtual bool Syncing() { return true; }
  // A directory only its owner may enter (for state kept per user); a platform without
  // permissions makes a plain one.
  virtual int MakePrivateDir(const std::string& path) { return MakeDir(path); }
  virtual int SetModified(const std::string& path, const DateTimeRec& local) = 0;
  virtual std::string CurrentDir() = 0;
  // The value of an environment variable; false when it is not set.
  virtual bool Environment(const std::string& name, std::string* value) = 0;
  // The home directory of the user's entry in the user database; false when there is none.
  virtual bool UserHome(std::string* home) = 0;

  // Local date and time with hundredths.
  virtual DateTimeRec Now() = 0;
  // Seconds since 1970-01-01 00:00 UTC. This default takes Now() as if it were UTC; the
  // real platform asks the system.
  virtual std::int64_t UnixSeconds();
  // A steady count of milliseconds, and a pause: for retry loops (the base lock).
  virtual std::int64_t MonotonicMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // A number from 0 to bound - 1 (0 when bound is 0); seeded once per run.
  virtual std::uint32_t RandomBelow(std::uint32_t bound) = 0;

  // Standard output and standard error. The program's texts are CP866 with CR LF line ends;
  // the real console gets them in its own charset, lines ended by LF (see Console).
  virtual void ConsoleWrite(std::string_view text) = 0;
  virtual void ErrorWrite(std::string_view text) = 0;
  // True when ConsoleWrite converts CP866 to UTF-8 (the console's charset is UTF-8).
  virtual bool ConsoleTakesUtf8() = 0;
  // How the console is spoken to in this run: the real platform takes the charset from the
  // locale; an option or a key may name another one, or silence standard output.
  struct ConsoleMode {
    Charset charset = Charset::kCp866;
    bool quiet = false;          // nothing on standard output; standard error as ever
    bool charset_fixed = false;  // named on the command line: keys leave it alone
  };
  virtual ConsoleMode& Console() { return console_mode_; }
  // While held, console text may be kept back and handed over in pieces of whole writes (a
  // log file keeps the record meanwhile); letting go hands over what is kept. Standard error
  // is never held, and console text kept back goes out before it.
  virtual void HoldConsole(bool hold) { (void)hold; }

  virtual SerialMemory& Serials() = 0;

 private:
  ConsoleMode console_mode_;
};

// Forwards every call to another platform, so a test platform overrides only what it
// changes.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}
  Platform& target() { return target_; }

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override {
    return target_.Open(path, options, file);
  }
  int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override {
    return target_.CreateUnnamed(dir, file);
  }
  std::unique_ptr<File> StandardInput() override { return target_.StandardInput(); }
  int Stat(const std::string& path, FileInfo* info, bool follow = true) override {
    return target_.Stat(path, info, follow);
  }
  int ListDir(const std::string& path,
              const std::function<bool(std::string_view, FileType)>& each) override {
    return target_.ListDir(path, each);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    return target_.RenameNoReplace(from, to);
  }
  int MakeDir(const std::string& path) override { return target_.MakeDir(path); }
  int SyncDir(const std::string& path) override { return target_.SyncDir(path); }
  void SetSyncing(bool on) override { target_.SetSyncing(on); }
  bool Syncing() override { return target_.Syncing(); }
  int MakePrivateDir(const std::string& path) override { return target_.MakePrivateDir(path); }
  int SetModified(const std::string& path, const DateTimeRec& local) override {
    return target_.SetModified(path, local);
  }
  std::string CurrentDir() override { return target_.CurrentDir(); }
  bool Environment(const std::string& name, std::string* value) override {
    return target_.Environment(name, value);
  }
  bool UserHome(std::string* home) override { return target_.UserHome(home); }
  DateTimeRec Now() override { return target_.Now(); }
  std::int64_t UnixSeconds() override { return target_.UnixSeconds(); }
  std::int64_t MonotonicMs() override { return target_.MonotonicMs(); }
  void SleepMs(int ms) override { target_.SleepMs(ms); }
  std::uint32_t RandomBelow(std::uint32_t bound) override { return target_.RandomBelow(bound); }
  void ConsoleWrite(std::string_view text) override { target_.ConsoleWrite(text); }
  void ErrorWrite(std::string_view text) override { target_.ErrorWrite(text); }
  bool ConsoleTakesUtf8() override { return target_.ConsoleTakesUtf8(); }
  ConsoleMode& Console() override { return target_.Console(); }
  void HoldConsole(bool hold) override { target_.HoldConsole(hold); }
  SerialMemory& Serials() override { return target_.Serials(); }

 private:
  Platform& target_;
};

}  // namespace tovik
