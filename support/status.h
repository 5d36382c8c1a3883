// What went wrong, as one value that travels from the platform up to the programs: the step
// that failed, the file it failed on and the errno the system gave (0 where the file's
// content, not the system, was at fault). Its texts come from one table, so every program
// tells the same failure in the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// The step that failed.
enum class Failed : std::uint8_t {
  kNothing = 0,
  kOpen,     // opening a file or directory that should be there
  kCreate,   // making a file or directory
  kRead,     // reading, or a file that ended too soon
  kWrite,    // writing, extending or truncating
  kSeek,     // moving in a file
  kSync,     // waiting for the disk
  kLock,     // taking a lock another program holds or that cannot be taken
  kRename,   // renaming or linking a file into place
  kRemove,   // removing a file
  kList,     // listing a directory
  kDamaged,  // the file is not what it should be: no errno
  kClosed,   // an operation on something that is not open
};

struct Status {
  Failed What = Failed::kNothing;
  std::string Path;  // the file or directory it failed on; empty when none is known
  int Errno = 0;     // the system's errno; 0 for kDamaged and where none was given

  bool Ok() const { return What == Failed::kNothing; }
  static Status Fail(Failed what, std::string_view path, int err = 0) {
    return Status{what, std::string(path), err};
  }
};

// The step in words ("open", "create", ...; "" for kNothing).
const char* FailedText(Failed what);

// Why it failed in words: the errno's text (the C library's, as strerror gives it), or for a
// step without errno the step's own reason ("damaged", "not open").
std::string StatusReason(const Status& status);

// "cannot <step> <path>: <reason>" ("" when nothing failed), for an error entry.
std::string StatusText(const Status& status);

}  // namespace tovik
