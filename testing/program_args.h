// The argument vector of a program started by tests and benchmarks: its path and arguments,
// kept together with the strings the vector points into.
#pragma once

#include <string>
#include <vector>

namespace tovik::testing {

class ProgramArgs {
 public:
  ProgramArgs(const std::string& path, const std::vector<std::string>& args) : store_{path} {
    store_.insert(store_.end(), args.begin(), args.end());
    for (std::string& a : store_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  ProgramArgs(const ProgramArgs&) = delete;
  ProgramArgs& operator=(const ProgramArgs&) = delete;

  const char* path() const { return store_.front().c_str(); }
  // For execv: ends with a null pointer.
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> store_;
  std::vector<char*> argv_;
};

}  // namespace tovik::testing
