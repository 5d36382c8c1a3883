/*
 * Checks the one-byte checksum step over whole strings, and the case folding at both ends of the
 * capital range.
 */
#include "msgbase/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

TEST(Crc32Test, MatchesThePublishedVectors) {
  struct Case {
    std::string text;
    std::uint32_t raw;  // without the final inversion
  };
  // Published checksums are already inverted, so "~" gives back the raw register the loop ends
  // with; empty text leaves the start value.
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"123456789", ~0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
  };
  for (const Case& c : cases) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : c.text) crc = Crc32Update(static_cast<std::uint8_t>(ch), crc);
    EXPECT_EQ(crc, c.raw) << c.text;
  }
}

TEST(Crc32Test, LowerCharFoldsAsciiOnly) {
  EXPECT_EQ(LowerChar('A'), 'a');
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(LowerChar('a'), 'a');
  // "@" and "[" are the ASCII neighbours of "A" and "Z", so a range one too wide fails here.
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  EXPECT_EQ(LowerChar('\x80'), '\x80');  // a code page 866 capital stays as it is
}

}  // namespace
}  // namespace tovik
