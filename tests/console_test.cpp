// The programs as cron runs them: an environment stripped to a few variables, the console in
// the locale's charset, -q for silence, and errors that say which file and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/charsets.h"
#include "support/cp866.h"
#include "testing/area_messages.h"
#include "tests/e2e_util.h"

namespace tovik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Single quotes around a word for the shell.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a built program in the station as cron does: `env -i` and only the variables given
// (HOME and PATH always; a locale when the case names one); `as_user` is a command that
// runs it as another user, or empty.
RunResult CronRunAs(const Station& st, const std::string& as_user, const std::string& program,
                    const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::string command = "cd " + Quoted(st.dir()) + " && " + as_user +
                        " env -i HOME=" + Quoted(st.dir()) +
                        " PATH=/usr/bin:/bin XDG_STATE_HOME=" + Quoted(st.Path(".state"));
  for (const std::string& e : env) command += " " + Quoted(e);
  command += " " + Quoted(ProgramPath(program));
  for (const std::string& a : args) command += " " + Quoted(a);
  // The streams are caught outside the station, which the run may not be able to write.
  TempDir streams;
  command += " >" + Quoted(streams.Path("out")) + " 2>" + Quoted(streams.Path("err"));
  RunResult r;
  const int status = std::system(command.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = ReadBytes(streams.Path("out"));
  r.errors = ReadBytes(streams.Path("err"));
  return r;
}

RunResult CronRun(const Station& st, const std::string& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return CronRunAs(st, "", program, args, env);
}

// The example station, its chats dated today and yesterday.
void ChatStation(const Station& st) { st.UseExampleStation(); }

std::string ToKoi8r(const std::string& utf8) {
  return FromCp866(ToCp866(utf8, Charset::kUtf8), Charset::kKoi8r);
}

TEST(CronTest, QuietRunsSayNothingWhenAllWentWell) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"tovik -q", "tovik", {"-q"}},
      {"tovik --quiet", "tovik", {"--quiet"}},
      {"tovik-post -q", "tovik-post", {"-q", "-e", "CHAT.REPORTS", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station st;
    ChatStation(st);
    for (const char* locale : {"LANG=C.UTF-8", "LANG=C"}) {
      const RunResult r = CronRun(st, c.program, c.args, {locale});
      EXPECT_EQ(r.exit_code, 0) << r.errors;
      EXPECT_THAT(r.output, IsEmpty());
      EXPECT_THAT(r.errors, IsEmpty());
    }
    // The log still has it all.
    EXPECT_THAT(st.Read("tovik.log"), HasSubstr("End..\r\n"));
  }
}

// The key does what the option does; warnings break the silence on standard error.
TEST(CronTest, QuietKeyAndWarnings) {
  Station st;
  ChatStation(st);
  std::string cfg = st.Read("tovik.cfg");
  cfg.insert(cfg.find("[MAIN]\n") + 7, "QUIET Yes\n");
  st.Write("tovik.cfg", cfg);
  st.Write("news.txt", "Привет\n");
  RunResult r = CronRun(st, "tovik-post", {"-e", "CHAT.REPORTS", "news.txt"}, {"LANG=C.UTF-8"});
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_THAT(r.output, IsEmpty());
  EXPECT_THAT(r.errors, HasSubstr("Warning: news.txt reads as UTF-8 but is posted as CP866"));
  EXPECT_THAT(r.errors, Not(HasSubstr("\r")));
}

// Console lines end in LF and speak the locale's charset, or the one the option names; the
// log stays CP866 with CR LF.
TEST(CronTest, TheConsoleSpeaksTheUsersCharset) {
  const std::string error_cp866 =
      std::string("Ошибка: Не могу открыть конфиг tovik.cfg"_cp866) + ": No such file or directory";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"LANG=C.UTF-8"},
       {},
       "Ошибка: Не могу открыть конфиг tovik.cfg: No such file or directory\n"},
      {{"LC_ALL=ru_RU.UTF-8", "LANG=C"},
       {},
       "Ошибка: Не могу открыть конфиг tovik.cfg: No such file or directory\n"},
      {{"LANG=C"}, {}, error_cp866 + "\n"},
      {{}, {}, error_cp866 + "\n"},
      {{"LANG=ru_RU.KOI8-R"},
       {},
       ToKoi8r("Ошибка: Не могу открыть конфиг tovik.cfg: No such file or directory\n")},
      {{"LANG=C.UTF-8"},
       {"--console-charset", "koi8-r"},
       ToKoi8r("Ошибка: Не могу открыть конфиг tovik.cfg: No such file or directory\n")},
      {{"LANG=C.UTF-8"}, {"--console-charset=cp866"}, error_cp866 + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "no locale" : c.env[0]);
    Station st;
    const RunResult r = CronRun(st, "tovik", c.args, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.errors, c.want);
  }

  Station st;
  ChatStation(st);
  const RunResult r = CronRun(st, "tovik", {}, {"LANG=C.UTF-8"});
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr("End..\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("\r")));
  EXPECT_THAT(st.Read("tovik.log"), HasSubstr("End..\r\n"));
  const RunResult again = CronRun(st, "tovik", {}, {"LANG=C.UTF-8"});
  EXPECT_THAT(again.output, HasSubstr("Already worked today.. Use -D for refuse work flag..\n"));
}

// Configuration text in UTF-8 or KOI8-R (the whole file, its chat markers too) is taken
// as CP866; the report, CP866 already, is never converted again.
TEST(CronTest, ConfigurationInTheUsersCharset) {
  struct Case {
    const char* key;
    Charset written_in;
  } cases[] = {
      {"CONFIGCHARSET utf-8\n", Charset::kUtf8},
      {"CONFIGCHARSET koi8-r\n", Charset::kKoi8r},
      // CHARSET names the text that comes in: for tovik, its configuration.
      {"CHARSET utf-8\n", Charset::kUtf8},
      {"", Charset::kCp866},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Station st;
    ChatStation(st);
    std::string cfg = st.Read("tovik.cfg");
    cfg.insert(cfg.find("[MAIN]\n") + 7, c.key);
    st.Write("tovik.cfg", FromCp866(cfg, c.written_in));
    const RunResult r = CronRun(st, "tovik", {"-q"}, {"LANG=C.UTF-8"});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_THAT(r.errors, IsEmpty());
    const auto msgs = ReadAreaMessages("M" + st.Path("msgbase/chatrep"));
    // Today's chat is posted both ways; yesterday's too, unless midnight passed since the
    // station was laid out.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Subject, std::string("Информация о нашем чате"_cp866));
    EXPECT_EQ(msgs[0].From, "Vasily Pupkin");
    std::string text;
    for (const std::string& line : msgs[0].Lines) text += line + "\n";
    EXPECT_THAT(text, HasSubstr(std::string("Привет, Вася!"_cp866)));
    EXPECT_THAT(text, Not(HasSubstr("??")));
  }

  // Written in UTF-8 and taken as CP866: a warning says so.
  Station st;
  ChatStation(st);
  st.Write("tovik.cfg", ToUtf8(st.Read("tovik.cfg"), Charset::kCp866));
  const RunResult r = CronRun(st, "tovik", {"-q"}, {"LANG=C.UTF-8"});
  EXPECT_THAT(r.errors, HasSubstr("Warning: tovik.cfg reads as UTF-8 but is taken as CP866 (see "
                                  "CONFIGCHARSET)"));

  // The other way round: a CP866 file declared UTF-8 (a CHARSET meant for the posted text).
  Station cp866;
  ChatStation(cp866);
  std::string cfg = cp866.Read("tovik.cfg");
  cfg.insert(cfg.find("[MAIN]\n") + 7, "CHARSET utf-8\n");
  cp866.Write("tovik.cfg", cfg);
  const RunResult declared = CronRun(cp866, "tovik", {"-q"}, {"LANG=C.UTF-8"});
  EXPECT_THAT(declared.errors, HasSubstr("Warning: tovik.cfg is taken as UTF-8 but holds bytes "
                                         "that are no UTF-8 (see CONFIGCHARSET)"));
}

// Each error names the file and the reason. A log that cannot be made leaves the run on
// the console, failed (exit 1, no work flag, so that the next run tries again).
TEST(CronTest, ErrorsNameTheFileAndTheReason) {
  auto replace = [](const Station& st, const std::string& from, const std::string& to) {
    std::string cfg = st.Read("tovik.cfg");
    cfg.replace(cfg.find(from), from.size(), to);
    st.Write("tovik.cfg", cfg);
  };
  struct Case {
    const char* name;
    std::function<void(const Station&)> setup;
    std::string program;
    std::vector<std::string> args;
    int exit_code;
    std::string error;
    bool output = false;  // the console keeps the record: no log
  } cases[] = {
      {"log that cannot be made",
       [&](const Station& st) { replace(st, "SLEFLOG tovik.log", "SLEFLOG nodir/tovik.log"); },
       "tovik",
       {"-q"},
       1,
       "I can't make log file!!!.. nodir/tovik.log: No such file or directory\n",
       true},
      {"tosser configuration missing",
       [&](const Station& st) { replace(st, "HPTPATH fido.cfg", "HPTPATH etc/fido.cfg"); },
       "tovik",
       {"-q"},
       1,
       "[err] Nothing posted: tosser configuration etc/fido.cfg cannot be opened: No such file "
       "or directory; 2 chat(s) left for the next run\n"},
      {"template unreadable",
       [&](const Station& st) { replace(st, "CHATTPL Chat.Tpl", "CHATTPL Missing.Tpl"); },
       "tovik",
       {"-q"},
       1,
       "[err] Cannot read the template Missing.Tpl: No such file or directory\n"},
      {"bad value in tovik.cfg",
       [&](const Station& st) { replace(st, "[MAIN]\n", "[MAIN]\nCONSOLECHARSET cp1251\n"); },
       "tovik",
       {"-q"},
       1,
       "tovik.cfg, line 5: unknown character set cp1251 (CP866, UTF-8 or KOI8-R)\n"},
      {"attributes the format cannot store",
       [](const Station&) {},
       "tovik-post",
       {"-q", "-f", "Pvt Sca", "-e", "CHAT.REPORTS", "notes.txt"},
       0,
       "Warning: the base of CHAT.REPORTS cannot store the attributes Sca; they are left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station st;
    ChatStation(st);
    c.setup(st);
    const RunResult r = CronRun(st, c.program, c.args, {"LANG=C.UTF-8"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
    EXPECT_THAT(r.errors, HasSubstr(c.error));
    if (c.output) {
      EXPECT_THAT(r.output, HasSubstr("Area: CHAT.REPORTS\n"));
    } else {
      EXPECT_THAT(r.output, IsEmpty());
    }
    EXPECT_EQ(st.Exists("EVERYDAY.FLG"), c.exit_code == 0 && c.program == "tovik");
  }
}

// A file in a *.MSG area whose name is not a message's own ("007.msg" beside "7.msg") is
// passed over: the listing goes on.
TEST(CronTest, DumpListsPastOddNames) {
  Station st;
  ChatStation(st);
  ASSERT_EQ(CronRun(st, "tovik", {"-q"}, {"LANG=C"}).exit_code, 0);
  st.Write("msgbase/chatrep/007.msg", "junk");
  const RunResult r = CronRun(st, "tovik-dump", {"Mmsgbase/chatrep"}, {"LANG=C.UTF-8"});
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr("Vasily Pupkin"));
  EXPECT_THAT(r.errors, IsEmpty());
}

// Every directory of the station readable and searchable, and writable by nobody.
void SetDirectories(const Station& st, std::filesystem::perms perms) {
  std::filesystem::permissions(st.dir(), perms);
  for (const auto& e : std::filesystem::recursive_directory_iterator(st.dir())) {
    if (e.is_directory()) std::filesystem::permissions(e.path(), perms);
  }
}

// A dry run as a user who may read the station but not write it: it names every file the
// real run could not change, with the reason, and fails as the real run would. The real run
// says why it cannot store a message.
TEST(CronTest, DryRunTellsWhatTheRealRunWouldFailToChange) {
  std::string as_user;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "runs as root and setpriv is missing: no unprivileged user to try";
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  using std::filesystem::perms;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool lock_and_log_writable;
    std::vector<std::string> failing;  // what standard error must name
  } cases[] = {
      // The real run would stop at the lock: so does the dry run.
      {"nothing writable",
       "tovik",
       {"-n", "-q"},
       false,
       {"tovik.lock cannot be changed: Permission denied"}},
      {"only the lock and the log writable",
       "tovik",
       {"-n", "-q"},
       true,
       {"msgbase/", "echotoss.log", "EVERYDAY.FLG", "cannot be changed: Permission denied"}},
      {"tovik-post",
       "tovik-post",
       {"-n", "-q", "-e", "CHAT.REPORTS", "notes.txt"},
       true,
       {"msgbase/", "echotoss.log", "cannot be changed: Permission denied"}},
      {"tovik-post for real",
       "tovik-post",
       {"-q", "-e", "CHAT.REPORTS", "notes.txt"},
       true,
       {"no new message can be begun in CHAT.REPORTS (M", "chatrep): Permission denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station st;
    ChatStation(st);
    std::filesystem::create_directory(st.Path(".state"));
    std::filesystem::create_directories(st.Path("msgbase/chatrep"));
    for (const char* name : {"tovik.log", "tovik.lock"}) {
      st.Write(name, "");
      std::filesystem::permissions(st.Path(name), c.lock_and_log_writable
                                                      ? perms::owner_read | perms::owner_write |
                                                            perms::others_read | perms::others_write
                                                      : perms::owner_read | perms::others_read);
    }
    SetDirectories(st,
                   perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
    // The MSGID state stays the user's own: what is tried is the station.
    std::filesystem::permissions(st.Path(".state"), perms::all);
    const RunResult r = CronRunAs(st, as_user, c.program, c.args, {"LANG=C.UTF-8"});
    SetDirectories(st, perms::owner_all | perms::others_read | perms::others_exec);
    EXPECT_EQ(r.exit_code, 1) << r.errors;
    for (const std::string& name : c.failing) EXPECT_THAT(r.errors, HasSubstr(name));
    // Without a log, the console keeps the record, -q or not.
    EXPECT_EQ(r.output.empty(), c.lock_and_log_writable);
  }
}

// A UTF-8 line is converted before it is cut to 255 characters: no character is split, and
// no shorter line is stored than the limit allows.
TEST(CronTest, Utf8LinesAreCutAfterConversion) {
  struct Case {
    int letters;
    std::size_t stored;
  } cases[] = {{200, 201}, {254, 255}, {300, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    Station st;
    ChatStation(st);
    std::string line;
    for (int i = 0; i < c.letters; ++i) line += "ж";
    st.Write("long.txt", "x" + line + "\n");
    const RunResult r =
        CronRun(st, "tovik-post", {"-q", "--charset", "utf-8", "-e", "CHAT.REPORTS", "long.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    const auto msgs = ReadAreaMessages("M" + st.Path("msgbase/chatrep"));
    ASSERT_EQ(msgs.size(), 1u);
    const std::string& stored = msgs[0].Lines[2];
    EXPECT_EQ(stored.size(), c.stored);
    EXPECT_EQ(stored.find('?'), std::string::npos);
  }
}

}  // namespace
}  // namespace tovik::testing
