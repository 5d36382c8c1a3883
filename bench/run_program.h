// Whole-process runs for the benchmarks: a built program started in a directory, its output
// thrown away.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/program_args.h"

namespace tovik::bench {

// Runs `path` in `dir` with `args`; the exit code, or -1. The run keeps its MSGID state in
// `dir`: thousands of benchmark messages must not move the user's own state ahead of the clock
// (nor make one benchmark wait for another's serials).
inline int RunProgram(const std::string& dir, const std::string& path,
                      const std::vector<std::string>& args) {
  testing::ProgramArgs argv(path, args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0 || !::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::setenv("XDG_STATE_HOME", (dir + "/.state").c_str(), 1);
    ::execv(argv.path(), argv.argv());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The median of the runs' figures (0 for none).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tovik::bench
