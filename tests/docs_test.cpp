// The manual and the README describe the keys the programs read: none missing, none extra.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "chat/chat_config.h"
#include "poster/poster_keys.h"
#include "testing/test_util.h"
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

// The words of a text that look like options: "-D", "--dry-run", "-nf".
std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  const std::regex option("(^|[^\\w-])(--?[a-zA-Z][a-zA-Z0-9-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    words.insert((*it)[2].str());
  }
  return words;
}

// Every option the programs' help names is in their manual page and in the bash completion.
TEST(DocsTest, ManualsAndCompletionKnowEveryOption) {
  const std::string completion = ReadBytes(SourcePath("packaging/tovik.bash-completion"));
  for (const std::string program : {"tovik", "tovik-post", "tovik-dump"}) {
    SCOPED_TRACE(program);
    Station st;
    const RunResult help = st.Run({"--help"}, program);
    ASSERT_EQ(help.exit_code, 0);
    std::string manual = ReadBytes(SourcePath("man/" + program + ".1"));
    // The manual writes "\-" for a minus.
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
    // The completion function of the program: from its name to the next one.
    const std::string function = "_" +
                                 std::string(program == "tovik-post"   ? "tovik_post"
                                             : program == "tovik-dump" ? "tovik_dump"
                                                                       : "tovik") +
                                 "() {";
    const std::size_t start = completion.find(function);
    ASSERT_NE(start, std::string::npos);
    const std::string own = completion.substr(start, completion.find("\n}\n", start) - start);
    const std::set<std::string> in_manual = OptionWords(manual);
    const std::set<std::string> completed = OptionWords(own);
    for (const std::string& option : OptionWords(help.output)) {
      EXPECT_TRUE(in_manual.count(option)) << option << " is not in the manual";
      EXPECT_TRUE(completed.count(option)) << option << " is not completed";
    }
  }
}

}  // namespace
}  // namespace tovik::testing
