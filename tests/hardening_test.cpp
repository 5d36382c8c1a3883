// tovik-post under the conditions of a real station: other writers in the same area at the
// same time (and tossers taking the base lock around each of their messages), runs killed at
// any moment, and a disk that fills up during a posting. Every format alike.
//
// The runs here are short enough for every build. TOVIK_HARDENING_LONG=1 (scripts/hardening.sh)
// gives the long run: 50 kill points per format and the lock-limit check, which waits the full
// ten seconds a run allows for the lock. TOVIK_HARDENING_SEED fixes the seed of the kill points.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/squish_format.h"
#include "poster/posting.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using tovik::testing::ProgramArgs;
using tovik::testing::ProgramPath;
using tovik::testing::ReadAreaMessages;
using tovik::testing::ReadBytes;
using tovik::testing::SplitCrLf;
using tovik::testing::Station;
using tovik::testing::StoredMessage;
using tovik::testing::Unstamped;

bool LongMode() {
  const char* v = std::getenv("TOVIK_HARDENING_LONG");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

std::uint32_t Seed() {
  const char* v = std::getenv("TOVIK_HARDENING_SEED");
  return v != nullptr && *v != '\0' ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10))
                                    : 20261224u;
}

struct Format {
  const char* letter;       // area id letter
  const char* word;         // the hpt -b word
  const char* lock_suffix;  // the file whose first byte the tossers lock; empty: no lock
};
const Format kFormats[] = {{"M", "Msg", ""}, {"S", "Squish", ".sqd"}, {"J", "Jam", ".jhr"}};

const char kOrigin[] = " * Origin: Hardening (2:5020/9999.1)";

// A station whose hpt configuration has one echo area LOAD of the format, at `base_path`
// (relative to the station, or absolute).
void WriteConfig(const Station& st, const Format& f, const std::string& base_path = "base/load") {
  st.Write("fido.cfg", "Address 2:5020/9999\nEchoArea LOAD " + base_path + " -b " + f.word +
                           " -a 2:5020/9999.1\n");
}

// The body line of section `n` (1-based) of writer `w`: long enough that with -S 50 every
// line is a section of its own.
std::string BodyLine(int w, int n) {
  char head[32];
  std::snprintf(head, sizeof head, "w%d line %04d ", w, n);
  return head + std::string(80, 'a' + static_cast<char>((n + w) % 26));
}

// Writes the file that writer `w` posts: `sections` lines, one message each.
std::string WriteSectionFile(const Station& st, int w, int sections) {
  std::string text;
  for (int n = 1; n <= sections; ++n) text += BodyLine(w, n) + "\r\n";
  const std::string name = "w" + std::to_string(w) + ".txt";
  st.Write(name, text);
  return name;
}

std::vector<std::string> PostArgs(int w, const std::string& file) {
  return {"--hpt", "fido.cfg",  "-e", "LOAD", "-S", "50", "-s", "W" + std::to_string(w),
          "-o",    "Hardening", file};
}

// The system calls that change a file: the moments a kill can fall between.
constexpr std::array<int, 15> kFileChanges = {
    SYS_write,     SYS_pwrite64, SYS_writev,    SYS_pwritev, SYS_pwritev2,
    SYS_ftruncate, SYS_truncate, SYS_fallocate, SYS_rename,  SYS_renameat,
    SYS_renameat2, SYS_link,     SYS_linkat,    SYS_unlink,  SYS_unlinkat};

// In the child before it starts the program: every call of kFileChanges stops it for the
// tracer, no other call does (so a traced run is hardly slower).
bool StopAtFileChanges() {
  std::vector<sock_filter> code;
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (int nr : kFileChanges) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts tovik-post in the station with its output going to `log`; gives its process id. A
// traced run stops at its start for TraceAndKill to follow it.
pid_t Spawn(const Station& st, const std::vector<std::string>& args, const std::string& log,
            bool traced = false) {
  ProgramArgs argv(ProgramPath("tovik-post"), args);
  const std::string dir = st.dir();
  const std::string out = st.Path(log);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    ::alarm(60);
    // The station's own MSGID state, as the run helper gives every program.
    ::setenv("XDG_STATE_HOME", (dir + "/.state").c_str(), 1);
    if (traced) {
      // The leak check at exit traces the process itself, which a traced one cannot allow.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !StopAtFileChanges()) {
        ::_exit(125);
      }
    }
    ::execv(argv.path(), argv.argv());
    ::_exit(127);
  }
  return pid;
}

int ExitOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return ExitOf(status);
}

struct Traced {
  int exit = -1000;  // as Wait gives it
  long changes = 0;  // file-changing calls begun, the killed one included
};

// Follows a run started with Spawn(..., true) and kills it as it enters its `kill_at`-th call
// that changes a file, before that call does anything (0: never). The kill points are
// counted calls, not moments, so a busy machine moves none of them.
Traced TraceAndKill(pid_t pid, long kill_at) {
  Traced t;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    t.exit = ExitOf(status);
    return t;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL);
  int pass = 0;  // a signal the run is to get
  for (;;) {
    if (::ptrace(PTRACE_CONT, pid, nullptr, pass) != 0) break;
    pass = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      t.exit = ExitOf(status);
      return t;
    }
    if (!WIFSTOPPED(status)) continue;
    if ((status >> 8) != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
      if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
      continue;
    }
    if (++t.changes == kill_at) {
      ::kill(pid, SIGKILL);
      t.exit = Wait(pid);
      return t;
    }
  }
  t.exit = Wait(pid);
  return t;
}

// A tosser's habit, in a process of its own: take the byte-0 lock of the base file, hold it
// a moment, let it go, again and again, until it is killed. The file may not be there yet.
pid_t StartLockFlapper(const std::string& file, int hold_us, int gap_us) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (;;) {
    int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0) {
      ::usleep(200);
      continue;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      ::usleep(static_cast<useconds_t>(hold_us));
      fl.l_type = F_UNLCK;
      ::fcntl(fd, F_OFD_SETLK, &fl);
    }
    ::close(fd);
    ::usleep(static_cast<useconds_t>(gap_us));
  }
}

void Stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The MSGID line of a message, or empty.
std::string Msgid(const StoredMessage& m) {
  std::string msgid;
  for (const std::string& line : m.Lines) {
    if (line.starts_with("\x01MSGID: ")) msgid = line;
  }
  return msgid;
}

// "[n/count] Wk": gives n and k, or false.
bool ParseSubject(const std::string& subject, int count, int* n, int* w) {
  static const std::regex re(R"(\[(\d+)/(\d+)\] W(\d+))");
  std::smatch m;
  if (!std::regex_match(subject, m, re) || std::stoi(m[2]) != count) return false;
  *n = std::stoi(m[1]);
  *w = std::stoi(m[3]);
  return true;
}

// A message is intact when it carries its MSGID and PID, exactly its section's body line, the
// tear line and the origin line.
::testing::AssertionResult Intact(const StoredMessage& m, int count) {
  int n = 0, w = 0;
  if (!ParseSubject(m.Subject, count, &n, &w)) {
    return ::testing::AssertionFailure() << "message " << m.Number << ": subject " << m.Subject;
  }
  const std::vector<std::string> want_tail = {BodyLine(w, n), "", "--- ", kOrigin};
  if (m.Lines.size() != 6 || !m.Lines[0].starts_with("\x01MSGID: 2:5020/9999.1 ") ||
      !m.Lines[1].starts_with("\x01PID: ") ||
      std::vector<std::string>(m.Lines.begin() + 2, m.Lines.end()) != want_tail) {
    auto f = ::testing::AssertionFailure()
             << "message " << m.Number << " (" << m.Subject << ") is not whole:";
    for (const auto& l : m.Lines) f << "\n  [" << l << "]";
    return f;
  }
  return ::testing::AssertionSuccess();
}

// The counters of the base header, against the messages read back. A JAM run killed between
// a message's index record and the base header that counts it leaves the count one short
// (readers go by the index, so the message is read all the same): `kills` such runs may have
// happened.
void ExpectCounters(const Format& f, const std::string& base, std::size_t messages,
                    std::size_t kills = 0) {
  if (std::string(f.letter) == "S") {
    const std::string sqd = ReadBytes(base + ".sqd");
    ASSERT_GE(sqd.size(), SquishBaseHeader::kSize);
    const auto h = SquishBaseHeader::Decode(std::span<const std::uint8_t, SquishBaseHeader::kSize>(
        reinterpret_cast<const std::uint8_t*>(sqd.data()), SquishBaseHeader::kSize));
    EXPECT_EQ(h.NumMsgs, messages);
    EXPECT_EQ(h.HighMsg, messages);
    EXPECT_GE(std::filesystem::file_size(base + ".sqi"), messages * SquishIndexRecord::kSize);
  } else if (std::string(f.letter) == "J") {
    const std::string jhr = ReadBytes(base + ".jhr");
    ASSERT_GE(jhr.size(), JamBaseHeader::kSize);
    const auto h = JamBaseHeader::Decode(std::span<const std::uint8_t, JamBaseHeader::kSize>(
        reinterpret_cast<const std::uint8_t*>(jhr.data()), JamBaseHeader::kSize));
    EXPECT_LE(h.ActiveMsgs, messages);
    EXPECT_GE(h.ActiveMsgs + kills, messages);
    EXPECT_EQ(std::filesystem::file_size(base + ".jdx"), messages * JamIndexRecord::kSize);
  } else {
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(base)) {
      if (e.path().extension() == ".msg") ++files;
    }
    EXPECT_EQ(files, messages);
  }
}

// Numbers rise and MSGIDs never repeat.
void ExpectUnique(const std::vector<StoredMessage>& msgs) {
  std::set<std::string> ids;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_TRUE(ids.insert(Msgid(msgs[i])).second) << "MSGID again: " << Msgid(msgs[i]);
    if (i > 0) {
      EXPECT_LT(msgs[i - 1].Number, msgs[i].Number);
    }
  }
}

std::vector<std::string> LogEntries(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : SplitCrLf(text)) out.push_back(Unstamped(line));
  return out;
}

int CountOk(const std::string& log) {
  int ok = 0;
  for (const std::string& e : LogEntries(log)) ok += e.ends_with("  - Ok...") ? 1 : 0;
  return ok;
}

// ---------------------------------------------------------------------------------------
// Concurrent writers

constexpr int kWriters = 4;
constexpr int kPerWriter = 250;

// Four runs started together into a fresh area, optionally with a fifth process flapping the
// base lock as a tosser does: all 1,000 messages stored, whole, each writer's in its order.
void RunTogether(const Format& f, bool flapper) {
  Station st;
  WriteConfig(st, f);
  std::vector<std::string> files;
  for (int w = 0; w < kWriters; ++w) files.push_back(WriteSectionFile(st, w, kPerWriter));
  pid_t flap = flapper ? StartLockFlapper(st.Path("base/load") + f.lock_suffix, 500, 300) : 0;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pids.push_back(Spawn(st, PostArgs(w, files[w]), "out" + std::to_string(w) + ".log"));
  }
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(Wait(pids[w]), 0) << "writer " << w << ":\n"
                                << st.Read("out" + std::to_string(w) + ".log");
    EXPECT_EQ(CountOk(st.Read("out" + std::to_string(w) + ".log")), kPerWriter);
  }
  if (flap != 0) Stop(flap);

  bool ok = false;
  const auto msgs = ReadAreaMessages(f.letter + st.Path("base/load"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(msgs.size(), static_cast<std::size_t>(kWriters * kPerWriter));
  std::array<int, kWriters> last{};
  for (const StoredMessage& m : msgs) {
    ASSERT_TRUE(Intact(m, kPerWriter));
    int n = 0, w = 0;
    ParseSubject(m.Subject, kPerWriter, &n, &w);
    ASSERT_LT(w, kWriters);
    EXPECT_EQ(n, last[w] + 1) << "writer " << w << " out of order at " << m.Number;
    last[w] = n;
  }
  ExpectUnique(msgs);
  ExpectCounters(f, st.Path("base/load"), msgs.size());
}

TEST(HardeningTest, FourWritersAtOnceInEveryFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.word);
    RunTogether(f, false);
  }
}

TEST(HardeningTest, FourWritersWhileATosserTakesTheLockAgainAndAgain) {
  for (const Format& f : kFormats) {
    if (*f.lock_suffix == '\0') continue;  // *.MSG takes no lock
    SCOPED_TRACE(f.word);
    RunTogether(f, true);
  }
}

// A run that cannot get the lock within its limit says so, fails, and leaves the base as it
// was. The limit is ten seconds, so this waits that long: long mode only.
TEST(HardeningTest, LockHeldPastTheLimitFailsAndChangesNothing) {
  if (!LongMode()) GTEST_SKIP() << "waits the full lock limit; set TOVIK_HARDENING_LONG=1";
  for (const Format& f : kFormats) {
    if (*f.lock_suffix == '\0') continue;
    SCOPED_TRACE(f.word);
    Station st;
    WriteConfig(st, f);
    const std::string file = WriteSectionFile(st, 0, 3);
    ASSERT_EQ(Wait(Spawn(st, PostArgs(0, file), "first.log")), 0) << st.Read("first.log");
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& e : std::filesystem::directory_iterator(st.Path("base"))) {
      before.emplace_back(e.path().string(), ReadBytes(e.path().string()));
    }
    // Hold the lock for longer than the limit.
    const pid_t holder = StartLockFlapper(st.Path("base/load") + f.lock_suffix, 30'000'000, 0);
    ::usleep(200'000);
    const auto began = std::chrono::steady_clock::now();
    const int code = Wait(Spawn(st, PostArgs(0, file), "held.log"));
    const auto waited = std::chrono::steady_clock::now() - began;
    Stop(holder);
    EXPECT_NE(code, 0);
    EXPECT_THAT(st.Read("held.log"), HasSubstr("[err] Nothing posted: area LOAD"));
    EXPECT_EQ(CountOk(st.Read("held.log")), 0);
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(14));
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(st.Path("base"))) {
      ++files;
      const std::string name = e.path().string();
      bool same = false;
      for (const auto& [n, bytes] : before) same = same || (n == name && bytes == ReadBytes(name));
      EXPECT_TRUE(same) << name << " changed";
    }
    EXPECT_EQ(files, before.size());
  }
}

// ---------------------------------------------------------------------------------------
// Killed runs

constexpr int kKillSections = 1000;

// Checks the area after a kill: every message whole, the ones seen before unchanged, and the
// messages forming runs that each go 1, 2, 3, ... from their start.
void CheckAfterKill(const Format& f, const Station& st, std::vector<StoredMessage>& seen,
                    int kills) {
  bool ok = false;
  const auto msgs = ReadAreaMessages(f.letter + st.Path("base/load"), &ok);
  ASSERT_TRUE(ok) << "the base does not open";
  ASSERT_GE(msgs.size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(msgs[i].Number, seen[i].Number) << "stored message lost or moved";
    ASSERT_EQ(msgs[i].Lines, seen[i].Lines) << "message " << msgs[i].Number << " changed";
  }
  int prev = 0;
  for (const StoredMessage& m : msgs) {
    ASSERT_TRUE(Intact(m, kKillSections));
    int n = 0, w = 0;
    ParseSubject(m.Subject, kKillSections, &n, &w);
    ASSERT_TRUE(n == 1 || n == prev + 1) << "section " << n << " after " << prev;
    prev = n;
  }
  ExpectUnique(msgs);
  ExpectCounters(f, st.Path("base/load"), msgs.size(), static_cast<std::size_t>(kills));
  // Nothing a reader takes for a message is left behind: a killed *.MSG message stays under
  // its hidden name.
  if (std::string(f.letter) == "M") {
    for (const auto& e : std::filesystem::directory_iterator(st.Path("base/load"))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.ends_with(".msg") || name.starts_with(".tovik-")) << name;
    }
  }
  seen = msgs;
}

TEST(HardeningTest, RunsKilledAtRandomMomentsLoseNothingStored) {
  const int kills = LongMode() ? 50 : 5;
  const std::uint32_t seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TOVIK_HARDENING_SEED)");
  std::mt19937 random(seed);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.word);
    Station st;
    WriteConfig(st, f);
    const std::string file = WriteSectionFile(st, 0, kKillSections);
    std::vector<StoredMessage> seen;

    // Two whole runs first: one that makes the base, and one into it that counts the
    // file-changing calls of a posting, so that every kill falls within a run.
    ASSERT_EQ(Wait(Spawn(st, PostArgs(0, file), "run.log")), 0) << st.Read("run.log");
    const Traced whole = TraceAndKill(Spawn(st, PostArgs(0, file), "run.log", true), 0);
    ASSERT_EQ(whole.exit, 0) << st.Read("run.log");
    ASSERT_GT(whole.changes, 0);
    CheckAfterKill(f, st, seen, 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(2 * kKillSections));

    int killed = 0;
    int runs = 0;
    for (int k = 0; k < kills; ++k, ++runs) {
      const long at = std::uniform_int_distribution<long>(1, whole.changes)(random);
      SCOPED_TRACE("killed at file-changing call " + std::to_string(at));
      const Traced run = TraceAndKill(Spawn(st, PostArgs(0, file), "run.log", true), at);
      killed += run.exit == -SIGKILL ? 1 : 0;
      const std::size_t stored_before = seen.size();
      CheckAfterKill(f, st, seen, killed);
      if (::testing::Test::HasFatalFailure()) return;
      // What the log called stored is there (the log may lag one batch behind the base).
      const std::size_t logged = static_cast<std::size_t>(CountOk(st.Read("run.log")));
      EXPECT_GE(seen.size() - stored_before, logged);
      EXPECT_LE(seen.size() - stored_before, logged + kPostBatchMessages);
    }
    EXPECT_EQ(killed, kills) << "runs ended before their kill";
    std::cout << f.word << ": " << killed << " of " << runs << " runs killed while posting, "
              << seen.size() << " messages stored\n";

    // And a run left alone appends the whole posting after all that.
    const std::size_t stored_before = seen.size();
    ASSERT_EQ(Wait(Spawn(st, PostArgs(0, file), "run.log")), 0) << st.Read("run.log");
    CheckAfterKill(f, st, seen, killed);
    ASSERT_EQ(seen.size(), stored_before + kKillSections);
  }
}

// ---------------------------------------------------------------------------------------
// Full disk

// A small tmpfs of our own, mounted for the test; only root may make one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    if (::geteuid() != 0) {
      why_ = "not running as root";
    } else if (::mount("tovik-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=512k,mode=0755") != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Fills the disk up to `leave` bytes free.
  void FillLeaving(std::uint64_t leave) {
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &vfs), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    ASSERT_GT(free, leave);
    tovik::testing::WriteBytes(dir_ + "/filler", std::string(free - leave, 'F'));
  }
  void Unfill() { std::filesystem::remove(dir_ + "/filler"); }
  bool MakeReadOnly() {
    return ::mount("tovik-test", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_, why_;
  bool mounted_ = false;
};

TEST(HardeningTest, DiskFullDuringAPostingInEveryFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.word);
    Station st;
    SmallDisk disk(st.Path("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.why();
    const std::string base = st.Path("disk/load");
    WriteConfig(st, f, base);
    const std::string old_file = WriteSectionFile(st, 1, 3);
    ASSERT_EQ(Wait(Spawn(st, PostArgs(1, old_file), "old.log")), 0) << st.Read("old.log");
    bool ok = false;
    const auto old_msgs = ReadAreaMessages(f.letter + base, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(old_msgs.size(), 3u);

    const std::string file = WriteSectionFile(st, 0, kKillSections);
    disk.FillLeaving(24 * 1024);
    const int code = Wait(Spawn(st, PostArgs(0, file), "full.log"));
    const std::string log = st.Read("full.log");
    EXPECT_EQ(code, 1) << log;
    EXPECT_THAT(log, HasSubstr("[err] Posting into LOAD stopped after"));
    const int stored_ok = CountOk(log);
    EXPECT_GT(stored_ok, 0) << log;
    EXPECT_LT(stored_ok, kKillSections);

    const auto msgs = ReadAreaMessages(f.letter + base, &ok);
    ASSERT_TRUE(ok);
    // Exactly the messages the log called stored, after the old ones, all whole.
    ASSERT_EQ(msgs.size(), old_msgs.size() + static_cast<std::size_t>(stored_ok));
    for (std::size_t i = 0; i < old_msgs.size(); ++i) {
      EXPECT_EQ(msgs[i].Lines, old_msgs[i].Lines);
    }
    for (const StoredMessage& m : msgs) {
      EXPECT_TRUE(Intact(m, m.Subject.find("/3]") != std::string::npos ? 3 : kKillSections));
    }
    ExpectUnique(msgs);

    // No half-written file: nothing past what the base counts, no leftover of the message.
    ExpectCounters(f, base, msgs.size());
    if (std::string(f.letter) == "S") {
      const std::string sqd = ReadBytes(base + ".sqd");
      const auto h =
          SquishBaseHeader::Decode(std::span<const std::uint8_t, SquishBaseHeader::kSize>(
              reinterpret_cast<const std::uint8_t*>(sqd.data()), SquishBaseHeader::kSize));
      EXPECT_EQ(h.EndFrame, sqd.size());
      EXPECT_EQ(std::filesystem::file_size(base + ".sqi"), msgs.size() * SquishIndexRecord::kSize);
    } else if (std::string(f.letter) == "J") {
      // The last message's header and text end where the files end.
      const std::string jdx = ReadBytes(base + ".jdx");
      const std::string jhr = ReadBytes(base + ".jhr");
      ASSERT_GE(jdx.size(), JamIndexRecord::kSize);
      const auto rec = JamIndexRecord::Decode(std::span<const std::uint8_t, JamIndexRecord::kSize>(
          reinterpret_cast<const std::uint8_t*>(jdx.data() + jdx.size() - JamIndexRecord::kSize),
          JamIndexRecord::kSize));
      ASSERT_LE(rec.HdrOffset + JamMsgHeader::kSize, jhr.size());
      const auto h = JamMsgHeader::Decode(std::span<const std::uint8_t, JamMsgHeader::kSize>(
          reinterpret_cast<const std::uint8_t*>(jhr.data() + rec.HdrOffset), JamMsgHeader::kSize));
      EXPECT_EQ(rec.HdrOffset + JamMsgHeader::kSize + h.SubfieldLen, jhr.size());
      EXPECT_EQ(h.TextOffset + h.TextLen, std::filesystem::file_size(base + ".jdt"));
    } else {
      for (const auto& e : std::filesystem::directory_iterator(base)) {
        EXPECT_EQ(e.path().extension(), ".msg") << e.path();
      }
    }

    // Room again: the next run appends whole.
    disk.Unfill();
    ASSERT_EQ(Wait(Spawn(st, PostArgs(1, old_file), "again.log")), 0) << st.Read("again.log");
    EXPECT_EQ(ReadAreaMessages(f.letter + base, &ok).size(), msgs.size() + 3);
    EXPECT_TRUE(ok);
  }
}

// A base on media that has become read-only: the run fails and says so, and every message
// stays as it was.
TEST(HardeningTest, ReadOnlyDiskInEveryFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.word);
    Station st;
    SmallDisk disk(st.Path("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "no small file system to make read-only: " << disk.why();
    const std::string base = st.Path("disk/load");
    WriteConfig(st, f, base);
    const std::string file = WriteSectionFile(st, 1, 3);
    ASSERT_EQ(Wait(Spawn(st, PostArgs(1, file), "old.log")), 0) << st.Read("old.log");
    bool ok = false;
    const auto old_msgs = ReadAreaMessages(f.letter + base, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(st.Path("disk"))) {
      if (e.is_regular_file()) before.emplace_back(e.path().string(), ReadBytes(e.path().string()));
    }

    const int code = Wait(Spawn(st, PostArgs(1, file), "ro.log"));
    const std::string log = st.Read("ro.log");
    EXPECT_EQ(code, 1) << log;
    EXPECT_THAT(log, HasSubstr("[err] "));
    EXPECT_EQ(CountOk(log), 0) << log;
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(name), bytes) << name;
    if (std::string(f.letter) == "M") {
      // Messages on read-only media still read.
      const auto msgs = ReadAreaMessages(f.letter + base, &ok);
      EXPECT_TRUE(ok);
      ASSERT_EQ(msgs.size(), old_msgs.size());
      for (std::size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(msgs[i].Lines, old_msgs[i].Lines);
    }
  }
}

}  // namespace
}  // namespace tovik
