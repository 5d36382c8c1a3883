/*
 * Checks the section reader on real files in a temporary directory, once with mixed line ends,
 * comments and odd headers, and once with nothing to open.
 */
#include "poster/job_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

TEST(JobFileTest, SectionsWithTheirLinesAndNoComments) {
  testing::TestPlatform os;
  TempDir dir;
  // The byte 0x1A has a literal of its own because the F of FILE is a hex digit and would be read
  // as part of the escape.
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
  ASSERT_TRUE(ReadConfigSections(os, dir.Path("jobs.ini"), s));
  // The unnamed section and three headers; "[ not a header" opens none, as its first word is a
  // lone "[".
  ASSERT_EQ(s.size(), 4u);
  EXPECT_THAT(s[0].Lines, ElementsAre("SLEFLOG post.log"));
  EXPECT_EQ(s[1].Name, "Rules");
  EXPECT_EQ(s[1].Line, 3);
  EXPECT_THAT(s[1].Lines, ElementsAre("FILE rules.txt", "  POSTAREA MY.AREA"));
  EXPECT_EQ(s[2].Name, "empty");
  EXPECT_THAT(s[2].Lines, IsEmpty());
  EXPECT_EQ(s[3].Name, "stats");
  EXPECT_THAT(s[3].Lines, ElementsAre("WHEN WEEKLY 1", "[ not a header", "FILE after a 0x1A"));

  // Comparing addresses shows that the result points into the vector and is no copy.
  EXPECT_EQ(FindSection(s, "RULES"), &s[1]);
  EXPECT_EQ(FindSection(s, "main"), nullptr);
}

TEST(JobFileTest, MissingFileOrNoName) {
  testing::TestPlatform os;
  TempDir dir;
  std::vector<ConfigSection> s;
  EXPECT_FALSE(ReadConfigSections(os, dir.Path("gone.ini"), s));
  EXPECT_FALSE(ReadConfigSections(os, "", s));
  // One element after two failed reads shows that each call starts the vector afresh.
  ASSERT_EQ(s.size(), 1u);  // still the unnamed section, empty
  EXPECT_THAT(s[0].Lines, IsEmpty());
}

}  // namespace
}  // namespace tovik
