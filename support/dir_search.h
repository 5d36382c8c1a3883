// Directory listing by wildcard, in the station's terms: names matched without regard to
// letter case, and the packed DOS file time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/platform.h"
#include "support/status.h"

namespace tovik {

struct DirEntry {
  std::string name;                 // the entry's own name, without the directory
  FileType type = FileType::kNone;  // kRegular, kDirectory or kOther, links followed
  std::int64_t size = 0;
  DateTimeRec modified;  // local time
};

// Calls `take` with every entry of one directory that a pattern matches, until it gives
// false: the pattern's last component may hold "*" and "?" and matches without regard to
// letter case; the directory part is found with the case fallback; "." and ".." are never
// given. The matching names are listed first; each entry is looked at when it is reached,
// and one that cannot be (a dangling link, a file just removed) is passed over. False when
// the directory cannot be listed; `failure` (optional) then tells why.
bool ForEachEntry(Platform& os, std::string_view pattern,
                  const std::function<bool(const DirEntry& entry)>& take,
                  Status* failure = nullptr);
// The first entry ForEachEntry gives; false when there is none.
bool FirstEntry(Platform& os, std::string_view pattern, DirEntry* entry);

// Calls `take` with the name of every regular file (or link to one) that the pattern matches,
// the files ForEachEntry gives as kRegular, but without reading the entries' times and sizes:
// most entries need no call on the file itself. For scans of large directories that need the
// names only. False when the directory cannot be listed (`failure` tells why).
bool ForEachRegularFile(Platform& os, std::string_view pattern,
                        const std::function<void(std::string_view name)>& take,
                        Status* failure = nullptr);

}  // namespace tovik
