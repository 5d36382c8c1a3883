#include "testing/power_cut_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tovik {
namespace {

using testing::CutKeeps;
using testing::PowerCutPlatform;

int WriteAll(File* f, const std::string& bytes) {
  std::size_t done = 0;
  return f == nullptr ? EBADF : f->Write(bytes.data(), bytes.size(), &done);
}

// Null when the file does not open (as after a cut).
std::unique_ptr<File> OpenFor(Platform& os, const std::string& path, OpenCreate create) {
  std::unique_ptr<File> f;
  OpenOptions o;
  o.access = OpenAccess::kReadWrite;
  o.create = create;
  os.Open(path, o, &f);
  return f;
}

// One run's worth of changes, each kind of loss in it: a synced file changed again (its
// writing started, never waited for), a name synced over data that never was, a file synced
// but never named on the disk, a replacement by rename whose new data was not synced, and a
// file linked from an unnamed one after its data was synced.
void Scenario(PowerCutPlatform& disk) {
  disk.PutFile("/d/kept", "old");
  disk.PutFile("/d/target", "before");
  auto kept = OpenFor(disk, "/d/kept", OpenCreate::kExisting);
  WriteAll(kept.get(), "NEW");
  if (kept) kept->StartSync();

  auto named = OpenFor(disk, "/d/named", OpenCreate::kCreateExclusive);
  WriteAll(named.get(), "lost");
  disk.SyncDir("/d");  // the file is not

  auto synced = OpenFor(disk, "/d/synced", OpenCreate::kCreateExclusive);
  WriteAll(synced.get(), "data");
  if (synced) synced->Sync();  // the directory is not

  auto tmp = OpenFor(disk, "/d/tmp", OpenCreate::kCreateExclusive);
  WriteAll(tmp.get(), "after");
  disk.Rename("/d/tmp", "/d/target");

  std::unique_ptr<File> unnamed;
  if (disk.CreateUnnamed("/d", &unnamed) != 0) return;
  WriteAll(unnamed.get(), "whole");
  unnamed->Sync();
  unnamed->LinkAs("/d/linked");
}

TEST(PowerCutPlatformTest, EachPolicyKeepsWhatItSays) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    CutKeeps keeps;
    Files files;
  } cases[] = {
      {CutKeeps::kEverything,
       {{"/d/kept", "NEW"},
        {"/d/synced", "data"},
        {"/d/named", "lost"},
        {"/d/target", "after"},
        {"/d/linked", "whole"}}},
      {CutKeeps::kSyncedOnly, {{"/d/kept", "old"}, {"/d/named", ""}, {"/d/target", "before"}}},
      {CutKeeps::kNamesOnly,
       {{"/d/kept", "old"},
        {"/d/synced", "data"},
        {"/d/named", ""},
        {"/d/target", ""},
        {"/d/linked", "whole"}}},
  };
  for (const Case& c : cases) {
    PowerCutPlatform disk;
    Scenario(disk);
    disk.PowerOn(c.keeps);
    EXPECT_EQ(disk.Files(), c.files) << static_cast<int>(c.keeps);
  }
}

TEST(PowerCutPlatformTest, CutStopsTheDiskAtTheChosenChange) {
  PowerCutPlatform disk;
  Scenario(disk);
  const int changes = disk.Changes();
  EXPECT_EQ(changes, 13);
  // Every cut point leaves the files of some prefix of the run: with everything kept, the
  // changes that went through decide it, and only the three syncs and the write into the file
  // without a name change nothing to be seen.
  std::set<std::map<std::string, std::string>> seen;
  const int runs = testing::ForEachPowerCut(
      disk, CutKeeps::kEverything, [&] { disk.Load(PowerCutPlatform().Save()); },
      [&] { Scenario(disk); }, [&](int) { seen.insert(disk.Files()); });
  EXPECT_EQ(runs, changes);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(changes - 4));

  // A file open before the cut is dead after it; nothing it does reaches the disk.
  PowerCutPlatform cut;
  auto f = OpenFor(cut, "/f", OpenCreate::kCreateOrTruncate);
  cut.CutAt(2);
  EXPECT_EQ(WriteAll(f.get(), "a"), 0);
  EXPECT_EQ(WriteAll(f.get(), "b"), EIO);
  EXPECT_TRUE(cut.IsCut());
  EXPECT_EQ(cut.MakeDir("/x"), EIO);
  cut.PowerOn(CutKeeps::kEverything);
  EXPECT_EQ(cut.Files(), (std::map<std::string, std::string>{{"/f", "a"}}));
  EXPECT_EQ(WriteAll(f.get(), "c"), EIO);
  FileInfo info;
  EXPECT_EQ(cut.Stat("/x", &info), ENOENT);
}

TEST(PowerCutPlatformTest, RandomCutKeepsSectorsAndNamesApart) {
  const std::string a(512, 'A'), b(512, 'B'), c(512, 'C'), d(512, 'D');
  std::set<std::string> contents;
  std::set<bool> named;
  std::set<std::size_t> sizes;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    PowerCutPlatform disk;
    disk.PutFile("/f", a + b);
    auto f = OpenFor(disk, "/f", OpenCreate::kExisting);
    WriteAll(f.get(), c + d);
    WriteAll(f.get(), "tail");
    auto g = OpenFor(disk, "/g", OpenCreate::kCreateExclusive);
    disk.PowerOn(CutKeeps::kRandom, seed);
    std::string got;
    ASSERT_TRUE(disk.GetFile("/f", &got));
    // Each sector as one version had it, the size that of one version, and never a size
    // that runs past the data.
    ASSERT_TRUE(got.size() == 1024 || got.size() == 1028) << got.size();
    EXPECT_TRUE(got.substr(0, 512) == a || got.substr(0, 512) == c);
    EXPECT_TRUE(got.substr(512, 512) == b || got.substr(512, 512) == d);
    if (got.size() == 1028) {
      EXPECT_EQ(got.substr(1024), "tail");
    }
    sizes.insert(got.size());
    contents.insert(got.substr(0, 1));
    contents.insert(got.substr(512, 1));
    named.insert(disk.GetFile("/g", &got));
  }
  EXPECT_EQ(contents, (std::set<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(named.size(), 2u);
}

}  // namespace
}  // namespace tovik
