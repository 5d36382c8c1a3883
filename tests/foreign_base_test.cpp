// tovik-post pointed at files that carry a base's names but are no base of its format: it
// reports the area, ends non-zero and leaves every file as it found it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/e2e_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using tovik::testing::RunResult;
using tovik::testing::Station;

struct Foreign {
  const char* what;
  const char* base_word;  // hpt's -b
  std::map<std::string, std::string> files;
};

TEST(ForeignBaseTest, PostingIntoFilesThatAreNoBaseChangesNothing) {
  const std::string text(1100, 'x');
  const Foreign cases[] = {
      {"JAM with a text header file",
       "Jam",
       {{"rules.jhr", "To do: renew the nodelist.\n" + text},
        {"rules.jdx", ""},
        {"rules.jdt", ""}}},
      {"JAM with a zeroed header",
       "Jam",
       {{"rules.jhr", std::string(1024, '\0')}, {"rules.jdx", ""}, {"rules.jdt", ""}}},
      {"Squish with a zeroed header",
       "Squish",
       {{"rules.sqd", std::string(256, '\0')}, {"rules.sqi", ""}}},
  };
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.Write("fido.cfg", std::string("Address 2:5020/9999\nEchoArea RULES msgbase/rules -b ") +
                             c.base_word + "\n");
    st.Write("rules.txt", "Be polite.\r\n");
    for (const auto& [name, bytes] : c.files) st.Write("msgbase/" + name, bytes);

    RunResult r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-x", "rules.txt"}, "tovik-post");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.errors, HasSubstr("[err] Nothing posted: area RULES"));
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(st.Read("msgbase/" + name), bytes) << name;
    EXPECT_FALSE(st.Exists("msgbase/rules.jlr"));
    EXPECT_FALSE(st.Exists("msgbase/rules.sql"));
  }
}

}  // namespace
}  // namespace tovik
