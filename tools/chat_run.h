// One run of the chat reporter, from start-up to the work flag.
#pragma once

#include <string>
#include <string_view>

#include "support/platform.h"
#include "tools/exit_codes.h"
#include "tools/version.h"

namespace tovik {

class LogFile;

// Files the run keeps beside tovik.cfg.
inline constexpr std::string_view kStationLockName = "tovik.lock";

struct TovikOptions {
  bool again = false;           // -D: scan even when the work flag says we worked today
  bool dry_run = false;         // -n: do everything in memory and tell what would be written
  bool no_sync = false;         // --no-sync: do not wait for the disk (as SYNC No)
  bool quiet = false;           // -q: nothing on standard output
  std::string console_charset;  // --console-charset: the console's charset, not the locale's
};

enum class TovikCommand { kRun, kHelp, kVersion, kUsageError };

// Reads the command line. For kUsageError `error` says what was wrong.
TovikCommand ParseTovikArgs(int argc, char** argv, TovikOptions& options, std::string& error);

// The texts of --help and of a usage error.
std::string TovikHelp();
std::string TovikUsage();

// What cannot be opened at start-up: the chat log (1) or the configuration file (2).
enum class FatalOpen { kChatLog = 1, kConfig = 2 };

// The one line that says so: "Ошибка: Не могу открыть ..." and the name.
std::string FatalOpenText(FatalOpen kind, std::string_view name);

// True when the chat log is to be scanned: not worked today yet, or `again`. Otherwise logs
// why not.
bool RunGate(bool again, LogFile& log);

// Runs the program in the current directory. Returns the exit code.
int RunTovik(Platform& os, const TovikOptions& options);

// Parses the command line and runs; what main does.
int TovikMain(Platform& os, int argc, char** argv);

}  // namespace tovik
