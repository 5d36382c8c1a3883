// Whole-process runs for the benchmarks: a built program started in a directory, its output
// thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/program_args.h"

namespace tovik::bench {

// Runs `path` in `dir` with `args`; the exit code, or -1. The run keeps its MSGID state in
// `dir`: thousands of benchmark messages must not move the user's own state ahead of the clock
// (nor make one benchmark wait for another's serials). Started without copying the benchmark's
// own memory map (as a shell or cron starts a program): a fork of the benchmark process would
// time its page tables and the copies its later writes make, not the program.
inline int RunProgram(const std::string& dir, const std::string& path,
                      const std::vector<std::string>& args) {
  testing::ProgramArgs argv(path, args);
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) env_store.emplace_back(*e);
  }
  env_store.push_back("XDG_STATE_HOME=" + dir + "/.state");
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  pid_t pid = -1;
  const bool ready = ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) == 0 &&
                     ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
  const int spawned =
      ready ? ::posix_spawn(&pid, argv.path(), &actions, nullptr, argv.argv(), envp.data()) : -1;
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The median of the runs' figures (0 for none).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tovik::bench
