#include "support/work_flag.h"

#include <cstdint>
#include <string>

#include "support/dates.h"
#include "support/dir_search.h"
#include "support/paths.h"
#include "support/text_file.h"

namespace tovik {

bool NotWorkedToday(Platform& os) { return NotWorkedOn(os, os.Now()); }

bool NotWorkedOn(Platform& os, const DateTimeRec& now) {
  // The file of exactly that name, the one RewriteWorkFlag stamps, decides when it is there;
  // only when it is missing is the directory searched, ignoring case, for a copy.
  DateTimeRec m;
  FileInfo info;
  if (os.Stat(std::string(kWorkFlagName), &info) == 0) {
    m = info.modified;
  } else if (DirEntry entry; FirstEntry(os, kWorkFlagName, &entry)) {
    m = entry.modified;
  } else {
    return true;
  }
  // Compared as the packed DOS date holds it.
  DateTimeRec day;
  UnpackDosTime(PackDosTime(m), day);
  return DateOnly(day) != DateOnly(now);
}

bool RewriteWorkFlag(Platform& os, const DateTimeRec& stamp) {
  // The flag is stamped, never emptied, and never through a link: a link there would have
  // the stamp (or, when missing, the new file) land on whatever it names.
  // The flag of exactly that name is the usual case: only a missing one is looked for
  // under another letter case.
  FileInfo info;
  std::string path(kWorkFlagName);
  int err = os.Stat(path, &info, /*follow=*/false);
  if (err != 0) {
    path = OsPath(os, kWorkFlagName);
    if (path != kWorkFlagName) err = os.Stat(path, &info, /*follow=*/false);
  }
  bool ok = true;
  if (err != 0 || info.type == FileType::kNone) {
    TextFile flag(os);
    ok = flag.CreateNew(kWorkFlagName) && flag.Close();
  } else {
    ok = info.type == FileType::kRegular;
  }
  // The stamp comes from the program's clock, which is what the gate compares it with.
  DateTimeRec now = stamp;
  if (ok) {
    now.Hundredths = 0;
    ok = os.SetModified(path, now) == 0;
  }
  return ok;
}

}  // namespace tovik
