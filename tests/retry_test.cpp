// A run that fails or stops part way, and the run after it: whatever failed after the
// messages were stored (the echo-toss log, the journal), a journal damaged by a write that
// never ended, a chat posted in half, a temporary report left behind — each chat of the
// chat log ends up in the area exactly once, and every failing run says so and exits 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;

const std::string kArea = "msgbase/chatrep";
const std::vector<std::string> kReported = {"Ivan Petrov", "Sergey Sidorov"};

std::vector<StoredMessage> Messages(const Station& station) {
  if (!station.Exists(kArea)) return {};
  return ReadAreaMessages("M" + station.Path(kArea));
}

// The lines of the journal that do not hold `word`.
void DropJournalLines(const Station& station, const std::string& word) {
  std::string kept;
  const std::string journal = station.Read("tovik.journal");
  for (const std::string& line : SplitAt(journal, '\n')) {
    if (line.find(word) == std::string::npos) kept += line + "\n";
  }
  ASSERT_NE(kept, journal) << word;
  station.Write("tovik.journal", kept);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Each reported chat's two messages are there once, and no MSGID is given twice.
void ExpectEachChatOnce(const Station& station) {
  std::map<std::string, int> to, from;
  std::set<std::string> ids;
  for (const auto& m : Messages(station)) {
    ++to[m.To];
    ++from[m.From];
    for (const auto& line : m.Lines) {
      if (line.starts_with("\x01MSGID:")) {
        EXPECT_TRUE(ids.insert(line).second) << line;
      }
    }
  }
  for (const auto& sysop : kReported) {
    EXPECT_EQ(to[sysop], 1) << sysop;
    EXPECT_EQ(from[sysop], 1) << sysop;
  }
}

TEST(RetryTest, EachChatIsStoredOnceWhateverTheRunBeforeLeft) {
  struct Run {
    int exit_code;
    std::size_t messages;  // in the area after the run
    std::string says;      // in what the run writes (standard output and error)
  };
  struct Case {
    const char* what;
    bool posted_before;  // a run that did everything comes first
    std::function<void(Station&)> break_it, mend_it;
    Run failing, next;
    std::vector<std::string> next_args = {"-D"};
    const char* next_program = "tovik";
  };
  const Case cases[] = {
      {"the echo-toss log cannot be written, then can",
       false,
       [](Station& s) { std::filesystem::create_directory(s.Path("echotoss.log")); },
       [](Station& s) { std::filesystem::remove(s.Path("echotoss.log")); },
       {1, 4, "The tag CHAT.REPORTS is kept in "},
       {0, 4, "is now in " + std::string("echotoss.log")}},
      {"the echo-toss log cannot be written; tovik-post writes the tag",
       false,
       [](Station& s) {
         std::filesystem::create_directory(s.Path("echotoss.log"));
         s.Write("rules.txt", "Be polite.\r\n");
       },
       [](Station& s) { std::filesystem::remove(s.Path("echotoss.log")); },
       {1, 4, "The tag CHAT.REPORTS is kept in "},
       {0, 5, "is now in "},
       {"-c", "tovik.cfg", "-e", "CHAT.REPORTS", "rules.txt"},
       "tovik-post"},
      {"the journal cannot be written, then can",
       false,
       [](Station& s) { std::filesystem::create_directory(s.Path("tovik.journal.new")); },
       [](Station& s) { std::filesystem::remove(s.Path("tovik.journal.new")); },
       {1, 0, "Cannot record the chat "},
       {0, 4, "Area: CHAT.REPORTS"}},
      {"the journal's last line was cut",
       true,
       [](Station& s) { s.Write("tovik.journal", s.Read("tovik.journal") + "31.12.26\t23:5"); },
       [](Station&) {},
       {0, 4, "Warning: the last line of tovik.journal was cut short"},
       {0, 4, "Reported before: "}},
      {"a line of the journal cannot be read, then is mended",
       true,
       [](Station& s) { s.Write("tovik.journal", "\x01garbage\n" + s.Read("tovik.journal")); },
       [](Station& s) { DropJournalLines(s, "garbage"); },
       {1, 4, "tovik.journal, line 1: not a journal entry"},
       {0, 4, "Reported before: "}},
      {"a chat was posted in half",
       true,
       [](Station& s) {
         DropJournalLines(s, "Ivan Petrov\t2:5020/1.0\tback\t");
         for (const auto& m : Messages(s)) {
           if (m.From == "Ivan Petrov") {
             std::filesystem::remove(s.Path(kArea + "/" + std::to_string(m.Number) + ".msg"));
           }
         }
       },
       [](Station&) {},
       {0, 4, "Reported before: "},
       {0, 4, "Reported before: "}},
      {"the run stopped between storing the messages and recording them",
       true,
       [](Station& s) { DropJournalLines(s, "\tstored"); },
       [](Station&) {},
       {0, 4, "Stored before: the second message of "},
       {0, 4, "Reported before: "}},
      {"a killed run left its temporary report",
       false,
       [](Station& s) { s.Write("ABCDEFGH.$$$", "half a report\r\n"); },
       [](Station&) {},
       {0, 4, "Removed ABCDEFGH.$$$, left by a run that was stopped"},
       {0, 4, "Reported before: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    station.UseExampleStation();
    station.MergeOutputs();
    if (c.posted_before) {
      RunResult first = station.Run();
      ASSERT_EQ(first.exit_code, 0) << first.output;
      ASSERT_EQ(Messages(station).size(), 4u);
    }
    c.break_it(station);
    // What the journal is made to hold stands for a run that was stopped before it could
    // leave its marks: the next one reads the log from its start again.
    if (c.posted_before) std::filesystem::remove(station.Path("tovik.logpos"));
    RunResult failing = station.Run({"-D"});
    EXPECT_EQ(failing.exit_code, c.failing.exit_code) << failing.output;
    EXPECT_THAT(failing.output, HasSubstr(c.failing.says));
    EXPECT_EQ(Messages(station).size(), c.failing.messages);
    if (c.failing.exit_code != 0) {
      EXPECT_THAT(failing.output, HasSubstr("[err] "));
    }

    c.mend_it(station);
    // The next run reads the whole log too: the journal alone keeps each chat once.
    std::filesystem::remove(station.Path("tovik.logpos"));
    RunResult next = station.Run(c.next_args, c.next_program);
    EXPECT_EQ(next.exit_code, c.next.exit_code) << next.output;
    EXPECT_THAT(next.output, HasSubstr(c.next.says));
    EXPECT_EQ(Messages(station).size(), c.next.messages);
    ExpectEachChatOnce(station);
    // The text copy holds each chat once too: a run that stored nothing of a chat copied
    // nothing of it. (Where a whole run came first, the case fakes a run stopped before its
    // copy, so the retry rightly copies again.)
    if (!c.posted_before) {
      const std::string copies = station.Read("chats.txt");
      for (const char* marker : {"[Ivan Petrov, 2:5020/1.0]", "[Sergey Sidorov, 2:463/1.5]"}) {
        EXPECT_EQ(CountOf(copies, marker), 1u) << marker;
      }
    }
    if (station.Exists("echotoss.log")) {
      EXPECT_EQ(station.Read("echotoss.log"), "CHAT.REPORTS\r\n");
    }
    EXPECT_FALSE(station.Exists("echotoss.log.pending"));
    for (const auto& name : station.Files()) {
      EXPECT_FALSE(name.ends_with(".$$$") || name.ends_with(".new")) << name;
    }
    // And a run after that has nothing left to do.
    RunResult last = station.Run({"-D"});
    EXPECT_EQ(last.exit_code, 0) << last.output;
    EXPECT_EQ(Messages(station).size(), c.next.messages);
  }
}

// The dry run tells what a run would wait for on the disk, under the names the files keep.
TEST(RetryTest, DryRunListsWhatWouldBeSynced) {
  Station station;
  station.UseExampleStation();
  RunResult dry = station.Run({"-n"});
  EXPECT_EQ(dry.exit_code, 0) << dry.errors;
  for (const char* name : {"tovik.journal", "echotoss.log", "msgbase/chatrep/2.msg"}) {
    EXPECT_THAT(dry.output, HasSubstr("would sync    " + station.Path(name) + "\n")) << name;
  }
  EXPECT_THAT(dry.output, ::testing::Not(HasSubstr(".new\n")));

  dry = station.Run({"-n", "--no-sync"});
  EXPECT_THAT(dry.output, HasSubstr("Nothing would be waited for on the disk (SYNC No).\n"));
  EXPECT_THAT(dry.output, ::testing::Not(HasSubstr("would sync")));
  EXPECT_FALSE(station.Exists("tovik.journal"));
}

}  // namespace
}  // namespace tovik::testing
