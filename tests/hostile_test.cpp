// What outside text and files can do to the programs: links at the files they keep for
// themselves, control lines in posted text, and bases that are no bases. Nothing of it may
// change a file that is not the programs' own, nor steer where a message goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/fido_address.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;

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

}  // namespace
}  // namespace tovik::testing
