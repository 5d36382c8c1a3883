#include "msgbase/serial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "support/test_util.h"
#include "testing/cut_points.h"
#include "testing/fault_platform.h"
#include "testing/mem_platform.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using testing::MemPlatform;
using testing::TestPlatform;

const ClockTime kNoon{2026, 3, 14, 6, 12, 0, 0, 0};

// Runs that post from one directory: each its own platform (its own serial memory) over
// one shared in-memory file system, all with the same clock.
class SerialStateTest : public ::testing::Test {
 protected:
  TestPlatform& NewRun(bool frozen = true) {
    runs_.push_back(std::make_unique<TestPlatform>(files_));
    runs_.back()->SetClock(kNoon);
    runs_.back()->FreezeClock(frozen);
    return *runs_.back();
  }
  std::uint32_t Floor() {
    TestPlatform clock(files_);
    clock.SetClock(kNoon);
    return SerialFromClock(clock);
  }
  std::string StateFile() {
    std::string bytes;
    files_.GetFile("/mem/tovik.msgid", &bytes);
    return bytes;
  }

  MemPlatform files_;
  std::vector<std::unique_ptr<TestPlatform>> runs_;
};

// With a clock that does not move, runs that post at the same moment and one after the
// other never repeat a serial, and none of them waits.
TEST_F(SerialStateTest, RunsSharingTheStateFileNeverRepeatNorWait) {
  const std::uint32_t floor = Floor();
  std::set<std::uint32_t> seen;
  int handed = 0;
  TestPlatform& a = NewRun();
  TestPlatform& b = NewRun();
  for (int round = 0; round < 30; ++round) {  // two runs side by side, in turns
    for (TestPlatform* run : {&a, &b}) {
      for (int i = 0; i < 7; ++i, ++handed) {
        const std::uint32_t s = NextSerial(*run);
        EXPECT_GE(s, floor);
        seen.insert(s);
      }
    }
  }
  for (int r = 0; r < 20; ++r) {  // then short runs one after another
    TestPlatform& run = NewRun();
    for (int i = 0; i < 2; ++i, ++handed) seen.insert(NextSerial(run));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(handed));
  for (auto& run : runs_) EXPECT_EQ(run->SleptMs(), 0);
  // The file holds the last serial reserved: the end of the newest run's block, of which
  // that run took two.
  std::uint32_t stored = 0;
  ASSERT_TRUE(ParseSerialFileText(StateFile(), stored));
  EXPECT_EQ(stored, *seen.rbegin() + kSerialBlock - 2);
}

// The clock's value is the floor: a run never hands out less, and takes the clock's value
// itself once the clock has passed what it reserved.
TEST_F(SerialStateTest, FollowsAClockThatMovesOn) {
  TestPlatform& run = NewRun(false);  // one hundredth further at every reading
  const std::uint32_t first = NextSerial(run);
  EXPECT_EQ(first, Floor());
  std::uint32_t last = first;
  for (int i = 0; i < 500; ++i) {
    const std::uint32_t floor = SerialFromClock(run);
    const std::uint32_t s = NextSerial(run);
    EXPECT_GE(s, floor);
    EXPECT_GT(s, last);
    last = s;
  }
  EXPECT_EQ(run.SleptMs(), 0);
}

// What the state file held before the run, and the run's first serial.
TEST_F(SerialStateTest, FirstSerialAfterWhatTheFileHolds) {
  const std::uint32_t floor = Floor();
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t first;
    bool waits;  // the file is ahead of the clock by more than the lead
  } cases[] = {
      {"no file", "", floor, false},
      {"damaged", "not a serial\n", floor, false},
      {"behind the clock", SerialFileText(floor - 5000), floor, false},
      {"ahead of the clock", SerialFileText(floor + 100), floor + 101, false},
      {"a lead of an hour", SerialFileText(floor + kSerialLead - 1), floor + kSerialLead, false},
      // Beyond the lead: the run sleeps for the clock, then (this clock does not catch up)
      // goes on after the stored serial all the same.
      {"past the lead", SerialFileText(floor + kSerialLead + 10), floor + kSerialLead + 11, true},
      // Further ahead than any run reserves: the clock was set back, or the file is old.
      {"unbelievably far", SerialFileText(floor + 3 * kSerialLead), floor, false},
  };
  for (const Case& c : cases) {
    files_.Clear();
    if (c.what != std::string("no file")) files_.PutFile("/mem/tovik.msgid", c.bytes);
    TestPlatform& run = NewRun();
    EXPECT_EQ(NextSerial(run), c.first) << c.what;
    EXPECT_EQ(NextSerial(run), c.first + 1) << c.what;
    // The file is rewritten in place, never cut: a longer damaged one keeps its tail.
    EXPECT_EQ(StateFile().substr(0, 9), SerialFileText(c.first + kSerialBlock - 1)) << c.what;
    EXPECT_EQ(run.SleptMs() >= 10 * 1000 / 128, c.waits) << c.what << " " << run.SleptMs();
  }
}

// A lock that is never given: after waiting for it, the run does with the clock alone,
// sleeping until the clock moves past its last serial.
TEST_F(SerialStateTest, WithoutTheLockTheClockAlone) {
  files_.PutFile("/mem/tovik.msgid", SerialFileText(Floor() + 100));
  std::unique_ptr<File> holder;
  OpenOptions rw;
  rw.access = OpenAccess::kReadWrite;
  ASSERT_EQ(files_.Open("/mem/tovik.msgid", rw, &holder), 0);
  ASSERT_EQ(holder->TryLockFirstByte(), 0);

  TestPlatform& run = NewRun();
  const std::uint32_t a = NextSerial(run);
  EXPECT_EQ(a, Floor());  // the documented value: the file was not read
  EXPECT_GE(run.SleptMs(), kSerialLockWaitMs);
  const std::int64_t after_lock = run.SleptMs();
  // The frozen clock never passes it: the run sleeps for it a while, then takes the next.
  EXPECT_EQ(NextSerial(run), a + 1);
  EXPECT_GT(run.SleptMs(), after_lock);
  EXPECT_LT(run.SleptMs(), after_lock + 5000);
  EXPECT_EQ(StateFile(), SerialFileText(Floor() + 100));  // untouched

  // A run without a state file at all neither waits for a lock nor touches the file.
  TestPlatform& bare = NewRun(false);
  bare.Serials().state_file.clear();
  EXPECT_EQ(NextSerial(bare), Floor());
  EXPECT_EQ(bare.SleptMs(), 0);
}

// Whichever call of the state file's fails, the run goes on with unique serials and never
// past the clock's floor.
TEST_F(SerialStateTest, EveryFailingCallStillGivesUniqueSerials) {
  testing::FaultPlatform faults(files_);
  std::vector<std::uint32_t> got;
  std::uint32_t floor = Floor();
  const int cut = testing::ForEachCutPoint(
      faults, testing::Fault{},
      [&] {
        files_.Clear();
        files_.PutFile("/mem/tovik.msgid", SerialFileText(floor + 40));
        got.clear();
      },
      [&] {
        TestPlatform run(faults);
        run.SetClock(kNoon);
        for (int i = 0; i < 150; ++i) got.push_back(NextSerial(run));
      },
      [&](int k, bool) {
        std::set<std::uint32_t> unique(got.begin(), got.end());
        EXPECT_EQ(unique.size(), got.size()) << k;
        for (std::uint32_t s : got) EXPECT_GE(s, floor) << k;
      });
  EXPECT_GT(cut, 5);  // open, lock, read, write, truncate, close of at least two visits
}

// A clock that gives the same reading `repeats` times before it moves on a hundredth.
class SlowClock : public PlatformWrapper {
 public:
  SlowClock(Platform& files, ClockTime t, int repeats)
      : PlatformWrapper(files), t_(t), repeats_(repeats) {}
  ClockTime Now() override {
    if (repeats_ > 0 && ++readings_ % repeats_ == 0) ++t_.hundredths;
    return t_;
  }
  int readings_ = 0;

 private:
  ClockTime t_;
  int repeats_;
};

TEST(SerialTest, WaitsForTheClockAndNeverRepeatsTheLastValue) {
  const ClockTime t{2002, 1, 5, 6, 12, 34, 56, 78};
  // Without a state file: the clock alone.
  TestPlatform earlier;
  earlier.Serials().state_file.clear();
  earlier.SetClock({2001, 1, 1, 1, 0, 0, 0, 0});
  NewSerialText(earlier);  // whatever came before
  SlowClock slow(earlier, t, 50);
  const std::string a = NewSerialText(slow);
  const std::string b = NewSerialText(slow);
  const int readings = slow.readings_;

  // A clock that never moves must not hang the caller either.
  TestPlatform frozen;
  frozen.Serials().state_file.clear();
  frozen.SetClock(t);
  frozen.FreezeClock(true);
  const std::string c = NewSerialText(frozen);
  const std::string d = NewSerialText(frozen);

  EXPECT_EQ(a, "4119b84e");  // the reading of 12:34:56.78 on 2002-01-05
  EXPECT_EQ(b, "4119b84f");  // the next hundredth, after waiting for it
  EXPECT_GE(readings, 50);
  EXPECT_NE(c, d);
  EXPECT_EQ(d.size(), 8u);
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

// A state file that is a link (to a file the run must never write) is not followed: the
// run does with the clock, and the file the link names is unchanged.
TEST(SerialStateFileTest, ALinkIsNeverWrittenThrough) {
  const std::string dir = ::testing::TempDir() + "serial-link-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string target = dir + "/passwd";
  const std::string precious = "root:x:0:0:root:/root:/bin/bash\n";
  ::tovik::testing::WriteBytes(target, precious);
  std::filesystem::create_symlink(target, dir + "/tovik.msgid");
  TestPlatform run;
  run.SetClock(kNoon);
  run.Serials().state_file = dir + "/tovik.msgid";
  const std::uint32_t first = NextSerial(run);
  EXPECT_NE(NextSerial(run), first);
  EXPECT_EQ(::tovik::testing::ReadBytes(target), precious);
  std::filesystem::remove_all(dir);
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
  std::uint32_t Clock() {
    TestPlatform clock(files_);
    clock.SetClock(kNoon);
    return static_cast<std::uint32_t>(clock.UnixSeconds());
  }
  static std::string Name(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.seq", v);
    return text;
  }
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
  const std::uint32_t clock = Clock();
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
      {"the highest of several", {clock + 7, clock + 3}, 0, clock + 7},
      {"within the outrun bound", {clock + 100}, 3600, clock + 100},
      {"past the outrun bound: thrown away", {clock + 7200}, 3600, clock},
  };
  for (const Case& c : cases) {
    files_.Clear();
    files_.MakeDir("/mem/seq");
    for (std::uint32_t v : c.files) files_.PutFile("/mem/seq/" + Name(v), "");
    TestPlatform& run = NewRun(c.outrun);
    EXPECT_EQ(NextSerial(run), c.first) << c.what;
    EXPECT_EQ(NextSerial(run), c.first + 1) << c.what;
    EXPECT_THAT(Files(), ::testing::Contains(Name(c.first + 2))) << c.what;
    std::string state;
    EXPECT_FALSE(files_.GetFile("/mem/tovik.msgid", &state)) << "the state file is not used";
  }
}

TEST_F(SeqDirTest, InterleavedRunsNeverShareASerial) {
  TestPlatform& a = NewRun();
  TestPlatform& b = NewRun();
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(seen.insert(NextSerial(i % 3 == 0 ? b : a)).second) << i;
  }
  EXPECT_THAT(Files(), ::testing::ElementsAre(Name(Clock() + 50)));
}

TEST_F(SeqDirTest, WithoutTheDirectoryTheStateFile) {
  TestPlatform& run = NewRun();
  run.Serials().seq_dir = "/mem/missing";
  const std::uint32_t first = NextSerial(run);
  EXPECT_EQ(first, SerialFromClock(run));
  std::string state;
  EXPECT_TRUE(files_.GetFile("/mem/tovik.msgid", &state));
}

}  // namespace
}  // namespace tovik
