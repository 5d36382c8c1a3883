// End-to-end helpers: a fresh station directory with files copied or written into it, and a
// way to run one of the built programs there, capturing what it prints and how it ends.
#pragma once

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/cp866.h"
#include "support/platform.h"
#include "support/posix_platform.h"
#include "testing/program_args.h"
#include "testing/test_util.h"

namespace tovik::testing {

// Where the built programs and the source tree's fixtures are.
inline std::string ProgramPath(const std::string& program) {
  return std::string(TOVIK_BINARY_DIR) + "/" + program;
}
inline std::string SourcePath(const std::string& relative) {
  return std::string(TOVIK_SOURCE_DIR) + "/" + relative;
}

struct RunResult {
  int exit_code = -1;  // the program's exit code; minus the signal number when it was killed
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

class Station {
 public:
  Station() = default;

  const std::string& dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  void Write(const std::string& name, const std::string& bytes) const {
    auto path = std::filesystem::path(Path(name));
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    WriteBytes(path.string(), bytes);
  }
  std::string Read(const std::string& name) const { return ReadBytes(Path(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // The names of the regular files directly in the station directory, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Copies a file or a whole directory (its contents) from the source tree, relative to the
  // repository root, into the station directory (optionally under another name).
  void CopyFromSource(const std::string& relative, const std::string& as = {}) const {
    std::filesystem::path from = SourcePath(relative);
    if (std::filesystem::is_directory(from)) {
      std::filesystem::copy(from, as.empty() ? dir() : Path(as),
                            std::filesystem::copy_options::recursive |
                                std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::copy_file(from, Path(as.empty() ? from.filename().string() : as),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // The bundled example station, its chats dated today and yesterday, as the example script
  // makes it.
  void UseExampleStation() const;

  // Later runs write standard error into the same pipe as standard output, as a cron line
  // with 2>&1 does: RunResult::output then holds both, in the order they were written.
  void MergeOutputs() { merge_ = true; }

  // An environment variable for every later run of a program.
  void SetEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }

  // Runs a built program (default "tovik") in the station directory with the arguments.
  // A program that does not end within `timeout_s` seconds is killed (exit code -SIGALRM).
  RunResult Run(const std::vector<std::string>& args = {}, const std::string& program = "tovik",
                unsigned timeout_s = 60) const {
    RunResult result;
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0) return result;
    if (::pipe(err_pipe) != 0) {
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return result;
    }
    ProgramArgs argv(ProgramPath(program), args);

    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out_pipe[1], 1);
      ::dup2(merge_ ? out_pipe[1] : err_pipe[1], 2);
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
      if (::chdir(dir().c_str()) != 0) ::_exit(126);
      // The programs keep their MSGID state per user: here, inside the station, unless the
      // test says otherwise.
      ::setenv("XDG_STATE_HOME", Path(".state").c_str(), 1);
      // The console speaks the locale's charset: none unless the test names one, so the
      // program's CP866 comes through as it is.
      for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) ::unsetenv(name);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      ::alarm(timeout_s);  // survives exec: a hanging program is killed
      ::execv(argv.path(), argv.argv());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      return result;
    }
    // Drain both pipes; the program may fill either one first.
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* sinks[2] = {&result.output, &result.errors};
    bool open[2] = {true, true};
    char buf[65536];
    while (open[0] || open[1]) {
      fd_set set;
      FD_ZERO(&set);
      int top = -1;
      for (int i = 0; i < 2; ++i) {
        if (open[i]) {
          FD_SET(fds[i], &set);
          top = std::max(top, fds[i]);
        }
      }
      if (::select(top + 1, &set, nullptr, nullptr, nullptr) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (!open[i] || !FD_ISSET(fds[i], &set)) continue;
        ssize_t n = ::read(fds[i], buf, sizeof buf);
        if (n <= 0) {
          open[i] = false;
        } else {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.exit_code = -WTERMSIG(status);
    }
    return result;
  }

 private:
  TempDir dir_;
  bool merge_ = false;
  std::vector<std::pair<std::string, std::string>> env_;
};

// Splits a text at its line ends into its lines (without the line ends): CR LF, as files
// have them, or LF, as the console has them. A last line without one is kept as it is.
inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    const std::size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, cut - start));
    start = end + 1;
  }
  return lines;
}

// Drops the " DD.MM.YY HH:MM:SS " stamp (19 characters) of a log entry; other lines are
// returned unchanged.
inline std::string Unstamped(const std::string& line) {
  if (line.size() >= 19 && line[0] == ' ' && line[3] == '.' && line[6] == '.' && line[12] == ':' &&
      line[15] == ':' && line[18] == ' ') {
    return line.substr(19);
  }
  return line;
}

// ---------------------------------------------------------------------------------------
// Chat logs as the mailer writes them with the default markers. Dates are computed when the
// test runs, so "today" and "n days ago" stay true whatever day that is.

// The local date and time by the real clock, the one the programs run by.
inline DateTimeRec LocalNow() {
  PosixPlatform os;
  return os.Now();
}

// The local date `days_back` days before today (the time of day 0).
inline DateTimeRec DaysAgo(int days_back) {
  DateTimeRec now = LocalNow();
  std::tm tm{};
  tm.tm_year = now.Year - 1900;
  tm.tm_mon = now.Month - 1;
  tm.tm_mday = now.Day - days_back;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return DateTimeRec{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

inline std::string TwoDigits(int n) {
  std::string s = std::to_string(n % 100);
  return s.size() < 2 ? "0" + s : s;
}

// The Russian month names of the chat log (three of them mix in Latin letters).
inline std::string RusMonth(int month) {
  static const std::string kNames[12] = {
      std::string("Янв"_cp866),      std::string("Фев"_cp866),      std::string("Ма"_cp866) + "p",
      std::string("Ап"_cp866) + "p", std::string("Май"_cp866),      std::string("Июн"_cp866),
      std::string("Июл"_cp866),      std::string("Авг"_cp866),      std::string("Сен"_cp866),
      std::string("Окт"_cp866),      "H" + std::string("оя"_cp866), std::string("Дек"_cp866)};
  return kNames[(month - 1) % 12];
}

// "22 Дек 26": day, Russian month name, two-digit year (the default date layout).
inline std::string RusDate(const DateTimeRec& d) {
  return TwoDigits(d.Day) + " " + RusMonth(d.Month) + " " + TwoDigits(d.Year);
}
// "22.12.26"
inline std::string DottedDate(const DateTimeRec& d) {
  return TwoDigits(d.Day) + "." + TwoDigits(d.Month) + "." + TwoDigits(d.Year);
}
// "221226": the date part of dated text-copy names.
inline std::string DdMmYy(const DateTimeRec& d) {
  return TwoDigits(d.Day) + TwoDigits(d.Month) + TwoDigits(d.Year);
}

// The two begin marker lines and the end marker line of the default templates (LF ends).
inline std::string ChatBeginLines(const std::string& date, const std::string& time,
                                  const std::string& sysop, const std::string& address) {
  return "--- [" + date + " " + time + "] - " + std::string("Диалог начат"_cp866) + " ---\n[" +
         sysop + ", " + address + "]\n";
}
inline std::string ChatEndLine(const std::string& date, const std::string& time) {
  return "--- [" + date + " " + time + "] " + std::string("Диалог закончен"_cp866) + "\n";
}

// Every occurrence of `from` in `text` replaced by `to`.
inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t p = text.find(from); p != std::string::npos;
       p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
}

// DD.MM.YY of the day `days_back` days before today, as the example chat log writes dates.
inline std::string DottedDate(int days_back) {
  std::time_t t = std::time(nullptr) - days_back * 24 * 3600;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d.%m.%y", &tm);
  return buf;
}

inline void Station::UseExampleStation() const {
  CopyFromSource("examples/station");
  std::string chats = Read("chat.log.in");
  ReplaceAll(chats, "@TODAY@", DottedDate(0));
  ReplaceAll(chats, "@YESTERDAY@", DottedDate(1));
  Write("chat.log", chats);
}

}  // namespace tovik::testing
