#include "msgbase/serial.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "support/own_file.h"
#include "support/text.h"

namespace tovik {
namespace {

// Serials wrap around at 2^32 (about every 388 days), so they are compared by their
// difference: a is later than b when a - b, taken as signed, is positive.
std::int32_t Diff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }
bool After(std::uint32_t a, std::uint32_t b) { return Diff(a, b) > 0; }

// No run reserves further ahead of the clock than this; a stored serial beyond it was not
// taken under this clock (it was set back by more than an hour, or the file is very old),
// and following it would keep every later run waiting for the clock.
constexpr std::uint32_t kBelievableLead = kSerialLead + kSerialBlock;

// Without the state file: how long a run waits for the clock to pass its last serial, and
// how often it looks again. The clock moves on every hundredth; a clock that never does (or
// that was set back) must not stop the run.
constexpr int kClockWaitMs = 1000;
constexpr int kClockStepMs = 2;

std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }

std::uint32_t Hand(SerialMemory& m, std::uint32_t serial) {
  m.any = true;
  m.last = serial;
  return serial;
}

// Other runs hold the lock only for a read and a write of a few bytes; waiting for it
// longer means it is not given at all (a lock that a network file system refuses).
int LockStateFile(Platform& os, File& file) {
  const std::int64_t began = os.MonotonicMs();
  for (;;) {
    const int err = file.TryLockFirstByte();
    if (err != EAGAIN || os.MonotonicMs() - began >= kSerialLockWaitMs) return err;
    os.SleepMs(1);
  }
}

bool ReadStateFile(File& file, std::string* text) {
  if (file.Seek(0, 0, nullptr) != 0) return false;
  char buffer[32];
  text->clear();
  while (text->size() < sizeof buffer) {
    std::size_t done = 0;
    if (file.Read(buffer, sizeof buffer - text->size(), &done) != 0) return false;
    if (done == 0) break;
    text->append(buffer, done);
  }
  return true;
}

bool WriteStateFile(File& file, std::string_view text) {
  if (file.Seek(0, 0, nullptr) != 0) return false;
  while (!text.empty()) {
    std::size_t done = 0;
    if (file.Write(text.data(), text.size(), &done) != 0 || done == 0) return false;
    text.remove_prefix(done);
  }
  // Never cut: the text is of one length, and what a longer file holds past its first line
  // is not read.
  return true;
}

enum class Visit { kReserved, kFailed, kTooFarAhead };

// One visit of the state file, under its lock: reserves the block after the stored serial
// (and after this run's own last one), not below `floor`, and stores the block's last
// serial. With `keep_lead`, a block that would lie more than the lead ahead of the clock is
// not taken; *wait_ms then says how long the clock needs to catch up.
Visit ReserveBlock(Platform& os, SerialMemory& m, std::uint32_t floor, bool keep_lead,
                   std::int64_t* wait_ms) {
  std::unique_ptr<File> file;
  if (OpenOwnFile(os, m.state_file, OpenAccess::kReadWrite, false, &file) != 0 || !file)
    return Visit::kFailed;
  std::string text;
  if (LockStateFile(os, *file) != 0 || !ReadStateFile(*file, &text)) return Visit::kFailed;
  std::uint32_t start = floor;
  auto follow = [&](std::uint32_t serial) {
    if (After(serial + 1, start) && Diff(serial + 1, floor) <= std::int32_t{kBelievableLead}) {
      start = serial + 1;
    }
  };
  // A new (empty) or damaged file holds nothing to follow: the clock is the floor.
  std::uint32_t stored = 0;
  if (ParseSerialFileText(text, stored)) follow(stored);
  if (m.any) follow(m.last);
  const auto lead = static_cast<std::uint32_t>(Diff(start, floor));
  if (keep_lead && lead > kSerialLead) {
    *wait_ms = (std::int64_t{lead - kSerialLead} * 1000 + kSerialsPerSecond - 1) /
               std::int64_t{kSerialsPerSecond};
    return Visit::kTooFarAhead;  // the lock goes with the file
  }
  if (!WriteStateFile(*file, SerialFileText(start + kSerialBlock - 1))) return Visit::kFailed;
  if (file->Close() != 0) return Visit::kFailed;
  m.next = start;
  m.end = start + kSerialBlock;
  return Visit::kReserved;
}

// The serial from the state file's blocks; false when the file cannot be used.
bool SerialFromBlocks(Platform& os, SerialMemory& m, std::uint32_t* serial) {
  std::uint32_t floor = SerialFromClock(os);
  std::int64_t deadline = -1;  // until when the clock is waited for, once it has to be
  for (;;) {
    if (m.next != m.end) {
      // The block's next serial, or the clock's value when the clock has moved into the
      // block; a clock past the block (or far from it) needs a new one.
      std::uint32_t v = m.next;
      if (After(floor, m.next)) v = After(m.end, floor) ? floor : m.end;
      if (v != m.end) {
        m.next = v + 1;
        *serial = v;
        return true;
      }
      m.next = m.end;
    }
    // A clock that does not catch up in the time it was given (a test's frozen clock) is
    // not waited for any longer: the block is taken ahead of it.
    const bool keep_lead = deadline < 0 || os.MonotonicMs() <= deadline;
    std::int64_t wait_ms = 0;
    switch (ReserveBlock(os, m, floor, keep_lead, &wait_ms)) {
      case Visit::kReserved:
        continue;
      case Visit::kFailed:
        m.next = m.end;
        return false;
      case Visit::kTooFarAhead:
        // Sleeping, without the lock: the other runs wait for the same clock.
        if (deadline < 0) deadline = os.MonotonicMs() + wait_ms + kClockWaitMs;
        os.SleepMs(static_cast<int>(wait_ms));
        floor = SerialFromClock(os);
        break;
    }
  }
}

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

std::string InDir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Tries, in a bounded number of steps, to take the next serial of the sequence directory as
// the tosser's own tools do: the directory holds one file named by the next free serial; the
// taker renames it to the serial after the one it takes, and a rename that fails because
// another program moved the file first means looking again. False when the directory
// cannot be used.
bool SerialFromSeqDir(Platform& os, SerialMemory& m, std::uint32_t* serial) {
  constexpr int kTries = 1000;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::uint64_t have = 0;
    bool found = false;
    if (m.seq_known) {
      // Where this run left the file, unless another program has moved it since.
      have = m.seq_next;
      found = true;
      m.seq_known = false;
    } else {
      int err = os.ListDir(m.seq_dir, [&](std::string_view name, FileType type) {
        std::uint64_t v = 0;
        if (type == FileType::kRegular && SeqFileValue(name, &v) && (!found || v > have)) {
          have = v;
          found = true;
        }
        return true;
      });
      if (err != 0) return false;
    }
    const std::int64_t now = os.UnixSeconds();
    const auto clock = static_cast<std::uint64_t>(now < 0 ? 0 : now) & 0xFFFFFFFFu;
    if (!found) {
      // An empty directory: the first file, made exclusively (another program may be making
      // one at the same moment).
      std::unique_ptr<File> file;
      OpenOptions options;
      options.access = OpenAccess::kWrite;
      options.create = OpenCreate::kCreateExclusive;
      const int err = os.Open(InDir(m.seq_dir, SeqFileName(clock)), options, &file);
      if (err != 0 && err != EEXIST) return false;
      continue;
    }
    const std::string from = InDir(m.seq_dir, SeqFileName(have));
    if (m.seq_outrun > 0 && have > clock + static_cast<std::uint64_t>(m.seq_outrun)) {
      // Too far ahead of the clock to be believed: thrown away, the clock starts again.
      os.Remove(from);  // gone already, or not ours to remove: the listing tells next
      continue;
    }
    const std::uint64_t take = std::max(have, clock) & 0xFFFFFFFFu;
    const std::uint64_t next = (take + 1) & 0xFFFFFFFFu;
    const int err = os.Rename(from, InDir(m.seq_dir, SeqFileName(next)));
    if (err == ENOENT) continue;  // another program took it first
    if (err != 0) return false;
    m.seq_known = true;
    m.seq_next = next;
    *serial = static_cast<std::uint32_t>(take);
    return true;
  }
  return false;
}

}  // namespace

std::uint32_t SerialFromClock(Platform& os) {
  const ClockTime t = os.Now();
  std::uint32_t v = (U(t.year) + 10) * 355u * 86400u + U(t.month) * 30u * 86400u +
                    U(t.day) * 86400u + U(t.hour) * 3600u + U(t.minute) * 60u + U(t.second);
  return (v << 7) | (U(t.hundredths) & 0x7F);
}

std::uint32_t NextSerial(Platform& os) {
  SerialMemory& m = os.Serials();
  if (!m.seq_dir.empty() && !m.seq_failed) {
    std::uint32_t serial = 0;
    if (SerialFromSeqDir(os, m, &serial)) return Hand(m, serial);
    m.seq_failed = true;  // the state file or the clock from now on
  }
  if (!m.file_failed && !m.state_file.empty()) {
    std::uint32_t serial = 0;
    if (SerialFromBlocks(os, m, &serial)) return Hand(m, serial);
    m.file_failed = true;  // not tried again: every try may cost the lock's wait
  }
  // The clock has not passed the last serial when it stands on it or a little before it
  // (the last one was taken ahead, from a block); one that is far off has been set.
  auto not_past = [&m](std::uint32_t v) {
    return m.any && !After(v, m.last) && Diff(m.last, v) <= std::int32_t{kBelievableLead};
  };
  std::uint32_t v = SerialFromClock(os);
  const std::int64_t began = os.MonotonicMs();
  while (not_past(v) && os.MonotonicMs() - began < kClockWaitMs) {
    os.SleepMs(kClockStepMs);
    v = SerialFromClock(os);
  }
  if (not_past(v)) v = m.last + 1;
  return Hand(m, v);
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
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = (v << 4) | digit;
  }
  const std::string_view rest = text.substr(8);
  if (!rest.empty() && !rest.starts_with("\n") && !rest.starts_with("\r\n")) return false;
  serial = v;
  return true;
}

}  // namespace tovik
