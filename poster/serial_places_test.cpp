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
    ++user_home_lookups;
    *home = user_home;
    return !user_home.empty();
  }
  std::map<std::string, std::string> env;
  std::string user_home;
  int user_home_lookups = 0;
};

// A place in the user's home is shown as below "~/".
std::vector<std::string> Files(const std::vector<SerialPlace>& places) {
  std::vector<std::string> files;
  for (const SerialPlace& p : places) files.push_back((p.in_user_home ? "~/" : "") + p.file);
  return files;
}

TEST(SerialsTest, PlacesInOrderOfTheEnvironmentAndTheUserDatabase) {
  PosixPlatform posix;
  EnvPlatform os(posix);
  const std::string user = "~/.local/state/tovik/msgid";
  const struct {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"XDG_STATE_HOME", "/xdg"}, {"HOME", "/home/u/"}},
       {"/xdg/tovik/msgid", "/home/u/.local/state/tovik/msgid", user}},
      // A relative directory counts for nothing.
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/u"}},
       {"/home/u/.local/state/tovik/msgid", user}},
      {{}, {user}},
      {{{"HOME", "relative"}}, {user}},
  };
  for (const auto& c : cases) {
    os.env = c.env;
    EXPECT_EQ(Files(DefaultSerialPlaces(os)), c.expected);
  }
  EXPECT_EQ(os.user_home_lookups, 0);
  // A home directory is never made; the directories below it are.
  os.env = {{"HOME", "/home/u"}};
  EXPECT_THAT(DefaultSerialPlaces(os),
              ElementsAre(SerialPlace{"/home/u/.local/state/tovik/msgid", "/home/u"},
                          SerialPlace{".local/state/tovik/msgid", "", true}));
}

// The user database is read only when the places of the environment cannot be used; its home
// is tried once, however many of them name it too.
TEST(SerialsTest, TheUserDatabaseIsReadWhenTheEnvironmentGivesNoUsablePlace) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.Path("home"));
  std::filesystem::create_directories(dir.Path("user"));
  const struct {
    std::string home, user_home;
    int lookups;
    std::string used, error;
  } cases[] = {
      {dir.Path("home"), dir.Path("user"), 0, dir.Path("home") + "/.local/state/tovik/msgid", ""},
      {"/nonexistent", dir.Path("user"), 1, dir.Path("user") + "/.local/state/tovik/msgid", ""},
      {"/nonexistent", "/nonexistent", 1, "",
       "No place for the MSGID serial state: tried /nonexistent/.local/state/tovik/msgid (No "
       "such file or directory) (see MSGIDFILE)"},
      {"relative", "", 1, "",
       "No place for the MSGID serial state: XDG_STATE_HOME and HOME are not set and the user "
       "has no home directory (see MSGIDFILE)"},
  };
  for (const auto& c : cases) {
    PosixPlatform posix;  // a memory of serials of its own
    EnvPlatform os(posix);
    os.env = {{"HOME", c.home}};
    os.user_home = c.user_home;
    SetUpSerials(os, PosterSettings{});
    EXPECT_EQ(ReserveSerials(os, 1), c.error.empty()) << c.home;
    EXPECT_EQ(os.user_home_lookups, c.lookups) << c.home;
    EXPECT_EQ(os.Serials().state_file, c.used) << c.home;
    EXPECT_EQ(os.Serials().error, c.error) << c.home;
  }
}

TEST(SerialsTest, TheConfiguredFileBeatsTheSequenceDirectoryWhichBeatsTheDefaults) {
  PosixPlatform posix;
  EnvPlatform os(posix);
  testing::TempDir dir;
  os.env = {{"HOME", dir.Path("home")}};
  std::filesystem::create_directories(dir.Path("home"));
  PosterSettings plain;
  SetUpSerials(os, plain);
  EXPECT_THAT(
      Files(os.Serials().places),
      ElementsAre(dir.Path("home") + "/.local/state/tovik/msgid", "~/.local/state/tovik/msgid"));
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
