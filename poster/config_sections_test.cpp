#include "poster/config_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

TEST(ConfigSectionsTest, SectionsWithTheirLinesAndNoComments) {
  testing::TestPlatform os;
  TempDir dir;
  WriteBytes(dir.Path("jobs.ini"),
             "SLEFLOG post.log\r\n"
             "; a comment\r\n"
             "[Rules]\r\n"
             "FILE rules.txt\r\n"
             "\r\n"
             "# another\r\n"
             "\\\\ and another\r\n"
             "  POSTAREA MY.AREA\r\n"
             "[empty]\n"
             "   [stats]   \n"
             "WHEN WEEKLY 1\n"
             "[ not a header\n"
             "\x1a"
             "FILE after a 0x1A\n");
  std::vector<ConfigSection> s;
  ASSERT_EQ(ReadConfigSections(os, dir.Path("jobs.ini"), s), SectionsRead::kRead);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_THAT(s[0].Lines, ElementsAre("SLEFLOG post.log"));
  EXPECT_EQ(s[1].Name, "Rules");
  EXPECT_EQ(s[1].Line, 3);
  EXPECT_THAT(s[1].Lines, ElementsAre("FILE rules.txt", "  POSTAREA MY.AREA"));
  EXPECT_EQ(s[2].Name, "empty");
  EXPECT_THAT(s[2].Lines, IsEmpty());
  EXPECT_EQ(s[3].Name, "stats");
  EXPECT_THAT(s[3].Lines, ElementsAre("WHEN WEEKLY 1", "[ not a header", "FILE after a 0x1A"));

  EXPECT_EQ(FindSection(s, "RULES"), &s[1]);
  EXPECT_EQ(FindSection(s, "main"), nullptr);
  // The blanks around its header leave the section out of a search by name.
  EXPECT_EQ(FindSection(s, "stats"), nullptr);
}

TEST(ConfigSectionsTest, MissingFileOrNoName) {
  testing::TestPlatform os;
  TempDir dir;
  std::vector<ConfigSection> s;
  EXPECT_EQ(ReadConfigSections(os, dir.Path("gone.ini"), s), SectionsRead::kNotOpened);
  EXPECT_EQ(ReadConfigSections(os, "", s), SectionsRead::kNotOpened);
  ASSERT_EQ(s.size(), 1u);  // still the unnamed section, empty
  EXPECT_THAT(s[0].Lines, IsEmpty());
}

// Where the main keys of a configuration are, for every program alike: the [MAIN] section,
// or the whole file when it has no sections; a file whose sections are all others has none.
TEST(ConfigSectionsTest, MainSectionOfEveryLayout) {
  struct Case {
    const char* layout;
    const char* text;
    std::vector<std::string> main;  // empty: no main section
  };
  const std::vector<Case> cases = {
      {"no sections", "HPTPATH fido.cfg\nSUBJ Hi\n", {"HPTPATH fido.cfg", "SUBJ Hi"}},
      {"[MAIN]", "[MAIN]\nHPTPATH fido.cfg\n", {"HPTPATH fido.cfg"}},
      {"[main], in any case", "[main]\nHPTPATH fido.cfg\n", {"HPTPATH fido.cfg"}},
      {"[OTHER] only", "[OTHER]\nHPTPATH fido.cfg\n", {}},
      {"lines before [OTHER]", "HPTPATH fido.cfg\n[OTHER]\nSUBJ Hi\n", {}},
      {"[MAIN] after [OTHER]",
       "SUBJ Before\n[OTHER]\nHPTPATH other.cfg\n[MAIN]\nHPTPATH fido.cfg\n",
       {"HPTPATH fido.cfg"}},
      {"the first [MAIN]", "[MAIN]\nSUBJ One\n[MAIN]\nSUBJ Two\n", {"SUBJ One"}},
      // A header with a blank before it or a comment after it ends the section before it
      // and opens none.
      {"[MAIN] with a comment", "[MAIN] ; main\nHPTPATH fido.cfg\n", {}},
      {"indented [MAIN]", " [MAIN]\nHPTPATH fido.cfg\n", {}},
      {"[MAIN] ended by a commented header",
       "[MAIN]\nHPTPATH fido.cfg\n[SELF] ; ours\nSUBJ Hi\n",
       {"HPTPATH fido.cfg"}},
  };
  testing::TestPlatform os;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    WriteBytes(dir.Path("post.cfg"), c.text);
    std::vector<ConfigSection> s;
    ASSERT_EQ(ReadConfigSections(os, dir.Path("post.cfg"), s), SectionsRead::kRead);
    const ConfigSection* main = MainSection(s);
    ASSERT_EQ(main != nullptr, !c.main.empty());
    if (main != nullptr) {
      EXPECT_EQ(main->Lines, c.main);
    }
  }
}

}  // namespace
}  // namespace tovik
