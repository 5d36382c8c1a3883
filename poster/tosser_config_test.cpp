#include "poster/tosser_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/cp866.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Files = std::vector<std::pair<std::string, std::string>>;

// A configuration tree in a fresh directory, which is also the current one (relative
// includes are taken from there). "@DIR@" in a text stands for the directory.
class TosserConfigTest : public ::testing::Test {
 protected:
  TosserConfigTest() : in_(dir_.path()) {}

  std::string Dir(std::string text) const {
    // Each search starts at the beginning again, so the loop ends only because the directory's own
    // path does not contain the mark.
    for (std::size_t at; (at = text.find("@DIR@")) != std::string::npos;) {
      text.replace(at, 5, dir_.path());
    }
    return text;
  }

  // Nothing is deleted between calls, so a test that needs a file to be absent must use a name
  // that it has not written before.
  void Write(const Files& files) const {
    for (const auto& [name, text] : files) {
      const std::string path = dir_.Path(name);
      // Names such as "etc/areas" need their directory first; one that already exists is no error.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      testing::WriteBytes(path, Dir(text));
    }
  }

  // The lines the reader hands on for the tree whose first file is the main one.
  std::vector<std::string> Lines(const Files& files, ConfigLanguage language) {
    Write(files);
    os_.console.clear();
    TosserConfigReader reader(log_, language);
    std::vector<std::string> lines;
    // `files` must not be empty, since its first entry is the main file. The result of Read is not
    // looked at, because this handler never stops the reading.
    reader.Read(files.front().first, [&](std::string_view line) {
      // The view is valid only during the call, so the line is copied.
      lines.emplace_back(line);
      return false;
    });
    return lines;
  }

  // The order of these members matters: `in_` is built from the path of `dir_`, and `log_` from
  // `os_`. They are destroyed in reverse, so each goes before the one it depends on.
  testing::TempDir dir_;
  testing::ScopedChdir in_;
  testing::TestPlatform os_;
  LogFile log_{os_};
};

struct LineCase {
  const char* name;
  std::string config;
  std::vector<std::string> lines;
  std::string console;  // expected on the console; empty: nothing at all
};

void ExpectLines(const LineCase& c, const std::vector<std::string>& lines,
                 const std::string& console) {
  // The cases of a table share one loop, so a failure has to carry the case's name to be found.
  SCOPED_TRACE(c.name);
  EXPECT_EQ(lines, c.lines);
  if (c.console.empty()) {
    // Lines that come out right are not enough: a case that expects no message also fails on an
    // unexpected one.
    EXPECT_EQ(console, "");
  } else {
    EXPECT_THAT(console, HasSubstr(c.console));
  }
}

TEST_F(TosserConfigTest, Conditionals) {
  // In the nested case the outer "if a==b" is false, so the inner "if x==x" is pushed as a block
  // that cannot be read, and neither A nor B comes out. The inner "endif" removes only that block,
  // and the outer "else" then opens the way for D, E and F.
  const std::vector<LineCase> cases = {
      {"if and else", "if [module]==hpt\nA\nelse\nB\nendif\nC\n", {"A", "C"}, ""},
      {"comparisons ignore case; blanks and quotes around the sides",
       "if \"[module]\" == \"HPT\"\nA\nendif\nif [OS]!=unix\nB\nendif\n",
       {"A"},
       ""},
      {"wildcards",
       "if [module]=~H?*\nA\nendif\nif [OS]!~*ix\nB\nendif\nif x=~[a-c]\nC\nendif\n",
       {"A"},
       ""},
      {"not", "if not [OS]==OS2\nA\nendif\nIF NOT x==x\nB\nENDIF\n", {"A"}, ""},
      {"only the first true branch of a chain",
       "if a==b\nA\nelif x==x\nB\nelseif y==y\nC\nelse\nD\nendif\n",
       {"B"},
       ""},
      {"else after a chain with no true branch",
       "if a==b\nA\nelseif c==d\nB\nelse\nC\nendif\n",
       {"C"},
       ""},
      {"a false block hides everything nested in it",
       "if a==b\nif x==x\nA\nelse\nB\nendif\nC\nelse\nD\nif x==x\nE\nendif\nendif\nF\n",
       {"D", "E", "F"},
       ""},
      {"ifdef and ifndef of set and unset variables",
       "set HAVE=1\nifdef HAVE\nA\nendif\nifndef HAVE\nB\nendif\n"
       "ifdef TOVIK_TEST_NEVER_SET\nC\nelse\nD\nendif\nIfNDef TOVIK_TEST_NEVER_SET\nE\nEndIf\n",
       {"A", "D", "E"},
       ""},
      {"endif without if", "A\nendif\nB\n", {"A", "B"}, "[err] hpt.cfg, line 2: endif without if"},
      {"else without if", "else\nA\n", {"A"}, "[err] hpt.cfg, line 1: else without if"},
      {"elseif after else",
       "if a==b\nelse\nA\nelseif x==x\nB\nendif\nC\n",
       {"A", "C"},
       "[err] hpt.cfg, line 4: elseif after else"},
      {"an if never closed",
       "A\nif x==x\nB\n",
       {"A", "B"},
       "[err] hpt.cfg, line 2: if without endif"},
      {"a condition without a comparison is false",
       "if hpt\nA\nelse\nB\nendif\n",
       {"B"},
       "[err] hpt.cfg, line 1: condition not understood: \"hpt\""},
  };
  for (const LineCase& c : cases) {
    // ExpectLines takes the console by reference, so it sees what Lines has just written, in
    // whatever order the arguments are evaluated.
    ExpectLines(c, Lines({{"hpt.cfg", c.config}}, ConfigLanguage::kHpt), os_.console);
  }
}

TEST_F(TosserConfigTest, Variables) {
  // The last argument makes setenv replace a value inherited from the shell. Without the variable
  // the environment cases would mean nothing, so a failure ends the test here.
  ASSERT_EQ(::setenv("TOVIK_TEST_VAR", "from env", 1), 0);
  ::unsetenv("TOVIK_TEST_NEVER_SET");
  // In the first case "[A]x[B]y[TOVIK_TEST_NEVER_SET]z" becomes "1", "x", "two words", "y",
  // nothing and "z", hence "1xtwo wordsyz". "set A=[OS]/[module]" works because the argument of
  // "set" is expanded before it is stored, not when [A] is used.
  const std::vector<LineCase> cases = {
      {"set and expand; an unknown name expands to nothing",
       "set A=1\nset B = \"two words\"\n[A]x[B]y[TOVIK_TEST_NEVER_SET]z\n",
       {"1xtwo wordsyz"},
       ""},
      {"an empty value removes the variable",
       "set A=1\nset A=\n<[A]>\nifdef A\nB\nendif\n",
       {"<>"},
       ""},
      {"OS and module until set",
       "[OS] [module]\nset module=hptutil\n[module]\n",
       {"UNIX hpt", "hptutil"},
       ""},
      {"the environment, unless set",
       "[TOVIK_TEST_VAR]\nset TOVIK_TEST_VAR=mine\n[TOVIK_TEST_VAR]\n",
       {"from env", "mine"},
       ""},
      {"ifdef sees the environment", "ifdef TOVIK_TEST_VAR\nA\nendif\n", {"A"}, ""},
      {"a value made of other variables", "set A=[OS]/[module]\n[A]\n", {"UNIX/hpt"}, ""},
      {"brackets that name nothing stay", "a[b\n[]c\n", {"a[b", "[]c"}, ""},
      {"a set in a branch not read is not made", "if a==b\nset A=1\nendif\n<[A]>\n", {"<>"}, ""},
      {"set without a value", "set A\n", {}, "[err] hpt.cfg, line 1: set needs name=value"},
  };
  for (const LineCase& c : cases) {
    ExpectLines(c, Lines({{"hpt.cfg", c.config}}, ConfigLanguage::kHpt), os_.console);
  }
  ::unsetenv("TOVIK_TEST_VAR");
}

TEST_F(TosserConfigTest, Comments) {
  // A line that is all comment still reaches the handler as an empty one, and blanks before a
  // comment are kept: "A # rest" gives "A ". In the CommentChar case "# A" is ordinary text while
  // "%" is in force, and "%" is ordinary again once "#" is back.
  const std::vector<LineCase> cases = {
      {"the comment character at the start, after blanks or a tab",
       "# whole line\n  # indented\nA # rest\nB\t#tab\n",
       {"", "  ", "A ", "B\t"},
       ""},
      {"inside a word or quotes it is no comment",
       "/fido/#a \"x # y\" z\n",
       {"/fido/#a \"x # y\" z"},
       ""},
      {"other characters are no comment", "; A\n\\\\B\n", {"; A", "\\\\B"}, ""},
      {"CommentChar changes it for the lines after",
       "CommentChar %\n# A\nB % rest\nCommentChar #\nC % D # rest\n",
       {"# A", "B ", "C % D "},
       ""},
      {"a comment never hides a directive's effect",
       "if a==a # always\nA\nendif # done\n",
       {"A"},
       ""},
      {"a comment character we do not know",
       "CommentChar x\nA # rest\n",
       {"A "},
       "[err] hpt.cfg, line 1: CommentChar must be one of !#$%;"},
  };
  for (const LineCase& c : cases) {
    ExpectLines(c, Lines({{"hpt.cfg", c.config}}, ConfigLanguage::kHpt), os_.console);
  }
}

TEST_F(TosserConfigTest, Includes) {
  // Relative names are taken from the current directory, not from the including file's one.
  EXPECT_THAT(Lines({{"hpt.cfg", "A\ninclude etc/areas\nB\n"},
                     {"etc/areas", "C\ninclude \"@DIR@/etc/more\"\nD\n"},
                     {"etc/more", "E\n"}},
                    ConfigLanguage::kHpt),
              ElementsAre("A", "C", "E", "D", "B"));
  EXPECT_EQ(os_.console, "");

  // A loop is cut where it closes, and a second include of one file reads nothing.
  EXPECT_THAT(Lines({{"hpt.cfg", "A\ninclude a\ninclude ./a\nB\n"},
                     {"a", "C\ninclude [OS]/../hpt.cfg\n"},
                     {"UNIX/.keep", ""}},
                    ConfigLanguage::kHpt),
              ElementsAre("A", "C", "B"));
  // The message quotes the name after [OS] has become UNIX, and gives the place in "a", where the
  // include line stands.
  EXPECT_THAT(os_.console, HasSubstr("[err] a, line 2: UNIX/../hpt.cfg is included a second time"));
  // "./a" and "a" expand to the same full name. The place is the main file's again, although "a"
  // was read in between.
  EXPECT_THAT(os_.console, HasSubstr("[err] hpt.cfg, line 3: ./a is included a second time"));

  // A file that cannot be opened is passed over, and the reading goes on.
  EXPECT_THAT(Lines({{"hpt.cfg", "include missing\nA\ninclude\n"}}, ConfigLanguage::kHpt),
              ElementsAre("A"));
  EXPECT_THAT(os_.console,
              HasSubstr("[err] hpt.cfg, line 1: cannot include missing: File missing not found"));
  EXPECT_THAT(os_.console, HasSubstr("[err] hpt.cfg, line 3: include names no file"));

  // A chain of distinct files deeper than any station keeps ends.
  Files chain;
  // With a limit of 32 this makes 34 files, c0 to c33. The file c33 has to exist, so that the
  // depth and not a missing file ends the chain.
  for (int i = 0; i <= TosserConfigReader::kMaxIncludeDepth + 1; ++i) {
    chain.emplace_back("c" + std::to_string(i),
                       "L" + std::to_string(i) + "\ninclude c" + std::to_string(i + 1) + "\n");
  }
  const std::vector<std::string> lines = Lines(chain, ConfigLanguage::kHpt);
  // The files c0 to c32, at depths 0 to 32, give one line each, which makes 33; c33 would be at
  // depth 33 and is refused.
  EXPECT_EQ(lines.size(), TosserConfigReader::kMaxIncludeDepth + 1u);
  EXPECT_THAT(os_.console, HasSubstr("includes nested too deep"));
}

TEST_F(TosserConfigTest, StopsWhereTheHandlerSaysAndTellsThePlace) {
  Write({{"hpt.cfg", "A\ninclude areas\nB\n"}, {"areas", "C\nD\nE\n"}});
  TosserConfigReader reader(log_, ConfigLanguage::kHpt);
  std::vector<std::string> lines;
  EXPECT_TRUE(reader.Read("hpt.cfg", [&](std::string_view line) {
    lines.emplace_back(line);
    // The line is stored before the answer is given, so D is in the list while E and the main
    // file's B never arrive.
    return line == "D";
  }));
  EXPECT_THAT(lines, ElementsAre("A", "C", "D"));
  EXPECT_EQ(reader.File(), "areas");
  EXPECT_EQ(reader.Line(), 2);

  // Reading to the end: the place is the main file again.
  EXPECT_FALSE(reader.Read("hpt.cfg", [](std::string_view) { return false; }));
  EXPECT_EQ(reader.File(), "hpt.cfg");
  // This also shows that a reader can be used again: had Read kept its set of files, the second
  // run would have reported "areas" as included a second time.
  EXPECT_EQ(os_.console, "");

  // The handler would stop at any line, so false means that it never got one.
  EXPECT_FALSE(reader.Read("missing.cfg", [](std::string_view) { return true; }));
  // OpenTextForReading writes this message in code page 866, so the expected text has to be
  // converted as well.
  EXPECT_THAT(os_.console, HasSubstr(std::string("файл не найден"_cp866)));
}

TEST_F(TosserConfigTest, SquishAndPlainConfigurations) {
  // Squish: Include in any case, ";" anywhere; nothing of the hpt language.
  EXPECT_THAT(Lines({{"squish.cfg", "A ; note\nINCLUDE areas.bbs ; the areas\nB;\n"},
                     {"areas.bbs", "; areas\nEchoArea X /p/#x -$\nif [OS]==UNIX\n"}},
                    ConfigLanguage::kSquish),
              ElementsAre("A ", "", "EchoArea X /p/#x -$", "if [OS]==UNIX", "B"));
  // An empty console shows that the conditional line was passed on as text: in the hpt language it
  // would have opened a block and been reported as never closed.
  EXPECT_EQ(os_.console, "");
  EXPECT_THAT(Lines({{"squish.cfg", "include squish.cfg\n"}}, ConfigLanguage::kSquish),
              ElementsAre());
  // The main file counts as read from the start, so its include of itself is refused at once.
  EXPECT_THAT(os_.console, HasSubstr("[err] squish.cfg, line 1: squish.cfg is included a second"));

  // Plain: every line as it stands, and no include is followed.
  EXPECT_THAT(Lines({{"t.cfg", "include t.cfg\n# [OS]\n"}}, ConfigLanguage::kPlain),
              ElementsAre("include t.cfg", "# [OS]"));
  // Had the include been followed, the file would have been reported as included a second time.
  EXPECT_EQ(os_.console, "");
}

TEST(ShellWildcardMatchTest, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // In "a*c" against "abcd" the "c" matches but "d" is left over; the star then takes more until
  // the text runs out with "c" still unmatched, which gives false. "[ab" has no closing bracket,
  // so its three characters are compared one by one. For "a*" against an empty text the loop never
  // runs, and the "a" left in the pattern gives false.
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"a*c", "abbbc", true},
      {"a*c", "abcd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*.cfg", "Fido.CFG", true},
      {"h*t*", "hptutil", true},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[ab", "[ab", true},
      {"**a", "a", true},
      {"a*", "", false},
  };
  for (const Case& c : cases) {
    // The pattern and text are added to the message because the loop gives the cases no names.
    EXPECT_EQ(ShellWildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace tovik
