// Runs over chat logs that logrotate handles, several logs, and logs that only grow.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/cp866.h"
#include "testing/area_messages.h"
#include "testing/program_args.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"
#include "tools/chat_run.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tovik::testing::ReadAreaMessages;
using tovik::testing::ReadBytes;
using tovik::testing::TempDir;
using tovik::testing::WriteBytes;

constexpr DateTimeRec kNoon{2026, 12, 31, 4, 12, 0, 0, 0};

std::string Begin(const std::string& time, const std::string& sysop, const std::string& addr) {
  return "--- [31.12.26 " + time + "] - " + std::string("Диалог начат"_cp866) + " ---\n[" + sysop +
         ", " + addr + "]\n";
}

std::string End(const std::string& time) {
  return "--- [31.12.26 " + time + "] " + std::string("Диалог закончен"_cp866) + "\n";
}

// A whole chat of 31 December whose one line names its sysop.
std::string Chat(const std::string& time, const std::string& sysop, const std::string& addr) {
  return Begin(time, sysop, addr) + " Hello from " + sysop + "\n" + End(time);
}

class Station {
 public:
  explicit Station(const std::string& more = "") : d_(dir_.path() + "/") {
    WriteBytes(
        d_ + "tovik.cfg",
        "[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nDATEFORMAT 3\nCHATPERIOD 1\n" +
            std::string("CHATBEGIN \"--- [@Date(1) @Time] - Диалог начат ---\\n[@Sysop, "
                        "@Addr]\"\nCHATEND \"--- [@Date(1) @Time] Диалог закончен\"\n"_cp866) +
            "CHATTPL Chat.Tpl\nOURNAME Vasily Pupkin\nPOSTAREA CHAT.REPORTS\n"
            "HPTPATH fido.cfg\nMSGIDFILE msgid\n[SELF]\nAKA 2:5020/9999\n" +
            more);
    WriteBytes(d_ + "fido.cfg", "EchoArea CHAT.REPORTS " + d_ + "area -b Msg\n");
    WriteBytes(d_ + "Chat.Tpl", "Chat of @Date\n@CHAT\n");
  }
  std::string Path(const std::string& name) const { return d_ + name; }
  void Append(const std::string& name, const std::string& bytes) const {
    WriteBytes(d_ + name, (std::filesystem::exists(d_ + name) ? ReadBytes(d_ + name) : "") + bytes);
  }
  // Written a minute before the run, as the mailer left it.
  void Touch(const std::string& name) {
    ASSERT_EQ(os_.SetModified(d_ + name, {2026, 12, 31, 4, 11, 59, 0, 0}), 0) << name;
  }
  // A run of the day (the work flag lifted); its exit code.
  int Run(Platform* through = nullptr) {
    const std::string old = std::filesystem::current_path();
    std::filesystem::current_path(d_);
    testing::TestPlatform clock;
    clock.SetClock(kNoon);
    testing::ProgramArgs args("tovik", {"-D"});
    const int code = TovikMain(through != nullptr ? *through : clock, 2, args.argv());
    console_ = clock.console;
    std::filesystem::current_path(old);
    return code;
  }
  const std::string& Console() const { return console_; }
  // How many messages of the area each sysop has been sent.
  std::map<std::string, int> Reports() {
    std::map<std::string, int> to;
    for (const auto& m : ReadAreaMessages(os_, "M" + d_ + "area")) ++to[m.To];
    return to;
  }
  // The text of the report sent to `sysop`.
  std::string ReportTo(const std::string& sysop) {
    std::string text;
    for (const auto& m : ReadAreaMessages(os_, "M" + d_ + "area")) {
      if (m.To != sysop) continue;
      for (const auto& line : m.Lines) text += line + "\n";
    }
    return text;
  }

 private:
  TempDir dir_;
  std::string d_;
  testing::TestPlatform os_;
  std::string console_;
};

void Gzip(const std::string& from, const std::string& to) {
  gzFile out = gzopen(to.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const std::string bytes = ReadBytes(from);
  ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_EQ(gzclose(out), Z_OK);
  std::filesystem::remove(from);
}

// The three ways logrotate turns a log over (each keeps two old logs).
const struct Style {
  const char* name;
  std::function<void(Station&)> rotate;
} kStyles[] = {
    {"rename, new log",
     [](Station& s) {
       if (std::filesystem::exists(s.Path("chat.log.1"))) {
         std::filesystem::rename(s.Path("chat.log.1"), s.Path("chat.log.2"));
       }
       std::filesystem::rename(s.Path("chat.log"), s.Path("chat.log.1"));
       WriteBytes(s.Path("chat.log"), "");
     }},
    {"rename, the one before compressed (delaycompress)",
     [](Station& s) {
       if (std::filesystem::exists(s.Path("chat.log.1"))) {
         Gzip(s.Path("chat.log.1"), s.Path("chat.log.2.gz"));
       }
       std::filesystem::rename(s.Path("chat.log"), s.Path("chat.log.1"));
       WriteBytes(s.Path("chat.log"), "");
     }},
    {"copytruncate, dated copies",
     [](Station& s) {
       const std::string copy = std::filesystem::exists(s.Path("chat.log-20261230"))
                                    ? "chat.log-20261231"
                                    : "chat.log-20261230";
       std::filesystem::copy_file(s.Path("chat.log"), s.Path(copy));
       // In place: the mailer keeps writing the same file.
       std::filesystem::resize_file(s.Path("chat.log"), 0);
     }},
};

// A chat written between a run and the rotation is in a rotated file when the next run
// comes; two rotations may pass before it. Every chat is reported once, whole.
TEST(ChatLogsRunTest, NoChatIsLostToLogRotation) {
  for (const Style& style : kStyles) {
    SCOPED_TRACE(style.name);
    Station s;
    s.Append("chat.log", Chat("09:00:00", "Anna", "2:5020/1"));
    ASSERT_EQ(s.Run(), kExitDone) << s.Console();
    s.Append("chat.log", Chat("10:00:00", "Boris", "2:5020/2"));
    style.rotate(s);
    s.Append("chat.log", Chat("10:30:00", "Clara", "2:5020/3"));
    style.rotate(s);
    s.Append("chat.log", Chat("11:00:00", "Denis", "2:5020/4"));
    for (const char* name : {"chat.log.1", "chat.log.2", "chat.log.2.gz", "chat.log-20261230",
                             "chat.log-20261231", "chat.log"}) {
      if (std::filesystem::exists(s.Path(name))) s.Touch(name);
    }
    ASSERT_EQ(s.Run(), kExitDone) << s.Console();
    const std::map<std::string, int> once = {
        {"Anna", 1}, {"Boris", 1}, {"Clara", 1}, {"Denis", 1}, {"Vasily Pupkin", 4}};
    EXPECT_EQ(s.Reports(), once) << s.Console();
    EXPECT_THAT(s.ReportTo("Boris"), HasSubstr(" Hello from Boris\n"));
    EXPECT_THAT(s.ReportTo("Boris"), HasSubstr("Диалог закончен"_cp866));
    // And the run after reads nothing it has settled.
    ASSERT_EQ(s.Run(), kExitDone) << s.Console();
    EXPECT_EQ(s.Reports(), once);
    EXPECT_THAT(s.Console(), Not(HasSubstr("Reported before")));
  }
}

// Predecessors older than the period hold no chat to report and are not opened.
TEST(ChatLogsRunTest, RotatedLogsOlderThanThePeriodAreNotRead) {
  Station s;
  WriteBytes(s.Path("chat.log"), "");
  WriteBytes(s.Path("chat.log.3"), Chat("09:00:00", "Anna", "2:5020/1"));
  s.Touch("chat.log.3");
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  EXPECT_EQ(s.Reports()["Anna"], 1);
  // Had the run found it older than the period, nothing would tell it was reported.
  testing::TestPlatform os;
  ASSERT_EQ(os.SetModified(s.Path("chat.log.3"), {2026, 12, 29, 2, 9, 0, 0, 0}), 0);
  std::filesystem::remove(s.Path("tovik.journal"));
  std::filesystem::remove(s.Path("tovik.logpos"));
  ASSERT_EQ(s.Run(), kExitDone);
  EXPECT_EQ(s.Reports()["Anna"], 1);  // from the first run alone
}

// Two mailers, two logs, two marker layouts: the second log's section sets its own.
TEST(ChatLogsRunTest, EachLogIsReadWithItsOwnMarkers) {
  Station s(
      "[CHATLOG]\nCHATLOG qico.log\nLOGSTYLE 1\nDATEFORMAT 4\n"
      "CHATBEGIN \"@Date(1) @Time chat with @Sysop (@Addr) opened\"\n"
      "CHATEND \"@Date(1) @Time chat closed\"\n");
  s.Append("chat.log", Chat("09:00:00", "Anna", "2:5020/1"));
  s.Append("qico.log",
           "31-12-2026 10:00:00 chat with Boris Orlov (2:5020/2) opened\n hi from qico\n"
           "31-12-2026 10:05:00 chat closed\n");
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  EXPECT_THAT(s.Console(), Not(HasSubstr("[err]")));
  const std::map<std::string, int> once = {{"Anna", 1}, {"Boris Orlov", 1}, {"Vasily Pupkin", 2}};
  EXPECT_EQ(s.Reports(), once) << s.Console();
  EXPECT_THAT(s.ReportTo("Boris Orlov"), HasSubstr(" hi from qico\n"));
  EXPECT_THAT(s.ReportTo("Boris Orlov"), HasSubstr("10:05:00 chat closed\n"));
}

// Counts the bytes read from files whose name ends in `suffix`.
class CountingPlatform : public PlatformWrapper {
 public:
  CountingPlatform(Platform& target, std::string suffix)
      : PlatformWrapper(target), suffix_(std::move(suffix)) {}
  std::int64_t bytes_read = 0;

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override {
    const int err = PlatformWrapper::Open(path, options, file);
    if (err == 0 && path.ends_with(suffix_)) {
      *file = std::make_unique<Counted>(std::move(*file), bytes_read);
    }
    return err;
  }

 private:
  class Counted : public File {
   public:
    Counted(std::unique_ptr<File> f, std::int64_t& count) : f_(std::move(f)), count_(count) {}
    int Read(void* b, std::size_t n, std::size_t* done) override {
      const int err = f_->Read(b, n, done);
      count_ += static_cast<std::int64_t>(*done);
      return err;
    }
    int Write(const void* b, std::size_t n, std::size_t* done) override {
      return f_->Write(b, n, done);
    }
    int Seek(std::int64_t o, int w, std::int64_t* p) override { return f_->Seek(o, w, p); }
    int Size(std::int64_t* s) override { return f_->Size(s); }
    int Truncate(std::int64_t s) override { return f_->Truncate(s); }
    int TryLockFirstByte() override { return f_->TryLockFirstByte(); }
    int LinkAs(const std::string& p) override { return f_->LinkAs(p); }
    int Sync() override { return f_->Sync(); }
    int Close() override { return f_->Close(); }

   private:
    std::unique_ptr<File> f_;
    std::int64_t& count_;
  };
  std::string suffix_;
};

// A big log that grew by a few lines: the run reads the new bytes, not the log.
TEST(ChatLogsRunTest, AGrownLogIsReadFromWhereTheLastRunStopped) {
  Station s;
  std::string big = Chat("08:00:00", "Anna", "2:5020/1");
  const std::string line = " a line of the mailer's log, as it writes them all day long...\n";
  while (big.size() < 50u * 1024 * 1024) big += line;
  WriteBytes(s.Path("chat.log"), big);
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  const std::string more = Chat("11:00:00", "Boris", "2:5020/2");
  s.Append("chat.log", more);
  s.Touch("chat.log");

  testing::TestPlatform clock;
  clock.SetClock(kNoon);
  CountingPlatform counting(clock, "chat.log");
  ASSERT_EQ(s.Run(&counting), kExitDone) << clock.console;
  EXPECT_EQ(s.Reports()["Boris"], 1);
  EXPECT_EQ(s.Reports()["Anna"], 1);
  // The new bytes (a scan, and the look for the last marker) and a few hundred around them.
  EXPECT_LT(counting.bytes_read, 4 * static_cast<std::int64_t>(more.size()) + 1024);
  EXPECT_GT(counting.bytes_read, 0);
}

// A log cut short or rewritten in place (the same file) is read whole again.
TEST(ChatLogsRunTest, ALogRewrittenInPlaceIsReadWhole) {
  const struct {
    const char* what;
    std::string padding;  // makes the new log longer than the old one, or not
  } cases[] = {{"shorter", ""}, {"longer", std::string(4096, '.') + "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station s;
    s.Append("chat.log", Chat("09:00:00", "Anna", "2:5020/1") + std::string(300, '-') + "\n");
    ASSERT_EQ(s.Run(), kExitDone) << s.Console();
    const int fd = ::open(s.Path("chat.log").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const std::string fresh = Chat("10:00:00", "Boris", "2:5020/2") + c.padding;
    ASSERT_EQ(::write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
    ::close(fd);
    s.Touch("chat.log");
    ASSERT_EQ(s.Run(), kExitDone) << s.Console();
    EXPECT_EQ(s.Reports()["Boris"], 1) << s.Console();
    EXPECT_EQ(s.Reports()["Anna"], 1);
  }
}

// What was not reported is read again: a chat that waits for its end, and chats whose
// area is missing.
TEST(ChatLogsRunTest, WhatCouldNotBeReportedIsReadAgain) {
  Station s;
  s.Append("chat.log", Chat("09:00:00", "Anna", "2:5020/1") +
                           Begin("11:50:00", "Boris", "2:5020/2") + " still typing\n");
  s.Touch("chat.log");
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  EXPECT_THAT(s.Console(), HasSubstr("Not finished yet"));
  s.Append("chat.log", End("11:55:00"));
  s.Touch("chat.log");
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  EXPECT_THAT(s.ReportTo("Boris"), HasSubstr(" still typing\n"));

  const std::string fido = ReadBytes(s.Path("fido.cfg"));
  WriteBytes(s.Path("fido.cfg"), "");
  s.Append("chat.log", Chat("11:56:00", "Clara", "2:5020/3"));
  EXPECT_EQ(s.Run(), kExitFailed);
  WriteBytes(s.Path("fido.cfg"), fido);
  ASSERT_EQ(s.Run(), kExitDone) << s.Console();
  const std::map<std::string, int> once = {
      {"Anna", 1}, {"Boris", 1}, {"Clara", 1}, {"Vasily Pupkin", 3}};
  EXPECT_EQ(s.Reports(), once);
}

}  // namespace
}  // namespace tovik
