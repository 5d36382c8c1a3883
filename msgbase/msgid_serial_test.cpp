#include "msgbase/msgid_serial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "support/mem_platform.h"
#include "support/posix_platform.h"
#include "support/retry.h"
#include "testing/cut_points.h"
#include "testing/fault_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using testing::TestPlatform;
using ::tovik::MemPlatform;

const DateTimeRec kNoon{2026, 3, 14, 6, 12, 0, 0, 0};
const char kState[] = "/mem/state/tovik/msgid";

// The test clock's time as Unix seconds (the test platforms take it as UTC), from the C
// library.
std::uint32_t Unix(const DateTimeRec& t) {
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  return static_cast<std::uint32_t>(::timegm(&tm));
}

// The name of a sequence file.
std::string SeqName(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.seq", v);
  return text;
}

// Runs that post on one station: each its own platform (its own serial memory) over one
// shared in-memory file system, each with a clock that stands still where the test says.
class SerialStateTest : public ::testing::Test {
 protected:
  TestPlatform& NewRun(const DateTimeRec& at = kNoon) {
    runs_.push_back(std::make_unique<TestPlatform>(files_));
    TestPlatform& run = *runs_.back();
    run.SetClock(at);
    run.FreezeClock(true);
    run.Serials().places = {{kState, ""}};
    return run;
  }
  std::string StateFile() {
    std::string bytes;
    files_.GetFile(kState, &bytes);
    return bytes;
  }

  MemPlatform files_;
  std::vector<std::unique_ptr<TestPlatform>> runs_;
};

// s = max(last + 1, now), over the clock moves a station meets: the serial never goes back
// nor repeats, and it is the clock's value again once the clock has passed the last one.
TEST_F(SerialStateTest, FollowsTheClockAndNeverGoesBack) {
  const DateTimeRec dec31{2026, 12, 31, 4, 23, 59, 59, 0};
  const DateTimeRec jan1{2027, 1, 1, 5, 0, 0, 1, 0};
  const DateTimeRec jan31{2027, 1, 31, 0, 23, 59, 59, 0};
  const DateTimeRec feb1{2027, 2, 1, 1, 0, 0, 0, 0};
  const DateTimeRec noon_less_an_hour{2026, 3, 14, 6, 11, 0, 0, 0};
  const DateTimeRec next_day{2026, 3, 15, 0, 12, 0, 0, 0};
  struct Run {
    DateTimeRec at;
    int messages;
  };
  struct Case {
    const char* what;
    std::string state;  // the state file before the first run; none when empty
    std::vector<Run> runs;
    std::vector<std::uint32_t> serials;  // every run's, in order
  } cases[] = {
      {"year end",
       "",
       {{dec31, 2}, {jan1, 2}},
       {Unix(dec31), Unix(dec31) + 1, Unix(jan1), Unix(jan1) + 1}},
      {"month end", "", {{jan31, 1}, {feb1, 1}}, {Unix(jan31), Unix(feb1)}},
      {"one second, many messages",
       "",
       {{kNoon, 3}, {kNoon, 2}},
       {Unix(kNoon), Unix(kNoon) + 1, Unix(kNoon) + 2, Unix(kNoon) + 3, Unix(kNoon) + 4}},
      {"the clock set an hour back",
       "",
       {{kNoon, 2}, {noon_less_an_hour, 2}},
       {Unix(kNoon), Unix(kNoon) + 1, Unix(kNoon) + 2, Unix(kNoon) + 3}},
      {"a day forward", "", {{kNoon, 1}, {next_day, 1}}, {Unix(kNoon), Unix(next_day)}},
      {"a state far ahead of the clock",
       SerialFileText(Unix(kNoon) + 90 * 86400),
       {{kNoon, 2}},
       {Unix(kNoon) + 90 * 86400 + 1, Unix(kNoon) + 90 * 86400 + 2}},
      {"a state behind the clock", SerialFileText(Unix(kNoon) - 5000), {{kNoon, 1}}, {Unix(kNoon)}},
      // The state a run before this version kept: any serial, behind or ahead.
      {"an old state, ahead", "f0000000\n", {{kNoon, 1}}, {0xf0000001u}},
      {"the last serial: the clock again", "ffffffff\n", {{kNoon, 1}}, {Unix(kNoon)}},
      {"an empty state file", "\n", {{kNoon, 1}}, {Unix(kNoon)}},
  };
  for (const Case& c : cases) {
    files_.Clear();
    if (!c.state.empty()) files_.PutFile(kState, c.state == "\n" ? "" : c.state);
    std::vector<std::uint32_t> got;
    for (const Run& r : c.runs) {
      TestPlatform& run = NewRun(r.at);
      ASSERT_TRUE(ReserveSerials(run, static_cast<std::uint32_t>(r.messages))) << c.what;
      for (int i = 0; i < r.messages; ++i) got.push_back(NextSerial(run));
      EXPECT_EQ(run.Serials().error, "") << c.what;
      EXPECT_EQ(run.SleptMs(), 0) << c.what;
      // The state holds the last serial handed out; the new file went over it by its name.
      EXPECT_EQ(StateFile(), SerialFileText(got.back())) << c.what;
      std::string left;
      EXPECT_FALSE(files_.GetFile(std::string(kState) + ".new", &left)) << c.what;
    }
    EXPECT_EQ(got, c.serials) << c.what;
  }
}

// A run that posts more messages than it reserved for takes another block; serials of one
// run and of runs side by side never meet.
TEST_F(SerialStateTest, RunsSideBySideNeverShareASerial) {
  TestPlatform& a = NewRun();
  TestPlatform& b = NewRun();
  std::set<std::uint32_t> seen;
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(ReserveSerials(round % 2 ? a : b, 3));
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(seen.insert(NextSerial(i % 2 ? a : b)).second) << round << " " << i;
    }
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(*seen.begin(), Unix(kNoon));
}

// A run of many messages visits the state a few times only, and what it leaves unused puts
// the state no further ahead than its own messages did.
TEST_F(SerialStateTest, ALongRunTakesGrowingBlocks) {
  TestPlatform& run = NewRun();
  std::uint32_t last = 0;
  for (int i = 0; i < 1000; ++i) last = NextSerial(run);
  EXPECT_EQ(last, Unix(kNoon) + 999);
  std::uint32_t stored = 0;
  ASSERT_TRUE(ParseSerialFileText(StateFile(), stored));
  EXPECT_EQ(stored, Unix(kNoon) + 1023);  // blocks of 1, 1, 2, 4 ... 512
  EXPECT_EQ(NextSerial(NewRun()), stored + 1);
}

// A platform that notes the calls that change the disk, in order.
class Recorder : public PlatformWrapper {
 public:
  explicit Recorder(Platform& target) : PlatformWrapper(target) {}
  class Recorded : public File {
   public:
    Recorded(Recorder& owner, std::string name, std::unique_ptr<File> file)
        : owner_(owner), name_(std::move(name)), file_(std::move(file)) {}
    int Read(void* b, std::size_t n, std::size_t* d) override { return file_->Read(b, n, d); }
    int Write(const void* b, std::size_t n, std::size_t* d) override {
      owner_.calls.push_back("write " + name_);
      return file_->Write(b, n, d);
    }
    int Seek(std::int64_t o, int w, std::int64_t* p) override { return file_->Seek(o, w, p); }
    int Size(std::int64_t* s) override { return file_->Size(s); }
    int Truncate(std::int64_t s) override { return file_->Truncate(s); }
    int TryLockFirstByte() override { return file_->TryLockFirstByte(); }
    int LinkAs(const std::string& p) override { return file_->LinkAs(p); }
    int Sync() override {
      owner_.calls.push_back("sync " + name_);
      return file_->Sync();
    }
    int Close() override { return file_->Close(); }

   private:
    Recorder& owner_;
    std::string name_;
    std::unique_ptr<File> file_;
  };
  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override {
    const int rc = PlatformWrapper::Open(path, options, file);
    if (rc == 0) *file = std::make_unique<Recorded>(*this, path, std::move(*file));
    return rc;
  }
  int Rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + from + " " + to);
    return PlatformWrapper::Rename(from, to);
  }
  int SyncDir(const std::string& path) override {
    calls.push_back("syncdir " + path);
    return PlatformWrapper::SyncDir(path);
  }
  std::vector<std::string> calls;
};

// The moved-on state is on the disk before a serial of it is handed out: the new file's data
// before its rename, the directory after it. Then the block is handed out without a call.
TEST_F(SerialStateTest, TheStateIsOnTheDiskBeforeItsSerialsAreUsed) {
  const std::string state = kState;
  Recorder disk(files_);
  TestPlatform run(disk);
  run.SetClock(kNoon);
  run.Serials().places = {{state, ""}};
  ASSERT_TRUE(ReserveSerials(run, 2));
  EXPECT_THAT(disk.calls, ::testing::ElementsAre(
                              "write " + state + ".new", "sync " + state + ".new",
                              "rename " + state + ".new " + state, "syncdir /mem/state/tovik"));
  disk.calls.clear();
  NextSerial(run);
  NextSerial(run);
  EXPECT_THAT(disk.calls, ::testing::IsEmpty());

  // The same for the sequence directory: the rename is synced before use.
  files_.MakeDir("/mem/seq");
  TestPlatform seq(disk);
  seq.SetClock(kNoon);
  seq.Serials().seq_dir = "/mem/seq";
  files_.PutFile("/mem/seq/10.seq", "");
  ASSERT_TRUE(ReserveSerials(seq, 1));
  EXPECT_THAT(disk.calls,
              ::testing::ElementsAre("rename /mem/seq/10.seq /mem/seq/" + SeqName(Unix(kNoon) + 1),
                                     "syncdir /mem/seq"));
}

// Whichever call of a visit fails, the run hands out nothing it did not record first, and a
// later run goes on past everything handed out.
TEST_F(SerialStateTest, AFailedCallNeverLeadsToARepeat) {
  testing::FaultPlatform faults(files_);
  std::vector<std::uint32_t> got;
  bool failed = false;
  const int cut = testing::ForEachCutPoint(
      faults, testing::Fault{},
      [&] {
        files_.Clear();
        files_.PutFile(kState, SerialFileText(Unix(kNoon) + 40));
        got.clear();
      },
      [&] {
        TestPlatform run(faults);
        run.SetClock(kNoon);
        run.FreezeClock(true);
        run.Serials().places = {{kState, ""}};
        for (int i = 0; i < 3; ++i) {
          if (!ReserveSerials(run, 2)) break;
          got.push_back(NextSerial(run));
          got.push_back(NextSerial(run));
        }
        failed = !run.Serials().error.empty();
      },
      [&](int k, bool fired) {
        EXPECT_EQ(failed, fired) << k;
        TestPlatform later = TestPlatform(files_);
        later.SetClock(kNoon);
        later.Serials().places = {{kState, ""}};
        ASSERT_TRUE(ReserveSerials(later, 1)) << k << " " << later.Serials().error;
        const std::uint32_t next = NextSerial(later);
        for (std::uint32_t s : got) EXPECT_GT(next, s) << k;
        EXPECT_EQ(std::set<std::uint32_t>(got.begin(), got.end()).size(), got.size()) << k;
      });
  EXPECT_GT(cut, 10);
}

// Where no serial can be had, none is handed out from anywhere else: the error names what was
// tried and why, and the files are as they were.
TEST_F(SerialStateTest, NoUsablePlaceIsAnError) {
  files_.PutFile("/mem/file", "a file\n");
  files_.MakeDir("/mem/home");
  struct Case {
    const char* what;
    std::vector<SerialPlace> places;
    bool read_only;  // a user who may write nothing
    std::vector<std::string> said;
  } cases[] = {
      {"no place at all", {}, false, {"No place for the MSGID serial state", "HOME are not set"}},
      {"a home that is not there, and one below a file",
       {{"/nonexistent/.local/state/tovik/msgid", "/nonexistent"}, {"/mem/file/tovik/msgid", ""}},
       false,
       {"tried /nonexistent/.local/state/tovik/msgid (No such file or directory), "
        "/mem/file/tovik/msgid (Not a directory) (see MSGIDFILE)"}},
      {"a home that may not be written",
       {{"/mem/home/.local/state/tovik/msgid", "/mem/home"}},
       true,
       {"tried /mem/home/.local/state/tovik/msgid (Permission denied)"}},
  };
  for (const Case& c : cases) {
    const auto before = files_.Files();
    testing::FaultPlatform disk(files_);
    disk.DenyWrites(c.read_only);
    TestPlatform run(disk);
    run.SetClock(kNoon);
    run.Serials().places = c.places;
    EXPECT_FALSE(ReserveSerials(run, 1)) << c.what;
    for (const std::string& s : c.said) EXPECT_THAT(run.Serials().error, HasSubstr(s)) << c.what;
    NextSerial(run);
    EXPECT_FALSE(run.Serials().error.empty()) << c.what;
    EXPECT_EQ(files_.Files(), before) << c.what;
    FileInfo info;
    EXPECT_NE(files_.Stat("/nonexistent", &info), 0) << "a home directory is never made";
  }

  // The first usable place is taken; its missing directories are made below the home.
  TestPlatform& run = NewRun();
  run.Serials().places = {{"/mem/file/tovik/msgid", ""},
                          {"/mem/home/.local/state/tovik/msgid", "/mem/home"}};
  ASSERT_TRUE(ReserveSerials(run, 1)) << run.Serials().error;
  EXPECT_EQ(run.Serials().state_file, "/mem/home/.local/state/tovik/msgid");
  EXPECT_EQ(NextSerial(run), Unix(kNoon));
}

// A state that is there but cannot be used is no reason to try another place: the run stops.
TEST_F(SerialStateTest, AStateThatCannotBeUsedStopsTheRun) {
  const std::string before = SerialFileText(Unix(kNoon) + 7);
  std::unique_ptr<File> holder;
  {
    // Held by another run for longer than the run waits.
    files_.PutFile(kState, before);
    TestPlatform& first = NewRun();
    ASSERT_TRUE(ReserveSerials(first, 1));
    OpenOptions rw;
    rw.access = OpenAccess::kReadWrite;
    ASSERT_EQ(files_.Open(std::string(kState) + ".lock", rw, &holder), 0);
    ASSERT_EQ(holder->TryLockFirstByte(), 0);
    TestPlatform& run = NewRun();
    EXPECT_FALSE(ReserveSerials(run, 1));
    EXPECT_EQ(run.Serials().error, std::string("The MSGID serial state ") + kState +
                                       " is held by another run (waited 10 s)");
    EXPECT_GE(run.SleptMs(), kHeldWaitMs);
    EXPECT_EQ(StateFile(), SerialFileText(Unix(kNoon) + 8));
    holder.reset();
  }
  // A state file that holds something else.
  files_.PutFile(kState, "not a serial\n");
  TestPlatform& run = NewRun();
  EXPECT_FALSE(ReserveSerials(run, 1));
  EXPECT_THAT(run.Serials().error, HasSubstr("holds no serial"));
  EXPECT_EQ(StateFile(), "not a serial\n");
}

TEST(SerialFileTextTest, ReadsOnlyWhatItWrites) {
  struct Case {
    std::string text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {SerialFileText(0x0012abcd), true, 0x0012abcd},
      {"FFFFFFFF\r\n", true, 0xffffffff},
      {"0012abcd", true, 0x0012abcd},
      {"0012abcd\nleft over from a longer file", true, 0x0012abcd},
      {"0012abc\n", false, 0},
      {"0012abcde\n", false, 0},
      {"0012abcd \n", false, 0},
      {"-012abcd\n", false, 0},
      {"", false, 0},
  };
  EXPECT_EQ(SerialFileText(0x0012abcd), "0012abcd\n");
  for (const Case& c : cases) {
    std::uint32_t v = 7;
    EXPECT_EQ(ParseSerialFileText(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// State files that are links (to a file the run must never write) are not followed: the run
// stops, and the file the link names is unchanged.
TEST(SerialStateFileTest, ALinkIsNeverWrittenThrough) {
  for (const char* link : {"tovik.msgid", "tovik.msgid.lock"}) {
    const std::string dir = ::testing::TempDir() + "serial-link-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/passwd";
    const std::string precious = "root:x:0:0:root:/root:/bin/bash\n";
    ::tovik::testing::WriteBytes(target, precious);
    std::filesystem::create_symlink(target, dir + "/" + link);
    TestPlatform run;
    run.SetClock(kNoon);
    run.Serials().places = {{dir + "/tovik.msgid", ""}};
    EXPECT_FALSE(ReserveSerials(run, 1)) << link;
    EXPECT_THAT(run.Serials().error, HasSubstr("Too many levels of symbolic links")) << link;
    EXPECT_EQ(::tovik::testing::ReadBytes(target), precious);
    std::filesystem::remove_all(dir);
  }
}

// The station's sequence directory, shared with the tosser's tools: runs take serials from
// the one file it holds and move it on, never below the clock in seconds.
class SeqDirTest : public ::testing::Test {
 protected:
  void SetUp() override { files_.MakeDir("/mem/seq"); }
  TestPlatform& NewRun(std::int64_t outrun = 0) {
    runs_.push_back(std::make_unique<TestPlatform>(files_));
    runs_.back()->SetClock(kNoon);
    runs_.back()->FreezeClock(true);
    runs_.back()->Serials().seq_dir = "/mem/seq";
    runs_.back()->Serials().seq_outrun = outrun;
    return *runs_.back();
  }
  static std::string Name(std::uint32_t v) { return SeqName(v); }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    files_.ListDir("/mem/seq", [&](std::string_view name, FileType) {
      names.emplace_back(name);
      return true;
    });
    return names;
  }

  MemPlatform files_;
  std::vector<std::unique_ptr<TestPlatform>> runs_;
};

TEST_F(SeqDirTest, TakesTheFilesSerialAndMovesItOn) {
  const std::uint32_t clock = Unix(kNoon);
  EXPECT_EQ(clock, 1773489600u);  // 2026-03-14 12:00:00, the test clock taken as UTC
  struct Case {
    const char* what;
    std::vector<std::uint32_t> files;
    std::int64_t outrun;
    std::uint32_t first;
  } cases[] = {
      {"an empty directory", {}, 0, clock},
      {"behind the clock", {clock - 500}, 0, clock},
      {"ahead of the clock", {clock + 100}, 0, clock + 100},
      {"far ahead of the clock", {clock + 90 * 86400}, 0, clock + 90 * 86400},
      {"the highest of several", {clock + 7, clock + 3}, 0, clock + 7},
      {"within the outrun bound", {clock + 100}, 3600, clock + 100},
      {"past the outrun bound: thrown away", {clock + 7200}, 3600, clock},
  };
  for (const Case& c : cases) {
    files_.Clear();
    files_.MakeDir("/mem/seq");
    for (std::uint32_t v : c.files) files_.PutFile("/mem/seq/" + Name(v), "");
    TestPlatform& run = NewRun(c.outrun);
    // A block of two at once: the file moves past both.
    ASSERT_TRUE(ReserveSerials(run, 2)) << c.what << run.Serials().error;
    EXPECT_EQ(NextSerial(run), c.first) << c.what;
    EXPECT_EQ(NextSerial(run), c.first + 1) << c.what;
    EXPECT_THAT(Files(), ::testing::Contains(Name(c.first + 2))) << c.what;
    // A new block, as large as the run has used so far.
    EXPECT_EQ(NextSerial(run), c.first + 2) << c.what;
    EXPECT_THAT(Files(), ::testing::Contains(Name(c.first + 4))) << c.what;
    for (const auto& [path, bytes] : files_.Files()) {
      EXPECT_TRUE(path.starts_with("/mem/seq/")) << path << ": no state file is used";
    }
  }
}

TEST_F(SeqDirTest, InterleavedRunsNeverShareASerial) {
  TestPlatform& a = NewRun();
  TestPlatform& b = NewRun();
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(seen.insert(NextSerial(i % 3 == 0 ? b : a)).second) << i;
  }
  ASSERT_EQ(Files().size(), 1u);
  std::uint64_t next = 0;
  ASSERT_EQ(std::sscanf(Files()[0].c_str(), "%lx.seq", &next), 1);
  EXPECT_GT(next, *seen.rbegin());
  // Each run's blocks grow with what it has used: the runs left fewer than 50 unused.
  EXPECT_LT(next, Unix(kNoon) + 100u);
}

// A sequence directory that is named must be used: no other state stands in for it.
TEST(SeqDirUseTest, ADirectoryThatCannotBeUsedIsAnError) {
  testing::TempDir dir;
  const std::string seq = dir.Path("seq");
  std::filesystem::create_directories(seq);
  struct Case {
    const char* what;
    std::function<void()> make;
    bool deny_writes;
    std::string said;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove_all(seq); }, false,
       "Cannot use the sequence directory " + seq + ": No such file or directory"},
      {"not writable", [&] { testing::WriteBytes(seq + "/10.seq", ""); }, true,
       "Cannot move " + seq + "/10.seq on to " + seq + "/"},
      {"its next name a directory",
       [&] {
         testing::WriteBytes(seq + "/10.seq", "");
         std::filesystem::create_directories(seq + "/" + SeqName(Unix(kNoon) + 1));
       },
       false, "Is a directory"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(seq);
    std::filesystem::create_directories(seq);
    c.make();
    PosixPlatform posix;
    testing::FaultPlatform faults(posix);
    faults.DenyWrites(c.deny_writes);
    TestPlatform run(faults);
    run.SetClock(kNoon);
    run.Serials().seq_dir = seq;
    run.Serials().places = {{dir.Path("state/msgid"), ""}};
    EXPECT_FALSE(ReserveSerials(run, 1)) << c.what;
    EXPECT_THAT(run.Serials().error, HasSubstr(c.said)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("state"))) << c.what;
  }
}

}  // namespace
}  // namespace tovik
