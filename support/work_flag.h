// The daily work flag in the current directory: a run does its daily work once a day, and the
// flag's modification date tells whether it has been done today.
#pragma once

#include <string_view>

#include "support/platform.h"

namespace tovik {

inline constexpr std::string_view kWorkFlagName = "EVERYDAY.FLG";

// True unless the work flag exists and was last modified today.
bool NotWorkedToday(Platform& os);

// Stamps the work flag with the current time, making it (empty) when it is missing; a flag
// that is there keeps what it holds. Anything but a regular file there (a link, a directory)
// is not touched. False on failure; the caller reports kWorkFlagErrorText.
bool RewriteWorkFlag(Platform& os);
inline constexpr std::string_view kWorkFlagErrorText = "Error rewriting work flag!..";

}  // namespace tovik
