#include "poster/sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "poster/poster.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

// `count` lines of `width` characters, each ended by `end`.
std::string Lines(int count, int width, const std::string& end = "\r\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(width, 'a' + i % 26) + end;
  return text;
}

TEST(PlanSectionsTest, CountIsTheNumberOfCutsThePostingMakes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t limit;
    SectionPlan expected;
  };
  const Case cases[] = {
      {"no limit", Lines(1000, 62), 0, {1, 0}},
      {"a limit below 1 is none", Lines(10, 62), -5, {1, 0}},
      {"fits exactly", Lines(256, 62), 16384, {1, 0}},
      {"fits, LF ends only", Lines(100, 98, "\n"), 10000, {1, 0}},
      // 257 lines of 64 pass 16384: two sections of 257, the rest in a third.
      {"two and a half times", Lines(640, 62), 16384, {3, 16384}},
      // Size div limit + 1 would say 3, but the cut leaves 257 + 255 lines.
      {"exactly twice", Lines(512, 62), 16384, {2, 16384}},
      // 2 bytes counted for every LF-ended line: 34 lines of "x" fill a section of 100.
      {"LF ends overshoot", Lines(150, 1, "\n"), 100, {5, 100}},
      {"one line beyond the limit",
       "first\r\n" + std::string(200, 'x') + "\r\nlast\r\n",
       100,
       {2, 100}},
      // Only 255 characters of a line count; the rest of it is not posted either.
      {"long lines count as cut", Lines(4, 400), 1000, {1, 1000}},
      // A 0x1A is no end: all 103 lines are posted, two to a section.
      {"0x1A inside the text", Lines(3, 50) + "\x1A" + Lines(100, 50), 100, {52, 100}},
      {"0x1A before all text", "\x1A" + Lines(100, 50), 100, {50, 100}},
  };
  TempDir dir;
  testing::TestPlatform os;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir.Path("file.txt"), c.bytes);
    SectionPlan plan{99, 99};
    ASSERT_TRUE(PlanSections(os, dir.Path("file.txt"), c.limit, plan));
    EXPECT_EQ(plan.count, c.expected.count);
    EXPECT_EQ(plan.cut_limit, c.expected.cut_limit);
  }
}

TEST(CountSectionLineTest, CountsLineEndAndNeverWraps) {
  std::int32_t bytes = 0;
  CountSectionLine(bytes, 10);
  CountSectionLine(bytes, 0);
  EXPECT_EQ(bytes, 14);
  bytes = std::numeric_limits<std::int32_t>::max() - 100;
  CountSectionLine(bytes, 255);
  EXPECT_EQ(bytes, std::numeric_limits<std::int32_t>::max());
  EXPECT_FALSE(SectionIsFull(bytes, 0));
  EXPECT_FALSE(SectionIsFull(100, 100));
  EXPECT_TRUE(SectionIsFull(101, 100));
}

TEST(FormatSectionLineTest, PlaceholdersAndValuesInFront) {
  struct Case {
    std::string pattern;
    std::int32_t no, count;
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"Text.Section % of % of file %", 2, 3, "D:\\TMP\\REPORT.TXT",
       "Text.Section 2 of 3 of file REPORT.TXT"},
      {"Text.Section % of % of file %", 1, 1, "/var/spool/report.txt",
       "Text.Section 1 of 1 of file report.txt"},
      // Each value without a "%" left goes in front of what is there by then.
      {"Part", 1, 2, "D:\\TMP\\REPORT.TXT", "REPORT.TXT21Part"},
      {"Part %", 1, 2, "REPORT.TXT", "REPORT.TXT2Part 1"},
      {"%/%", 12, 30, "a\\b/c.txt", "c.txt12/30"},
      {"", 1, 2, "R.TXT", "R.TXT21"},
      // More "%" than values: the rest stay.
      {"% % % %", 1, 2, "R.TXT", "1 2 R.TXT %"},
      // A file name with "%" in it is the last value, so it is never filled itself.
      {"% % %", 1, 2, "100%.TXT", "1 2 100%.TXT"},
      // In front of a control line means behind its control byte.
      {"\x01Part", 1, 2, "REPORT.TXT", "\x01REPORT.TXT21Part"},
      {"\x01Sec % of % file %", 3, 4, "R.TXT", "\x01Sec 3 of 4 file R.TXT"},
      {std::string(250, 'p') + " %", 123456, 2, "R.TXT", "R.TXT2" + std::string(249, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatSectionLine(c.pattern, c.no, c.count, c.file), c.expected);
  }
}

TEST(SectionTextsTest, NumberedSubjectAndLogStart) {
  EXPECT_EQ(NumberedSubject(2, 3, "About our chat"), "[2/3] About our chat");
  EXPECT_EQ(NumberedSubject(10, 12, ""), "[10/12] ");
  EXPECT_EQ(NumberedSubject(1, 2, std::string(300, 's')), "[1/2] " + std::string(249, 's'));
  EXPECT_EQ(SectionLogStart(3, 3), "   -> [3/3]");
}

TEST(MarkerControlFormTest, AppliedOnceAndOnlyWhenOn) {
  PosterSettings settings;
  settings.MarkersAsControlLines = false;
  ApplyMarkerControlForm(settings);
  EXPECT_EQ(settings.SectionLine, "Text.Section % of % of file %");

  settings.MarkersAsControlLines = true;
  settings.EndLine.clear();
  settings.SectionLine =
      "\x01"
      "Already";
  settings.HintLine = std::string(255, 'h');
  ApplyMarkerControlForm(settings);
  ApplyMarkerControlForm(settings);
  EXPECT_EQ(settings.HintLine, "\x01" + std::string(254, 'h'));
  EXPECT_EQ(settings.SectionLine,
            "\x01"
            "Already");
  EXPECT_EQ(settings.EndLine, "");
}

}  // namespace
}  // namespace tovik
