// The program has two number readers and two address readers that differ on purpose: these
// are the inputs on which they differ, so neither drifts towards the other unnoticed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msgbase/fido_address.h"
#include "msgbase/words.h"
#include "support/address_text.h"
#include "support/text.h"

namespace tovik {
namespace {

TEST(TwoReadersTest, NumbersOfTheConfigurationAndOfTheBases) {
  struct Case {
    std::string text;
    std::int32_t config;  // NumOrZero
    std::int32_t base;    // ParseNumber
    bool base_valid;
  } cases[] = {
      {"\t12", 0, 12, true},
      {"$00000000ff", 255, 0, false},
      {"$80000000", 0, INT32_MIN, true},
      {"$FFFFFFFF", 0, -1, true},
      {"-$FFFFFFFF", 0, 1, true},
      // Where both agree.
      {" -$10", -16, -16, true},
      {"12 ", 0, 0, false},
  };
  for (const auto& c : cases) {
    std::int32_t value = 7;
    EXPECT_EQ(ParseNumber(c.text, value), c.base_valid) << c.text;
    EXPECT_EQ(value, c.base) << c.text;
    EXPECT_EQ(NumOrZero(c.text), c.config) << c.text;
  }
}

TEST(TwoReadersTest, AddressesOfTheChatSideAndOfTheBases) {
  struct Case {
    std::string text;
    LongAddress chat;  // TextToLongAddress, from 0:0/0.0
    FidoAddress base;  // TextToAddress, over 9:9/9.9
    bool base_valid;
  } cases[] = {
      {"2:70000/1", {2, 70000, 1, 0}, {2, 4464, 1, 0}, true},
      {"2:5020/x", {2, 5020, 0, 0}, {9, 9, 9, 9}, false},
      {"5020/9999", {0, 5020, 9999, 0}, {9, 5020, 9999, 0}, true},
      {"2:5020", {2, 0, 5020, 0}, {9, 9, 9, 9}, true},
      {"2:5020/9999.1.2", {2, 5020, 9999, 0}, {2, 5020, 9999, 1}, true},
      {"abc", {0, 0, 0, 0}, {9, 9, 9, 9}, false},
  };
  for (const auto& c : cases) {
    LongAddress chat{9, 9, 9, 9};
    TextToLongAddress(c.text, chat);
    EXPECT_EQ(chat, c.chat) << c.text;
    FidoAddress base{9, 9, 9, 9};
    EXPECT_EQ(TextToAddress(c.text, base), c.base_valid) << c.text;
    EXPECT_EQ(base, c.base) << c.text;
  }
}

}  // namespace
}  // namespace tovik
