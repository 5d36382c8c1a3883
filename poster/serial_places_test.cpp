#include "poster/serial_places.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "msgbase/msgid_serial.h"
#include "poster/posting.h"
#include "support/log_file.h"
#include "support/posix_platform.h"
#include "testing/test_job.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The real disk with an environment and a user database entry of the test's own.
class EnvPlatform : public PlatformWrapper {
 public:
  explicit EnvPlatform(Platform& real) : PlatformWrapper(real) {}
  bool Environment(const std::string& name, std::string* value) override {
    auto it = env.find(name);
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
  bool UserHome(std::string* home) override {
    *home = user_home;
    return !user_home.empty();
  }
  std::map<std::string, std::string> env;
  std::string user_home;
};

std::vector<std::string> Files(const std::vector<SerialPlace>& places) {
  std::vector<std::string> files;
  for (const SerialPlace& p : places) files.push_back(p.file);
  return files;
}

TEST(SerialsTest, PlacesInOrderOfTheEnvironmentAndTheUserDatabase) {
  PosixPlatform posix;
  EnvPlatform os(posix);
  const struct {
    std::map<std::string, std::string> env;
    std::string user_home;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"XDG_STATE_HOME", "/xdg"}, {"HOME", "/home/u/"}},
       "/home/p",
       {"/xdg/tovik/msgid", "/home/u/.local/state/tovik/msgid",
        "/home/p/.local/state/tovik/msgid"}},
      // A relative directory counts for nothing; the same home is one place.
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u",
       {"/home/u/.local/state/tovik/msgid"}},
      {{}, "/home/p", {"/home/p/.local/state/tovik/msgid"}},
      {{{"HOME", "relative"}}, "", {}},
  };
  for (const auto& c : cases) {
    os.env = c.env;
    os.user_home = c.user_home;
    EXPECT_EQ(Files(DefaultSerialPlaces(os)), c.expected);
  }
  // A home directory is never made; the directories below it are.
  os.env = {{"HOME", "/home/u"}};
  os.user_home.clear();
  EXPECT_THAT(DefaultSerialPlaces(os),
              ElementsAre(SerialPlace{"/home/u/.local/state/tovik/msgid", "/home/u"}));
}

TEST(SerialsTest, TheConfiguredFileBeatsTheSequenceDirectoryWhichBeatsTheDefaults) {
  PosixPlatform posix;
  EnvPlatform os(posix);
  testing::TempDir dir;
  os.env = {{"HOME", dir.Path("home")}};
  std::filesystem::create_directories(dir.Path("home"));
  PosterSettings plain;
  SetUpSerials(os, plain);
  EXPECT_THAT(Files(os.Serials().places),
              ElementsAre(dir.Path("home") + "/.local/state/tovik/msgid"));
  EXPECT_TRUE(os.Serials().seq_dir.empty());
  // The directories made for it are the owner's alone.
  ASSERT_TRUE(ReserveSerials(os, 1)) << os.Serials().error;
  struct stat st {};
  ASSERT_EQ(::stat((dir.Path("home") + "/.local/state/tovik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The sequence directory of the environment, with its bound, replaces the defaults.
  os.env["SEQDIR"] = dir.Path("seq");
  os.env["SEQOUT"] = "1h";
  SetUpSerials(os, plain);
  EXPECT_EQ(os.Serials().seq_dir, dir.Path("seq"));
  EXPECT_EQ(os.Serials().seq_outrun, 3600);
  EXPECT_TRUE(os.Serials().places.empty());

  // The tosser configuration's SeqDir beats the environment's.
  PosterSettings own;
  own.SeqDir = dir.Path("hpt-seq");
  own.SeqOutrun = 60;
  SetUpSerials(os, own);
  EXPECT_EQ(os.Serials().seq_dir, dir.Path("hpt-seq"));
  EXPECT_EQ(os.Serials().seq_outrun, 60);

  // A file of the configuration's choice beats them all.
  own.MsgIdFile = dir.Path("ids/msgid");
  SetUpSerials(os, own);
  EXPECT_TRUE(os.Serials().seq_dir.empty());
  EXPECT_THAT(Files(os.Serials().places), ElementsAre(dir.Path("ids/msgid")));
}

// A posting that can have no serials stores nothing, not even a new area, and says why.
TEST(SerialsTest, APostingWithoutSerialsStoresNothing) {
  PosixPlatform posix;
  EnvPlatform env(posix);
  env.env = {{"HOME", "/nonexistent"}};
  testing::TestPlatform os(env);
  os.SetClock({2026, 12, 31, 4, 23, 59, 59, 0});
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("report.txt"), "Hello\r\n");
  LogFile log(os);
  Poster poster(log);
  for (const char* base : {"M", "S", "J"}) {
    testing::SetUpTestJob(poster, base, dir.Path(std::string("area") + base),
                          dir.Path("report.txt"));
    os.console.clear();
    std::uint32_t flags = 0;
    {
      Posting posting(log, *poster.Job, poster.Settings);
      posting.PrepareJob(kAnnounceMessage);
      posting.PostJobFile();
      posting.FinishJob();
      flags = posting.ErrorFlags();
    }
    EXPECT_NE(flags & kJobSerialsFailed, 0u) << base;
    EXPECT_THAT(os.console, HasSubstr("Nothing posted into MYAREA: No place for the MSGID serial "
                                      "state: tried /nonexistent/.local/state/tovik/msgid (No "
                                      "such file or directory)"))
        << base;
    EXPECT_FALSE(std::filesystem::exists(dir.Path(std::string("area") + base))) << base;
    EXPECT_FALSE(std::filesystem::exists(dir.Path(std::string("area") + base + ".sqd"))) << base;
    EXPECT_FALSE(std::filesystem::exists(dir.Path(std::string("area") + base + ".jhr"))) << base;
  }
  EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

}  // namespace
}  // namespace tovik
