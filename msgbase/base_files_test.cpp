/*
 * Runs the path helpers on real files in a temporary directory and checks both their answers and
 * what they leave on the disk. The first test is one chain of steps: directories are made, a file
 * is put into them, found and then erased, so its checks depend on the steps before them. The
 * second compares the directory worked out for each path in a table.
 */
#include "msgbase/base_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ScopedChdir;
using testing::TempDir;
using testing::TestPlatform;
using testing::WriteBytes;

TEST(FileHelpersTest, MakePathDirExistsFileExistsErase) {
  TestPlatform os;
  TempDir dir;
  const std::string deep = dir.Path("mail/area/sub");
  EXPECT_FALSE(DirExists(os, dir.Path("mail")));
  EXPECT_TRUE(MakePath(os, deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(MakePath(os, deep + "/"));  // already there: nothing changes
  // Backslashes separate directories too. "mail" is there from the calls above, so only "other" is
  // new.
  EXPECT_TRUE(MakePath(os, dir.path() + "\\mail\\other\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("mail/other")));

  // An empty directory exists, with or without the trailing separator, in either case.
  for (const std::string& p : {deep, deep + "/", deep + "\\", dir.path() + "\\MAIL\\Area"}) {
    EXPECT_TRUE(DirExists(os, p)) << p;
  }
  WriteBytes(dir.Path("mail/area/1.msg"), "x");
  EXPECT_FALSE(DirExists(os, dir.Path("mail/area/1.msg")));

  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/1.msg")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/1.MSG")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/*.msg")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/sub")));  // directories match too
  EXPECT_FALSE(FileExists(os, dir.Path("mail/area/2.msg")));
  EXPECT_FALSE(FileExists(os, dir.Path("nowhere/1.msg")));
  // An empty name finds nothing, while DirExists takes an empty path as existing.
  EXPECT_FALSE(FileExists(os, ""));

  EXPECT_TRUE(MakeDir(os, dir.Path("mail")));  // existing: still true
  EXPECT_TRUE(MakeDir(os, dir.Path("new\\")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("new")));

  EXPECT_TRUE(EraseFile(os, dir.Path("mail/area/1.msg")));
  EXPECT_FALSE(EraseFile(os, dir.Path("mail/area/1.msg")));
  EXPECT_FALSE(FileExists(os, dir.Path("mail/area/1.msg")));
}

TEST(FileHelpersTest, ExtractDirectory) {
  TestPlatform os;
  TempDir dir;
  std::filesystem::create_directory(dir.Path("mail"));
  ScopedChdir in(dir.path());
  // Asked for after the change of directory: a temporary path that leads through a symbolic link
  // would be spelled differently here.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string path;
    std::string want;
  };
  // "mail/area" is never created, so the answer must not need the path to exist. In
  // "mail/../x.cfg" the ".." is resolved before the last name is cut off.
  const Case cases[] = {
      {"report.txt", cwd},
      {"mail\\area", cwd + "/mail"},
      {"mail/area/", cwd + "/mail/area"},
      {"/mail/area", "/mail"},
      {"/file", "/"},
      {"mail/../x.cfg", cwd},
      {"", cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractDirectory(os, c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tovik
