/*
 * Maps names written with either slash and any letter case onto the names the disk holds. Most
 * operations pass their path through OsPath, which walks it component by component and asks the
 * platform for a directory listing only where the exact name is missing. OpenByName puts that walk
 * off until a plain open has failed, while ExactPathExists, ExpandPath and FoldDots do without it.
 * No state is kept between calls, so each look-up sees the disk as it is then.
 */
#include "support/paths.h"

#include <cerrno>
#include <vector>

namespace tovik {

namespace {

// Links are not followed, so a dangling link still counts as an entry that holds the name.
bool Exists(Platform& os, const std::string& path) {
  FileInfo info;
  return os.Stat(path, &info, /*follow=*/false) == 0;
}

// Finds an entry of `dir` whose name equals `name` without regard to case.
bool FindIgnoringCase(Platform& os, const std::string& dir, std::string_view name,
                      std::string* found) {
  bool ok = false;
  // The listing's error is dropped: a directory that cannot be read counts as one without a match.
  os.ListDir(dir.empty() ? "." : dir, [&](std::string_view entry, FileType) {
    if (!SameNameIgnoringCase(entry, name)) return true;
    *found = std::string(entry);
    ok = true;
    // The first match in listing order wins when several entries differ only in case.
    return false;
  });
  return ok;
}

// Gives "in" for "in/a.pkt", "/" for "/a.pkt", and an empty string for a bare name.
std::string DirPart(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string Slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

unsigned char FoldChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xA0 && c <= 0xAF) return c - 32;
  // The second half of the lower-case Cyrillic letters lies apart from the first, hence the other
  // distance: 0xE0 - 80 = 0x90, right after 0x8F, where the first half ends.
  if (c >= 0xE0 && c <= 0xEF) return c - 80;
  if (c == 0xF1) return 0xF0;
  return c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(static_cast<unsigned char>(a[i])) != FoldChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative matcher with backtracking to the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || FoldChar(static_cast<unsigned char>(pattern[p])) ==
                                  FoldChar(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Let the last "*" swallow one more character of the name and try the pattern after it
      // again.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  std::string_view rest = pattern.substr(p);
  // With "*.*" and "readme" the star takes the whole name and ".*" is left over, which counts as a
  // match.
  return rest.empty() || rest == "." || rest == ".*";
}

// With "/Mail/netmail" on disk, "\mail\Netmail\new.msg" gives "/Mail/netmail/new.msg": two
// components are corrected, and the last, found nowhere, stays as given. An exact match of the
// whole path wins at once.
std::string OsPath(Platform& os, std::string_view path) {
  std::string p = Slashes(path);
  if (p.empty() || Exists(os, p)) return p;
  // Walk the components, replacing each missing one by an entry that differs only in case.
  std::string out;
  std::size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= p.size()) {
    std::size_t next = p.find('/', i);
    if (next == std::string::npos) next = p.size();
    std::string comp = p.substr(i, next - i);
    std::string candidate = out;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    const std::string here = candidate + comp;
    // Listings leave out "." and "..", so looking for them there would end the walk too early.
    if (comp.empty() || comp == "." || comp == "..") {
      out = here;
    } else if (here != p && Exists(os, here)) {  // the whole path is known to be missing
      out = here;
    } else {
      std::string found;
      if (FindIgnoringCase(os, candidate.empty() ? "." : candidate, comp, &found)) {
        out = candidate + found;
      } else {
        // Nothing on disk from here on: keep the rest as given.
        out = candidate + p.substr(i);
        return out;
      }
    }
    if (next == p.size()) break;
    i = next + 1;
    if (i == p.size()) {  // trailing slash
      out += '/';
      break;
    }
  }
  return out;
}

int OpenByName(Platform& os, std::string_view path, const OpenOptions& options,
               std::unique_ptr<File>* file) {
  if (options.create == OpenCreate::kExisting && !path.empty()) {
    const std::string given = Slashes(path);
    int err = os.Open(given, options, file);
    // Only a missing name or directory can be cured by another letter case; any other error is
    // final.
    if (err != ENOENT && err != ENOTDIR) return err;
    // No name on disk differs from it but in case: the open that failed is not tried again.
    const std::string on_disk = OsPath(os, path);
    if (on_disk == given) return err;
    return os.Open(on_disk, options, file);
  }
  return os.Open(OsPath(os, path), options, file);
}

int IoResultOf(Platform& os, const Status& status) {
  if (status.Ok()) return io::kOk;
  if (status.Errno == 0) return io::kOther;
  // A name without a directory part has no directory to be missing.
  if (status.Errno == ENOENT && status.Path.find_first_of("/\\") != std::string::npos) {
    // The directory is looked up now, after the failure, so the answer tells the disk's present
    // state.
    std::string dir = DirPart(OsPath(os, status.Path));
    if (!dir.empty() && !IsDirectory(os, dir)) return io::kPathNotFound;
  }
  return IoResultFromErrno(status.Errno);
}

bool PathExists(Platform& os, std::string_view path) {
  FileInfo info;
  return os.Stat(OsPath(os, path), &info) == 0;
}

bool IsDirectory(Platform& os, std::string_view path) {
  FileInfo info;
  return os.Stat(OsPath(os, path), &info) == 0 && info.type == FileType::kDirectory;
}

std::string ExpandPath(Platform& os, std::string_view path) {
  std::string p = Slashes(path);
  if (p.empty() || p[0] != '/') {
    std::string cwd = os.CurrentDir();
    // Without a current directory the path stays relative and its dots unfolded.
    if (cwd.empty()) return p;
    p = cwd + "/" + p;
  }
  std::string out = FoldDots(p);
  // FoldDots drops a trailing slash, so it is put back: in "/mem", "a\..\b\" becomes "/mem/b/".
  if (p.size() > 1 && p.back() == '/' && out != "/") out += '/';
  return out;
}

std::string FoldDots(std::string_view absolute) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= absolute.size()) {
    std::size_t next = absolute.find('/', i);
    if (next == std::string_view::npos) next = absolute.size();
    std::string_view comp = absolute.substr(i, next - i);
    if (comp == "..") {
      // A ".." at the root has nothing to drop and vanishes: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = next + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

namespace {

// The failure keeps the path as the caller wrote it, not as OsPath resolved it; on success
// `failure` is left untouched.
bool Done(int err, Failed what, std::string_view path, Status* failure) {
  if (err == 0) return true;
  if (failure != nullptr) *failure = Status::Fail(what, path, err);
  return false;
}

}  // namespace

bool MakeDirectory(Platform& os, std::string_view path, Status* failure) {
  std::string p = OsPath(os, path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return Done(os.MakeDir(p), Failed::kCreate, path, failure);
}

bool DeleteFile(Platform& os, std::string_view path, Status* failure) {
  return Done(os.Remove(OsPath(os, path)), Failed::kRemove, path, failure);
}

// A dangling link counts as existing here, since links are not followed.
bool ExactPathExists(Platform& os, std::string_view path) { return Exists(os, Slashes(path)); }

bool SetModificationTime(Platform& os, std::string_view path, int year, int month, int day,
                         int hour, int minute, int second, Status* failure) {
  DateTimeRec t;
  t.Year = year;
  t.Month = month;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Second = second;
  return Done(os.SetModified(OsPath(os, path), t), Failed::kWrite, path, failure);
}

}  // namespace tovik
