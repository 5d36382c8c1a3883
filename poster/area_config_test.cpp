/*
 * Checks how ResolveArea turns a tosser configuration into the job's base path, type, kind,
 * address and description. A typical test writes configuration files into a temporary directory,
 * names one in Settings, sets the job's AreaTag, calls ResolveArea and compares the job and the
 * captured console with what it expects. The tables share one poster between their cases, so each
 * case goes through Init, then settings and tag, then ResolveArea, in this order, and ends in
 * ExpectArea. The last test needs no poster: it gives PathFrom a directory and a path and compares
 * the result.
 */
#include "poster/area_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/fido_address.h"
#include "support/cp866.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A poster fresh from Init, a directory for tosser configurations, and the console captured.
class AreaConfigTest : public ::testing::Test {
 protected:
  AreaConfigTest() { poster_.Init(); }

  // Returns the full path, ready to be put into Settings. The tables write the same name again for
  // case after case, so a new text has to replace the old one completely.
  std::string Config(const std::string& name, const std::string& text) {
    const std::string path = dir_.Path(name);
    testing::WriteBytes(path, text);
    return path;
  }

  // Looks the job up through the poster at each call, so a check made after another Init sees the
  // current job.
  const PostJob& job() const { return *poster_.Job; }

  // Each search starts again at the beginning of the text, so the loop ends only because the
  // directory's own path does not contain the marker. The 5 is the length of "@DIR@".
  std::string Dir(std::string text) const {
    for (std::size_t at; (at = text.find("@DIR@")) != std::string::npos;) {
      text.replace(at, 5, dir_.path());
    }
    return text;
  }

  // The order of these members matters: console_ refers into os_, log_ is built from os_ and
  // poster_ from log_. Members are initialised in the order they are declared and destroyed in
  // reverse, so a user must stand below what it uses.
  testing::TempDir dir_;
  testing::TestPlatform os_;
  std::string& console_ = os_.console;
  LogFile log_{os_};
  Poster poster_{log_};
};

// One configuration and the job it must lead to. A kind of 0 means that no line had the tag;
// otherwise it is the first letter of the area keyword as written, so "EchoArea" gives 'E' and
// "echoarea" gives 'e'. An address nobody set reads "0:0/0".
struct AreaCase {
  const char* name;
  std::string config;
  std::string tag;
  char kind;
  std::string type;
  std::string path;  // empty: no base, the area counts as not found
  std::string from;
  std::string description;
  std::string console;  // a text expected on the console or as the reason the area has no base
};

// Compares the job first and then what was said about it. For "EchoArea MYAREA" without a path the
// kind is 'E' and the type "M", yet the path is empty and AreaError too, so the "not found" text
// is expected just as for a tag that is in no line.
void ExpectArea(const AreaCase& c, const PostJob& job, const std::string& console) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(job.BasePath, c.path);
  EXPECT_EQ(job.BaseType, c.type);
  EXPECT_EQ(job.AreaKind, c.kind);
  EXPECT_EQ(AddressToText(job.FromAddr), c.from);
  EXPECT_EQ(job.AreaDescription, c.description);
  const std::string not_found = "Area " + c.tag + " not found... ";
  // An area that is there but has no base is not reported as missing: the reason is kept for
  // the error entry of the posting.
  if (c.path.empty() && job.AreaError.empty()) {
    EXPECT_THAT(console, HasSubstr(not_found));
  } else {
    EXPECT_THAT(console, Not(HasSubstr(not_found)));
  }
  // The two texts are joined, so a case does not tell whether its text came to the console or into
  // AreaError. A pass-through area has it in AreaError, a rejected address on the console.
  if (!c.console.empty()) {
    EXPECT_THAT(console + job.AreaError, HasSubstr(c.console));
  } else if (!c.path.empty()) {
    // A base that was found without trouble must leave the console completely empty, so a new
    // message in the normal course of a lookup fails these cases.
    EXPECT_EQ(console, "");
  }
}

// Covers one file at a time: the keywords, the options of an area line, the defaults line and the
// matching of tags. Cases with a second line for the same tag give it another path or type, so
// that taking the wrong line shows in the result.
TEST_F(AreaConfigTest, HptAreaLines) {
  // In the first case the area line has only -d, so type "J" and address 2:463/5 come from the
  // defaults line; the 2:463/1 at its end is not taken as our address. In "-nopack 2:463/1 -b Jam
  // -a 2:463/9" the address ends the options, so the type stays "M" and our address 0:0/0. With
  // "-a 2:463/x -b Jam" the error text quotes the rest of the line from the bad address on, but -b
  // is still read and gives "J".
  const std::vector<AreaCase> cases = {
      {"options of the defaults line fill what the area line leaves empty",
       "EchoAreaDefaults -b Jam -a 2:463/5\n"
       "EchoArea MYAREA /fido/msg/myarea -d \"My own area\" 2:463/1\n",
       "MYAREA", 'E', "J", "/fido/msg/myarea", "2:463/5", "My own area", ""},
      {"the area line's own options win over the defaults",
       "EchoAreaDefaults -b Jam -a 2:463/5 -d \"Default\"\n"
       "EchoArea MYAREA /fido/myarea -b Squish -a 2:463/7 -d \"Mine\"\n",
       "MYAREA", 'E', "S", "/fido/myarea", "2:463/7", "Mine", ""},
      {"netmail area", "NetmailArea NETMAIL /fido/netmail -b Msg\n", "NETMAIL", 'N', "M",
       "/fido/netmail", "0:0/0", "", ""},
      {"local area, type word in any case", "localarea LOCAL /fido/local -B jAm\n", "LOCAL", 'l',
       "J", "/fido/local", "0:0/0", "", ""},
      {"bad-mail area: no area kind", "BadArea BADMAIL /fido/bad -b Squish\n", "BADMAIL", 'B', "S",
       "/fido/bad", "0:0/0", "", ""},
      {"without -b an area is kept as *.MSG", "EchoArea MYAREA /fido/myarea 2:463/1\n", "MYAREA",
       'E', "M", "/fido/myarea", "0:0/0", "", ""},
      {"an area line before the defaults line uses no defaults",
       "EchoArea MYAREA /fido/myarea\nEchoAreaDefaults -b Jam -a 2:463/5\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"a second defaults line replaces the first completely",
       "EchoAreaDefaults -b Jam -a 2:463/5\nEchoAreaDefaults -d \"From defaults\"\n"
       "EchoArea MYAREA /fido/myarea\n",
       "MYAREA", 'E', "M", "/fido/myarea", "0:0/0", "From defaults", ""},
      {"a single option word", "EchoArea MYAREA /fido/myarea -nopack\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"a path alone", "EchoArea MYAREA /fido/myarea\n", "MYAREA", 'E', "M", "/fido/myarea",
       "0:0/0", "", ""},
      {"options with a value, known and unknown one-word options before -b",
       "EchoArea MYAREA /fido/myarea -$m 500 -p 2 -fancyNew -dupeCheck move -b Squish\n", "MYAREA",
       'E', "S", "/fido/myarea", "0:0/0", "", ""},
      {"the first word that is no option ends the options",
       "EchoArea MYAREA /fido/myarea -nopack 2:463/1 -b Jam -a 2:463/9\n", "MYAREA", 'E', "M",
       "/fido/myarea", "0:0/0", "", ""},
      {"an unquoted description is one word", "EchoArea MYAREA /p -d Mine -b Jam 2:463/1\n",
       "MYAREA", 'E', "J", "/p", "0:0/0", "Mine", ""},
      {"a description without its closing quote runs to the end",
       "EchoArea MYAREA /p -b Jam -d \"My own area 2:463/1\n", "MYAREA", 'E', "J", "/p", "0:0/0",
       "My own area 2:463/1", ""},
      {"the tag further down, after comments and other keywords",
       "; EchoArea MYAREA /wrong/1 -b Jam\n#EchoArea MYAREA /wrong/2\n"
       "\\\\EchoArea MYAREA /wrong/3\nCarbonArea MYAREA\nEchoArea OTHER /fido/other -b Jam\n"
       "\n  EchoArea MYAREA /fido/myarea -b Squish\n",
       "MYAREA", 'E', "S", "/fido/myarea", "0:0/0", "", ""},
      {"the first of two lines with the tag is taken",
       "EchoArea MYAREA /fido/first -b Jam\nEchoArea MYAREA /fido/second -b Squish\n", "MYAREA",
       'E', "J", "/fido/first", "0:0/0", "", ""},
      {"tags match in either letter case", "echoarea myarea /fido/myarea -b msg\n", "MyArea", 'e',
       "M", "/fido/myarea", "0:0/0", "", ""},
      {"Cyrillic tags match in either letter case",
       std::string("EchoArea ") + std::string("мояэхо"_cp866) + " /fido/moya -b Jam\n",
       std::string("МОЯЭХО"_cp866), 'E', "J", "/fido/moya", "0:0/0", "", ""},
      {"tabs separate words as blanks do",
       "EchoArea\tMYAREA\t/fido/myarea\t-b Jam\t-a 2:463/5\t2:463/1\n", "MYAREA", 'E', "J",
       "/fido/myarea", "2:463/5", "", ""},
      {"tag not in the file", "EchoArea OTHER /fido/other -b Jam\n", "MYAREA", 0, "", "", "0:0/0",
       "", ""},
      {"a pass-through path has no base", "EchoArea MYAREA passthrough -b Jam 2:463/1\n", "MYAREA",
       'E', "", "", "0:0/0", "", "area MYAREA is pass-through: no message base"},
      {"-pass has no base, and no later line is taken",
       "EchoArea MYAREA /fido/myarea -b Jam -pass\nEchoArea MYAREA /fido/other -b Jam\n", "MYAREA",
       'E', "", "", "0:0/0", "", "area MYAREA is pass-through: no message base"},
      {"an unknown -b word is an error and gives no base",
       "EchoAreaDefaults -b Jam\nEchoArea MYAREA /fido/myarea -b Hudson\n", "MYAREA", 'E', "", "",
       "0:0/0", "", "unknown message base type Hudson (area MYAREA)"},
      {"an unknown -b word on the defaults line spoils the areas that use it",
       "EchoAreaDefaults -b Fido\nEchoArea MYAREA /fido/myarea\n", "MYAREA", 'E', "", "", "0:0/0",
       "", "unknown message base type Fido (area MYAREA)"},
      {"a rejected -a address is logged and keeps our address",
       "EchoArea MYAREA /fido/myarea -a 2:463/x -b Jam 2:463/1\n", "MYAREA", 'E', "J",
       "/fido/myarea", "0:0/0", "", "error converting address 2:463/x -b Jam 2:463/1 (our aka)"},
      {"an area line without a path", "EchoArea MYAREA\n", "MYAREA", 'E', "M", "", "0:0/0", "", ""},
  };
  // The poster and the console outlive a case. The console is emptied because ExpectArea looks at
  // its whole text, and Init comes before the settings and the tag so that the case's own values
  // are the ones ResolveArea finds.
  for (const AreaCase& c : cases) {
    console_.clear();
    poster_.Init();
    poster_.Settings.HptConfig = Config("hpt.cfg", c.config);
    poster_.Job->AreaTag = c.tag;
    poster_.ResolveArea();
    ExpectArea(c, job(), console_);
  }
}

// The same checks for the other syntax, where the type is marked by -$ instead of -b and our
// address follows -p without a blank.
TEST_F(AreaConfigTest, SquishAreaLines) {
  // "-$m500 -P2:5020/1.3" gives type "S" and address 2:5020/1.3: the word need only begin with -$,
  // and -P counts as -p. In "-f -s 2:5020/1" neither option sets a type and the address has no -p,
  // so "M" and 0:0/0 remain.
  const std::vector<AreaCase> cases = {
      {"Squish area with our address", "EchoArea MUFFIN d:\\msg\\muffin -$ -p1:249/106 1:249/100\n",
       "MUFFIN", 'E', "S", "d:\\msg\\muffin", "1:249/106", "", ""},
      {"no options: *.MSG", "NetArea NETMAIL d:\\msg\\net\n", "NETMAIL", 'N', "M", "d:\\msg\\net",
       "0:0/0", "", ""},
      {"every -$ word marks Squish", "LocalArea LOC /msg/loc -$m500 -P2:5020/1.3\n", "loc", 'L',
       "S", "/msg/loc", "2:5020/1.3", "", ""},
      {"other words are ignored", "EchoArea A /msg/a -f -s 2:5020/1\n", "A", 'E', "M", "/msg/a",
       "0:0/0", "", ""},
      {"the tag further down, comments skipped",
       "; EchoArea MUFFIN /wrong -$\nEchoArea OTHER /msg/other -$\n"
       "   EchoArea MUFFIN /msg/muffin -$\n",
       "MUFFIN", 'E', "S", "/msg/muffin", "0:0/0", "", ""},
      {"tabs separate words as blanks do", "\tNetArea\tNETMAIL\t/msg/net\t-$\n", "NETMAIL", 'N',
       "S", "/msg/net", "0:0/0", "", ""},
      {"-0 is a pass-through area", "EchoArea MUFFIN /msg/muffin -0 -$\n", "MUFFIN", 'E', "", "",
       "0:0/0", "", "area MUFFIN is pass-through: no message base"},
  };
  // HptConfig is left unnamed in this loop, since a configuration named there would be searched in
  // place of this one.
  for (const AreaCase& c : cases) {
    console_.clear();
    poster_.Init();
    poster_.Settings.SquishConfig = Config("squish.cfg", c.config);
    poster_.Job->AreaTag = c.tag;
    poster_.ResolveArea();
    ExpectArea(c, job(), console_);
  }
}

// A configuration tree: the first file is the one named in the program's configuration.
// "@DIR@" in a text stands for the tree's directory, which is also the current one.
struct TreeCase {
  // Its config member stays empty in these cases, because the texts are in files; its console text
  // may contain "@DIR@" as well.
  AreaCase area;
  // Pairs of name and text. A name may lead into a subdirectory, such as "etc/areas", which is
  // made before the file is written.
  std::vector<std::pair<std::string, std::string>> files;
  // Chooses the setting that names the first file: SquishConfig when true, HptConfig otherwise.
  bool squish = false;
};

// Follows a lookup through include, set, if and ifdef. Where a case expects a "found in" text, it
// also fixes the file and line reported, and so the counting of lines within each included file.
TEST_F(AreaConfigTest, ConfigurationTrees) {
  // One case includes [TOVIK_TEST_CFGDIR]/areas without a set line, so the value must come from
  // the environment. The other variable is removed in case the run inherited it, since the ifdef
  // and ifndef case needs it unset.
  ASSERT_EQ(::setenv("TOVIK_TEST_CFGDIR", dir_.Path("etc").c_str(), 1), 0);
  ::unsetenv("TOVIK_TEST_UNSET");
  const std::string jam = "EchoArea MYAREA /fido/myarea -b Jam -d \"Mine\" 2:463/1\n";
  const std::vector<TreeCase> cases = {
      {{"an area in an included file", "", "MYAREA", 'E', "J", "/fido/myarea", "0:0/0", "Mine",
        "Area MYAREA found in @DIR@/areas, line 2"},
       {{"hpt.cfg", "EchoArea OTHER /fido/other\ninclude @DIR@/areas\n"},
        {"areas", "# our areas\n" + jam}}},
      {{"included relative to the current directory", "", "MYAREA", 'E', "J", "/fido/myarea",
        "0:0/0", "Mine", "Area MYAREA found in etc/areas, line 1"},
       {{"hpt.cfg", "include etc/areas\n"}, {"etc/areas", jam}}},
      {{"included through a set variable", "", "MYAREA", 'E', "J", "/fido/myarea", "0:0/0", "Mine",
        "found in @DIR@/etc/areas, line 1"},
       {{"hpt.cfg", "set CFGDIR=@DIR@/etc\ninclude [CFGDIR]/areas\n"}, {"etc/areas", jam}}},
      {{"included through an environment variable", "", "MYAREA", 'E', "J", "/fido/myarea", "0:0/0",
        "Mine", "found in @DIR@/etc/areas, line 1"},
       {{"hpt.cfg", "include [TOVIK_TEST_CFGDIR]/areas\n"}, {"etc/areas", jam}}},
      {{"inside if [module]==hpt", "", "MYAREA", 'E', "J", "/fido/hpt", "0:0/0", "", ""},
       {{"hpt.cfg",
         "if [module]==hpt\nEchoArea MYAREA /fido/hpt -b Jam\nelse\n"
         "EchoArea MYAREA /fido/other -b Squish\nendif\n"}}},
      {{"in the other branch", "", "MYAREA", 'E', "S", "/fido/other", "0:0/0", "", ""},
       {{"hpt.cfg",
         "if [module]!=hpt\nEchoArea MYAREA /fido/hpt -b Jam\nelse\n"
         "EchoArea MYAREA /fido/other -b Squish\nendif\n"}}},
      {{"only in a branch that is not read", "", "MYAREA", 0, "", "", "0:0/0", "", ""},
       {{"hpt.cfg", "if [OS]==OS2\nEchoArea MYAREA /os2/myarea -b Jam\nendif\n"}}},
      {{"under ifdef of a set variable", "", "MYAREA", 'E', "J", "/fido/set", "0:0/0", "", ""},
       {{"hpt.cfg", "set JAMBASES=1\nifdef JAMBASES\nEchoArea MYAREA /fido/set -b Jam\nendif\n"}}},
      {{"under ifdef of an unset variable", "", "MYAREA", 'E', "S", "/fido/unset", "0:0/0", "", ""},
       {{"hpt.cfg",
         "ifdef TOVIK_TEST_UNSET\nEchoArea MYAREA /fido/set -b Jam\nendif\n"
         "ifndef TOVIK_TEST_UNSET\nEchoArea MYAREA /fido/unset -b Squish\nendif\n"}}},
      {{"an include loop is cut and the lookup goes on", "", "MYAREA", 'E', "J", "/fido/main",
        "0:0/0", "", "[err] @DIR@/b, line 1: @DIR@/hpt.cfg is included a second time"},
       {{"hpt.cfg", "include @DIR@/a\nEchoArea MYAREA /fido/main -b Jam\n"},
        {"a", "include @DIR@/b\n"},
        {"b", "include @DIR@/hpt.cfg\nEchoArea OTHER /fido/other\n"}}},
      {{"an include that cannot be opened", "", "MYAREA", 'E', "J", "/fido/main", "0:0/0", "",
        "[err] @DIR@/hpt.cfg, line 1: cannot include @DIR@/gone: File @DIR@/gone not found"},
       {{"hpt.cfg", "include @DIR@/gone\nEchoArea MYAREA /fido/main -b Jam\n"}}},
      {{"an if never closed in an included file", "", "MYAREA", 'E', "J", "/fido/main", "0:0/0", "",
        "[err] @DIR@/a, line 1: if without endif"},
       {{"hpt.cfg", "include @DIR@/a\nEchoArea MYAREA /fido/main -b Jam\n"},
        {"a", "if [OS]==UNIX\nEchoArea OTHER /fido/other\n"}}},
      {{"CommentChar % keeps a # in the path", "", "MYAREA", 'E', "J", "/fido/#my", "0:0/0", "",
        ""},
       {{"hpt.cfg", "CommentChar %\nEchoArea MYAREA /fido/#my -b Jam % -b Squish\n"}}},
      {{"with the usual comment character the # word is a comment", "", "MYAREA", 'E', "M", "",
        "0:0/0", "", ""},
       {{"hpt.cfg", "EchoArea MYAREA #my -b Jam\n"}}},
      {{"EchoAreaDefaults of the main file apply in an included one", "", "MYAREA", 'E', "S",
        "/fido/myarea", "2:463/5", "Default", "found in @DIR@/areas, line 1"},
       {{"hpt.cfg", "EchoAreaDefaults -b Squish -a 2:463/5 -d \"Default\"\ninclude @DIR@/areas\n"},
        {"areas", "EchoArea MYAREA /fido/myarea 2:463/1\n"}}},
      {{"Squish-style Include", "", "MUFFIN", 'E', "S", "/msg/muffin", "1:249/106", "",
        "Area MUFFIN found in @DIR@/areas.bbs, line 2"},
       {{"squish.cfg", "; the areas\nInclude @DIR@/areas.bbs ; all of them\n"},
        {"areas.bbs", "EchoArea OTHER /msg/other\nEchoArea MUFFIN /msg/muffin -$ -p1:249/106 ;\n"}},
       true},
  };
  // One case includes etc/areas with no directory before it and expects the name reported just so;
  // that file is found because the tree's directory is the current one.
  testing::ScopedChdir in(dir_.path());
  for (const TreeCase& tree : cases) {
    // A copy, since the table is const and the directory is filled in only here.
    AreaCase c = tree.area;
    c.console = Dir(c.console);
    // Files of earlier cases stay in the directory. A case must therefore write each file it
    // reads, and a name that has to be missing, such as "gone", must not be written by another
    // case.
    for (const auto& [name, text] : tree.files) {
      std::filesystem::create_directories(std::filesystem::path(dir_.Path(name)).parent_path());
      Config(name, Dir(text));
    }
    console_.clear();
    poster_.Init();
    const std::string main = dir_.Path(tree.files[0].first);
    // Only one of the two is named at a time: with both set, the Squish file would not be
    // searched.
    poster_.Settings.HptConfig = tree.squish ? "" : main;
    poster_.Settings.SquishConfig = tree.squish ? main : "";
    poster_.Job->AreaTag = c.tag;
    poster_.ResolveArea();
    ExpectArea(c, job(), console_);
  }
  ::unsetenv("TOVIK_TEST_CFGDIR");
}

// MYAREA stands only in the second file, so finding it would mean that the lookup went on after
// the first one failed.
TEST_F(AreaConfigTest, OnlyTheFirstNamedConfigurationIsSearched) {
  const std::string hpt = Config("hpt.cfg", "EchoArea OTHER /fido/other -b Jam\n");
  const std::string squish = Config("squish.cfg", "EchoArea MYAREA /msg/myarea -$\n");
  poster_.Job->AreaTag = "MYAREA";
  poster_.Settings.HptConfig = hpt;
  poster_.Settings.SquishConfig = squish;
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_THAT(console_, HasSubstr("Area MYAREA not found... "));

  // The third configuration is read, but nothing in it is recognised.
  console_.clear();
  // No Init here: the tag from above stays, and only the choice of configuration changes.
  poster_.Settings.HptConfig.clear();
  poster_.Settings.SquishConfig.clear();
  poster_.Settings.TerminateConfig = Config("t.cfg", "EchoArea MYAREA /msg/myarea -$\n");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_THAT(console_, HasSubstr("Area MYAREA not found... "));

  // With no configuration named nothing is searched and nothing is said.
  console_.clear();
  poster_.Settings.TerminateConfig.clear();
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  EXPECT_EQ(console_, "");
}

TEST_F(AreaConfigTest, ConfigurationThatCannotBeRead) {
  poster_.Job->AreaTag = "MYAREA";
  // A path from before the lookup must not survive a failure, or the job would seem to have a
  // base.
  poster_.Job->BasePath = "/left/over";
  poster_.Settings.HptConfig = dir_.Path("missing.cfg");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  // The reason names the file, for the posting's one error entry; nothing is said before.
  EXPECT_EQ(job().AreaError, "tosser configuration " + dir_.Path("missing.cfg") +
                                 " cannot be opened: No such file or directory");
  EXPECT_EQ(console_, "");
}

// The tag is not set here. The first two lines have no tag either, so a plain comparison would
// find them equal to the job's.
TEST_F(AreaConfigTest, AnEmptyTagMatchesNothing) {
  poster_.Settings.HptConfig =
      Config("hpt.cfg", "EchoArea\nEchoArea  \nEchoArea MYAREA /fido/myarea\n");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "");
  // The kind tells this apart from a matching line without a path, which also leaves BasePath
  // empty but gives 'E'.
  EXPECT_EQ(job().AreaKind, 0);
}

// The last option ends at the end of the file and must be read whole; the line before it ends in
// CR and LF, so both endings meet in one file.
TEST_F(AreaConfigTest, LastLineWithoutLineEnd) {
  poster_.Job->AreaTag = "MYAREA";
  poster_.Settings.HptConfig =
      Config("hpt.cfg", "EchoArea OTHER /o\r\nEchoArea MYAREA /fido/myarea -b Jam");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, "/fido/myarea");
  EXPECT_EQ(job().BaseType, "J");
}

// What the tosser configuration says about the station fills in what the job leaves open;
// its relative paths are its own directory's, wherever the run started.
TEST_F(AreaConfigTest, StationSettingsAsDefaults) {
  // The log and sequence keywords stand after the area line, so the file has to be read on once
  // the area is found. "log/../echotoss.log" is reduced to echotoss.log in the configuration's
  // directory, and "2h" becomes 2 * 3600 = 7200 seconds.
  poster_.Job->AreaTag = "MYAREA";
  poster_.Settings.HptConfig =
      Config("hpt.cfg",
             "Sysop Ivan Sysopov\nAddress 2:463/5\nEchoArea MYAREA base/myarea -b Jam\n"
             "EchoTossLog log/../echotoss.log\nSeqDir seq\nSeqOutrun 2h\n");
  poster_.ResolveArea();
  EXPECT_EQ(job().BasePath, dir_.Path("base/myarea"));
  EXPECT_EQ(job().FromName, "Ivan Sysopov");
  EXPECT_EQ(AddressToText(job().FromAddr), "2:463/5");
  EXPECT_EQ(poster_.Settings.EchoTossLog, dir_.Path("echotoss.log"));
  EXPECT_EQ(poster_.Settings.SeqDir, dir_.Path("seq"));
  EXPECT_EQ(poster_.Settings.SeqOutrun, 7200);

  // What the job names itself stays; the area's own address beats the station's.
  poster_.Init();
  poster_.Job->AreaTag = "MYAREA";
  poster_.Settings.HptConfig = Config("hpt.cfg",
                                      "Sysop Ivan\nAddress 2:463/5\nEchoTossLog hpt.log\n"
                                      "EchoArea MYAREA /b/myarea -b Jam -a 2:463/5.7\n");
  // The job's keys are read before ResolveArea, which fills in only what it finds open. In the
  // other order this test would not show that "Robot" and /fido/ours.log hold against the Sysop
  // and EchoTossLog lines.
  poster_.ReadJobKey("FROM Robot");
  poster_.ReadJobKey("PATHTOECHOTOSSLOG /fido/ours.log");
  poster_.ResolveArea();
  EXPECT_EQ(job().FromName, "Robot");
  EXPECT_EQ(AddressToText(job().FromAddr), "2:463/5.7");
  EXPECT_EQ(poster_.Settings.EchoTossLog, "/fido/ours.log");
}

// Covers joining, ".." and paths that are already absolute.
TEST(PathFromTest, RelativePathsGetTheDirectory) {
  // "/fido" and "log/tovik.log" get the missing slash between them. "../news.txt" takes "jobs" off
  // "/fido/jobs/", and "..\news.txt" takes "fido" off "/fido/", so a backslash separates too. A
  // path with a drive letter counts as absolute and keeps its backslashes.
  const struct {
    const char* dir;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/fido/", "tovik.log", "/fido/tovik.log"},
      {"/fido", "log/tovik.log", "/fido/log/tovik.log"},
      {"/fido/jobs/", "../news.txt", "/fido/news.txt"},
      {"/fido/", "..\\news.txt", "/news.txt"},
      {"/fido/", "/var/log/tovik.log", "/var/log/tovik.log"},
      {"/fido/", "C:\\FIDO\\TOVIK.LOG", "C:\\FIDO\\TOVIK.LOG"},
      {"", "tovik.log", "tovik.log"},  // the current directory's, as before
      {"station/", "tovik.log", "station/tovik.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathFrom(c.dir, c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace tovik
