#include "support/work_flag.h"

#include <cstdint>
#include <string>

#include "support/console.h"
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

void RewriteWorkFlag(Platform& os) {
  TextFile flag{os, std::string(kWorkFlagName)};
  bool ok = flag.Rewrite() == io::kOk;
  if (ok) ok = flag.Close() == io::kOk;
  if (!ok) {
    ConsoleWriteLine(os, "Error rewriting work flag!..");
    return;
  }
  // The stamp comes from the program's clock, which is what the gate compares it with;
  // emptying an already empty file does not reliably move its time on every file system.
  ClockTime now = os.Now();
  SetModificationTime(os, kWorkFlagName, now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
}

}  // namespace tovik
