// The example station of a qico mailer: its chat log, with fields in another order than the
// default markers', is reported end to end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cp866.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// "25 Dec 2026", as qico writes dates (strftime "%d %b %Y" in the C locale).
std::string QicoDate(const DateTimeRec& d) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return TwoDigits(d.Day) + " " + kMonths[(d.Month - 1) % 12] + " " + std::to_string(d.Year);
}

struct Message {
  std::string from, to, text;
};

// The *.MSG messages of an area in number order: names from the header, the text after it.
std::vector<Message> ReadMsgArea(const std::string& dir) {
  std::vector<std::pair<int, std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") {
      files.emplace_back(std::stoi(name), e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Message> msgs;
  for (const auto& [number, path] : files) {
    std::string bytes = ReadBytes(path);
    if (bytes.size() < 190) continue;
    auto field = [&](std::size_t at, std::size_t size) {
      std::string f = bytes.substr(at, size);
      return f.substr(0, f.find('\0'));
    };
    msgs.push_back({field(0, 36), field(36, 36), bytes.substr(190)});
  }
  return msgs;
}

TEST(QicoStationTest, EveryChatGivesItsTwoMessages) {
  Station station;
  station.CopyFromSource("examples/qico");
  const std::string today = QicoDate(DaysAgo(0)), yesterday = QicoDate(DaysAgo(1));
  std::string chats = station.Read("chat.log.in");
  ReplaceAll(chats, "@TODAY@", today);
  ReplaceAll(chats, "@YESTERDAY@", yesterday);
  station.Write("chat.log", chats);

  RunResult run = station.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  std::string log = station.Read("tovik.log");
  EXPECT_THAT(log, HasSubstr("Skipping 2:5020/666.0"));

  // The chat across midnight is dated by its begin; the other was opened from our side.
  const std::string in = std::string(" у нас был чат с "_cp866);
  const std::string talked = std::string(" Проговорили мы "_cp866);
  struct Chat {
    std::string sysop, line, talk;
  } expected[] = {
      {"Ivan Petrov",
       " " + yesterday + std::string(" в "_cp866) + "23:50:15" + in +
           "Ivan Petrov (2:5020/1234.0).",
       "00:20:30"},
      {"Sergey Sidorov",
       " " + today + std::string(" в "_cp866) + "14:00:05" + in + "Sergey Sidorov (2:463/1.5).",
       "00:07:05"},
  };
  auto msgs = ReadMsgArea(station.Path("msgbase/chatrep"));
  ASSERT_EQ(msgs.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].sysop);
    const Message& ours = msgs[2 * i];
    const Message& theirs = msgs[2 * i + 1];
    EXPECT_EQ(ours.from, "Vasily Pupkin");
    EXPECT_EQ(ours.to, expected[i].sysop);
    EXPECT_EQ(theirs.from, expected[i].sysop);
    EXPECT_EQ(theirs.to, "Vasily Pupkin");
    for (const Message* m : {&ours, &theirs}) {
      EXPECT_THAT(m->text, HasSubstr("\r" + expected[i].line + "\r"));
      EXPECT_THAT(m->text, HasSubstr("\r" + talked + expected[i].talk + ".\r"));
    }
  }
  // A chat line that starts like a marker is part of the chat.
  EXPECT_THAT(msgs[0].text, HasSubstr(std::string("\r>--- bye, а то утро скоро.\r"_cp866)));
  EXPECT_THAT(msgs[0].text, HasSubstr("\r[--- Chat closed at " + today + " 00:10:45 ---]\r"));
  EXPECT_THAT(station.Read("chats.txt"), Not(HasSubstr("Old Timer")));
}

// A chat the mailer is still writing waits for a later run, which reports it whole; once the
// log has been left alone for an hour, a chat that never got its end is reported as it stands.
TEST(QicoStationTest, UnfinishedChatWaitsForItsEnd) {
  Station station;
  station.CopyFromSource("examples/qico");
  const std::string today = QicoDate(DaysAgo(0));
  const std::string begin = "[Chat with: Ivan Petrov (2:5020/1234.0) opened by remote at " + today;
  std::string chats = begin + " 10:00:00]\n>first part\n";
  station.Write("chat.log", chats);

  RunResult run = station.Run();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  EXPECT_THAT(station.Read("tovik.log"), HasSubstr("; left for a later run"));
  EXPECT_FALSE(station.Exists("chats.txt"));

  chats += ">second part\n[--- Chat closed at " + today + " 10:05:00 ---]\n";
  station.Write("chat.log", chats);
  run = station.Run({"-D"});
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  auto msgs = ReadMsgArea(station.Path("msgbase/chatrep"));
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_THAT(msgs[0].text, HasSubstr("\r>first part\r>second part\r"));

  chats += begin + " 11:00:00]\n>cut off\n";
  station.Write("chat.log", chats);
  std::filesystem::last_write_time(
      station.Path("chat.log"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  run = station.Run({"-D"});
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  msgs = ReadMsgArea(station.Path("msgbase/chatrep"));
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_THAT(msgs[2].text, HasSubstr("\r>cut off\r"));
  EXPECT_THAT(station.Read("tovik.log"), HasSubstr("; reported as it stands"));
}

}  // namespace
}  // namespace tovik::testing
