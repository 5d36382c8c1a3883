/*
 * Checks ParsePostOptions by feeding it word lists through Parse, which builds the argc and argv
 * that main would get. Two tests look at the fields after one long command line each; the others
 * run tables of short ones for the dry run, the early stops and the error texts. The parser does
 * not clear the options it is given, so each command line gets a fresh PostOptions.
 */
#include "tools/post_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

// Parses the words as tovik-post's arguments.
OptionsResult Parse(std::vector<std::string> words, PostOptions& options, std::string& error) {
  // getopt starts reading at argv[1], so a program name has to fill argv[0]. The insert must come
  // before the pointers are taken, since it moves the strings. They live only until Parse returns,
  // which is enough because PostOptions holds its own copies.
  words.insert(words.begin(), "tovik-post");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParsePostOptions(static_cast<int>(words.size()), argv.data(), options, error);
}

// A line of an hpt posting script, with only the command name changed.
TEST(PostOptionsTest, HptPostWordsAsTheyStand) {
  PostOptions o;
  std::string error;
  ASSERT_EQ(
      Parse({"-nf",      "Robot Bot",   "-nt",   "All",     "-af",     "2:5020/9999", "-at",
             "2:5020/1", "-s",          "Rules", "-e",      "MY.AREA", "-z",          "cron",
             "-o",       "Our station", "-f",    "pvt k/s", "-x",      "-d",          "rules.txt"},
            o, error),
      OptionsResult::kRun)
      << error;
  EXPECT_EQ(o.FromName, "Robot Bot");
  EXPECT_EQ(o.ToName, "All");
  EXPECT_EQ(o.FromAddr, "2:5020/9999");
  EXPECT_EQ(o.ToAddr, "2:5020/1");
  EXPECT_EQ(o.Subject, "Rules");
  EXPECT_EQ(o.AreaTag, "MY.AREA");
  EXPECT_EQ(o.TearLine, "cron");
  EXPECT_EQ(o.Origin, "Our station");
  // pvt is 0x0001 and k/s is 0x0080. The parser does not add Loc (0x0100), although the help text
  // says that it is always set.
  EXPECT_THAT(o.Attributes, Optional(0x0081u));
  EXPECT_TRUE(o.EraseFile);
  EXPECT_EQ(o.FileName, "rules.txt");
  // Without -c the default name stays and ConfigGiven is false, which tells a default from a file
  // asked for by name.
  EXPECT_EQ(o.ConfigFile, "tovik.cfg");
  EXPECT_FALSE(o.ConfigGiven);
}

TEST(PostOptionsTest, LongOptionsAndWordsAfterTheFile) {
  PostOptions o;
  std::string error;
  // The file may come first; a name may be glued to -nf; "-nt" as a value is a value.
  ASSERT_EQ(Parse({"report.txt", "--from=Robot", "-s", "-nt", "-nfBot", "--to-addr", "463/7",
                   "--section-size", "0", "--flags=Pvt,Cra", "--chrs", "-c", "my.cfg", "--hpt",
                   "fido.cfg", "--area", "A"},
                  o, error),
            OptionsResult::kRun)
      << error;
  // The file stood before all the options, so this relies on getopt moving it to the end.
  EXPECT_EQ(o.FileName, "report.txt");
  EXPECT_EQ(o.Subject, "-nt");
  // --from=Robot came first and -nfBot later; both set FromName, and the later one wins.
  EXPECT_EQ(o.FromName, "Bot");
  // The word "-nt" was used up as the value of -s, so it must not also count as the recipient
  // option.
  EXPECT_EQ(o.ToName, std::nullopt);
  EXPECT_EQ(o.ToAddr, "463/7");
  // A size of 0 given on the command line must differ from no size at all, since only a set value
  // overrides the configuration.
  EXPECT_THAT(o.SectionSize, Optional(0));
  EXPECT_THAT(o.Attributes, Optional(0x0003u));
  EXPECT_TRUE(o.Chrs);
  EXPECT_EQ(o.ConfigFile, "my.cfg");
  EXPECT_TRUE(o.ConfigGiven);
  EXPECT_EQ(o.HptConfig, "fido.cfg");
  EXPECT_EQ(o.AreaTag, "A");
}

// -n alone is the dry run, wherever it stands; glued to f or t it is hpt's name word.
TEST(PostOptionsTest, DryRunBesideTheHptNameWords) {
  struct Case {
    std::vector<std::string> words;
    bool dry_run;
    const char* from;  // the sender name given, or null
  };
  // In the first four rows getopt hands -n the next word as its value, and the parser must give it
  // back: "-nf" then still takes Bot, and "-s" still takes Hi.
  const Case cases[] = {
      {{"-n", "file.txt"}, true, nullptr},
      {{"-n", "tovik.txt"}, true, nullptr},  // a file whose name begins with t
      {{"-n", "-nf", "Bot", "file.txt"}, true, "Bot"},
      {{"-n", "-s", "Hi", "file.txt"}, true, nullptr},
      {{"file.txt", "-n"}, true, nullptr},
      {{"--dry-run", "file.txt"}, true, nullptr},
      {{"-nf", "Bot", "file.txt"}, false, "Bot"},
      {{"-nfBot", "file.txt"}, false, "Bot"},
  };
  // The messages and the file check read words[1], so a new row needs at least two words. Its file
  // must be file.txt, or tovik.txt in second place.
  for (const Case& c : cases) {
    PostOptions o;
    std::string error;
    ASSERT_EQ(Parse(c.words, o, error), OptionsResult::kRun) << c.words[1] << ": " << error;
    EXPECT_EQ(o.DryRun, c.dry_run) << c.words[1];
    EXPECT_EQ(o.FromName.has_value(), c.from != nullptr) << c.words[1];
    if (c.from != nullptr) {
      EXPECT_EQ(o.FromName, c.from);
    }
    EXPECT_EQ(o.FileName, c.words[1] == "tovik.txt" ? "tovik.txt" : "file.txt");
  }
}

TEST(PostOptionsTest, JobFileAndTheStopWords) {
  struct Case {
    std::vector<std::string> words;
    OptionsResult result;
  };
  // "-V x y" has two files, which would be an error in a normal run, but the version result
  // returns before the files are counted.
  const Case cases[] = {
      {{"-j", "jobs.ini"}, OptionsResult::kRun},
      {{"--help", "-u"}, OptionsResult::kHelp},  // what follows is not read
      {{"-h"}, OptionsResult::kHelp},
      {{"--version"}, OptionsResult::kVersion},
      {{"-V", "x", "y"}, OptionsResult::kVersion},
  };
  for (const Case& c : cases) {
    PostOptions o;
    std::string error;
    EXPECT_EQ(Parse(c.words, o, error), c.result) << c.words[0] << ": " << error;
  }
  PostOptions o;
  std::string error;
  // The result is not looked at, because the first row above has already checked it for the same
  // words.
  Parse({"-j", "jobs.ini"}, o, error);
  EXPECT_EQ(o.JobFile, "jobs.ini");
  EXPECT_TRUE(o.FileName.empty());
}

TEST(PostOptionsTest, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    const char* error;
  };
  // Errors come in the order of the words: "-u" before "--help" fails, while the test above has
  // them the other way round and gets help. In "-S -5" getopt takes "-5" as the value despite its
  // dash, so the range test has to refuse it. The doubled comma in "pvt,,bogus k/s" must not be
  // reported as an empty name.
  const Case cases[] = {
      {{"-u", "file.bin"}, "not supported"},
      {{}, "no file to post"},
      {{"a.txt", "b.txt"}, "only one file"},
      {{"-j", "jobs.ini", "a.txt"}, "cannot be given together"},
      {{"-nf"}, "'-nf' needs a value"},
      {{"a.txt", "-s"}, "'-s' needs a value"},
      {{"-nx", "Bot", "a.txt"}, "unknown option '-nx'"},
      {{"--bogus", "a.txt"}, "unknown option '--bogus'"},
      {{"-k", "a.txt"}, "unknown option '-k'"},
      {{"--console-charset=cp1251", "a.txt"}, "unknown character set 'cp1251'"},
      {{"-u", "--help"}, "not supported"},
      {{"-af", "nowhere", "a.txt"}, "not a FidoNet address: 'nowhere'"},
      {{"-f", "Pvt Crsh", "a.txt"}, "unknown attribute 'Crsh'"},
      {{"-f", "pvt,,bogus k/s", "a.txt"}, "unknown attribute 'bogus'"},
      {{"--charset", "latin1", "a.txt"}, "unknown character set 'latin1'"},
      {{"-S", "16k", "a.txt"}, "section size"},
      {{"-S", "-5", "a.txt"}, "section size"},
  };
  for (const Case& c : cases) {
    PostOptions o;
    std::string error;
    // One row has no words at all, so a failure message here must not read words[0] as the test
    // above does.
    EXPECT_EQ(Parse(c.words, o, error), OptionsResult::kError);
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace tovik
