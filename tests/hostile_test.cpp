// What outside text and files can do to the programs: links at the files they keep for
// themselves, control lines in posted text, and bases that are no bases. Nothing of it may
// change a file that is not the programs' own, nor steer where a message goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/fido_address.h"
#include "support/cp866.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPrecious = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:\n";

struct LinkCase {
  const char* file;     // in the station, a link to a file outside it
  const char* program;  // the program run
  bool dangling;        // the link names a file that is not there
};

// A link at each file the programs make for themselves, and at the log, which they only
// append to: the file the link names is never truncated, never rewritten, never stamped, and
// a dangling link makes no file outside the station.
TEST(HostileTest, LinksAtTheProgramsOwnFilesLeaveTheirTargetsAlone) {
  const LinkCase cases[] = {
      {"EVERYDAY.FLG", "tovik", false},
      {"EVERYDAY.FLG", "tovik", true},
      {"tovik.journal", "tovik", false},
      {"tovik.lock", "tovik", false},
      {"tovik.journal.new", "tovik", false},
      {".state/tovik/msgid", "tovik", false},
      {".state/tovik/msgid", "tovik-post", false},
      {"tovik.log", "tovik", true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with a link at " + c.file +
                 (c.dangling ? " (dangling)" : ""));
    Station station;
    station.UseExampleStation();
    station.Write("rules.txt", "Be polite.\r\n");
    TempDir outside;
    const std::string target = outside.Path("passwd");
    if (!c.dangling) WriteBytes(target, kPrecious);
    struct stat before {};
    ::stat(target.c_str(), &before);
    const auto link = std::filesystem::path(station.Path(c.file));
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);

    std::vector<std::string> args;
    if (std::string(c.program) == "tovik-post") {
      args = {"-c", "tovik.cfg", "-e", "CHAT.REPORTS", "rules.txt"};
    }
    const RunResult run = station.Run(args, c.program);
    if (c.dangling) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "made through the link";
    } else {
      EXPECT_EQ(ReadBytes(target), kPrecious);
      struct stat after {};
      ::stat(target.c_str(), &after);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Where the run cannot go on without the file, it says so and fails.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code;
    if (run.exit_code != 0) {
      EXPECT_THAT(run.errors, HasSubstr("[err]")) << run.output;
    }
  }
}

// The addressing control lines that a posted file brings along stay text: the header keeps
// the addresses the command line gives, in every format, and the MSGID names the given
// origin.
TEST(HostileTest, ControlLinesInAPostedFileDoNotRouteTheMessage) {
  for (const char* format : {"Squish", "Jam", "Msg"}) {
    SCOPED_TRACE(format);
    Station station;
    station.Write("fido.cfg", std::string("Address 2:5020/9999\nNetmailArea NETMAIL base/net -b ") +
                                  format + "\n");
    station.Write("steer.txt",
                  "\x01INTL 1:2/3 3:33/44\r\n\x01TOPT 5\r\n\x01"
                  "FMPT 7\r\nHello.\r\n");
    const RunResult run =
        station.Run({"--hpt", "fido.cfg", "-e", "NETMAIL", "--from-addr", "2:5020/9999",
                     "--to-addr", "2:5020/2", "-nt", "Someone", "steer.txt"},
                    "tovik-post");
    ASSERT_EQ(run.exit_code, 0) << run.errors << run.output;
    const std::string letter = std::string(format) == "Squish" ? "S"
                               : std::string(format) == "Jam"  ? "J"
                                                               : "M";
    const auto msgs = ReadAreaMessages(letter + station.Path("base/net"));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(AddressToText(msgs[0].Orig), "2:5020/9999");
    EXPECT_EQ(AddressToText(msgs[0].Dest), "2:5020/2");
    bool msgid = false;
    for (const std::string& line : msgs[0].Lines) {
      if (line.starts_with("\x01MSGID: ")) {
        msgid = true;
        EXPECT_TRUE(line.starts_with("\x01MSGID: 2:5020/9999 ")) << line;
      }
      if (line.starts_with("\x01INTL ")) {
        EXPECT_EQ(line, "\x01INTL 2:5020/2 2:5020/9999");
      }
      EXPECT_FALSE(line.starts_with("\x01TOPT") || line.starts_with("\x01"
                                                                    "FMPT"))
          << line;
    }
    EXPECT_TRUE(msgid);
    // The file's own lines are there, as text.
    EXPECT_THAT(msgs[0].Lines,
                ::testing::IsSupersetOf({"@INTL 1:2/3 3:33/44", "@TOPT 5", "@FMPT 7", "Hello."}));
    if (letter == "S") {
      // The raw header: orig then dest, zone, net, node, point as 16-bit words.
      const std::string sqd = station.Read("base/net.sqd");
      ASSERT_GT(sqd.size(), 448u);
      const std::string words = sqd.substr(256 + 28 + 4 + 36 + 36 + 72, 16);
      EXPECT_EQ(words, std::string("\x02\x00\x9C\x13\x0F\x27\x00\x00"
                                   "\x02\x00\x9C\x13\x02\x00\x00\x00",
                                   16));
    }
  }
}

// What a caller chose: its name and what it typed, as the mailer writes them into the chat
// log, with the default markers or qico's.
struct RemoteCase {
  const char* what;
  bool qico;
  std::string log;                   // the chat log
  int messages;                      // reports stored (two per chat)
  std::string reported;              // the name every report goes to or comes from
  std::vector<std::string> in_text;  // lines the reports must hold (text, never markup)
  std::string log_entry;             // in tovik.log, when not empty
};

const std::string kBegun = std::string("Диалог начат"_cp866);
const std::string kEnded = std::string("Диалог закончен"_cp866);

std::string QicoBegin(const std::string& date, const std::string& time, const std::string& name,
                      const std::string& addr) {
  return "[Chat with: " + name + " (" + addr + ") opened by remote at " + date + " " + time + "]\n";
}
std::string QicoEnd(const std::string& date, const std::string& time) {
  return "[--- Chat closed at " + date + " " + time + " ---]\n";
}
std::string QicoDate(int days_back) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const DateTimeRec d = DaysAgo(days_back);
  return TwoDigits(d.Day) + " " + kMonths[(d.Month - 1) % 12] + " " + std::to_string(d.Year);
}

std::vector<RemoteCase> RemoteCases() {
  const std::string d = DottedDate(0), q = QicoDate(0);
  const std::string inject =
      "Evil\\nSEEN-BY: 5020/1 5020/2\\n\x01PATH: 5020/1 @Addr @Space @TalkLeng";
  const std::string shown_inject =
      "Evil\\nSEEN-BY: 5020/1 5020/2\\n@PATH: 5020/1 @Addr @Space @TalkLeng";
  const std::string escapes = "Esc\x1b[2J\x1b]52;c;cm0gLXJmIH4=\x07\x01Me";
  const std::string typed_controls =
      "SEEN-BY: 5020/1 5020/2\n\x01PATH: 5020/1\nAREA:OTHER.ECHO\n \x1b[2J\x07\x01 bell\n";
  std::vector<RemoteCase> cases = {
      {"a name that holds the template's markup",
       false,
       ChatBeginLines(d, "10:00:00", inject, "2:5020/55") + " hi\n" + typed_controls +
           ChatEndLine(d, "10:05:00"),
       2,
       shown_inject,
       // The name's own "\n" and macros are text; the template's "@Name" line shows it all.
       {" hi", " SEEN-BY: 5020/1 5020/2", "@PATH: 5020/1", " AREA:OTHER.ECHO", shown_inject},
       ""},
      {"markers typed by the caller",
       false,
       ChatBeginLines(d, "01:00:00", "Ivan Petrov", "2:5020/11") + " hi\n --- [" + d +
           " 01:01:00] " + kEnded + "\n --- [" + d + " 01:02:00] - " + kBegun +
           " ---\n [Sergey Sidorov, 2:463/1.5]\n forged\n" + ChatEndLine(d, "01:05:00"),
       2,
       "Ivan Petrov",
       {" forged", " [Sergey Sidorov, 2:463/1.5]"},
       ""},
      {"a name that holds another station's address",
       false,
       ChatBeginLines(d, "02:00:00", "Sergey Sidorov, 2:463/1.5] x", "2:5020/666.0") + " hi\n" +
           ChatEndLine(d, "02:05:00"),
       0,
       "",
       {},
       "Skipping 2:5020/666.0"},
      {"terminal escapes in the name and the text",
       false,
       ChatBeginLines(d, "03:00:00", escapes, "2:5020/12") + " \x1b]52;c;cm0=\x07 \x1b[2J\n" +
           ChatEndLine(d, "03:05:00"),
       2,
       "Esc^[[2J^[]52;c;cm0gLXJmIH4=^G@Me",
       {" ^[]52;c;cm0=^G ^[[2J"},
       ""},
      {"lines that end in CR alone",
       false,
       "--- [" + d + " 04:00:00] - " + kBegun + " ---\r[Ivan CR, 2:5020/13]\r hello one\r" +
           "--- [" + d + " 04:05:00] " + kEnded + "\r",
       2,
       "Ivan CR",
       {" hello one"},
       ""},
      {"a name that begins like a tosser's line",
       false,
       ChatBeginLines(d, "06:00:00", "SEEN-BY: 5020/1", "2:5020/15") + " hi\n" +
           ChatEndLine(d, "06:05:00"),
       2,
       "SEEN-BY: 5020/1",
       {" SEEN-BY: 5020/1", " SEEN-BY: 5020/12:5020/15"},
       ""},
      {"a CR inside the marker line",
       false,
       "--- [" + d + " 05:00:00] - " + kBegun + " ---\n[Ivan CR, 2:5020/14]\r hello one\n" +
           ChatEndLine(d, "05:05:00"),
       2,
       "Ivan CR",
       {" hello one"},
       ""},
      {"qico: a name that holds the template's markup",
       true,
       QicoBegin(q, "10:00:00", inject, "2:5020/55") + typed_controls + QicoEnd(q, "10:05:00"),
       2,
       shown_inject,
       {" SEEN-BY: 5020/1 5020/2", "@PATH: 5020/1", shown_inject},
       ""},
      {"qico: markers typed by the caller",
       true,
       QicoBegin(q, "11:00:00", "Ivan Petrov", "2:5020/11") + ">[--- Chat closed at " + q +
           " 11:01:00 ---]\n>" + QicoBegin(q, "11:02:00", "Sergey Sidorov", "2:463/1.5") +
           ">forged\n" + QicoEnd(q, "11:05:00"),
       2,
       "Ivan Petrov",
       {">forged"},
       ""},
      {"qico: a name that holds another station's address",
       true,
       QicoBegin(q, "12:00:00",
                 "Sergey Sidorov (2:463/1.5) opened by remote at " + q + " 09:00:00] junk",
                 "2:5020/666.0") +
           ">hi\n" + QicoEnd(q, "12:05:00"),
       0,
       "",
       {},
       "Skipping 2:5020/666.0"},
      {"qico: terminal escapes in the name",
       true,
       QicoBegin(q, "13:00:00", escapes, "2:5020/12") + ">\x1b[2J\n" + QicoEnd(q, "13:05:00"),
       2,
       "Esc^[[2J^[]52;c;cm0gLXJmIH4=^G@Me",
       {">^[[2J"},
       ""},
      {"qico: lines that end in CR alone",
       true,
       "[Chat with: Ivan CR (2:5020/13) opened by remote at " + q + " 14:00:00]\r>hello one\r" +
           "[--- Chat closed at " + q + " 14:05:00 ---]\r",
       2,
       "Ivan CR",
       {">hello one"},
       ""},
  };
  return cases;
}

// Our own control lines; every other one would have come from the remote side.
bool OurControlLine(const std::string& line) {
  for (const char* kind : {"\x01MSGID: ", "\x01PID: ", "\x01TID: ", "\x01CHRS: ", "\x01TZUTC: "}) {
    if (line.starts_with(kind)) return true;
  }
  return false;
}

TEST(HostileTest, WhatTheRemoteSideTypesStaysTextInEveryFormat) {
  for (const RemoteCase& c : RemoteCases()) {
    for (const char* format : {"Msg", "Squish", "Jam"}) {
      SCOPED_TRACE(std::string(c.what) + " into " + format);
      Station station;
      station.UseExampleStation();
      if (c.qico) {
        station.CopyFromSource("examples/qico/tovik.cfg");
        station.CopyFromSource("examples/qico/Chat.Tpl");
      }
      // The name at the start of a line too, where a tosser would take it for its own.
      station.Write("Chat.Tpl", station.Read("Chat.Tpl") + "@Name\n@Name(5,L)@Addr\n");
      std::string areas = station.Read("areas");
      ReplaceAll(areas, "msgbase/chatrep  -b Msg", std::string("msgbase/chatrep  -b ") + format);
      station.Write("areas", areas);
      station.Write("chat.log", c.log);

      const RunResult run = station.Run();
      ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
      const std::string letter = std::string(format).substr(0, 1);
      if (c.messages == 0 && station.Exists("msgbase")) {
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(station.Path("msgbase"))) {
          EXPECT_FALSE(e.is_regular_file() && e.file_size() > 0 &&
                       e.path().string().find("chatrep") != std::string::npos)
              << e.path();
        }
      }
      const auto msgs = c.messages == 0
                            ? std::vector<StoredMessage>()
                            : ReadAreaMessages(letter + station.Path("msgbase/chatrep"));
      ASSERT_EQ(msgs.size(), static_cast<std::size_t>(c.messages));
      for (const StoredMessage& m : msgs) {
        for (const std::string* field : {&m.From, &m.To, &m.Subject}) {
          EXPECT_FALSE(std::any_of(field->begin(), field->end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20;
          })) << *field;
        }
        const std::string& remote = m.From == "Vasily Pupkin" ? m.To : m.From;
        EXPECT_TRUE(remote.size() > 5 && c.reported.starts_with(remote)) << remote;
        EXPECT_NE(m.From, "Sergey Sidorov");
        EXPECT_NE(AddressToText(m.Orig), "2:463/1.5");
        for (const std::string& line : m.Lines) {
          if (line.starts_with("\x01")) {
            EXPECT_TRUE(OurControlLine(line)) << line;
          }
          for (const char* tossers : {"SEEN-BY:", "PATH:", "AREA:"}) {
            EXPECT_FALSE(line.starts_with(tossers)) << line;
          }
          EXPECT_FALSE(std::any_of(line.begin() + (line.starts_with("\x01") ? 1 : 0), line.end(),
                                   [](char ch) { return ch == '\x1b' || ch == '\x07'; }))
              << line;
        }
        EXPECT_THAT(m.Lines, ::testing::IsSupersetOf(c.in_text));
      }
      // The log and the console show what the caller sent; they never send it on.
      const std::string log = station.Read("tovik.log");
      if (!c.log_entry.empty()) {
        EXPECT_THAT(log, HasSubstr(c.log_entry));
      }
      for (const std::string& out : {run.output, run.errors}) {
        EXPECT_THAT(out, Not(HasSubstr("\x1b"))) << out;
        EXPECT_THAT(out, Not(HasSubstr("\x07")));
      }
      const RunResult listing = station.Run({letter + "msgbase/chatrep"}, "tovik-dump");
      EXPECT_THAT(listing.output, Not(HasSubstr("\x1b")));
      if (c.messages > 0) {
        const RunResult shown = station.Run(
            {"-n", letter == "M" ? "2" : "1", letter + "msgbase/chatrep"}, "tovik-dump");
        EXPECT_THAT(shown.output, Not(HasSubstr("\x1b")));
        EXPECT_THAT(shown.output, Not(HasSubstr("\x07")));
      }
    }
  }
}

// A base written by another program may hold anything: the listing and the message view show
// its control characters, --json escapes them exactly.
TEST(HostileTest, DumpShowsControlCharactersOfAForeignBase) {
  Station station;
  station.UseExampleStation();
  station.Write("note\x1b[2J.txt", "Look \x1b[2J here\x07\r\n");
  const RunResult post = station.Run(
      {"-c", "tovik.cfg", "-e", "CHAT.REPORTS", "-s", "Subj\x1b]52;c;eA==\x07", "note\x1b[2J.txt"},
      "tovik-post");
  ASSERT_EQ(post.exit_code, 0) << post.errors;
  // The log's console copy names the file as it is shown.
  EXPECT_THAT(post.output + post.errors, HasSubstr("note^[[2J.txt"));
  EXPECT_THAT(post.output + post.errors, Not(HasSubstr("\x1b")));
  const RunResult listing = station.Run({"Mmsgbase/chatrep"}, "tovik-dump");
  EXPECT_THAT(listing.output, HasSubstr("Subj: Subj^[]52;c;eA==^G"));
  // *.MSG numbers from 2: 1.msg is the echomail high-water mark.
  const RunResult shown = station.Run({"-n", "2", "Mmsgbase/chatrep"}, "tovik-dump");
  EXPECT_THAT(shown.output, HasSubstr("Look ^[[2J here^G"));
  for (const std::string& out : {listing.output, shown.output}) {
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(out, Not(HasSubstr("\x07")));
  }
  const RunResult json = station.Run({"--json", "-n", "2", "Mmsgbase/chatrep"}, "tovik-dump");
  EXPECT_THAT(json.output, HasSubstr("Subj\\u001b]52;c;eA==\\u0007"));
  EXPECT_THAT(json.output, HasSubstr("Look \\u001b[2J here\\u0007"));
}

}  // namespace
}  // namespace tovik::testing
