// One run of the chat reporter, from start-up to the work flag.
#pragma once

#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

class LogFile;

inline constexpr std::string_view kProgramVersion =
    "Tovik 3.0.1.OS2 [common version] // 05-01-2002";

// What cannot be opened at start-up: the chat log (1) or the configuration file (2).
enum class FatalOpen { kChatLog = 1, kConfig = 2 };

// Writes the one console line for a start-up failure; the run ends after it.
void FatalOpenError(Platform& os, FatalOpen kind, std::string_view name);

// True when the chat log is to be scanned: not worked today yet, or the first argument is
// "-D" in any letter case. Otherwise logs why not.
bool RunGate(std::string_view first_arg, LogFile& log);

// Runs the program in the current directory; `first_arg` is the first command-line argument
// (empty when none). Returns the exit code.
int RunTovik(Platform& os, std::string_view first_arg);

}  // namespace tovik
