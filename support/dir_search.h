// Directory search by wildcard and attribute mask, in the station's terms: attribute bits,
// packed DOS file times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_result.h"
#include "support/platform.h"

namespace tovik {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolume = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
// Every entry but a volume label.
inline constexpr std::uint32_t kAnyEntry =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

struct DirEntry {
  std::string name;        // the entry's own name, without the directory
  std::uint32_t attr = 0;  // kAttr* bits
  std::uint32_t time = 0;  // packed DOS date (high word) and time (low word), local time
  std::int64_t size = 0;
};

// Walks the entries of one directory that match a pattern: the pattern's last component may
// hold "*" and "?" and matches without regard to letter case; the directory part is found
// with the case fallback. Entries whose attributes carry hidden, system or directory bits are
// returned only when the mask has those bits (DOS rules); "." and ".." are never returned.
// The matching names are listed at FindFirst; each entry is looked at when it is reached.
class DirSearch {
 public:
  explicit DirSearch(Platform& os) : os_(&os) {}
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Returns true when an entry was found; Found() then holds it.
  bool FindFirst(std::string_view pattern, std::uint32_t attr_mask);
  bool FindNext();
  void FindClose();
  const DirEntry& Found() const { return found_; }
  // The I/O result code of the last find (kNoMoreFiles at the end, kPathNotFound, ...).
  int LastError() const { return last_error_; }

 private:
  Platform* os_;
  std::string dir_path_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
  std::uint32_t mask_ = 0;
  DirEntry found_;
  int last_error_ = 0;
};

// Calls `take` with the name of every regular file (or link to one) that the pattern matches,
// as DirSearch finds them with the mask kAttrReadOnly | kAttrArchive, but without reading the
// entries' times and sizes: most entries need no call on the file itself. For scans of large
// directories that need the names only. Returns an I/O result code (kPathNotFound when the
// directory is missing).
int ForEachRegularFile(Platform& os, std::string_view pattern,
                       const std::function<void(std::string_view name)>& take);

}  // namespace tovik
