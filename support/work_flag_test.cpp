#include "support/work_flag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/paths.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ScopedChdir;
using testing::TempDir;
using testing::WriteBytes;

class WorkFlagTest : public ::testing::Test {
 protected:
  void SetUp() override { os_.SetClock({2026, 3, 15, 0, 10, 0, 0, 0}); }

  TempDir dir_;
  ScopedChdir chdir_{dir_.path()};
  testing::TestPlatform os_;
};

TEST_F(WorkFlagTest, GateFollowsTheFlagDate) {
  EXPECT_TRUE(NotWorkedToday(os_));  // no flag yet

  RewriteWorkFlag(os_);
  EXPECT_FALSE(NotWorkedToday(os_));

  struct Case {
    int year, month, day;
    bool runs;
  } cases[] = {
      {2026, 3, 15, false}, {2025, 3, 15, true},  // a year ago to the day
      {2026, 2, 15, true},  {2026, 3, 14, true}, {2027, 3, 15, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetModificationTime(os_, "EVERYDAY.FLG", c.year, c.month, c.day, 12, 0, 0));
    EXPECT_EQ(NotWorkedToday(os_), c.runs) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(WorkFlagTest, RewriteRestampsWithoutEmptying) {
  WriteBytes("EVERYDAY.FLG", "left over");
  ASSERT_TRUE(SetModificationTime(os_, "EVERYDAY.FLG", 2025, 3, 15, 12, 0, 0));
  ASSERT_TRUE(NotWorkedToday(os_));
  os_.console.clear();
  EXPECT_TRUE(RewriteWorkFlag(os_));
  EXPECT_EQ(os_.console, "");
  EXPECT_EQ(testing::ReadBytes("EVERYDAY.FLG"), "left over");
  EXPECT_FALSE(NotWorkedToday(os_));
}

// A flag that is a link is neither followed nor stamped: the file it names stays as it was,
// its time too.
TEST_F(WorkFlagTest, ALinkIsNotFollowed) {
  WriteBytes("precious", "root:x:0:0\n");
  ASSERT_TRUE(SetModificationTime(os_, "precious", 2020, 1, 1, 12, 0, 0));
  const auto before = std::filesystem::last_write_time("precious");
  std::filesystem::create_symlink("precious", "EVERYDAY.FLG");
  EXPECT_FALSE(RewriteWorkFlag(os_));
  EXPECT_EQ(testing::ReadBytes("precious"), "root:x:0:0\n");
  EXPECT_EQ(std::filesystem::last_write_time("precious"), before);

  std::filesystem::remove("EVERYDAY.FLG");
  std::filesystem::create_symlink("elsewhere/new", "EVERYDAY.FLG");  // dangling
  std::filesystem::create_directory("elsewhere");
  EXPECT_FALSE(RewriteWorkFlag(os_));
  EXPECT_FALSE(std::filesystem::exists("elsewhere/new"));
}

TEST_F(WorkFlagTest, FlagFoundInAnotherCase) {
  WriteBytes("everyday.flg", "");
  ASSERT_TRUE(SetModificationTime(os_, "everyday.flg", 2026, 3, 15, 9, 0, 0));
  EXPECT_FALSE(NotWorkedToday(os_));
}

TEST_F(WorkFlagTest, ExactNameWinsOverStaleCopiesInOtherCases) {
  // Stale copies under every other case of the name's first part: whatever order the
  // directory lists its entries in, some of them come before the real flag.
  RewriteWorkFlag(os_);
  for (int bits = 0; bits < 256; ++bits) {
    std::string name = "everyday.flg";
    for (int i = 0; i < 8; ++i) {
      if (bits & (1 << i)) name[i] = static_cast<char>(name[i] - 32);
    }
    WriteBytes(name, "");
    ASSERT_TRUE(SetModificationTime(os_, name, 2025, 1, 1, 12, 0, 0));
  }
  EXPECT_FALSE(NotWorkedToday(os_));
}

TEST_F(WorkFlagTest, RewriteFailureIsToldToTheCaller) {
  // A directory of that name cannot be made into a file.
  ASSERT_TRUE(MakeDirectory(os_, "EVERYDAY.FLG"));
  os_.console.clear();
  EXPECT_FALSE(RewriteWorkFlag(os_));
  EXPECT_EQ(os_.console, "");  // the caller logs it, as an error
}

}  // namespace
}  // namespace tovik
