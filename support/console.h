// The console: the program's lines on standard output, and the last words of a programming
// error on standard error.
#pragma once

#include <string_view>

#include "support/platform.h"

namespace tovik {

inline void ConsoleWrite(Platform& os, std::string_view text) { os.ConsoleWrite(text); }
// Adds CR LF.
void ConsoleWriteLine(Platform& os, std::string_view text);

// Ends the program at once, after writing the message as a line to standard error: for
// programming errors that no caller can handle (an operation a message base format lacks).
[[noreturn]] void StopProgram(Platform& os, std::string_view message);

}  // namespace tovik
