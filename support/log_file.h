// The program's one log: every entry goes to the log file (while it is open) and to the
// console, stamped " DD.MM.YY HH:MM:SS ". Error entries go to standard error, the others to
// standard output. Entries made before the log file is opened (while the configuration is
// read) are kept and written into it once it opens: nothing a run reports stays on the
// console alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/dates.h"
#include "support/platform.h"
#include "support/text_file.h"

namespace tovik {

class LogFile {
 public:
  explicit LogFile(Platform& os) : LogText(os), os_(os) {}
  virtual ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void OpenLog(std::string_view name);
  void LogLine(std::string_view message);   // stamped entry and line end
  void LogStart(std::string_view message);  // stamped entry, no line end
  void LogFinish(std::string_view text);    // completes a LogStart line
  void LogError(std::string_view message);  // stamped "[err] " entry and line end
  void CloseLog();

  // Error entries made so far (a log that could not be made or written among them): the run
  // tells from them whether everything went right.
  int ErrorCount() const { return errors_; }

  bool Failed = false;
  // While set, entries wait in the file's buffer (a batch of entries goes out in one write):
  // the next entry made without it, or ReleaseFlush, writes them.
  bool HoldFlush = false;
  // Ends HoldFlush and writes the entries kept back; a log that cannot take them fails as
  // an entry that cannot be written does.
  void ReleaseFlush();
  TextFile LogText;
  std::string ProgramName;
  // The platform the whole run works through.
  Platform& Os() const { return os_; }

 private:
  // The log file stopped taking entries (a full disk): the console keeps the record from here
  // on, and the run has failed.
  void WriteFailed();
  // The log file cannot be made or opened: an error entry with the name and the reason; the
  // run goes on with the console, standard output too (past -q).
  void CannotMake(std::string_view name);
  // Writes one piece of an entry to the file (while open) and to the console.
  void Emit(std::string_view text, bool line_end, bool error = false);
  // Ends the entry begun: its line end, and out to the file and the console.
  void EndEntry(bool error);
  // Puts the stamped start of an entry (stamp, head, message; 255 at most) after the begun
  // one; its length.
  std::size_t AddStamped(std::string_view head, std::string_view message);
  // " DD.MM.YY HH:MM:SS " by the clock now.
  std::string_view Stamp();

  Platform& os_;
  bool open_ = false;         // entries reach the file only between OpenLog and CloseLog
  std::size_t started_ = 0;   // length of an entry begun by LogStart, 0 when none
  std::string pending_;       // the begun entry, until its end is written
  bool opened_once_ = false;  // OpenLog was called: later entries are not kept back
  std::string early_;         // entries made before OpenLog, for the file
  int errors_ = 0;
  // The stamp last made, and the time it shows (hundredths left out).
  std::string stamp_;
  DateTimeRec stamp_time_;
};

}  // namespace tovik
