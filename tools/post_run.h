// One run of tovik-post: the configuration, the log, and the jobs (the one file of the
// command line, or the sections of a job file), each posted through the poster.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "support/platform.h"
#include "tools/exit_codes.h"

namespace tovik {

int RunTovikPost(Platform& os, int argc, char** argv);

// Where every job of a run starts: the job and the engine settings as the configuration and
// the command line leave them. Each job's section is read over a fresh copy of both, so that
// the keys of one job never reach the jobs after it.
class JobStart {
 public:
  explicit JobStart(const Poster& poster) : job_(*poster.Job), settings_(poster.Settings) {}
  // Puts the poster's job and settings back to the start, then reads the section's keys,
  // relative paths taken from the directory of `file`. Every line that is not understood
  // (a key a job does not have, a bad value) is added to `problems` as "file, line N: why".
  void Begin(Poster& poster, const ConfigSection& section, std::string_view file = {},
             std::vector<std::string>* problems = nullptr) const;

 private:
  PostJob job_;
  PosterSettings settings_;
};

}  // namespace tovik
