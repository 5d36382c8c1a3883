// The manual and the README describe the keys the programs read: none missing, none extra.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "chat/chat_config.h"
#include "poster/poster_keys.h"
#include "support/test_util.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

std::set<std::string> KeysRead() {
  std::set<std::string> keys;
  for (auto list : {ChatKeys(), PosterSettingKeys()}) {
    for (std::string_view key : list) keys.emplace(key);
  }
  return keys;
}

// The keys tovik.cfg(5) describes in [MAIN]: the capital words of its ".BI" lines.
std::set<std::string> KeysInManual() {
  std::istringstream manual(ReadBytes(SourcePath("man/tovik.cfg.5")));
  std::set<std::string> keys;
  const std::regex word("\\b[A-Z][A-Z0-9]{2,}\\b");
  std::string line;
  while (std::getline(manual, line)) {
    if (line.starts_with(".SH \"[SELF]")) break;
    if (!line.starts_with(".BI ")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) {
      keys.insert(it->str());
    }
  }
  return keys;
}

TEST(DocsTest, TheManualDescribesEveryKeyAndNoOther) { EXPECT_EQ(KeysInManual(), KeysRead()); }

TEST(DocsTest, TheReadmeNamesEveryKey) {
  const std::string readme = ReadBytes(SourcePath("README.md"));
  const std::string table = readme.substr(readme.find("## Configuration: `tovik.cfg`"));
  for (const std::string& key : KeysRead()) {
    EXPECT_THAT(table, ::testing::HasSubstr("`" + key + "`")) << key;
  }
}

}  // namespace
}  // namespace tovik::testing
