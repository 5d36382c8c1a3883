#include "support/own_file.h"

#include <cerrno>

namespace tovik {

int OpenOwnFile(Platform& os, const std::string& path, OpenAccess access, bool append,
                std::unique_ptr<File>* file) {
  OpenOptions options;
  options.access = access;
  options.append = append;
  options.no_follow = true;
  // Another run may make or remove it between the two tries: a few rounds settle it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    options.create = OpenCreate::kExisting;
    int rc = os.Open(path, options, file);
    if (rc != ENOENT) return rc;
    options.create = OpenCreate::kCreateExclusive;
    rc = os.Open(path, options, file);
    if (rc != EEXIST) return rc;
  }
  return EEXIST;
}

}  // namespace tovik
