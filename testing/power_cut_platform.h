// An in-memory file system that can lose its power. It keeps, for every file, the bytes and
// size last synced (File::Sync) and every write since, and for every directory the names last
// synced (Platform::SyncDir) and every name made, removed or renamed in it since. A cut at the
// k-th changing call stops the disk there: that call and every later one fail with EIO and
// change nothing. PowerOn then keeps of the unsynced changes what the chosen policy says, as a
// file system may after a power cut: nothing, every name but no data (a new file's name with
// its data gone, a rename kept over the data written before it), everything, or a random
// choice made per disk sector and per name change.
//
// Only calls that change the files or what is on the disk are counted (opens that create or
// empty a file, writes, truncations, syncs, links, removes, renames, new directories, times),
// since a cut before a read leaves the same disk as a cut before the next change.
//
// The clock, random source and console are the business of a platform wrapped around it
// (testing/test_platform.h): these give fixed values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/platform.h"

namespace tovik::testing {

// What PowerOn keeps of the changes that were not synced.
enum class CutKeeps {
  kEverything,  // all of it, as when only the program was stopped
  kSyncedOnly,  // nothing
  kNamesOnly,   // every name change, but no unsynced data: files as last synced (new ones empty)
  // A random state per 512-byte sector, per file size and per name change; a file is never
  // longer than the data that reached the disk.
  kRandom,
};

class PowerCutPlatform : public Platform {
 public:
  struct Disk;  // the whole state, copied by Save and Load

  PowerCutPlatform();
  ~PowerCutPlatform() override;

  // Test set-up: a file with these bytes (its directories made as needed), all synced.
  void PutFile(const std::string& path, const std::string& bytes);
  // The bytes of a file as the program sees them now; false when there is none.
  bool GetFile(const std::string& path, std::string* bytes) const;
  // Every regular file, by full path, as the program sees it now.
  std::map<std::string, std::string> Files() const;
  void SetCurrentDir(const std::string& dir);
  // The disk and everything on it, unsynced changes included; Load drops open files.
  std::shared_ptr<const Disk> Save() const;
  void Load(const std::shared_ptr<const Disk>& disk);

  // Changing calls counted since the last CutAt or PowerOn.
  int Changes() const { return changes_; }
  // The power goes off at the k-th changing call from now (1 = the next); 0 for never.
  void CutAt(int k);
  bool IsCut() const { return cut_; }
  // Cuts the power now, if it is still on, and brings it back with what `keeps` keeps of the
  // unsynced changes (the seed chooses for kRandom): everything is synced from then on, open
  // files are gone (their calls give EIO), locks are dropped, nothing is armed.
  void PowerOn(CutKeeps keeps, std::uint32_t seed = 0);

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
  int CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override;
  std::unique_ptr<File> StandardInput() override;
  int Stat(const std::string& path, FileInfo* info, bool follow = true) override;
  int ListDir(const std::string& path,
              const std::function<bool(std::string_view, FileType)>& each) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& path) override;
  int SyncDir(const std::string& path) override;
  void SetSyncing(bool on) override { syncing_ = on; }
  bool Syncing() override { return syncing_; }
  int SetModified(const std::string& path, const DateTimeRec& local) override;
  std::string CurrentDir() override { return cwd_; }
  bool Environment(const std::string& name, std::string* value) override;
  bool UserHome(std::string* home) override {
    *home = user_home;
    return !user_home.empty();
  }
  std::string user_home;  // the passwd entry's home; empty for none
  std::map<std::string, std::string> environment;
  DateTimeRec Now() override { return DateTimeRec{2002, 1, 5, 6, 12, 0, 0, 0}; }
  std::int64_t MonotonicMs() override { return ms_; }
  void SleepMs(int ms) override { ms_ += ms; }
  std::uint32_t RandomBelow(std::uint32_t) override { return 0; }
  void ConsoleWrite(std::string_view) override {}
  void ErrorWrite(std::string_view) override {}
  bool ConsoleTakesUtf8() override { return false; }
  SerialMemory& Serials() override { return serials_; }

  // For the files this platform opens: counts one changing call; EIO once the power is off.
  int Change();
  // EIO once the power is off, for calls that change nothing.
  int Alive() const { return cut_ ? EIO : 0; }
  // Gives the unnamed file `id` its name (its LinkAs).
  int LinkUnnamed(const std::string& path, std::int64_t id);
  Disk& disk() { return *disk_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::string Full(const std::string& path) const;

  std::unique_ptr<Disk> disk_;
  std::string cwd_ = "/mem";
  bool syncing_ = true;
  bool cut_ = false;
  int changes_ = 0;
  int cut_at_ = 0;
  std::uint64_t generation_ = 0;  // moved on at every power-on: older open files are dead
  std::int64_t ms_ = 0;
  SerialMemory serials_;
};

// Cuts the power at every changing call of `run`, one run for each: `fresh` lays out the
// disk before each run, and `after(k)` is called once the power is back (PowerOn with
// `keeps`, seeded from k and `round`, so that rounds of kRandom choose apart) for the test
// to look at what survived and to run again. Ends with the first run that the cut does not
// reach, or after `limit` runs; gives the number of runs that were cut.
int ForEachPowerCut(PowerCutPlatform& disk, CutKeeps keeps, const std::function<void()>& fresh,
                    const std::function<void()>& run, const std::function<void(int k)>& after,
                    std::uint32_t round = 0, int limit = 5000);

}  // namespace tovik::testing
