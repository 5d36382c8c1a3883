/*
 * Runs tables of inputs through the word splitter and the number readers. Each number row goes
 * through both ParseNumber and TextToLong, which must agree on the value; TextToWord and IntToText
 * get a few single checks.
 */
#include "msgbase/words.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WordsTest, ExtractWord) {
  struct Case {
    std::int32_t n;
    const char* text;
    const char* delims;
    const char* want;
  };
  // An n of 0 and an n past the last word both expect an empty result. With no delimiters the
  // whole text is one word.
  const Case cases[] = {
      {1, "..a..b", ".", "a"},
      {2, "..a..b", ".", "b"},
      {3, "..a..b", ".", ""},
      {0, "a b", " ", ""},
      {1, "", " ", ""},
      {1, "...", ".", ""},
      {2, "2:5020/1.3", ":/.", "5020"},
      {4, "2:5020/1.3", ":/.", "3"},
      {1, "word", "", "word"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(c.n, c.text, c.delims), c.want) << c.n << " of " << c.text;
  }
}

TEST(WordsTest, NumberText) {
  struct Case {
    const char* text;
    bool valid;
    std::int32_t value;
  };
  // Hex digits fill all 32 bits, so $FFFFFFFF is -1, while decimals stop at the signed limits.
  const Case cases[] = {
      {"12", true, 12},
      {" 12", true, 12},
      {"\t 12", true, 12},
      {"12 ", false, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$123456789", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The nonzero start value shows that invalid text really stores 0.
    std::int32_t v = 12345;
    EXPECT_EQ(ParseNumber(c.text, v), c.valid);
    EXPECT_EQ(v, c.value);
    std::int32_t l = 12345;
    TextToLong(c.text, l);
    EXPECT_EQ(l, c.value);
  }
  std::uint16_t w = 1;
  TextToWord("70000", w);
  EXPECT_EQ(w, 4464);
  TextToWord("-1", w);
  EXPECT_EQ(w, 0xFFFF);
  TextToWord("12 ", w);
  EXPECT_EQ(w, 0);
  // The smallest value is written as a difference because 2147483648 does not fit in a 32-bit int.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToText(5020), "5020");
}

}  // namespace
}  // namespace tovik
