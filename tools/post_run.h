// One run of tovik-post: the configuration, the log, and the jobs (the one file of the
// command line, or the sections of a job file), each posted through the poster.
#pragma once

#include "support/platform.h"

namespace tovik {

// Exit codes of tovik-post.
inline constexpr int kPostAllPosted = 0;  // every due job posted
inline constexpr int kPostJobFailed = 1;  // a job failed, or the job file could not be read
inline constexpr int kPostBadUsage = 2;   // a bad command line, or a configuration not there

int RunTovikPost(Platform& os, int argc, char** argv);

}  // namespace tovik
