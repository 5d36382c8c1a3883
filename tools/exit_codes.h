// The exit status of the three programs, as their manual pages and --help texts give it.
#pragma once

namespace tovik {

inline constexpr int kExitDone = 0;    // everything due was done, or nothing was due
inline constexpr int kExitFailed = 1;  // something failed; the next run tries again
inline constexpr int kExitUsage = 2;   // the command line was wrong; nothing was done

}  // namespace tovik
