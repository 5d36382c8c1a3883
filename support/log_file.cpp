#include "support/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/console.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

// Appends ZeroPad(NumToText(value), 2), without strings of its own for the usual 0..99.
void AppendPadded(std::string& out, int value) {
  if (value < 0 || value > 99) {
    out += ZeroPad(NumToText(value), 2);
    return;
  }
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// " DD.MM.YY HH:MM:SS " for `now`.
void AppendStamp(std::string& out, const DateTimeRec& now) {
  out += ' ';
  AppendPadded(out, now.Day);
  out += '.';
  AppendPadded(out, now.Month);
  out += '.';
  if (now.Year >= 1000 && now.Year <= 9999) {
    AppendPadded(out, now.Year % 100);  // the third and fourth digits
  } else {
    std::string year = NumToText(now.Year);
    out += year.size() > 2 ? year.substr(2, 2) : std::string();
  }
  out += ' ';
  AppendPadded(out, now.Hour);
  out += ':';
  AppendPadded(out, now.Minute);
  out += ':';
  AppendPadded(out, now.Second);
  out += ' ';
}

}  // namespace

namespace {

// The console's copy of an entry: control characters that came with outside text (a
// caller's name) are shown, never sent to the terminal.
void ConsoleCopy(Platform& os, std::string_view entry, bool error) {
  std::string_view body = entry;
  const bool ended = body.ends_with("\r\n");
  if (ended) body.remove_suffix(2);
  std::string shown;
  if (HasControls(body)) {
    shown = VisibleControls(body) + (ended ? "\r\n" : "");
    entry = shown;
  }
  if (error) {
    os.ErrorWrite(entry);
  } else {
    ConsoleWrite(os, entry);
  }
}

}  // namespace

LogFile::~LogFile() {
  // An entry begun and never finished is still told.
  if (!pending_.empty()) {
    if (open_ && !Failed) {
      LogText.Write(pending_);
      LogText.Flush();
    }
    ConsoleCopy(os_, pending_, false);
  }
  if (open_) os_.HoldConsole(false);
}

void LogFile::WriteFailed() {
  Failed = true;
  os_.Console().quiet = false;
  ++errors_;
  os_.ErrorWrite(CutText(std::string(Stamp()) + "[err] Cannot write the log " + LogText.Name() +
                         ": " + StatusReason(LogText.LastFailure())) +
                 "\r\n");
}

void LogFile::ReleaseFlush() {
  HoldFlush = false;
  if (open_ && !Failed && !LogText.Flush()) WriteFailed();
}

std::string_view LogFile::Stamp() {
  // Entries come many a second: the text is made again only when the second has changed.
  DateTimeRec now = os_.Now();
  now.Hundredths = 0;
  if (stamp_.empty() || now != stamp_time_) {
    stamp_time_ = now;
    stamp_.clear();
    AppendStamp(stamp_, now);
  }
  return stamp_;
}

std::size_t LogFile::AddStamped(std::string_view head, std::string_view message) {
  // The stamp, `head` and `message`, cut at 255 as a whole.
  const std::size_t from = pending_.size();
  std::size_t room = kMaxTextLength;
  for (std::string_view piece : {Stamp(), head, message}) {
    const std::size_t take = std::min(piece.size(), room);
    pending_.append(piece.data(), take);
    room -= take;
  }
  return pending_.size() - from;
}

void LogFile::Emit(std::string_view text, bool line_end, bool error) {
  // The start of an entry waits for its end, so that the entry goes out whole, in one write
  // to the file and one to the console.
  pending_.append(text);
  if (line_end) EndEntry(error);
}

void LogFile::EndEntry(bool error) {
  pending_ += "\r\n";
  if (open_ && !Failed) {
    // Every entry reaches the file at once: the log must tell what happened before a crash,
    // and a console log keeps its two copies of an entry together.
    if (!LogText.Write(pending_) || (!HoldFlush && !LogText.Flush())) {
      WriteFailed();
    }
  } else if (!opened_once_) {
    early_ += pending_;
  }
  // Errors go where cron and the shell keep them apart from the run's chatter.
  ConsoleCopy(os_, pending_, error);
  pending_.clear();
}

void LogFile::OpenLog(std::string_view name) {
  // A log that is there but may not be read is still there: it is appended to, never
  // created afresh over the entries it holds.
  // The usual case first: a log that is there and may be written.
  const bool appended = LogText.OpenToAppend(name);
  // A log that is not there under any letter case is made at once.
  const bool missing = !appended && LogText.LastFailure().Errno == ENOENT;
  bool exists = appended || (!missing && LogText.OpenToRead(name));
  if (!exists && !missing) exists = PathExists(os_, name) && !IsDirectory(os_, name);
  if (appended) {
    Failed = false;
    open_ = true;
  } else if (exists) {
    LogText.Close();
    if (LogText.OpenToAppend(name)) {
      Failed = false;
      open_ = true;
    } else {
      // There but not writable: the run goes on with the console alone.
      CannotMake(name);
    }
  } else if (LogText.CreateNew(name)) {
    // Made exclusively: never through a link that names a file elsewhere.
    Failed = false;
    open_ = true;
    LogLine(" * Made new log file");
  } else if (PathExists(os_, name) && LogText.OpenToAppend(name)) {
    // Another run made it a moment ago.
    Failed = false;
    open_ = true;
  } else {
    CannotMake(name);
  }
  opened_once_ = true;
  if (!Failed) {
    // A file keeps the record now: the console's copies may leave in pieces. A log that is
    // the console itself is not held.
    if (!name.empty()) os_.HoldConsole(true);
    LogLine(ProgramName + ": started..");
    // What the run said before the file was open (the configuration's complaints) belongs
    // to this run's entries; the console has shown it already.
    if (!early_.empty()) {
      LogText.Write(early_);
      LogText.Flush();
    }
  }
  early_.clear();
}

void LogFile::CannotMake(std::string_view name) {
  Failed = true;
  // The console keeps the record now: -q gives way.
  os_.Console().quiet = false;
  const int err = LogText.LastFailure().Errno != 0 ? LogText.LastFailure().Errno : EACCES;
  LogError(" ! I can't make log file!!!.. " + std::string(name) + ": " + std::strerror(err));
}

void LogFile::LogLine(std::string_view message) {
  started_ = 0;
  // A warning is for the sysop as an error is: it reaches standard error, also past -q.
  AddStamped({}, message);
  EndEntry(message.starts_with("Warning"));
}

void LogFile::LogStart(std::string_view message) { started_ = AddStamped({}, message); }

void LogFile::LogFinish(std::string_view text) {
  // The finished line is one entry: together with its start it stays within 255.
  std::size_t room = kMaxTextLength - std::min(started_, kMaxTextLength);
  started_ = 0;
  Emit(text.substr(0, room), true);
}

void LogFile::LogError(std::string_view message) {
  started_ = 0;
  ++errors_;
  // An entry begun and not finished is ended first: one error, one line of its own.
  if (!pending_.empty()) Emit("", true);
  AddStamped("[err] ", message);
  EndEntry(true);
}

void LogFile::CloseLog() {
  if (!open_ || Failed) return;
  LogLine("End..");
  LogText.WriteLine("");
  ConsoleWriteLine(os_, "");
  LogText.Close();
  open_ = false;
  os_.HoldConsole(false);
}

}  // namespace tovik
