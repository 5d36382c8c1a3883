#include "support/work_flag.h"

#include <cstdint>
#include <string>

#include "support/dir_search.h"
#include "support/paths.h"
#include "support/text_file.h"

namespace tovik {

bool NotWorkedToday(Platform& os) {
  // The search ignores case, so a stale copy under another case may come first; the file
  // of exactly that name, the one RewriteWorkFlag stamps, decides when it is there.
  DirSearch search(os);
  bool found = false;
  std::uint32_t stamp = 0;
  for (bool more = search.FindFirst(kWorkFlagName, kAnyEntry); more; more = search.FindNext()) {
    if (!found || search.Found().name == kWorkFlagName) stamp = search.Found().time;
    found = true;
    if (search.Found().name == kWorkFlagName) break;
  }
  search.FindClose();
  if (!found) return true;
  std::uint32_t date = stamp >> 16;
  int year = static_cast<int>(date >> 9) + 1980;
  int month = static_cast<int>((date >> 5) & 0x0F);
  int day = static_cast<int>(date & 0x1F);
  ClockTime now = os.Now();
  return !(year == now.year && month == now.month && day == now.day);
}

bool RewriteWorkFlag(Platform& os) {
  // The flag is stamped, never emptied, and never through a link: a link there would have
  // the stamp (or, when missing, the new file) land on whatever it names.
  FileInfo info;
  const std::string path = OsPath(os, kWorkFlagName);
  bool ok = true;
  if (os.Stat(path, &info, /*follow=*/false) != 0 || info.type == FileType::kNone) {
    TextFile flag{os, std::string(kWorkFlagName)};
    ok = flag.RewriteNew() == io::kOk;
    if (ok) ok = flag.Close() == io::kOk;
  } else {
    ok = info.type == FileType::kRegular;
  }
  // The stamp comes from the program's clock, which is what the gate compares it with.
  ClockTime now = os.Now();
  if (ok) {
    ok = SetModificationTime(os, kWorkFlagName, now.year, now.month, now.day, now.hour, now.minute,
                             now.second) == 0;
  }
  return ok;
}

}  // namespace tovik
