#include "poster/serials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/posix_platform.h"
#include "support/test_util.h"

namespace tovik {
namespace {

// The real disk with an environment of the test's own.
class EnvPlatform : public PlatformWrapper {
 public:
  explicit EnvPlatform(Platform& real) : PlatformWrapper(real) {}
  bool Environment(const std::string& name, std::string* value) override {
    auto it = env.find(name);
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
  std::map<std::string, std::string> env;
};

TEST(SerialsTest, StateFilePerUserAndSequenceDirectory) {
  PosixPlatform posix;
  EnvPlatform os(posix);
  testing::TempDir dir;
  const PosterSettings plain;

  // XDG_STATE_HOME first, HOME after it; a relative one counts for nothing.
  const struct {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{{"XDG_STATE_HOME", dir.Path("xdg")}, {"HOME", dir.Path("home")}},
       dir.Path("xdg") + "/tovik/msgid"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", dir.Path("home")}},
       dir.Path("home") + "/.local/state/tovik/msgid"},
      {{{"HOME", "relative"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    os.env = c.env;
    EXPECT_EQ(DefaultMsgIdFile(os), c.expected);
  }

  os.env = {{"HOME", dir.Path("home")}};
  SetUpSerials(os, plain);
  const std::string state = dir.Path("home") + "/.local/state/tovik/msgid";
  EXPECT_EQ(os.Serials().state_file, state);
  EXPECT_TRUE(os.Serials().seq_dir.empty());
  // The directories made for it are the owner's alone.
  struct stat st {};
  ASSERT_EQ(::stat((dir.Path("home") + "/.local/state/tovik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A file of the configuration's choice; the sequence directory of the environment.
  PosterSettings own;
  own.MsgIdFile = dir.Path("ids/msgid");
  os.env["SEQDIR"] = dir.Path("seq");
  os.env["SEQOUT"] = "1h";
  SetUpSerials(os, own);
  EXPECT_EQ(os.Serials().state_file, dir.Path("ids/msgid"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("ids")));
  EXPECT_EQ(os.Serials().seq_dir, dir.Path("seq"));
  EXPECT_EQ(os.Serials().seq_outrun, 3600);

  // The tosser configuration's SeqDir beats the environment's.
  own.SeqDir = dir.Path("hpt-seq");
  own.SeqOutrun = 60;
  SetUpSerials(os, own);
  EXPECT_EQ(os.Serials().seq_dir, dir.Path("hpt-seq"));
  EXPECT_EQ(os.Serials().seq_outrun, 60);
}

}  // namespace
}  // namespace tovik
