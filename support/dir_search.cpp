/*
 * Splits a pattern at its last slash, lists the directory part through the platform and hands on
 * the names that the last component matches. ForEachEntry collects the names first and then asks
 * for the details of each, while ForEachRegularFile trusts the type that the listing reports and
 * makes no further call. FirstEntry is ForEachEntry stopped at once.
 */
#include "support/dir_search.h"

#include <algorithm>
#include <vector>

#include "support/dates.h"
#include "support/paths.h"

namespace tovik {

namespace {

// The directory to list and the wildcard of a search pattern.
void SplitPattern(Platform& os, std::string_view pattern, std::string* dir_path,
                  std::string* wildcard) {
  std::string p = Slashes(pattern);
  auto slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  *wildcard = slash == std::string::npos ? p : p.substr(slash + 1);
  *dir_path = OsPath(os, dir);
}

// Gives false in every case, so that callers can return its result directly.
bool ListFailed(int err, const std::string& dir_path, Status* failure) {
  if (failure != nullptr) *failure = Status::Fail(Failed::kList, dir_path, err);
  return false;
}

}  // namespace

bool ForEachEntry(Platform& os, std::string_view pattern,
                  const std::function<bool(const DirEntry& entry)>& take, Status* failure) {
  std::string dir_path, wildcard;
  SplitPattern(os, pattern, &dir_path, &wildcard);
  std::vector<std::string> names;
  // Names are gathered before any is handed out, so `take` may remove or make files without
  // disturbing a listing in progress.
  int err = os.ListDir(dir_path, [&](std::string_view name, FileType) {
    if (WildcardMatch(wildcard, name)) names.emplace_back(name);
    return true;
  });
  if (err != 0) return ListFailed(err, dir_path, failure);
  std::string full = dir_path;
  if (full.back() != '/') full += '/';
  const std::size_t dir_size = full.size();
  DirEntry entry;
  for (std::string& name : names) {
    // Cuts the path back to the directory and its slash, reusing one buffer for all names.
    full.resize(dir_size);
    full += name;
    FileInfo st;
    if (os.Stat(full, &st) != 0) continue;  // a dangling link or a file just removed
    // The name is moved out only after the path is built from it. The entry itself is reused, so
    // `take` must copy what it wants to keep.
    entry.name = std::move(name);
    entry.type = st.type == FileType::kRegular || st.type == FileType::kDirectory
                     ? st.type
                     : FileType::kOther;  // devices, sockets, pipes
    entry.size = st.size;
    entry.modified = st.modified;
    if (!take(entry)) break;
  }
  return true;
}

bool FirstEntry(Platform& os, std::string_view pattern, DirEntry* entry) {
  bool found = false;
  // Returning false ends the walk at the first entry that could be looked at; without one,
  // `*entry` is left untouched.
  ForEachEntry(os, pattern, [&](const DirEntry& e) {
    *entry = e;
    found = true;
    return false;
  });
  return found;
}

bool ForEachRegularFile(Platform& os, std::string_view pattern,
                        const std::function<void(std::string_view name)>& take, Status* failure) {
  std::string dir_path, wildcard;
  SplitPattern(os, pattern, &dir_path, &wildcard);
  int err = os.ListDir(dir_path, [&](std::string_view name, FileType type) {
    // Here `take` runs while the directory is still being listed, unlike in ForEachEntry, and it
    // has no way to stop the walk.
    if (type == FileType::kRegular && WildcardMatch(wildcard, name)) take(name);
    return true;
  });
  return err == 0 || ListFailed(err, dir_path, failure);
}

}  // namespace tovik
