// The manual and the README describe the keys the programs read: none missing, none extra.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chat/chat_config.h"
#include "poster/poster_keys.h"
#include "testing/test_util.h"
#include "tests/e2e_util.h"
#include "tools/exit_codes.h"
#include "tools/version.h"

namespace tovik::testing {
namespace {

// The keys of the tables that belong in one of the given sections.
std::set<std::string> KeysOf(std::initializer_list<KeySection> sections) {
  auto in = [&](KeySection s) {
    return std::find(sections.begin(), sections.end(), s) != sections.end();
  };
  std::set<std::string> keys;
  for (const ChatKey& key : ChatKeys()) {
    if (in(key.Section)) keys.emplace(key.Name);
  }
  for (const PosterKey& key : PosterKeys()) {
    if (in(key.Section)) keys.emplace(key.Name);
  }
  return keys;
}

// The keys of tovik.cfg's [MAIN].
std::set<std::string> KeysRead() { return KeysOf({KeySection::kMain, KeySection::kChatLog}); }

// The capital words (two letters or more) of the text from `from` up to `to`; with
// `lead`, only those of the lines that start with it.
std::set<std::string> CapitalWords(const std::string& text, std::string_view from,
                                   std::string_view to, std::string_view lead = {}) {
  const std::size_t start = text.find(from);
  EXPECT_NE(start, std::string::npos) << from;
  if (start == std::string::npos) return {};
  std::istringstream part(
      text.substr(start + from.size(), text.find(to, start) - start - from.size()));
  std::set<std::string> words;
  const std::regex word("\\b[A-Z][A-Z0-9]+\\b");
  std::string line;
  while (std::getline(part, line)) {
    if (!line.starts_with(lead)) continue;
    // A request's own name (".BI", ".BR") is no word of the text.
    if (line.starts_with('.')) line.erase(0, line.find(' '));
    for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) {
      words.insert(it->str());
    }
  }
  return words;
}

// tovik.cfg(5) describes every key of every section, and no other: those of [MAIN] as the
// capital words of its ".BI" lines.
TEST(DocsTest, TheManualDescribesEveryKeyAndNoOther) {
  const std::string manual = ReadBytes(SourcePath("man/tovik.cfg.5"));
  EXPECT_EQ(CapitalWords(manual, ".SH \"[MAIN]", ".SH \"[CHATLOG]", ".BI "), KeysRead());
  EXPECT_EQ(CapitalWords(manual, ".SH \"[CHATLOG]", ".SH \"[SELF]", "."),
            KeysOf({KeySection::kChatLog}));
  EXPECT_EQ(CapitalWords(manual, ".SH \"[SELF]", ".SH EXAMPLE", "."),
            KeysOf({KeySection::kAddresses}));
  // The job keys, named as misplaced in tovik.cfg.
  EXPECT_EQ(CapitalWords(manual, "The job keys of", "They are reported"),
            KeysOf({KeySection::kJob}));
}

// The manual's word for a key's value tells the kind the table reads it as.
TEST(DocsTest, TheManualGivesEachKeyTheValueItIsReadAs) {
  const std::map<std::string, KeyKind> kinds = {
      {"file", KeyKind::kPath},
      {"text", KeyKind::kText},
      {"template", KeyKind::kText},
      {"tag", KeyKind::kText},
      {"name", KeyKind::kText},
      {"n", KeyKind::kNumber},
      {"days", KeyKind::kNumber},
      {"minutes", KeyKind::kNumber},
      {"bytes", KeyKind::kNumber},
      {"Yes|No", KeyKind::kYesNo},
      {"A|N|D", KeyKind::kChoice},
      {"address", KeyKind::kAddress},
      {"cp866|utf-8|koi8-r", KeyKind::kCharset},
  };
  auto kind_of = [](const std::string& name) {
    if (const ChatKey* key = FindChatKey(name)) return key->Kind;
    const PosterKey* key = FindPosterKey(name);
    EXPECT_NE(key, nullptr) << name;
    return key != nullptr ? key->Kind : KeyKind::kText;
  };
  std::istringstream manual(ReadBytes(SourcePath("man/tovik.cfg.5")));
  // ".BI KEY " value"", and more keys after ", ".
  const std::regex documented("\\b([A-Z][A-Z0-9]+) \" ([^\" ]+)");
  std::set<std::string> seen;
  for (std::string line; std::getline(manual, line);) {
    if (!line.starts_with(".BI ")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), documented), end; it != end; ++it) {
      const std::string key = (*it)[1].str(), value = (*it)[2].str();
      ASSERT_TRUE(kinds.count(value)) << key << " " << value;
      EXPECT_EQ(kind_of(key), kinds.at(value)) << key << " " << value;
      seen.insert(key);
    }
  }
  for (const std::string& key : KeysRead()) EXPECT_TRUE(seen.count(key)) << key;
}

// tovik-post(1) names every job key among the keys of a job file, and only keys a job takes.
TEST(DocsTest, ThePosterManualNamesTheJobKeys) {
  const std::string manual = ReadBytes(SourcePath("man/tovik-post.1"));
  const std::set<std::string> named = CapitalWords(manual, "holding job keys:", "the engine keys");
  const std::set<std::string> taken = KeysOf({KeySection::kMain, KeySection::kJob});
  for (const std::string& key : KeysOf({KeySection::kJob})) EXPECT_TRUE(named.count(key)) << key;
  for (const std::string& key : named) EXPECT_TRUE(taken.count(key)) << key;
}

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

// The manual pages, the package changelog and the README carry the version the programs are built
// with.
TEST(DocsTest, EveryPageNamesTheVersionOfTheBuild) {
  for (const std::string page :
       {"tovik.1", "tovik-post.1", "tovik-dump.1", "tovik-example.1", "tovik.cfg.5"}) {
    const std::string text = ReadBytes(SourcePath("man/" + page));
    EXPECT_THAT(text.substr(0, text.find('\n')),
                ::testing::HasSubstr("\"Tovik " + std::string(kVersion) + "\""))
        << page;
  }
  EXPECT_THAT(ReadBytes(SourcePath("packaging/changelog")),
              ::testing::StartsWith("tovik (" + std::string(kVersion) + "-"));
  EXPECT_THAT(ReadBytes(SourcePath("README.md")),
              ::testing::HasSubstr("tovik_" + std::string(kVersion) + "-1_amd64.deb"));
}

// The exit codes each program's page gives under EXIT STATUS, in the order given: the numbers
// that open a line or follow a "; ".
std::vector<int> ExitCodesOfPage(const std::string& page) {
  const std::string text = ReadBytes(SourcePath("man/" + page));
  const std::size_t start = text.find(".SH EXIT STATUS");
  EXPECT_NE(start, std::string::npos) << page;
  if (start == std::string::npos) return {};
  const std::string part = text.substr(start, text.find(".SH ", start + 1) - start);
  std::vector<int> codes;
  const std::regex code("(^|\n|; )([0-9]+)\\b");
  for (std::sregex_iterator it(part.begin(), part.end(), code), end; it != end; ++it) {
    codes.push_back(std::stoi((*it)[2].str()));
  }
  return codes;
}

TEST(DocsTest, TheManualsGiveTheExitCodesTheProgramsUse) {
  const std::vector<int> codes = {kExitDone, kExitFailed, kExitUsage};
  for (const std::string program : {"tovik", "tovik-post", "tovik-dump"}) {
    EXPECT_EQ(ExitCodesOfPage(program + ".1"), codes) << program;
    // And the last sentence of the help: "Exit status: 0 ..., 1 ..., 2 ...".
    Station st;
    const std::string help = st.Run({"--help"}, program).output;
    const std::size_t start = help.find("Exit status:");
    ASSERT_NE(start, std::string::npos) << program;
    const std::string sentence = help.substr(start, help.find(".\n", start) - start);
    std::vector<int> told;
    const std::regex code("[:,] ([0-9]+)\\b");
    for (std::sregex_iterator it(sentence.begin(), sentence.end(), code), end; it != end; ++it) {
      told.push_back(std::stoi((*it)[1].str()));
    }
    EXPECT_EQ(told, codes) << program;
  }
}

}  // namespace
}  // namespace tovik::testing
