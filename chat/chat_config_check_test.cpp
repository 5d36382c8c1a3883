/*
 * Checks that faulty lines of a configuration file are reported with the right line number and
 * text, and that checking and reading through one opening gives the same outcome as doing them
 * apart. Each case writes its text to a temporary directory and runs against a test platform,
 * which collects the log's error entries in memory. Faults turns those entries back into plain
 * texts, so the tests can compare whole lists, order included.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat/chat_config.h"
#include "poster/poster.h"
#include "support/log_file.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAreArray;

// The error entries of a check, without their stamps.
std::vector<std::string> Faults(testing::TestPlatform& os) {
  // Each entry is a 19-character stamp, the text and a CR LF. With start 0 and the CR at 60, the
  // text is the 41 characters from 19, and the next entry starts at 62. Every entry must end in CR
  // LF for the loop to move on.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < os.errors.size()) {
    std::size_t end = os.errors.find("\r\n", start);
    out.push_back(os.errors.substr(start + 19, end - start - 19));
    start = end + 2;
  }
  return out;
}

// A damaged header also decides what happens to the lines below it. After "[MAIN" no header has
// been seen yet, so "CHATLOG x" passes as a note; after "[SELF] ; ours" the section name is empty,
// so its AKA line draws no second fault.
TEST(ConfigCheckTest, NamesEveryLineThatCannotBeMeant) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> faults;  // after "<file>, line "
  } cases[] = {
      {"clean",
       "notes before the sections\n[MAIN]\n; comment\nCHATLOG chat.log\nhptpath fido.cfg\n"
       "ReportOnce no\nUSECHRS yes\nCHARSET utf-8\nMSGIDFILE state/msgid\n[SELF]\nAKA "
       "2:5020/1\n[BAD]\nADDRESS 2:5020/666\n",
       {}},
      {"typo", "[MAIN]\nHPTPAHT fido.cfg\nCHATPERIOD 2\n", {"2: unknown key HPTPAHT"}},
      {"job keys",
       "[MAIN]\nWHEN DAILY\nFILE x.txt\n",
       {"2: key WHEN belongs in a job file of tovik-post; here it changes nothing",
        "3: key FILE belongs in a job file of tovik-post; here it changes nothing"}},
      {"header without ]",
       "[MAIN\nCHATLOG x\n[SELF]\nAKA 1:2/3\n",
       {"1: section header [MAIN lacks its closing ]"}},
      {"header with a comment",
       "[MAIN]\n[SELF] ; ours\nAKA 1:2/3\n",
       {"2: section header [SELF] is not taken: nothing may stand before or after it"}},
      {"lines of another section",
       "[MAIN]\nAKA 1:2/3\n[BAD]\nSLEFLOG x.log\nBOGUS 1\n[SLEF]\nAKA 1:2/4\n",
       {"2: key AKA belongs in [SELF] or [BAD]",
        "4: key SLEFLOG belongs in [MAIN]; here it changes nothing",
        "5: unknown key BOGUS (this section takes ADDRESS or AKA lines)",
        "6: unknown section [SLEF]: its lines are ignored"}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::TestPlatform os;
    testing::WriteBytes(dir.Path("tovik.cfg"), c.text);
    LogFile log(os);
    std::vector<std::string> expected;
    for (const auto& f : c.faults)
      expected.push_back("[err] " + dir.Path("tovik.cfg") + ", line " + f);
    EXPECT_EQ(CheckChatConfig(log, dir.Path("tovik.cfg")), static_cast<int>(c.faults.size()))
        << c.name;
    EXPECT_THAT(Faults(os), ElementsAreArray(expected)) << c.name;
  }
}

// A run checks and reads the file through one opening: what it logs and what it takes must
// be what the check and the reader give on their own, also for a file longer than one read
// and for a long line that the check (255 bytes) and the reader (more) end at other places.
TEST(ConfigCheckTest, OneOpeningChecksAndReadsAsTwoDo) {
  const std::string long_line = "CHATLOG " + std::string(300, 'x') + "\rSLEFLOG y.log\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"short", "[MAIN]\nHPTPAHT fido.cfg\nCHATPERIOD 2\n[SELF]\nAKA 2:5020/1\n"},
      {"longer than a read",
       [] {
         std::string notes;
         for (int i = 0; i < 7000; ++i) notes += "; note " + std::to_string(i) + "\n";
         return notes;
       }() +
           "[MAIN]\nSLEFLOG tovik.log\nWHEN DAILY\nCHATPERIOD 3\n[BAD]\nADDRESS 1:2/3\n"},
      {"long line", "[MAIN]\nHPTPAHT fido.cfg\n" + long_line},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.Path("tovik.cfg");
    testing::WriteBytes(path, c.text);
    // Members are built in this order because the log needs the platform and the poster needs the
    // log. Two separate runs keep their entries from mixing.
    struct Run {
      testing::TestPlatform os;
      LogFile log{os};
      Poster poster{log};
      ChatConfig config;
    } apart, together;
    apart.poster.Init();
    together.poster.Init();
    CheckChatConfig(apart.log, path);
    ASSERT_TRUE(ReadChatConfig(apart.config, apart.poster, path)) << c.name;
    ASSERT_TRUE(CheckAndReadChatConfig(together.config, together.poster, path)) << c.name;
    EXPECT_EQ(Faults(together.os), Faults(apart.os)) << c.name;
    // Two empty lists would also be equal, so every case text must hold at least one fault.
    EXPECT_FALSE(Faults(apart.os).empty()) << c.name;
    EXPECT_EQ(together.config.ChatLog, apart.config.ChatLog) << c.name;
    EXPECT_EQ(together.config.SlefLog, apart.config.SlefLog) << c.name;
    EXPECT_EQ(together.config.ChatPeriod, apart.config.ChatPeriod) << c.name;
    EXPECT_EQ(together.config.SelfList.size(), apart.config.SelfList.size()) << c.name;
    EXPECT_EQ(together.config.BadList.size(), apart.config.BadList.size()) << c.name;
  }
  // With no file to open, the call returns false before it touches the poster's job, so Init is
  // not needed here.
  testing::TempDir empty;
  testing::TestPlatform os;
  LogFile log(os);
  Poster poster(log);
  ChatConfig config;
  EXPECT_FALSE(CheckAndReadChatConfig(config, poster, empty.Path("tovik.cfg")));
}

}  // namespace
}  // namespace tovik
