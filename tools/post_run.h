// One run of tovik-post: the configuration, the log, and the jobs (the one file of the
// command line, or the sections of a job file), each posted through the poster.
#pragma once

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "support/platform.h"

namespace tovik {

// Exit codes of tovik-post.
inline constexpr int kPostAllPosted = 0;  // every due job posted
inline constexpr int kPostJobFailed = 1;  // a job failed, or the job file could not be read
inline constexpr int kPostBadUsage = 2;   // a bad command line, or a configuration not there

int RunTovikPost(Platform& os, int argc, char** argv);

// Where every job of a run starts: the job and the engine settings as the configuration and
// the command line leave them. Each job's section is read over a fresh copy of both, so that
// the keys of one job never reach the jobs after it.
class JobStart {
 public:
  explicit JobStart(const Poster& poster) : job_(*poster.Job), settings_(poster.Settings) {}
  // Puts the poster's job and settings back to the start, then reads the section's keys.
  void Begin(Poster& poster, const ConfigSection& section) const;

 private:
  PostJob job_;
  PosterSettings settings_;
};

}  // namespace tovik
