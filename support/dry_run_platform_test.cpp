/*
 * Runs the dry-run platform over a real temporary directory and checks both sides: what the run
 * sees through the platform, and what is on the disk afterwards. The first test makes one change
 * of each kind and compares the resulting list of changes. The second checks that refused opens
 * give the expected errors and leave no change behind.
 */
#include "support/dry_run_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/posix_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string ReadThrough(Platform& os, const std::string& path) {
  std::unique_ptr<File> file;
  if (os.Open(path, OpenOptions{}, &file) != 0) return "<none>";
  std::string bytes(4096, '\0');
  std::size_t done = 0;
  file->Read(bytes.data(), bytes.size(), &done);
  bytes.resize(done);
  return bytes;
}

// A failed ASSERT leaves only this helper, not the calling test, which goes on with its next step.
// The file is closed on return, before the test reads it back.
void WriteThrough(Platform& os, const std::string& path, OpenCreate create, bool append,
                  const std::string& bytes) {
  std::unique_ptr<File> file;
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.create = create;
  options.append = append;
  ASSERT_EQ(os.Open(path, options, &file), 0) << path;
  std::size_t done = 0;
  ASSERT_EQ(file->Write(bytes.data(), bytes.size(), &done), 0);
  ASSERT_EQ(done, bytes.size());
}

// Everything a run does is seen by the run and by nobody else: the disk stays as it was, and
// the changes tell what would have been written.
TEST(DryRunPlatformTest, TheRunSeesItsChangesAndTheDiskStaysAsItWas) {
  TempDir dir;
  WriteBytes(dir.Path("log"), "old\n");
  WriteBytes(dir.Path("gone"), "to be removed\n");
  WriteBytes(dir.Path("moved"), "to be renamed\n");
  WriteBytes(dir.Path("flag"), "");
  std::filesystem::create_directory(dir.Path("base"));
  // The expected contents at the end, the same as written above, since no step may reach the disk.
  const std::map<std::string, std::string> disk = {
      {"log", "old\n"}, {"gone", "to be removed\n"}, {"moved", "to be renamed\n"}, {"flag", ""}};

  PosixPlatform real;
  DryRunPlatform dry(real);
  // Appending needs the old bytes in memory first, so reading back "old" and "new" together shows
  // that the file was copied before the write.
  WriteThrough(dry, dir.Path("log"), OpenCreate::kExisting, true, "new\n");
  WriteThrough(dry, dir.Path("base/2.msg"), OpenCreate::kCreateExclusive, false, "message");
  std::unique_ptr<File> file;
  OpenOptions exclusive;
  exclusive.access = OpenAccess::kWrite;
  exclusive.create = OpenCreate::kCreateExclusive;
  // By now "log" is in memory, so the refusal comes from the memory side.
  EXPECT_EQ(dry.Open(dir.Path("log"), exclusive, &file), EEXIST);
  EXPECT_EQ(dry.Remove(dir.Path("gone")), 0);
  EXPECT_EQ(dry.Rename(dir.Path("moved"), dir.Path("base/3.msg")), 0);
  EXPECT_EQ(dry.SetModified(dir.Path("flag"), DateTimeRec{2026, 12, 25, 5, 10, 0, 0, 0}), 0);
  EXPECT_EQ(dry.MakeDir(dir.Path("base/sub")), 0);

  // The run sees what it did.
  EXPECT_EQ(ReadThrough(dry, dir.Path("log")), "old\nnew\n");
  EXPECT_EQ(ReadThrough(dry, dir.Path("gone")), "<none>");
  EXPECT_EQ(ReadThrough(dry, dir.Path("base/3.msg")), "to be renamed\n");
  std::set<std::string> listed;
  dry.ListDir(dir.Path("base"), [&](std::string_view name, FileType) {
    listed.emplace(name);
    return true;
  });
  // None of the three is on the disk; a listing that asked only the disk would be empty.
  EXPECT_EQ(listed, (std::set<std::string>{"2.msg", "3.msg", "sub"}));

  // The disk does not.
  for (const auto& [name, bytes] : disk) EXPECT_EQ(ReadBytes(dir.Path(name)), bytes) << name;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("base/2.msg")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("base/sub")));

  std::map<std::string, std::string> changes;
  for (const auto& c : dry.Changes()) {
    // The temporary directory is cut off, so the names can be compared with fixed ones.
    const std::string name =
        std::filesystem::path(c.path).lexically_relative(dir.Path("")).string();
    changes[name] = c.removed ? "removed" : c.stamped ? "stamped" : c.bytes;
  }
  // The rename shows up twice, as a new file and as a removal of the old name. The directory
  // "base/sub" is not listed, because only files are reported.
  EXPECT_EQ(changes, (std::map<std::string, std::string>{{"log", "old\nnew\n"},
                                                         {"base/2.msg", "message"},
                                                         {"base/3.msg", "to be renamed\n"},
                                                         {"gone", "removed"},
                                                         {"moved", "removed"},
                                                         {"flag", "stamped"}}));
}

TEST(DryRunPlatformTest, RefusesWhatTheRealRunWouldBeRefused) {
  TempDir dir;
  WriteBytes(dir.Path("target"), "keep");
  std::filesystem::create_symlink(dir.Path("target"), dir.Path("link"));
  PosixPlatform real;
  DryRunPlatform dry(real);
  std::unique_ptr<File> file;
  OpenOptions options;
  options.access = OpenAccess::kReadWrite;
  options.no_follow = true;
  // The link leads to a file that could be opened, so the refusal comes from the link itself.
  EXPECT_EQ(dry.Open(dir.Path("link"), options, &file), ELOOP);
  options.create = OpenCreate::kCreateOrTruncate;
  options.no_follow = false;
  // Creating a file does not create its directory: the parent is looked up first and is found
  // neither in memory nor on the disk.
  EXPECT_EQ(dry.Open(dir.Path("missing/file"), options, &file), ENOENT);
  // Both refusals come before anything is copied or made in memory.
  EXPECT_TRUE(dry.Changes().empty());
}

}  // namespace
}  // namespace tovik
