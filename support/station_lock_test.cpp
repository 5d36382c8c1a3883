/*
 * Sets two locks against one path, then one lock against a symbolic link, on a test platform that
 * reports how long it was asked to sleep.
 */
#include "support/station_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

TEST(StationLockTest, OneHolderAtATimeTheOtherWaitsThenGivesUp) {
  testing::TempDir dir;
  testing::TestPlatform os;
  const std::string path = dir.Path("tovik.lock");
  StationLock first(os), second(os);
  ASSERT_EQ(first.Acquire(path, 5000), 0);
  EXPECT_EQ(second.Acquire(path, 5000), EAGAIN);
  EXPECT_GE(os.SleptMs(), 5000);
  first.Release();
  // A wait of 0 still makes one try, which is enough once the first holder has let go.
  EXPECT_EQ(second.Acquire(path, 0), 0);
  EXPECT_TRUE(second.Held());
}

TEST(StationLockTest, NeverThroughALinkNorEmptied) {
  testing::TempDir dir;
  testing::TestPlatform os;
  testing::WriteBytes(dir.Path("kept"), "data");
  std::filesystem::create_symlink(dir.Path("kept"), dir.Path("tovik.lock"));
  StationLock lock(os);
  // Any error will do here; the read that follows shows the link's target was not truncated on the
  // way.
  EXPECT_NE(lock.Acquire(dir.Path("tovik.lock"), 0), 0);
  EXPECT_EQ(testing::ReadBytes(dir.Path("kept")), "data");
}

}  // namespace
}  // namespace tovik
