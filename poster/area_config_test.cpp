#include "poster/area_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/helpers.h"
#include "support/cp866.h"
#include "support/platform.h"
#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A poster fresh from Init, a directory for tosser configurations, and the console captured.
class AreaConfigTest : public ::testing::Test {
 protected:
  AreaConfigTest() { poster_.Init(); }

  std::string Config(const std::string& name, const std::string& text) {
    const std::string path = dir_.Path(name);
    testing::WriteBytes(path, text);
    return path;
  }

  const PostJob& job() const { return *poster_.Job; }

  testing::TempDir dir_;
  testing::TestPlatform os_;
  std::string& console_ = os_.console;
  Poster poster_{os_};
};

struct AreaCase {
  const char* name;
  std::string config;
  std::string tag;
  char kind;
  std::string type;
  std::string path;  // empty: no base, the area counts as not found
  std::string from;
  std::string description;
  std::string console;  // a text expected on the console, besides the not-found line
};

void ExpectArea(const AreaCase& c, const PostJob& job, const std::string& console) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(job.BasePath, c.path);
  EXPECT_EQ(job.BaseType, c.type);
  EXPECT_EQ(job.AreaKind, c.kind);
  EXPECT_EQ(AddressToText(job.FromAddr), c.from);
  EXPECT_EQ(job.AreaDescription, c.description);
  const std::string not_found = "Area " + c.tag + " not found... ";
  if (c.path.empty()) {
    EXPECT_THAT(console, HasSubstr(not_found));
  } else {
    EXPECT_THAT(console, Not(HasSubstr(not_found)));
  }
  if (!c.console.empty()) {
    EXPECT_THAT(console, HasSubstr(c.console));
  } else if (!c.path.empty()) {
    EXPECT_EQ(console, "");
  }
}

TEST_F(AreaConfigTest, HptAreaLines) {
  const std::vector<AreaCase> cases = {
      {"options of the defaults line fill what the area line leaves empty",
       "EchoAreaDefaults -b Jam -a 2:463/5\n"
       "EchoArea MYAREA /fido/msg/myarea -d \"My own area\" 2:463/1\n",
       "MYAREA", 'E', "J", "/fido/msg/myarea", "2:463/5", "My own area", ""},
      {"the area line's own options win over the defaults",
       "EchoAreaDefaults -b Jam -a 2:463/5 -d \"Default\"\n"
       "EchoArea MYAREA /fido/myarea -b Squish -a 2:463/7 -d \"Mine\"\n",
       "MYAREA", 'E', "S", "/fido/myarea", "2:463/7", "Mine", ""},
      {"netmail area", "NetmailArea NETMAIL /fido/netmail -b Msg\n", "NETMAIL", 'N', "M",
       "/fido/netmail", "0:0/0", "", ""},
      {"local area, type word in any case", "localarea LOCAL /fido/local -B jAm\n", "LOCAL", 'l',
       "J", "/fido/local", "0:0/0", "", ""},
      {"bad-mail area: no area kind", "BadArea BADMAIL /fido/bad -b Squish\n", "BADMAIL", 'B', "S",
       "/fido/bad", "0:0/0", "", ""},
      {"without -b an area is kept as *.MSG", "EchoArea MYAREA /fido/myarea 2:463/1\n", "MYAREA",
       'E', "M", "/fido/myarea", "0:0/0", "", ""},
      {"an area line before the defaults line uses no defaults",
       "EchoArea MYAREA /fido/myarea\nEchoAreaDefaults -b Jam -a 2:463/5\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"a second defaults line replaces the first completely",
       "EchoAreaDefaults -b Jam -a 2:463/5\nEchoAreaDefaults -d \"From defaults\"\n"
       "EchoArea MYAREA /fido/myarea\n",
       "MYAREA", 'E', "M", "/fido/myarea", "0:0/0", "From defaults", ""},
      {"a single option word", "EchoArea MYAREA /fido/myarea -nopack\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"a path alone", "EchoArea MYAREA /fido/myarea\n", "MYAREA", 'E', "M", "/fido/myarea",
       "0:0/0", "", ""},
      {"options with a value, known and unknown one-word options before -b",
       "EchoArea MYAREA /fido/myarea -$m 500 -p 2 -fancyNew -dupeCheck move -b Squish\n", "MYAREA",
       'E', "S", "/fido/myarea", "0:0/0", "", ""},
      {"the first word that is no option ends the options",
       "EchoArea MYAREA /fido/myarea -nopack 2:463/1 -b Jam -a 2:463/9\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"an unquoted description is one word", "EchoArea MYAREA /p -d Mine -b Jam 2:463/1\n",
       "MYAREA", 'E', "J", "/p", "0:0/0", "Mine", ""},
      {"a description without its closing quote runs to the end",
       "EchoArea MYAREA /p -b Jam -d \"My own area 2:463/1\n", "MYAREA", 'E', "J", "/p", "0:0/0",
       "My own area 2:463/1", ""},
      {"the tag further down, after comments and other keywords",
       "; EchoArea MYAREA /wrong/1 -b Jam\n#EchoArea MYAREA /wrong/2\n"
       "\\\\EchoArea MYAREA /wrong/3\nCarbonArea MYAREA\nEchoArea OTHER /fido/other -b Jam\n"
       "\n  EchoArea MYAREA /fido/myarea -b Squish\n",
       "MYAREA", 'E', "S", "/fido/myarea", "0:0/0", "", ""},
      {"the first of two lines with the tag is taken",
       "EchoArea MYAREA /fido/first -b Jam\nEchoArea MYAREA /fido/second -b Squish\n", "MYAREA",
       'E', "J", "/fido/first", "0:0/0", "", ""},
      {"tags match in either letter case", "echoarea myarea /fido/myarea -b msg\n", "MyArea", 'e',
       "M", "/fido/myarea", "0:0/0", "", ""},
      {"Cyrillic tags match in either letter case",
       std::string("EchoArea ") + std::string("мояэхо"_cp866) + " /fido/moya -b Jam\n",
       std::string("МОЯЭХО"_cp866), 'E', "J", "/fido/moya", "0:0/0", "", ""},
      {"tabs separate words as blanks do",
       "EchoArea\tMYAREA\t/fido/myarea\t-b Jam\t-a 2:463/5\t2:463/1\n", "MYAREA", 'E', "J",
       "/fido/myarea", "2:463/5", "", ""},
      {"tag not in the file", "EchoArea OTHER /fido/other -b Jam\n", "MYAREA", 0, "", "", "0:0/0",
       "", ""},
      {"a pass-through path has no base", "EchoArea MYAREA passthrough -b Jam 2:463/1\n", "MYAREA",
       'E', "", "", "0:0/0", "", ""},
      {"-pass has no base, and no later line is taken",
       "EchoArea MYAREA /fido/myarea -b Jam -pass\nEchoArea MYAREA /fido/other -b Jam\n", "MYAREA",
       'E', "", "", "0:0/0", "", ""},
      {"an unknown -b word is an error and gives no base",
       "EchoAreaDefaults -b Jam\nEchoArea MYAREA /fido/myarea -b Hudson\n", "MYAREA", 'E', "", "",
       "0:0/0", "", "[err] Error reading type of message base - Hudson"},
      {"an unknown -b word on the defaults line spoils the areas that use it",
       "EchoAreaDefaults -b Fido\nEchoArea MYAREA /fido/myarea\n", "MYAREA", 'E', "", "", "0:0/0",
       "", "[err] Error reading type of message base - Fido"},
      {"a rejected -a address is logged and keeps our address",
       "EchoArea MYAREA /fido/myarea -a 2:463/x -b Jam 2:463/1\n", "MYAREA", 'E', "J",
       "/fido/myarea", "0:0/0", "", "error converting address 2:463/x -b Jam 2:463/1 (our aka)"},
      {"an area line without a path", "EchoArea MYAREA\n", "MYAREA", 'E', "M", "", "0:0/0", "", ""},
  };
  for (const AreaCase& c : cases) {
    console_.clear();
    poster_.Init();
    poster_.HptConfig = Config("hpt.cfg", c.config);
    poster_.Job->AreaTag = c.tag;
    poster_.ResolveArea();
    ExpectArea(c, job(), console_);
  }
}

TEST_F(AreaConfigTest, SquishAreaLines) {
  const std::vector<AreaCase> cases = {
      {"Squish area with our address", "EchoArea MUFFIN d:\\msg\\muffin -$ -p1:249/106 1:249/100\n",
       "MUFFIN", 'E', "S", "d:\\msg\\muffin", "1:249/106", "", ""},
      {"no options: *.MSG", "NetArea NETMAIL d:\\msg\\net\n", "NETMAIL", 'N', "M", "d:\\msg\\net",
       "0:0/0", "", ""},
      {"every -$ word marks Squish", "LocalArea LOC /msg/loc -$m500 -P2:5020/1.3\n", "loc", 'L',
       "S", "/msg/loc", "2:5020/1.3", "", ""},
      {"other words are ignored", "EchoArea A /msg/a -f -s 2:5020/1\n", "A", 'E', "M", "/msg/a",
       "0:0/0", "", ""},
      {"the tag further down, comments skipped",
       "; EchoArea MUFFIN /wrong -$\nEchoArea OTHER /msg/other -$\n"
       "   EchoArea MUFFIN /msg/muffin -$\n",
       "MUFFIN", 'E', "S", "/msg/muffin", "0:0/0", "", ""},
      {"tabs separate words as blanks do", "\tNetArea\tNETMAIL\t/msg/net\t-$\n", "NETMAIL", 'N',
       "S", "/msg/net", "0:0/0", "", ""},
      {"-0 is a pass-through area", "EchoArea MUFFIN /msg/muffin -0 -$\n", "MUFFIN", 'E', "", "",
       "0:0/0", "", ""},
  };
  for (const AreaCase& c : cases) {
    console_.clear();
    poster_.Init();
    poster_.SquishConfig = Config("squish.cfg", c.config);
    poster_.Job->AreaTag = c.tag;
    poster_.ResolveArea();
    ExpectArea(c, job(), console_);
  }
}

TEST_F(AreaConfigTest, OnlyTheFirstNamedConfigurationIsSearched) {
  const std::string hpt = Config("hpt.cfg", "EchoArea OTHER /fido/other -b Jam\n");
  const std::string squish = Config("squish.cfg", "EchoArea MYAREA /msg/myarea -$\n");
  poster_.Job->AreaTag = "MYAREA";
  poster_.HptConfig = hpt;
  poster_.SquishConfig = squish;
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_THAT(console_, HasSubstr("Area MYAREA not found... "));

  // The third configuration is read, but nothing in it is recognised.
  console_.clear();
  poster_.HptConfig.clear();
  poster_.SquishConfig.clear();
  poster_.TerminateConfig = Config("t.cfg", "EchoArea MYAREA /msg/myarea -$\n");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_THAT(console_, HasSubstr("Area MYAREA not found... "));

  // With no configuration named nothing is searched and nothing is said.
  console_.clear();
  poster_.TerminateConfig.clear();
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_EQ(console_, "");
}

TEST_F(AreaConfigTest, ConfigurationThatCannotBeRead) {
  poster_.Job->AreaTag = "MYAREA";
  poster_.Job->BasePath = "/left/over";
  poster_.HptConfig = dir_.Path("missing.cfg");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_THAT(console_, HasSubstr(std::string("Ошибка при открытии файла: файл не найден"_cp866)));
  EXPECT_THAT(console_, HasSubstr("Area MYAREA not found... "));
}

TEST_F(AreaConfigTest, AnEmptyTagMatchesNothing) {
  poster_.HptConfig = Config("hpt.cfg", "EchoArea\nEchoArea  \nEchoArea MYAREA /fido/myarea\n");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_EQ(job().AreaKind, 0);
}

TEST_F(AreaConfigTest, LastLineWithoutLineEnd) {
  poster_.Job->AreaTag = "MYAREA";
  poster_.HptConfig = Config("hpt.cfg", "EchoArea OTHER /o\r\nEchoArea MYAREA /fido/myarea -b Jam");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "/fido/myarea");
  EXPECT_EQ(job().BaseType, "J");
}

}  // namespace
}  // namespace tovik
