// The daily work flag in the current directory: a run does its daily work once a day, and the
// flag's modification date tells whether it has been done today.
#pragma once

#include <string_view>

#include "support/platform.h"

namespace tovik {

inline constexpr std::string_view kWorkFlagName = "EVERYDAY.FLG";

// True unless the work flag exists and was last modified on the day of `day`.
bool NotWorkedOn(Platform& os, const DateTimeRec& day);
// The same for the clock's day.
bool NotWorkedToday(Platform& os);

// Stamps the work flag with `stamp` (the time the run started: a run that ends after
// midnight has done the work of the day it started on), making it (empty) when it is
// missing; a flag that is there keeps what it holds. Anything but a regular file there (a
// link, a directory) is not touched. False on failure; the caller reports
// kWorkFlagErrorText.
bool RewriteWorkFlag(Platform& os, const DateTimeRec& stamp);
inline bool RewriteWorkFlag(Platform& os) { return RewriteWorkFlag(os, os.Now()); }
inline constexpr std::string_view kWorkFlagErrorText = "Error rewriting work flag!..";

}  // namespace tovik
