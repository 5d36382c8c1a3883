#include "support/posix_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/cp866.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

TEST(LocaleCharsetTest, TheFirstVariableSetDecides) {
  constexpr Charset kUtf8 = Charset::kUtf8, kKoi = Charset::kKoi8r, kCp = Charset::kCp866;
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    Charset charset;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", kUtf8},
      {nullptr, nullptr, "C.utf8", kUtf8},
      {nullptr, nullptr, "en_US.UTF-8@euro", kUtf8},
      {nullptr, nullptr, "ru_RU.CP866", kCp},
      {nullptr, nullptr, "ru_RU.KOI8-R", kKoi},
      {nullptr, nullptr, "ru_RU.koi8r", kKoi},
      {nullptr, nullptr, "ru_RU.CP1251", kCp},
      {nullptr, nullptr, "C", kCp},
      {nullptr, nullptr, "POSIX", kCp},
      {nullptr, nullptr, nullptr, kCp},
      {"C", nullptr, "ru_RU.UTF-8", kCp},             // LC_ALL overrides
      {"", "ru_RU.UTF-8", "C", kUtf8},                // an empty value counts as unset
      {nullptr, "ru_RU.IBM866", "en_US.UTF-8", kCp},  // LC_CTYPE before LANG
      {nullptr, nullptr, "xx.utf-8x", kCp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleCharset(c.lc_all, c.lc_ctype, c.lang), c.charset)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(ConsoleTextTest, LinesEndInLfAndTextIsInTheConsoleCharset) {
  EXPECT_EQ(ConsoleText("Конец..\r\n\r\n"_cp866, Charset::kUtf8), "Конец..\n\n");
  EXPECT_EQ(ConsoleText("Да\r\n"_cp866, Charset::kKoi8r), "\xE4\xC1\n");
  // A CR that ends no line is text; CP866 stays as it is.
  EXPECT_EQ(ConsoleText("a\rb\x8F\r\n", Charset::kCp866), "a\rb\x8F\n");
}

// A file stamped with a local time reads that time back: the clock's own reading (a file of
// another time looked at in between) and a time long past.
TEST(PosixPlatformTest, StampedFileReadsItsTimeBack) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("old"), "x");
  testing::WriteBytes(dir.Path("flag"), "x");
  PosixPlatform os;
  const DateTimeRec past{2019, 3, 5, 0, 7, 8, 9, 0};
  ASSERT_EQ(os.SetModified(dir.Path("old"), past), 0);
  const DateTimeRec now = os.Now();
  FileInfo info;
  ASSERT_EQ(os.Stat(dir.Path("old"), &info), 0);
  auto same = [](const DateTimeRec& a, const DateTimeRec& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second;
  };
  EXPECT_TRUE(same(info.modified, past));
  ASSERT_EQ(os.SetModified(dir.Path("flag"), now), 0);
  ASSERT_EQ(os.Stat(dir.Path("flag"), &info), 0);
  EXPECT_TRUE(same(info.modified, now));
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
