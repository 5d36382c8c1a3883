// The platform on Linux: the only code of the program that calls the operating system.
#pragma once

#include <random>

#include "support/platform.h"

namespace tovik {

// The charset of a locale, from the values of LC_ALL, LC_CTYPE and LANG (null when not set):
// the first one set and not empty decides, as it does for the C library. UTF-8 or KOI8-R;
// CP866 (bytes unchanged) for any other.
Charset LocaleCharset(const char* lc_all, const char* lc_ctype, const char* lang);

// Console text as the console takes it: CR LF line ends become LF, CP866 becomes `charset`.
std::string ConsoleText(std::string_view text, Charset charset);

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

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
  int MakePrivateDir(const std::string& path) override;
  int SetModified(const std::string& path, const DateTimeRec& local) override;
  std::string CurrentDir() override;
  bool Environment(const std::string& name, std::string* value) override;
  bool UserHome(std::string* home) override;
  DateTimeRec Now() override;
  std::int64_t UnixSeconds() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
  std::uint32_t RandomBelow(std::uint32_t bound) override;
  void ConsoleWrite(std::string_view text) override;
  void ErrorWrite(std::string_view text) override;
  bool ConsoleTakesUtf8() override { return console_.charset == Charset::kUtf8; }
  ConsoleMode& Console() override { return console_; }
  void HoldConsole(bool hold) override;
  SerialMemory& Serials() override { return serials_; }

 private:
  // Held standard output that is no terminal (a file, cron's pipe) is handed over in pieces
  // of whole writes: at kConsolePiece, before standard error is written, before a wait, when
  // let go, and at the end. A terminal gets every line at once.
  static constexpr std::size_t kConsolePiece = 4096;
  void FlushConsole();

  bool syncing_ = true;
  ConsoleMode console_;
  bool console_terminal_ = false;
  bool console_held_ = false;
  std::string console_out_;
  // Made when first asked for a number: most runs never are, and the engine is 5 KB whose
  // seeding writes every byte.
  void SeedRandom();
  std::unique_ptr<std::mt19937> random_;
  // The local time of a Unix second, the last one asked for kept.
  DateTimeRec LocalTime(std::int64_t seconds);
  bool local_known_ = false;
  std::int64_t local_second_ = 0;
  DateTimeRec local_time_;
  // The clock's last reading: a file stamped with it needs no time-zone rules to go back.
  bool now_known_ = false;
  std::int64_t now_second_ = 0;
  DateTimeRec now_time_;
  int proc_fds_ = -1;  // whether /proc names open files: -1 not looked yet
  SerialMemory serials_;
};

}  // namespace tovik
