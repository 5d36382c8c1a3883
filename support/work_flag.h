// The daily work flag in the current directory: a run does its daily work once a day, and the
// flag's modification date tells whether it has been done today.
#pragma once

#include <string_view>

#include "support/platform.h"

namespace tovik {

inline constexpr std::string_view kWorkFlagName = "EVERYDAY.FLG";

// True unless the work flag exists and was last modified today.
bool NotWorkedToday(Platform& os);

// Creates or empties the work flag, stamping it with the current time. On failure the
// console gets "Error rewriting work flag!..".
void RewriteWorkFlag(Platform& os);

}  // namespace tovik
