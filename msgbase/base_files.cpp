#include "msgbase/base_files.h"

#include <vector>

#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool DirExists(Platform& os, std::string_view path) {
  // An existing directory counts even when it is empty (the Linux search never reports the
  // "." and ".." entries that a DOS search would find there).
  if (path.empty()) return true;
  return IsDirectory(os, path);
}

bool FileExists(Platform& os, std::string_view name) { return FileFound(os, name); }

bool EraseFile(Platform& os, std::string_view name) { return DeleteFile(os, name); }

bool MakeDir(Platform& os, std::string_view path) {
  if (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  if (!path.empty()) MakeDirectory(os, path);  // an existing directory is no error
  return true;
}

bool MakePath(Platform& os, std::string_view path, std::vector<std::string>* unsynced) {
  std::string full = ExpandPath(os, path);  // "/" separators
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full == "/") return true;
  // A directory made here is lost at a power cut until the one that holds it is synced.
  std::vector<std::string> own;
  std::vector<std::string>& made = unsynced != nullptr ? *unsynced : own;
  auto make = [&](const std::string& dir) {
    if (MakeDirectory(os, dir)) made.push_back(dir);
  };
  std::string prefix;
  for (char c : full) {
    if (c == '/' && !prefix.empty()) make(prefix);
    prefix += c;
  }
  make(full);
  if (unsynced == nullptr) SyncMadeDirs(os, made);
  return true;
}

void SyncMadeDirs(Platform& os, const std::vector<std::string>& made) {
  for (const std::string& dir : made) SyncDirOf(os, dir);
}

bool SyncDirOf(Platform& os, std::string_view name) {
  const std::string dir = ExtractDirectory(os, name);
  return os.SyncDir(OsPath(os, dir.empty() ? "." : dir)) == 0;
}

bool OnlyEmptyFiles(Platform& os, std::string_view prefix,
                    std::initializer_list<std::string_view> suffixes) {
  bool any = false;
  for (std::string_view suffix : suffixes) {
    std::string name(prefix);
    name += suffix;
    FileInfo info;
    const int err = os.Stat(OsPath(os, name), &info);
    if (err == ENOENT) continue;
    if (err != 0 || info.type != FileType::kRegular || info.size != 0) return false;
    any = true;
  }
  return any;
}

std::string ExtractDirectory(Platform& os, std::string_view path) {
  std::string full = ExpandPath(os, path);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // The directory of "MAIL\" is MAIL itself, and that of no name the current one.
  if (path.empty() || IsSeparator(path.back())) return full;
  const auto last = full.rfind('/');
  if (last == std::string::npos) return {};
  if (last == 0) return "/";
  return full.substr(0, last);
}

}  // namespace tovik
