/*
 * Checks the conversions into and out of CP866, the parsing of set names and the UTF-8 detection
 * against fixed byte strings. Expected CP866 bytes come from the _cp866 literals, so the tests
 * also lean on the tables in support/cp866.h.
 */
#include "support/charsets.h"

#include <gtest/gtest.h>

#include "support/cp866.h"

namespace tovik {
namespace {

// The number of "?" matters here: C3 before "(" costs one and "(" survives, while E2 82 at the end
// costs two, one for the cut-off lead and one for the stray continuation byte.
TEST(CharsetsTest, IncomingTextBecomesCp866) {
  struct Case {
    Charset from;
    std::string text;
    std::string_view cp866;
  } cases[] = {
      {Charset::kUtf8, "Проверка, ёЁ №1", "Проверка, ёЁ №1"_cp866},
      {Charset::kUtf8, "plain ASCII", "plain ASCII"},
      // Characters CP866 lacks, and bytes of no well-formed sequence.
      {Charset::kUtf8, "a\u20ACb\xC3(c\xE2\x82", "a?b?(c??"},
      {Charset::kUtf8, "\xC0\xAF\xED\xA0\x80", "?????"},  // overlong, surrogate
      // "Привет, Ёжик" in KOI8-R.
      {Charset::kKoi8r, "\xF0\xD2\xC9\xD7\xC5\xD4, \xB3\xD6\xC9\xCB", "Привет, Ёжик"_cp866},
      {Charset::kCp866, "\x8F\xE0\xA8", "\x8F\xE0\xA8"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToCp866(c.text, c.from), c.cp866) << c.text;
}

TEST(CharsetsTest, StoredTextShownAsUtf8) {
  EXPECT_EQ(ToUtf8("Тест"_cp866, Charset::kCp866), "Тест");
  EXPECT_EQ(ToUtf8("\xF4\xC5\xD3\xD4", Charset::kKoi8r), "Тест");
  EXPECT_EQ(ToUtf8("Тест", Charset::kUtf8), "Тест");
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  EXPECT_EQ(ToUtf8("a\xFF"
                   "b",
                   Charset::kUtf8),
            "a\uFFFD"
            "b");
}

TEST(CharsetsTest, StationTextForTheConsole) {
  EXPECT_EQ(FromCp866("Ёжик №1"_cp866, Charset::kUtf8), "Ёжик №1");
  // KOI8-R has no "№" nor the CP866 Ukrainian letters: they become "?".
  EXPECT_EQ(FromCp866("Привет, Ёжик №Є"_cp866, Charset::kKoi8r),
            "\xF0\xD2\xC9\xD7\xC5\xD4, \xB3\xD6\xC9\xCB ??");
  EXPECT_EQ(FromCp866("\x8F\xE0", Charset::kCp866), "\x8F\xE0");
  // Every CP866 letter that KOI8-R has comes back unchanged.
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string koi = FromCp866(one, Charset::kKoi8r);
    // The input byte is 0x80 or above, so "?" can only mean that KOI8-R lacks the character.
    if (koi != "?") {
      EXPECT_EQ(ToCp866(koi, Charset::kKoi8r), one) << b;
    }
  }
}

TEST(CharsetsTest, NamesAndChrsValues) {
  Charset c = Charset::kCp866;
  EXPECT_TRUE(ParseCharset("utf-8", c));
  EXPECT_EQ(c, Charset::kUtf8);
  EXPECT_TRUE(ParseCharset("KOI8-R", c));
  EXPECT_EQ(c, Charset::kKoi8r);
  EXPECT_TRUE(ParseCharset("Cp866", c));
  EXPECT_EQ(c, Charset::kCp866);
  EXPECT_FALSE(ParseCharset("latin1", c));
  EXPECT_EQ(CharsetOfChrs(" UTF-8 4"), Charset::kUtf8);
  EXPECT_EQ(CharsetOfChrs("KOI8-R 2"), Charset::kKoi8r);
  EXPECT_EQ(CharsetOfChrs("CP866 2"), Charset::kCp866);
  EXPECT_EQ(CharsetOfChrs("IBMPC 2"), Charset::kCp866);
  EXPECT_EQ(CharsetOfChrs(""), Charset::kCp866);
}

TEST(CharsetsTest, TellsUtf8FilesFromCp866Ones) {
  EXPECT_TRUE(LooksLikeUtf8("Привет"));
  // The first CP866 byte, 0x8F, is a continuation byte in UTF-8 and cannot start a sequence.
  EXPECT_FALSE(LooksLikeUtf8("Привет"_cp866));
  EXPECT_FALSE(LooksLikeUtf8("only ASCII"));
  EXPECT_FALSE(LooksLikeUtf8("Привет \xFF"));
}

}  // namespace
}  // namespace tovik
