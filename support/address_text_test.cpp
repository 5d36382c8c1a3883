#include "support/address_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cp866.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::TempDir;

TEST(AddressTextTest, TextToLongAddressIsLenient) {
  // The text is a std::string with an explicit length of 8 in the last case, so its zero byte is
  // part of the input. There the second number is unreadable and counts 0, while the parts around
  // it survive.
  struct Case {
    std::string text;
    LongAddress address;
  } cases[] = {
      {"2:463/1.5@mynet", {2, 463, 1, 5}},
      {"2:463/1", {2, 463, 1, 0}},
      {"2:463/1@mynet", {2, 463, 1, 0}},
      {"463/1", {0, 463, 1, 0}},
      {"2:463", {2, 0, 463, 0}},  // no "/": the net comes from an empty text
      {"2:463/1.x", {2, 463, 1, 0}},
      {"2:463/01", {2, 463, 1, 0}},
      {"Addr 2:463/1", {2, 463, 1, 0}},
      {"   2:463/1", {2, 463, 1, 0}},
      {"2:463/1 home", {0, 0, 0, 0}},  // the trailing word replaces the address
      {"", {0, 0, 0, 0}},
      {"garbage", {0, 0, 0, 0}},
      {"-1:-2/-3.-4", {-1, -2, -3, -4}},
      {"2:5020/9999999999", {2, 5020, 0, 0}},  // out of range: 0
      {"::/.@", {0, 0, 0, 0}},
      {std::string("2:46\x00"
                   "3/1",
                   8),
       {2, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    // Starts from nonzero parts, so a part that the parser left untouched would show as 9 instead
    // of the expected 0.
    LongAddress address{9, 9, 9, 9};
    TextToLongAddress(c.text, address);
    EXPECT_EQ(address, c.address) << c.text;
  }
}

// A last part of 0 is left out together with its dot; any other value is printed, so -3 gives
// ".-3".
TEST(AddressTextTest, LongAddressToText) {
  struct Case {
    LongAddress address;
    std::string text;
  } cases[] = {
      {{2, 463, 1, 0}, "2:463/1"},
      {{2, 463, 1, 5}, "2:463/1.5"},
      {{0, 0, 0, 0}, "0:0/0"},
      {{-1, 70000, 2, -3}, "-1:70000/2.-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(LongAddressToText(c.address), c.text);
}

TEST(AddressTextTest, OpenTextForReadingTellsWhy) {
  TempDir dir;
  testing::WriteBytes(dir.Path("here.txt"), "line\r\n");
  struct Case {
    std::string name;
    bool ok;
    std::string screen;
  } cases[] = {
      {dir.Path("here.txt"), true, ""},
      {dir.Path("HERE.TXT"), true, ""},
      {dir.Path("none.txt"), false,
       std::string("Ошибка при открытии файла: файл не найден"_cp866) + "\r\n"},
      {dir.path(), false,  // a directory is no text file
       std::string("Ошибка при открытии файла: закрыт доступ"_cp866) + "\r\n"},
      {dir.Path("nodir/none.txt"), false,
       std::string("Ошибка при открытии файла: маршрут не найден"_cp866) + "\r\n"},
      // A failure without a reason of its own: the prefix alone.
      {dir.Path(std::string(300, 'n')), false,
       std::string("Ошибка при открытии файла: "_cp866) + "\r\n"},
  };
  testing::TestPlatform os;
  for (const auto& c : cases) {
    TextFile file(os);
    os.console.clear();
    bool ok = OpenTextForReading(file, c.name);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(file.IsOpen(), c.ok) << c.name;
    EXPECT_EQ(os.console, c.screen) << c.name;
  }
}

}  // namespace
}  // namespace tovik
