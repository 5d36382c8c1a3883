// Whole runs of tovik and tovik-post whose power goes off at each of their disk changes in
// turn, in every format. Whatever the disk keeps of what was not synced: every base reads, the
// journal reads and claims no message the area lacks, and the run after it completes the
// work: each chat's two messages stored once, no MSGID given twice, the area in the echo-toss
// log.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "chat/chat_journal.h"
#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "poster/posting.h"
#include "support/cp866.h"
#include "testing/area_messages.h"
#include "testing/power_cut_platform.h"
#include "testing/program_args.h"
#include "testing/test_platform.h"
#include "tools/chat_run.h"
#include "tools/post_run.h"

namespace tovik {
namespace {

using testing::CutKeeps;
using testing::PowerCutPlatform;
using testing::TestPlatform;

struct Format {
  const char* name;
  const char* word;     // in the tosser configuration
  std::string area_id;  // format letter and base path
};

const Format kFormats[] = {
    {"msg", "Msg", "M/mem/area"},
    {"squish", "Squish", "S/mem/area"},
    {"jam", "Jam", "J/mem/area"},
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

struct Message {
  std::string from, to, msgid;
};

const ChatInfo kChats[] = {{"31.12.26", "10:00:00", "Ivan Petrov", "2:5020/1"},
                           {"31.12.26", "11:00:00", "Sergey", "2:463/1.5"}};
constexpr const char* kOurName = "Vasily Pupkin";

std::string ChatLines(const ChatInfo& chat) {
  const std::string at = "--- [" + chat.Date + " " + chat.Time + "] ";
  return at + "- " + std::string("Диалог начат"_cp866) + " ---\n[" + chat.Sysop + ", " +
         chat.Address + "]\n Hello!\n" + at + std::string("Диалог закончен"_cp866) + "\n";
}

class PowerCutRunTest : public ::testing::TestWithParam<Format> {
 protected:
  void Fresh() {
    disk_.Load(PowerCutPlatform().Save());
    disk_.PutFile(
        "/mem/tovik.cfg",
        "[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nLOGSTYLE 2\nDATEFORMAT 3\nCHATPERIOD 0\n" +
            std::string("CHATBEGIN \"--- [@Date(1) @Time] - Диалог начат ---\\n[@Sysop, @Addr]\"\n"
                        "CHATEND \"--- [@Date(1) @Time] Диалог закончен\"\n"_cp866) +
            "CHATTPL Chat.Tpl\nOURNAME " + kOurName +
            "\nPOSTAREA CHAT.REPORTS\nHPTPATH fido.cfg\nPATHTOECHOTOSSLOG echotoss.log\n"
            "MSGIDFILE msgid.state\n[SELF]\nAKA 2:5020/9999\n");
    disk_.PutFile("/mem/fido.cfg",
                  "EchoArea CHAT.REPORTS /mem/area -b " + std::string(GetParam().word) + "\n");
    disk_.PutFile("/mem/Chat.Tpl", "Chat of @Date\n@CHAT\n");
    disk_.PutFile("/mem/chat.log", ChatLines(kChats[0]) + ChatLines(kChats[1]));
    disk_.PutFile("/mem/rules.txt", "Be polite.\r\n");
  }

  // A run of the program at `hour` (each run later than the one before, as runs are).
  int Tovik(int hour, std::vector<std::string> words = {}) {
    TestPlatform os(disk_);
    os.SetClock({2026, 12, 31, 4, hour, 0, 0, 0});
    words.insert(words.begin(), "tovik");
    return Main(os, words, TovikMain);
  }
  int Post(int hour) {
    TestPlatform os(disk_);
    os.SetClock({2026, 12, 31, 4, hour, 0, 0, 0});
    return Main(os, {"tovik-post", "-e", "CHAT.REPORTS", "rules.txt"}, RunTovikPost);
  }
  static int Main(Platform& os, const std::vector<std::string>& words,
                  int (*main)(Platform&, int, char**)) {
    testing::ProgramArgs args(words.front(), {words.begin() + 1, words.end()});
    return main(os, static_cast<int>(words.size()), args.argv());
  }

  // The messages of the area; *opens false when there is no area to read (no files, or the
  // empty files of a base whose making never reached the disk).
  std::vector<Message> ReadArea(bool* opens) {
    TestPlatform os(disk_);
    std::vector<Message> out;
    *opens = testing::ReadAreaAfterCut(os, GetParam().area_id, [&](const AreaMessage& message) {
      out.push_back({message.From, message.To, MsgidOfText(message.Text)});
    });
    return out;
  }

  // What a cut run left: the area reads, and the journal reads and claims no message the
  // area lacks.
  void CheckCut(int k) {
    SCOPED_TRACE("power cut at change " + std::to_string(k));
    bool opens = false;
    const std::vector<Message> now = ReadArea(&opens);
    TestPlatform os(disk_);
    ChatJournal journal(os, "/mem/tovik.journal");
    ASSERT_EQ(journal.Load(), 0);
    for (const ChatInfo& chat : kChats) {
      for (ChatLeg leg : {ChatLeg::kTo, ChatLeg::kBack}) {
        if (!journal.Stored(chat, leg)) continue;
        const std::string to = leg == ChatLeg::kTo ? chat.Sysop : kOurName;
        int found = 0;
        for (const Message& m : now)
          found += m.to == to && (m.from == chat.Sysop || m.to == chat.Sysop);
        EXPECT_EQ(found, 1) << chat.Sysop << (leg == ChatLeg::kTo ? " to" : " back");
      }
    }
  }

  // After the completing run.
  void CheckDone(std::size_t posted_files) {
    bool opens = false;
    const std::vector<Message> all = ReadArea(&opens);
    ASSERT_TRUE(opens);
    std::map<std::string, int> to, from;
    std::set<std::string> ids;
    std::size_t others = 0;
    for (const Message& m : all) {
      ++to[m.to];
      ++from[m.from];
      EXPECT_TRUE(ids.insert(m.msgid).second) << "MSGID " << m.msgid << " twice";
      if (m.to == "All") ++others;
    }
    for (const ChatInfo& chat : kChats) {
      EXPECT_EQ(to[chat.Sysop], 1) << chat.Sysop;
      EXPECT_EQ(from[chat.Sysop], 1) << chat.Sysop;
    }
    EXPECT_GE(others, posted_files);
    std::string tags;
    ASSERT_TRUE(disk_.GetFile("/mem/echotoss.log", &tags));
    EXPECT_TRUE(tags.find("CHAT.REPORTS\r\n") != std::string::npos) << tags;
    std::string pending;
    EXPECT_FALSE(disk_.GetFile("/mem/echotoss.log.pending", &pending));
  }

  PowerCutPlatform disk_;
};

const struct Policy {
  CutKeeps keeps;
  const char* name;
  std::uint32_t rounds;
} kPolicies[] = {{CutKeeps::kSyncedOnly, "synced only", 1},
                 {CutKeeps::kNamesOnly, "names without data", 1},
                 {CutKeeps::kRandom, "random", 4},
                 {CutKeeps::kEverything, "everything", 1}};

TEST_P(PowerCutRunTest, EveryCutOfATovikRunIsCompletedOnce) {
  Fresh();
  ASSERT_EQ(Tovik(12), kExitDone);
  CheckDone(0);
  for (const Policy& policy : kPolicies) {
    for (std::uint32_t round = 0; round < policy.rounds; ++round) {
      SCOPED_TRACE(std::string(policy.name) + ", round " + std::to_string(round));
      const int cuts = testing::ForEachPowerCut(
          disk_, policy.keeps, [&] { Fresh(); }, [&] { Tovik(12); },
          [&](int k) {
            CheckCut(k);
            SCOPED_TRACE("the run after the cut at change " + std::to_string(k));
            EXPECT_EQ(Tovik(13, {"-D"}), kExitDone);
            CheckDone(0);
          },
          round);
      EXPECT_GT(cuts, 10);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// tovik-post keeps no journal: a rerun posts its file again. What it must keep is an area
// that reads and, once a run completes, the tag in the echo-toss log and no MSGID twice; the
// chats that tovik reported before stay as they were.
TEST_P(PowerCutRunTest, EveryCutOfATovikPostRunLeavesAnAreaThatReads) {
  for (const Policy& policy : kPolicies) {
    for (std::uint32_t round = 0; round < policy.rounds; ++round) {
      SCOPED_TRACE(std::string(policy.name) + ", round " + std::to_string(round));
      const int cuts = testing::ForEachPowerCut(
          disk_, policy.keeps,
          [&] {
            Fresh();
            ASSERT_EQ(Tovik(12), kExitDone);
          },
          [&] { Post(13); },
          [&](int k) {
            SCOPED_TRACE("power cut at change " + std::to_string(k));
            bool opens = false;
            ReadArea(&opens);
            EXPECT_EQ(Post(14), kExitDone);
            CheckDone(1);
          },
          round);
      EXPECT_GT(cuts, 5);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PowerCutRunTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik
