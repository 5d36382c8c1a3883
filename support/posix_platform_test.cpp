#include "support/posix_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_util.h"

namespace tovik {
namespace {

TEST(LocaleUsesUtf8Test, TheFirstVariableSetDecides) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "en_US.UTF-8@euro", true},
      {nullptr, nullptr, "ru_RU.CP866", false},
      {nullptr, nullptr, "ru_RU.KOI8-R", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "ru_RU.UTF-8", false},             // LC_ALL overrides
      {"", "ru_RU.UTF-8", "C", true},                   // an empty value counts as unset
      {nullptr, "ru_RU.IBM866", "en_US.UTF-8", false},  // LC_CTYPE before LANG
      {nullptr, nullptr, "xx.utf-8x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleUsesUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// A directory held open tells the change stamp its name tells, and moves with it; a file or
// a missing name is no directory to watch.
TEST(PosixPlatformTest, WatchedDirectoryGivesTheStampOfItsName) {
  testing::TempDir dir;
  const std::string area = dir.Path("area");
  std::filesystem::create_directory(area);
  testing::WriteBytes(dir.Path("file"), "x");
  PosixPlatform os;
  OpenOptions watch;
  watch.directory = true;
  std::unique_ptr<File> held;
  ASSERT_EQ(os.Open(area, watch, &held), 0);
  auto same = [&] {
    std::int64_t stamp = 0;
    FileInfo info;
    return held->ChangeStamp(&stamp) == 0 && os.Stat(area, &info) == 0 &&
           stamp == info.change_stamp;
  };
  std::int64_t before = 0;
  ASSERT_EQ(held->ChangeStamp(&before), 0);
  EXPECT_TRUE(same());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the stamp moves in ticks
  testing::WriteBytes(area + "/1.msg", "");
  std::int64_t after = 0;
  ASSERT_EQ(held->ChangeStamp(&after), 0);
  EXPECT_NE(after, before);
  EXPECT_TRUE(same());

  std::unique_ptr<File> other;
  EXPECT_EQ(os.Open(dir.Path("file"), watch, &other), ENOTDIR);
  EXPECT_EQ(os.Open(dir.Path("missing"), watch, &other), ENOENT);
}

}  // namespace
}  // namespace tovik
