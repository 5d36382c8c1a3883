/*
 * Checks the helpers at the edges of their buffers: text too long, no terminator, and bytes after
 * the zero.
 */
#include "msgbase/ztext.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

TEST(ZeroTextTest, StaysInsideItsBuffers) {
  char buf[8];
  StringToZ("abcdefghij", buf);
  EXPECT_EQ(std::string(buf), "abcdefg");
  EXPECT_EQ(ZLength(buf), 7u);

  StringToZ("ab", buf);
  // Two bytes are used and one is kept for the zero, so 8 - 1 - 2 = 5 characters fit: cdefg.
  ZConcat(buf, std::string_view("cdefghij"));
  EXPECT_EQ(std::string(buf), "abcdefg");

  StringToZ("ab", buf);
  const char tail[] = {'c', 'd'};  // no terminator: ends with the array
  ZConcat(buf, tail);
  EXPECT_EQ(ZToString(buf), "abcd");

  const char unterminated[] = {'x', 'y', 'z'};
  EXPECT_EQ(ZLength(unterminated), 3u);
  EXPECT_EQ(ZToString(unterminated), "xyz");

  const std::string long_text(300, 'q');
  EXPECT_EQ(ZToString(long_text), std::string(255, 'q'));

  const std::string a("abc\0zz", 6), b("abd\0zz", 6), c("abc\0yy", 6);
  EXPECT_LT(ZCompare(a, b, 8), 0);
  EXPECT_EQ(ZCompare(a, b, 2), 0);
  EXPECT_EQ(ZCompare(a, c, 6), 0);  // nothing after the zero counts
  // 0x80 - 0x10 = 0x70; as signed chars the difference would be negative.
  EXPECT_EQ(ZCompare(std::string_view("a\x80"), std::string_view("a\x10"), 2), 0x70);
  EXPECT_EQ(ZCompare(std::string_view("ab"), std::string_view("abc"), 3), -'c');
}

}  // namespace
}  // namespace tovik
