/*
 * Asks the platform what a write would meet, by opening the existing file or by making an unnamed
 * one in the closest directory.
 */
#include "support/write_probe.h"

#include <cerrno>
#include <memory>

#include "support/text.h"

namespace tovik {

int WriteProbe(Platform& os, const std::string& path, bool existed, bool removed) {
  std::unique_ptr<File> file;
  FileInfo info;
  const bool directory = os.Stat(path, &info) == 0 && info.type == FileType::kDirectory;
  if (existed && !removed && !directory) {
    OpenOptions options;
    options.access = OpenAccess::kWrite;
    return os.Open(path, options, &file);
  }
  std::string dir = directory ? path : DirOf(path);
  while (!dir.empty() && dir != "/" && os.Stat(dir, &info) != 0) {
    // DirOf gets the path less its last character, so the loop climbs a level; an unchanged result
    // ends it.
    const std::string up = DirOf(dir.substr(0, dir.size() - 1));
    if (up == dir) break;
    dir = up;
  }
  const int err = os.CreateUnnamed(dir, &file);
  return err == EOPNOTSUPP ? 0 : err;
}

}  // namespace tovik
