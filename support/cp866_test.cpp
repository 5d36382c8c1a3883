/*
 * Checks compile-time CP866 literals against known bytes, and the way back to UTF-8.
 */
#include "support/cp866.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Cp866Test, LiteralTable) {
  EXPECT_EQ("Abc"_cp866, "Abc");
  EXPECT_EQ("АЯаопряЁё"_cp866, "\x80\x9F\xA0\xAE\xAF\xE0\xEF\xF0\xF1");
  EXPECT_EQ("░╬▀"_cp866, "\xB0\xCE\xDF");
  EXPECT_EQ("№\u00A0"_cp866, "\xFC\xFF");
}

TEST(Cp866Test, BackToUtf8) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string utf8 = Cp866ToUtf8(one);
    // None of the 128 upper bytes stands for an ASCII character, so each needs at least two.
    EXPECT_GE(utf8.size(), 2u);
  }
  EXPECT_EQ(Cp866ToUtf8("\x8E\xE8\xA8\xA1\xAA\xA0"), "Ошибка");
}

}  // namespace
}  // namespace tovik
