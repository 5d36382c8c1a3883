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
    int rc = file.Write(bytes.data(), bytes.size(), &done);
    if (rc != 0) return rc;
    if (done == 0) return EIO;
    bytes.remove_prefix(done);
  }
  return 0;
}

int ReadOwnFile(Platform& os, const std::string& path, std::string* bytes) {
  bytes->clear();
  OpenOptions options;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int rc = os.Open(path, options, &file);
  if (rc != 0) return rc;
  char buffer[8192];
  for (;;) {
    std::size_t done = 0;
    rc = file->Read(buffer, sizeof buffer, &done);
    if (rc != 0) return rc;
    if (done == 0) break;
    bytes->append(buffer, done);
  }
  return file->Close();
}

int SyncFile(Platform& os, const std::string& path) {
  std::unique_ptr<File> file;
  int rc = os.Open(path, OpenOptions{}, &file);
  if (rc != 0) return rc;
  rc = file->Sync();
  const int closed = file->Close();
  return rc != 0 ? rc : closed;
}

int TruncateBack(Platform& os, const std::string& path, std::int64_t size) {
  OpenOptions options;
  options.access = OpenAccess::kWrite;
  std::unique_ptr<File> file;
  int rc = os.Open(path, options, &file);
  if (rc != 0) return rc;
  std::int64_t now = 0;
  rc = file->Size(&now);
  if (rc == 0 && now > size) rc = file->Truncate(size);
  const int closed = file->Close();
  return rc != 0 ? rc : closed;
}

std::string DirToSync(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int ReplaceOwnFile(Platform& os, const std::string& path, std::string_view bytes) {
  // A link or anything else that is no file of ours stays where it is: a sysop put it there.
  FileInfo info;
  if (os.Stat(path, &info, /*follow=*/false) == 0 && info.type != FileType::kNone &&
      info.type != FileType::kRegular) {
    return info.type == FileType::kDirectory ? EISDIR : ELOOP;
  }
  const std::string fresh = path + ".new";
  OpenOptions options;
  options.access = OpenAccess::kWrite;
  options.create = OpenCreate::kCreateExclusive;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int rc = os.Open(fresh, options, &file);
  if (rc == EEXIST) {
    // A file left behind by a run that was killed: the callers hold the station, so no
    // other writer has it. Anything else there is not ours to remove.
    if (os.Stat(fresh, &info, /*follow=*/false) != 0 || info.type != FileType::kRegular) {
      return info.type == FileType::kDirectory ? EISDIR : ELOOP;
    }
    os.Remove(fresh);
    rc = os.Open(fresh, options, &file);
  }
  if (rc != 0) return rc;
  rc = WriteAllBytes(*file, bytes);
  // The data is on the disk before the name points at it: else a cut could leave the name
  // on an empty file.
  if (rc == 0) rc = file->Sync();
  const int closed = file->Close();
  if (rc == 0) rc = closed;
  if (rc == 0) rc = os.Rename(fresh, path);
  if (rc != 0) {
    os.Remove(fresh);
    return rc;
  }
  return os.SyncDir(DirToSync(path));
}

}  // namespace tovik
