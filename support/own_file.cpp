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

int WriteAllBytes(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t done = 0;
    const int err = file.Write(bytes.data(), bytes.size(), &done);
    if (err != 0) return err;
    if (done == 0) return EIO;
    bytes.remove_prefix(done);
  }
  return 0;
}

int ReplaceOwnFile(Platform& os, const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  OpenOptions options;
  options.access = OpenAccess::kWrite;
  options.create = OpenCreate::kCreateExclusive;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int err = os.Open(fresh, options, &file);
  if (err == EEXIST) {
    os.Remove(fresh);
    err = os.Open(fresh, options, &file);
  }
  if (err != 0) return err;
  err = WriteAllBytes(*file, bytes);
  if (err == 0) err = file->Sync();
  const int closed = file->Close();
  if (err == 0) err = closed;
  if (err == 0) err = os.Rename(fresh, path);
  if (err != 0) {
    os.Remove(fresh);
    return err;
  }
  const std::size_t slash = path.rfind('/');
  return os.SyncDir(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace tovik
