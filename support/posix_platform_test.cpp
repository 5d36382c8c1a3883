#include "support/posix_platform.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(LocaleUsesUtf8Test, TheFirstVariableSetDecides) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "en_US.UTF-8@euro", true},
      {nullptr, nullptr, "ru_RU.CP866", false},
      {nullptr, nullptr, "ru_RU.KOI8-R", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "ru_RU.UTF-8", false},             // LC_ALL overrides
      {"", "ru_RU.UTF-8", "C", true},                   // an empty value counts as unset
      {nullptr, "ru_RU.IBM866", "en_US.UTF-8", false},  // LC_CTYPE before LANG
      {nullptr, nullptr, "xx.utf-8x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleUsesUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace tovik
