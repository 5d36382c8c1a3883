#include "chat/chat_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/dates.h"
#include "support/posix_platform.h"
#include "testing/fault_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

const DateTimeRec kToday{2026, 3, 10, 0, 0, 0};

class JournalTest : public ::testing::Test {
 protected:
  // Only builds the name: a test starts without a journal until it writes one.
  std::string Path() const { return dir_.Path("tovik.journal"); }

  testing::TempDir dir_;
  PosixPlatform os_;
};

TEST_F(JournalTest, RemembersAcrossRunsAndSkipsATornLine) {
  // The tab inside the name is also the journal's field separator, so this chat must still be
  // recognised after a reload.
  ChatInfo ivan{"09.03.26", "21:30:15", "Ivan\tPetrov", "2:5020/1"};
  ChatInfo sergey{"10.03.26", "14:00:05", "Sergey", "2:463/1.5"};
  {
    // The inner scope ends this journal first, so the later one can know the chat only from the
    // file.
    ChatJournal journal(os_, Path());
    ASSERT_EQ(journal.Load(), 0);  // none yet
    EXPECT_FALSE(journal.Contains(ivan));
    ASSERT_EQ(journal.Add(ivan), 0);
    EXPECT_TRUE(journal.Contains(ivan));
  }
  // A run killed while appending leaves a piece of a line.
  WriteBytes(Path(), ReadBytes(Path()) + "10.03.26\t14:00");
  ChatJournal journal(os_, Path());
  ASSERT_EQ(journal.Load(), 0);
  EXPECT_TRUE(journal.Contains(ivan));
  EXPECT_FALSE(journal.Contains(sergey));
  EXPECT_EQ(journal.Size(), 1u);
  // The same chat with another time is another chat.
  ChatInfo later = ivan;
  later.Time = "22:00:00";
  EXPECT_FALSE(journal.Contains(later));
}

TEST_F(JournalTest, ForgetsOnlyChatsPastTheKeptDays) {
  WriteBytes(Path(),
             "01.03.26\t10:00:00\tOld\t2:5020/1\n"
             "08.03.26\t10:00:00\tEdge\t2:5020/2\n"
             "99.99.99\t10:00:00\tOdd\t2:5020/3\n"
             "10.03.26\t10:00:00\tNew\t2:5020/4\n");
  ChatJournal journal(os_, Path());
  ASSERT_EQ(journal.Load(), 0);
  ASSERT_EQ(journal.Forget(kToday, 3, 2), 0);
  // An unreadable date can never grow old: forgetting it would report its chat again.
  EXPECT_EQ(ReadBytes(Path()),
            "08.03.26\t10:00:00\tEdge\t2:5020/2\n"
            "99.99.99\t10:00:00\tOdd\t2:5020/3\n"
            "10.03.26\t10:00:00\tNew\t2:5020/4\n");
  EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
  EXPECT_EQ(journal.Size(), 3u);

  // Two logs, two layouts: a recent date of one may read as an old one in the other's.
  WriteBytes(Path(),
             "01.03.2026\t10:00:00\tOld\t2:5020/1\n"
             "10.03.2026\t10:00:00\tNew\t2:5020/4\n");
  ASSERT_EQ(journal.Load(), 0);
  const std::int32_t layouts[] = {3, 4};
  ASSERT_EQ(journal.Forget(kToday, layouts, 2), 0);
  EXPECT_EQ(ReadBytes(Path()), "10.03.2026\t10:00:00\tNew\t2:5020/4\n");
}

TEST_F(JournalTest, ALinkInItsPlaceIsRefused) {
  WriteBytes(dir_.Path("elsewhere"), "precious\n");
  std::filesystem::create_symlink(dir_.Path("elsewhere"), Path());
  ChatJournal journal(os_, Path());
  EXPECT_NE(journal.Load(), 0);
  // Add must fail too, since appending through the link would change the file it points to.
  EXPECT_NE(journal.Add({"10.03.26", "10:00:00", "A", "1:2/3"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Path("elsewhere")), "precious\n");
}

// A directory where the journal or its new copy goes is refused with the reason that fits.
TEST_F(JournalTest, ADirectoryInItsPlaceIsRefusedAsOne) {
  for (const std::string name : {"tovik.journal", "tovik.journal.new"}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.Path(name));
    ChatJournal journal(os_, dir.Path("tovik.journal"));
    EXPECT_EQ(journal.Add({"10.03.26", "10:00:00", "A", "1:2/3"}), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path(name)));
  }
}

// Whatever the file holds, an entry is taken whole or the journal is refused: a line that
// cannot be read might be any chat, and reading past it would report that chat again. Only a
// last line without its line end (a write that never finished) is dropped.
TEST_F(JournalTest, DamageIsDroppedOnlyAtTheCutEnd) {
  const std::string a = "09.03.26\t21:30:15\tIvan\t2:5020/1";
  const std::string b = "10.03.26\t14:00:05\tSergey\t2:463/1.5";
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
    std::int32_t line;
    bool cut_end;
    std::size_t chats;
  } cases[] = {
      {"whole", a + "\n" + b + "\tto\tstored\n", 0, 0, false, 2},
      {"CR LF line ends", a + "\r\n" + b + "\r\n", 0, 0, false, 2},
      {"cut last line", a + "\n" + b.substr(0, 12), 0, 0, true, 1},
      {"cut in a message entry", a + "\n" + b + "\tback\tpost", 0, 0, true, 1},
      {"garbage", "\x01\x02garbage\nmore\n", EILSEQ, 1, false, 0},
      {"a cut line with the next entry glued on", b.substr(0, 12) + a + "\n", EILSEQ, 1, false, 0},
      {"an empty line", a + "\n\n" + b + "\n", EILSEQ, 2, false, 0},
      {"an unknown message", a + "\n" + b + "\tsideways\tstored\n", EILSEQ, 2, false, 0},
      {"a posting without its MSGID", a + "\tto\tposting \n", EILSEQ, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path(), c.bytes);
    ChatJournal journal(os_, Path());
    JournalDamage damage;
    EXPECT_EQ(journal.Load(&damage), c.rc);
    EXPECT_EQ(damage.line, c.line);
    EXPECT_EQ(damage.cut_end, c.cut_end);
    EXPECT_EQ(journal.Size(), c.chats);
  }

  // The next entry after a cut one starts on a line of its own, and the piece is gone.
  WriteBytes(Path(), a + "\n" + b.substr(0, 12));
  ChatJournal journal(os_, Path());
  ASSERT_EQ(journal.Load(), 0);
  ASSERT_EQ(journal.Add({"10.03.26", "14:00:05", "Sergey", "2:463/1.5"}), 0);
  EXPECT_EQ(ReadBytes(Path()), a + "\n" + b + "\n");
}

// Each message of a chat on its own, across runs: the MSGID a message is to carry, then that
// it is stored. A chat is reported once both are stored, and then kept as one entry.
TEST_F(JournalTest, RecordsEachMessageOfAChat) {
  const ChatInfo ivan{"09.03.26", "21:30:15", "Ivan", "2:5020/1"};
  const ChatInfo petr{"10.03.26", "08:00:00", "Petr", "2:5020/2"};
  {
    ChatJournal journal(os_, Path());
    ASSERT_EQ(journal.Load(), 0);
    ASSERT_EQ(journal.BeginPosting(ivan, ChatLeg::kTo, "2:5020/9999 1c3c3484"), 0);
    EXPECT_EQ(journal.Posting(ivan, ChatLeg::kTo), "2:5020/9999 1c3c3484");
    ASSERT_EQ(journal.MarkStored(ivan, ChatLeg::kTo), 0);
    ASSERT_EQ(journal.BeginPosting(ivan, ChatLeg::kBack, "2:5020/1 1c3c3485"), 0);
    ASSERT_EQ(journal.BeginPosting(petr, ChatLeg::kTo, "2:5020/9999 1c3c3486"), 0);
    ASSERT_EQ(journal.MarkStored(petr, ChatLeg::kTo), 0);
  }
  ChatJournal journal(os_, Path());
  ASSERT_EQ(journal.Load(), 0);
  EXPECT_TRUE(journal.Stored(ivan, ChatLeg::kTo));
  EXPECT_EQ(journal.Posting(ivan, ChatLeg::kTo), "");  // stored: nothing to look for
  EXPECT_FALSE(journal.Stored(ivan, ChatLeg::kBack));
  EXPECT_EQ(journal.Posting(ivan, ChatLeg::kBack), "2:5020/1 1c3c3485");
  EXPECT_FALSE(journal.Contains(ivan));
  EXPECT_FALSE(journal.Contains(petr));

  ASSERT_EQ(journal.MarkStored(ivan, ChatLeg::kBack), 0);
  EXPECT_TRUE(journal.Contains(ivan));
  ASSERT_EQ(journal.Forget(kToday, 3, 30), 0);
  EXPECT_EQ(ReadBytes(Path()),
            "09.03.26\t21:30:15\tIvan\t2:5020/1\n"
            "10.03.26\t08:00:00\tPetr\t2:5020/2\tto\tposting 2:5020/9999 1c3c3486\n"
            "10.03.26\t08:00:00\tPetr\t2:5020/2\tto\tstored\n");
  EXPECT_TRUE(journal.Contains(ivan));
  EXPECT_TRUE(journal.Stored(petr, ChatLeg::kTo));
}

// A write that fails at any of its steps (the new file, its data, its sync, the rename)
// leaves the journal as it was, on the disk and in memory, and is told.
TEST_F(JournalTest, AFailedWriteChangesNothing) {
  const std::string before = "09.03.26\t21:30:15\tIvan\t2:5020/1\n";
  const ChatInfo petr{"10.03.26", "08:00:00", "Petr", "2:5020/2"};
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    WriteBytes(Path(), before);
    testing::FaultPlatform faults(os_);
    ChatJournal journal(faults, Path());
    ASSERT_EQ(journal.Load(), 0);
    faults.FailAt(k, {.ops = testing::fault_op::kAll & ~testing::fault_op::kRead});
    const int rc = journal.MarkStored(petr, ChatLeg::kTo);
    if (!faults.Fired()) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(journal.Stored(petr, ChatLeg::kTo));
    // Only a failed sync of the directory, after the rename, leaves the new entry in place
    // (whole): the run is told it may not be on the disk.
    const std::string after = ReadBytes(Path());
    if (after != before) {
      EXPECT_EQ(after, before + "10.03.26\t08:00:00\tPetr\t2:5020/2\tto\tstored\n");
    }
    EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
  }
}

}  // namespace
}  // namespace tovik
