#include "msgbase/msgid_serial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "support/own_file.h"
#include "support/paths.h"
#include "support/retry.h"
#include "support/text.h"

namespace tovik {
namespace {

constexpr std::uint64_t kLastSerial = 0xFFFFFFFFu;
// The most serials one visit of the state reserves beyond those asked for.
constexpr std::uint64_t kMaxBlock = 1024;

std::string Why(int err) { return std::strerror(err); }

std::uint64_t Clock(Platform& os) {
  const std::int64_t now = os.UnixSeconds();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now) & kLastSerial;
}

// The first serial of a block of `count` that may follow `last` (the state's; `known` false
// when it holds none): past it and past this run's own, never below the clock. A block that
// would run past the last serial starts again at the clock.
std::uint64_t BlockStart(Platform& os, const SerialMemory& m, bool known, std::uint64_t last,
                         std::uint32_t count) {
  const std::uint64_t clock = Clock(os);
  std::uint64_t start = clock;
  if (known) start = std::max(start, last + 1);
  if (m.any) start = std::max(start, std::uint64_t{m.last} + 1);
  if (start + count - 1 > kLastSerial) start = clock;
  return start;
}

std::string InDir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// --- The sequence directory -------------------------------------------------------------

// The value of a sequence file's name: hex digits and ".seq" (either case); false for any
// other name.
bool SeqFileValue(std::string_view name, std::uint64_t* value) {
  if (name.size() < 5 || name.size() > 4 + 16) return false;
  const std::string_view suffix = name.substr(name.size() - 4);
  if (suffix != ".seq" && suffix != ".SEQ") return false;
  std::uint64_t v = 0;
  for (char c : name.substr(0, name.size() - 4)) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    v = (v << 4) | static_cast<std::uint64_t>(digit);
  }
  *value = v;
  return true;
}

std::string SeqFileName(std::uint64_t value) {
  std::string hex;
  do {
    hex.insert(hex.begin(), kHexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return hex + ".seq";
}

// Takes `count` serials from the sequence directory as the tosser's own tools take one: the
// directory holds one file named by the next free serial; the taker renames it past the
// serials it takes, and a rename that fails because another program moved the file first
// means looking again. The rename is on the disk before the serials are used.
bool ReserveFromSeqDir(Platform& os, SerialMemory& m, std::uint32_t count) {
  const std::string& dir = m.seq_dir;
  constexpr int kTries = 1000;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::uint64_t have = 0;
    bool found = false;
    int err = os.ListDir(dir, [&](std::string_view name, FileType type) {
      std::uint64_t v = 0;
      if (type == FileType::kRegular && SeqFileValue(name, &v) && (!found || v > have)) {
        have = v;
        found = true;
      }
      return true;
    });
    if (err != 0) {
      m.error = "Cannot use the sequence directory " + dir + ": " + Why(err);
      return false;
    }
    if (!found) {
      // An empty directory: the first file, made exclusively (another program may be making
      // one at the same moment).
      std::unique_ptr<File> file;
      OpenOptions options;
      options.access = OpenAccess::kWrite;
      options.create = OpenCreate::kCreateExclusive;
      options.no_follow = true;
      const std::string first = InDir(dir, SeqFileName(Clock(os)));
      err = os.Open(first, options, &file);
      if (err != 0 && err != EEXIST) {
        m.error = "Cannot create " + first + ": " + Why(err);
        return false;
      }
      continue;
    }
    const std::string from = InDir(dir, SeqFileName(have));
    if (m.seq_outrun > 0 && have > Clock(os) + static_cast<std::uint64_t>(m.seq_outrun)) {
      // Past the station's bound (SeqOutrun): thrown away, as the tosser's tools do.
      os.Remove(from);  // gone already, or not ours to remove: the listing tells next
      continue;
    }
    const std::uint64_t start = BlockStart(os, m, true, have - 1, count);
    const std::string to = InDir(dir, SeqFileName((start + count) & kLastSerial));
    err = os.Rename(from, to);
    if (err == ENOENT) continue;  // another program took it first
    if (err == 0) err = os.SyncDir(dir);
    if (err != 0) {
      m.error = "Cannot move " + from + " on to " + to + ": " + Why(err);
      return false;
    }
    m.next = start;
    m.end = start + count;
    return true;
  }
  m.error = "Cannot take a serial from the sequence directory " + dir +
            ": its file keeps being moved by others";
  return false;
}

// --- The state file ----------------------------------------------------------------------

// Makes every missing directory of `file`'s path below `below` (all of them when it is
// empty), each one private to its owner. The errno of the first one that cannot be made
// (ENOENT when `below` is not there), or 0.
int MakeParentDirs(Platform& os, const std::string& file, const std::string& below) {
  const std::string path = Slashes(file);
  if (IsDirectory(os, DirToSync(path))) return 0;  // mostly they are all there
  std::size_t from = 1;
  if (!below.empty()) {
    if (!IsDirectory(os, below)) return ENOENT;
    from = below.size();
  }
  for (std::size_t at = path.find('/', from); at != std::string::npos;
       at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (IsDirectory(os, part)) continue;
    const int err = os.MakePrivateDir(OsPath(os, part));
    if (err != 0 && err != EEXIST) return err;
  }
  return 0;
}

std::string LockFileOf(const std::string& state) { return state + ".lock"; }

// Opens the lock file of a place's state file, making its directories as the place allows.
int OpenLockFile(Platform& os, const SerialPlace& place, std::unique_ptr<File>* lock) {
  const int err = MakeParentDirs(os, place.file, place.made_below);
  if (err != 0) return err;
  return OpenOwnFile(os, LockFileOf(place.file), OpenAccess::kReadWrite, false, lock);
}

// A place in the user's home as a place of its own; false when the user has no absolute
// home directory, or when it is one of the places before it.
bool InUserHome(Platform& os, const SerialMemory& m, SerialPlace* place) {
  std::string home;
  if (!os.UserHome(&home) || home.empty() || home[0] != '/') return false;
  place->file = InDir(home, place->file);
  place->made_below = home;
  place->in_user_home = false;
  return std::find_if(m.places.begin(), m.places.end(), [&](const SerialPlace& p) {
           return !p.in_user_home && p.file == place->file;
         }) == m.places.end();
}

// The first usable place, its lock file open; false (the error set) when there is none.
bool FindStatePlace(Platform& os, SerialMemory& m, std::unique_ptr<File>* lock) {
  std::string tried;
  for (SerialPlace place : m.places) {
    if (place.in_user_home && !InUserHome(os, m, &place)) continue;
    const int err = OpenLockFile(os, place, lock);
    if (err == 0) {
      m.state_file = place.file;
      return true;
    }
    tried += (tried.empty() ? "" : ", ") + place.file + " (" + Why(err) + ")";
  }
  m.error = tried.empty()
                ? "No place for the MSGID serial state: XDG_STATE_HOME and HOME are "
                  "not set and the user has no home directory (see MSGIDFILE)"
                : "No place for the MSGID serial state: tried " + tried + " (see MSGIDFILE)";
  return false;
}

// Other runs hold the lock only for a read and a write of a few bytes; waiting for it
// longer means it is not given at all.
int LockStateFile(Platform& os, File& file) {
  int err = 0;
  Retry(os, {.wait_ms = kHeldWaitMs, .pause_ms = 2}, [&] {
    err = file.TryLockFirstByte();
    if (err == 0) return TryResult::kDone;
    return err == EAGAIN ? TryResult::kAgain : TryResult::kFailed;
  });
  return err;
}

// The state file's serial: *known false for a missing or empty file. An errno on failure;
// EILSEQ for a file that holds something else.
int ReadStateFile(Platform& os, const std::string& path, bool* known, std::uint32_t* last) {
  *known = false;
  OpenOptions options;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int err = os.Open(path, options, &file);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  char buffer[32];
  std::string text;
  while (text.size() < sizeof buffer) {
    std::size_t done = 0;
    err = file->Read(buffer, sizeof buffer - text.size(), &done);
    if (err != 0) return err;
    if (done == 0) break;
    text.append(buffer, done);
  }
  if (text.empty()) return 0;
  if (!ParseSerialFileText(text, *last)) return EILSEQ;
  *known = true;
  return 0;
}

bool ReserveFromStateFile(Platform& os, SerialMemory& m, std::uint32_t count) {
  std::unique_ptr<File> lock;
  if (m.state_file.empty()) {
    if (!FindStatePlace(os, m, &lock)) return false;
  } else {
    const int err = OpenOwnFile(os, LockFileOf(m.state_file), OpenAccess::kReadWrite, false, &lock);
    if (err != 0) {
      m.error = "Cannot open " + LockFileOf(m.state_file) + ": " + Why(err);
      return false;
    }
  }
  const std::string& path = m.state_file;
  int err = LockStateFile(os, *lock);
  if (err == EAGAIN) {
    m.error = "The MSGID serial state " + path + " is held by another run (waited " +
              NumToText(kHeldWaitMs / 1000) + " s)";
    return false;
  }
  if (err != 0) {
    m.error = "Cannot lock " + LockFileOf(path) + ": " + Why(err);
    return false;
  }
  bool known = false;
  std::uint32_t last = 0;
  err = ReadStateFile(os, path, &known, &last);
  if (err == EILSEQ) {
    m.error = "The MSGID serial state " + path + " holds no serial: mend or remove it";
    return false;
  }
  if (err != 0) {
    m.error = "Cannot read " + path + ": " + Why(err);
    return false;
  }
  const std::uint64_t start = BlockStart(os, m, known, last, count);
  // The old serial or the new one is on the disk whatever stops the run, and the new
  // one before any serial of the block is used.
  err = ReplaceOwnFile(os, path, SerialFileText(static_cast<std::uint32_t>(start + count - 1)));
  if (err != 0) {
    m.error = "Cannot write " + path + ": " + Why(err);
    return false;
  }
  m.next = start;
  m.end = start + count;
  return true;  // the lock goes with the file
}

}  // namespace

std::uint32_t SerialFromClock(Platform& os) { return static_cast<std::uint32_t>(Clock(os)); }

bool ReserveSerials(Platform& os, std::uint32_t count) {
  SerialMemory& m = os.Serials();
  if (!m.error.empty()) return false;
  if (m.end - m.next >= count) return true;
  // What is left of the last block is passed over: serials may be skipped, never repeated.
  m.next = m.end = 0;
  // A run that has used up its blocks takes as many again as it has used so far, so that a
  // run of many messages visits the state a few times only; what it leaves unused never
  // puts the state further ahead of the clock than the run's own messages have.
  count = static_cast<std::uint32_t>(std::max<std::uint64_t>(count, std::min(m.taken, kMaxBlock)));
  return m.seq_dir.empty() ? ReserveFromStateFile(os, m, count) : ReserveFromSeqDir(os, m, count);
}

std::uint32_t NextSerial(Platform& os) {
  SerialMemory& m = os.Serials();
  std::uint32_t serial;
  if (m.next != m.end || ReserveSerials(os, 1)) {
    serial = static_cast<std::uint32_t>(m.next++);
    ++m.taken;
  } else {
    // Never to be stored (the error says so), but still not this run's last one again.
    serial = static_cast<std::uint32_t>(BlockStart(os, m, false, 0, 1));
  }
  m.any = true;
  m.last = serial;
  return serial;
}

std::string SerialFileText(std::uint32_t serial) {
  std::string text(9, '\n');
  for (int i = 7; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kHexDigits[serial & 0xF];
    serial >>= 4;
  }
  return text;
}

std::string NewSerialText(Platform& os) {
  std::string text = SerialFileText(NextSerial(os));
  text.pop_back();  // the line end
  return text;
}

bool ParseSerialFileText(std::string_view text, std::uint32_t& serial) {
  if (text.size() < 8) return false;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(digit);
  }
  const std::string_view rest = text.substr(8);
  if (!rest.empty() && !rest.starts_with("\n") && !rest.starts_with("\r\n")) return false;
  serial = v;
  return true;
}

}  // namespace tovik
