/*
 * Checks what ReadChatConfig makes of a tovik.cfg: which sections and keys it takes, how it reads
 * their values, and what stays at its default. The cases that load a file go through Read, which
 * writes the text into a temporary directory, sets up the poster and parses; they then compare the
 * fields of config_. ReadChoiceKey is also tried by itself, one line at a time, without a file.
 */
#include "chat/chat_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "poster/poster.h"
#include "support/cp866.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;

class ConfigTest : public ::testing::Test {
 protected:
  bool Read(const std::string& text) {
    testing::WriteBytes(dir_.Path("tovik.cfg"), text);
    // The poster is set up before the parse, which also writes to it: POSTAREA ends up in
    // poster_.Job->AreaTag.
    poster_.Init();
    return ReadChatConfig(config_, poster_, dir_.Path("tovik.cfg"));
  }

  testing::TempDir dir_;
  testing::TestPlatform os_;
  ChatConfig config_;
  // Members are built in the order they stand, so os_ must stay above log_, and log_ above
  // poster_.
  LogFile log_{os_};
  Poster poster_{log_};
};

TEST_F(ConfigTest, MissingFileIsReported) {
  EXPECT_FALSE(ReadChatConfig(config_, poster_, dir_.Path("tovik.cfg")));
}

// Keys count only under [main]: CHATLOG stands before any section and LOGSTYLE 1 under another
// one, so ChatLog stays chat.log and LogStyle stays 2.
TEST_F(ConfigTest, DefaultsWithoutMainSection) {
  ASSERT_TRUE(Read("CHATLOG other.log\n[other]\nLOGSTYLE 1\n"));
  ChatConfig defaults;
  EXPECT_EQ(config_.ChatBegin,
            std::string("--- [@Date(3) @Time(1)] - Диалог начат ---\\n[@Sysop, @Addr]"_cp866));
  EXPECT_EQ(config_.ChatEnd, std::string("--- [@Date(3) @Time(1)] Диалог закончен"_cp866));
  EXPECT_EQ(config_.Subject, std::string("Информация о нашем чате"_cp866));
  EXPECT_EQ(config_.ChatLog, "chat.log");
  EXPECT_EQ(config_.LogStyle, 2);
  EXPECT_EQ(config_.DateFormat, 2);
  EXPECT_EQ(config_.ChatPeriod, 1);
  EXPECT_EQ(config_.ChatToTextMode, 1);
  EXPECT_EQ(config_.OurName, "Sysop");
  EXPECT_EQ(config_.ChatTpl, "Chat.Tpl");
  EXPECT_TRUE(config_.SlefLog.empty());
  EXPECT_TRUE(config_.ChatToText.empty());
  ASSERT_NE(poster_.Job, nullptr);
}

// Section and key names match in either letter case. SUBJECT loses the blanks before its value but
// keeps the inner and trailing ones, and the \n in CHATBEGIN stays a backslash and a letter.
TEST_F(ConfigTest, ReadsEveryMainKey) {
  ASSERT_TRUE(
      Read("[main]\n"
           "CHATBEGIN \"=== @Date(1) @Time(1)\\n@Sysop, @Addr\"\n"
           "chatend === @Date(1) @Time(1) end\n"
           "LOGSTYLE 1\nDATEFORMAT $3\nSLEFLOG my.log\nCHATLOG  \"the chat.log\"\n"
           "POSTAREA LOCAL.CHATS\nSUBJECT  two  words  \nOURNAME Vasily Pupkin\n"
           "CHATTPL rep.tpl\nCHATPERIOD -3\nCHATTOTEXTMODE D\nCHATTOTEXT c:\\chats\\all.txt\n"
           "; CHATLOG commented.log\n"
           "  CHATPERIOD 9\n"));  // an indented key is still read
  EXPECT_EQ(config_.ChatBegin, "=== @Date(1) @Time(1)\\n@Sysop, @Addr");
  EXPECT_EQ(config_.ChatEnd, "=== @Date(1) @Time(1) end");
  EXPECT_EQ(config_.LogStyle, 1);
  EXPECT_EQ(config_.DateFormat, 3);
  EXPECT_EQ(config_.SlefLog, "my.log");
  EXPECT_EQ(config_.ChatLog, "the chat.log");
  EXPECT_EQ(config_.PostArea, "LOCAL.CHATS");
  EXPECT_EQ(poster_.Job->AreaTag, "LOCAL.CHATS");
  EXPECT_EQ(config_.Subject, "two  words  ");
  EXPECT_EQ(config_.OurName, "Vasily Pupkin");
  EXPECT_EQ(config_.ChatTpl, "rep.tpl");
  // The later of two CHATPERIOD lines wins: 9 replaces -3.
  EXPECT_EQ(config_.ChatPeriod, 9);
  EXPECT_EQ(config_.ChatToTextMode, 3);
  EXPECT_EQ(config_.ChatToText, "c:\\chats\\all.txt");
}

// The value's first letter is looked up in "AND", and its place, from 1, is the setting: N gives
// 2, and so does Nope. Unlike the key, the letter must match in case, so n falls back to 1, as do
// X and a missing value.
TEST(ReadChoiceKeyTest, LettersAndOddValues) {
  struct Case {
    std::string line;
    int expected;
  } cases[] = {
      {"CHATTOTEXTMODE A", 1},  {"CHATTOTEXTMODE N", 2},    {"chattotextmode D", 3},
      {"CHATTOTEXTMODE n", 1},  {"CHATTOTEXTMODE X", 1},    {"CHATTOTEXTMODE", 1},
      {"CHATTOTEXTMODE   ", 1}, {"CHATTOTEXTMODE Nope", 2},
  };
  for (auto& c : cases) {
    // No letter yields 7, so a fallback to 1 can be told from a setting left alone.
    std::int32_t setting = 7;
    ReadChoiceKey("CHATTOTEXTMODE", "AND", setting, c.line);
    EXPECT_EQ(setting, c.expected) << c.line;
  }
  std::int32_t untouched = 7;
  ReadChoiceKey("CHATTOTEXTMODE", "AND", untouched, "CHATTOTEXT N");
  EXPECT_EQ(untouched, 7);
}

TEST_F(ConfigTest, SectionsAndAddressLists) {
  ASSERT_TRUE(
      Read("[BAD]\n"
           "AKA 2:5020/666\n"
           " [SELF]\n"  // a leading space: not a header; ends BAD though
           "AKA 9:9/9\n"
           "[MAIN]\n"
           "ADDRESS 1:1/1\n"  // no address in the main section
           "CHATLOG main.log\n"
           "[SELF] ; ours\n"  // ends MAIN, but does not open SELF
           "CHATLOG self-comment.log\n"
           "[Self]\n"
           "LOGSTYLE 1\n"  // keys of the main section have no effect here
           "ADDRESS 2:5020/9999\n"
           "aka 2:5020/9999.1\n"
           "AKA 2:5020/1 home\n"  // a second word takes the address' place
           "; AKA 3:3/3\n"
           "[SELF]\n"
           "AKA 4:4/4\n"  // a second SELF section is not read
           "[bad]\n"
           "AKA 2:463/1.5"));  // last line without a line end
  EXPECT_EQ(config_.ChatLog, "main.log");
  EXPECT_EQ(config_.LogStyle, 2);
  // The AKA line with a second word still adds an entry, an all-zero one, instead of being
  // skipped.
  EXPECT_THAT(config_.SelfList,
              ElementsAre(LongAddress{2, 5020, 9999, 0}, LongAddress{2, 5020, 9999, 1},
                          LongAddress{0, 0, 0, 0}));
  // The first "[BAD]" is the one read; it ends at the indented header.
  EXPECT_THAT(config_.BadList, ElementsAre(LongAddress{2, 5020, 666, 0}));
}

TEST_F(ConfigTest, LastAkaLineOfTheFileIsRead) {
  ASSERT_TRUE(Read("[MAIN]\n[BAD]\nAKA 2:463/1.5"));
  EXPECT_THAT(config_.BadList, ElementsAre(LongAddress{2, 463, 1, 5}));
  EXPECT_TRUE(config_.SelfList.empty());
}

// The first addresses are kept: the last entry is number 255, and the 45 after it are dropped
// without failing the read.
TEST_F(ConfigTest, AddressListIsCapped) {
  std::string text = "[SELF]\n";
  for (int i = 1; i <= 300; ++i) text += "AKA 2:5020/" + std::to_string(i) + "\n";
  ASSERT_TRUE(Read(text));
  ASSERT_EQ(config_.SelfList.size(), kMaxListAddresses);
  EXPECT_EQ(config_.SelfList.back(), (LongAddress{2, 5020, 255, 0}));
}

}  // namespace
}  // namespace tovik
