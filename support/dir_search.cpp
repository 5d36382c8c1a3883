#include "support/dir_search.h"

#include <algorithm>
#include <cerrno>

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

int ListError(int err) {
  return err == ENOENT || err == ENOTDIR ? io::kPathNotFound : IoResultFromErrno(err);
}

}  // namespace

bool DirSearch::FindFirst(std::string_view pattern, std::uint32_t attr_mask) {
  FindClose();
  std::string wildcard;
  SplitPattern(*os_, pattern, &dir_path_, &wildcard);
  mask_ = attr_mask;
  int err = os_->ListDir(dir_path_, [&](std::string_view name, FileType) {
    if (WildcardMatch(wildcard, name)) names_.emplace_back(name);
    return true;
  });
  if (err != 0) {
    last_error_ = ListError(err);
    return false;
  }
  return FindNext();
}

bool DirSearch::FindNext() {
  while (next_ < names_.size()) {
    const std::string& name = names_[next_++];
    std::string full = dir_path_;
    if (full.back() != '/') full += '/';
    full += name;
    FileInfo st;
    if (os_->Stat(full, &st) != 0) continue;  // a dangling link or a file just removed
    std::uint32_t attr = 0;
    if (st.type == FileType::kDirectory) {
      attr |= kAttrDirectory;
    } else if (st.type == FileType::kRegular) {
      attr |= kAttrArchive;
    } else {
      attr |= kAttrSystem;  // devices, sockets, pipes
    }
    if (!st.writable) attr |= kAttrReadOnly;
    std::uint32_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~mask_) != 0) continue;
    const DateTimeRec& m = st.modified;
    found_.name = name;
    found_.attr = attr;
    found_.time = PackDosTime(m);
    found_.size = st.size;
    last_error_ = io::kOk;
    return true;
  }
  last_error_ = io::kNoMoreFiles;
  return false;
}

void DirSearch::FindClose() {
  names_.clear();
  next_ = 0;
}

int ForEachRegularFile(Platform& os, std::string_view pattern,
                       const std::function<void(std::string_view name)>& take) {
  std::string dir_path, wildcard;
  SplitPattern(os, pattern, &dir_path, &wildcard);
  int err = os.ListDir(dir_path, [&](std::string_view name, FileType type) {
    if (type == FileType::kRegular && WildcardMatch(wildcard, name)) take(name);
    return true;
  });
  return err == 0 ? io::kOk : ListError(err);
}

}  // namespace tovik
