// tovik-dump run as a user runs it: on the bases other programs wrote, on damaged ones, and
// on a terminal or a pipe.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cp866.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kPeerBases = std::string(TOVIK_FIXTURES_DIR) + "/peer-bases";

RunResult Dump(const Station& station, const std::vector<std::string>& args) {
  return station.Run(args, "tovik-dump");
}

TEST(DumpProgramTest, ListsAndPrintsTheMessagesAnotherTosserWrote) {
  Station station;
  std::filesystem::copy(kPeerBases + "/msg", station.Path("msg"),
                        std::filesystem::copy_options::recursive);
  RunResult run = Dump(station, {"Mmsg/refmsg"});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_THAT(run.errors, IsEmpty());
  EXPECT_THAT(run.output, StartsWith("Area Mmsg/refmsg: 3 message(s)\n2  "));
  EXPECT_THAT(run.output, HasSubstr("From: John Smith (2:5020/1)  To: All (2:0/0)  "
                                    "Subj: Hello from the reference packet  Attr: Snt\n"));
  // A pipe gets the base's own bytes.
  EXPECT_THAT(run.output, HasSubstr("From: " + std::string("Иван Петров"_cp866) + " ("));

  run = Dump(station, {"--utf8", "-n", "2", "Mmsg/netmail"});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_THAT(run.output, HasSubstr("From: John Smith (2:5020/1)\nTo:   Sysop (2:5020/9999)\n"));
  EXPECT_THAT(run.output, HasSubstr("\n@INTL 2:5020/9999 2:5020/1\n"));

  run = Dump(station, {"--json", "Mmsg/refmsg"});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3);
  EXPECT_THAT(run.output, StartsWith("{\"number\":2,\"from\":\"John Smith\","));

  // Nothing of the bases changed, and nothing was made for a missing one.
  run = Dump(station, {"Mmsg/none"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.errors, HasSubstr("tovik-dump: no message base at Mmsg/none"));
  EXPECT_FALSE(station.Exists("msg/none"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(station.Path("msg"))) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), station.dir()).string();
    EXPECT_EQ(ReadBytes(e.path().string()), ReadBytes(kPeerBases + "/" + rel)) << rel;
  }
}

// Every damaged base: a clear error and a failing exit status, never a crash or a hang.
TEST(DumpProgramTest, DamagedBasesGiveAnErrorNotACrash) {
  int bases = 0;
  for (const auto& dir : std::filesystem::directory_iterator(kPeerBases + "/broken")) {
    if (!dir.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      if (file.path().extension() != ".jhr") continue;
      ++bases;
      Station station;
      std::filesystem::copy(dir.path(), station.Path("base"));
      const std::string id = "Jbase/" + file.path().stem().string();
      // The whole area is refused; a message that is itself sound may still be shown alone.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{id}, {"--json", id}, {"-n", "1", id}}) {
        SCOPED_TRACE(dir.path().filename().string() + " " + ::testing::PrintToString(args));
        const RunResult run = station.Run(args, "tovik-dump", 30);
        ASSERT_GE(run.exit_code, 0) << run.output;  // no signal
        if (args.front() != "-n") {
          EXPECT_GT(run.exit_code, 0) << run.output;
        }
        if (run.exit_code != 0) {
          EXPECT_THAT(run.errors, StartsWith("tovik-dump: "));
        }
      }
    }
  }
  EXPECT_GE(bases, 2);
}

TEST(DumpProgramTest, CommandLineMistakesAndHelp) {
  Station station;
  RunResult run = Dump(station, {"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.output, StartsWith("usage: tovik-dump"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-n"}, {"--frobnicate", "Mx"}, {"Ma", "Mb"}}) {
    run = Dump(station, args);
    EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.output, IsEmpty());
    EXPECT_THAT(run.errors, HasSubstr("usage: tovik-dump"));
  }
}

// tovik-post and tovik-dump read one configuration alike: where one finds the tosser
// configuration and the area in it, so does the other; where its main section names none,
// neither does.
TEST(DumpProgramTest, FindsTheAreaWhereTovikPostFindsIt) {
  struct Case {
    const char* layout;
    const char* config;
    bool found;
  };
  const Case cases[] = {
      {"[OTHER] only", "[OTHER]\nHPTPATH fido.cfg\n", false},
      {"[MAIN] after [OTHER]", "[OTHER]\nHPTPATH none.cfg\n[MAIN]\nHPTPATH fido.cfg\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    Station station;
    station.Write("fido.cfg", "EchoArea MY.AREA msgbase/my -b Msg\n");
    station.Write("a.txt", "Hello\r\n");
    station.Write("post.cfg", c.config);
    const RunResult post = station.Run({"-c", "post.cfg", "-e", "MY.AREA", "a.txt"}, "tovik-post");
    const RunResult dump = Dump(station, {"-c", "post.cfg", "MY.AREA"});
    EXPECT_EQ(post.exit_code, c.found ? 0 : 1) << post.output;
    EXPECT_EQ(dump.exit_code, c.found ? 0 : 1) << dump.errors;
    if (c.found) {
      EXPECT_THAT(dump.output, HasSubstr("1 message"));
    } else {
      EXPECT_THAT(post.errors, HasSubstr("[err] no tosser configuration to find MY.AREA"));
      EXPECT_THAT(dump.errors, HasSubstr("area MY.AREA not found"));
    }
  }
}

// Runs a program on a pseudo-terminal with the given LANG, in `dir`; what the terminal
// showed, line ends as the terminal made them.
std::string RunOnTerminal(const std::string& dir, const std::string& lang,
                          const std::vector<std::string>& args) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  const std::string slave_name = ::ptsname(master);
  ProgramArgs argv(ProgramPath("tovik-dump"), args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0) ::_exit(126);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", lang.c_str(), 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::alarm(30);
    ::execv(argv.path(), argv.argv());
    ::_exit(127);
  }
  std::string shown;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return shown;
}

// The console speaks the terminal's language: UTF-8 on a terminal whose locale uses it,
// the base's CP866 bytes on any other terminal and through a pipe.
TEST(DumpProgramTest, TerminalInUtf8PipeUnchanged) {
  Station station;
  std::filesystem::copy(kPeerBases + "/msg", station.Path("msg"),
                        std::filesystem::copy_options::recursive);
  const std::string utf8 = "From: Иван Петров (2:5020/1)";
  const std::string cp866 = "From: " + std::string("Иван Петров"_cp866) + " (2:5020/1)";
  std::string shown = RunOnTerminal(station.dir(), "C.UTF-8", {"Mmsg/refmsg"});
  EXPECT_THAT(shown, HasSubstr(utf8));
  EXPECT_THAT(shown, Not(HasSubstr(cp866)));
  // Asked for UTF-8 as well: converted once, not twice.
  EXPECT_THAT(RunOnTerminal(station.dir(), "ru_RU.UTF-8", {"--utf8", "Mmsg/refmsg"}),
              HasSubstr(utf8));
  EXPECT_THAT(RunOnTerminal(station.dir(), "C", {"Mmsg/refmsg"}), HasSubstr(cp866));
  EXPECT_THAT(RunOnTerminal(station.dir(), "ru_RU.CP866", {"Mmsg/refmsg"}), HasSubstr(cp866));
  EXPECT_THAT(Dump(station, {"Mmsg/refmsg"}).output, HasSubstr(cp866));
}

}  // namespace
}  // namespace tovik::testing
