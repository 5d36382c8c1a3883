/*
 * Checks two things a repeated scan of the chat log relies on: placing a chat's date against a
 * fixed today, and remembering chats in a journal file. The date test runs a table through
 * ReadChatDate. The journal tests work on a real file in a temporary directory, calling Load
 * before Contains, Add or Forget, and compare the journal's answers or the exact bytes left on
 * disk.
 */
#include "chat/chat_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/chat_date.h"
#include "support/posix_platform.h"
#include "support/test_util.h"

namespace tovik {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

const DateParts kToday{2026, 3, 10, 0, 0, 0};

TEST(ChatDateTest, PlacesDatesOnOrBeforeToday) {
  struct Case {
    const char* text;
    // Layout 3 reads day.month.year with a two-digit year, layout 7 only day.month.
    std::int32_t layout;
    bool placed;
    DateParts date;
  } cases[] = {
      {"10.03.26", 3, true, {2026, 3, 10, 0, 0, 0}},
      {"11.03.26", 3, false, {}},  // tomorrow
      {"25.12.30", 3, false, {}},
      {"99.99.99", 3, false, {}},
      {"31.02.26", 3, false, {}},
      {"29.02.24", 3, true, {2024, 2, 29, 0, 0, 0}},
      // Without a year: this year's when that is not after today, else last year's.
      {"10.03", 7, true, {2026, 3, 10, 0, 0, 0}},
      {"15.06", 7, true, {2025, 6, 15, 0, 0, 0}},
      {"01.01", 7, true, {2026, 1, 1, 0, 0, 0}},
      {"", 7, false, {}},
  };
  for (const auto& c : cases) {
    DateParts date;
    EXPECT_EQ(ReadChatDate(c.text, c.layout, kToday, date), c.placed) << c.text;
    // A row that is not placed has no expected date, so the output is compared only on success.
    if (c.placed) {
      EXPECT_EQ(date, c.date) << c.text;
    }
  }
}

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
  // With today 10.03.26 and 2 days kept, 08.03.26 is exactly 2 days old and stays, while 01.03.26
  // is 9 days old and goes.
  ASSERT_EQ(journal.Forget(kToday, 3, 2), 0);
  // An unreadable date can never grow old: forgetting it would report its chat again.
  EXPECT_EQ(ReadBytes(Path()),
            "08.03.26\t10:00:00\tEdge\t2:5020/2\n"
            "99.99.99\t10:00:00\tOdd\t2:5020/3\n"
            "10.03.26\t10:00:00\tNew\t2:5020/4\n");
  EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
  EXPECT_EQ(journal.Size(), 3u);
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

}  // namespace
}  // namespace tovik
