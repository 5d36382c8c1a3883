#include "tools/chat_run.h"

#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "chat/chat_config.h"
#include "chat/chat_journal.h"
#include "chat/chat_logs.h"
#include "chat/chat_publish.h"
#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "msgbase/base_formats.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/console.h"
#include "support/cp866.h"
#include "support/dates.h"
#include "support/dry_run_platform.h"
#include "support/log_file.h"
#include "support/paths.h"
#include "support/station_lock.h"
#include "support/text.h"
#include "support/text_file.h"
#include "support/work_flag.h"
#include "tools/dry_run.h"

namespace tovik {

namespace {

// What one run found and did, beyond what its log entries say.
struct RunOutcome {
  int exit_code = kExitDone;
  std::string area_id;  // where the reports went (for the dry run's report)
};

// The reason a chat found in the chat log is or is not reported, for the dry run's list.
std::string Verdict(const ChatConfig& config, const ChatScanner& scanner, const ChatInfo& chat,
                    bool area_found) {
  DateTimeRec date;
  bool placed = ReadChatDate(chat.Date, config.DateFormat, scanner.Today(), date);
  if (!scanner.IsNotBad(chat.Address)) return "not reported: its address is in [BAD]";
  if (!scanner.WithinPeriod(chat.Date)) {
    return "not reported: older than CHATPERIOD " + NumToText(config.ChatPeriod) + " day(s)";
  }
  if (config.Journal != nullptr && config.Journal->Contains(chat)) {
    return "not reported: reported before (" + config.Journal->Path() + ")";
  }
  if (config.PostArea.empty() ? config.ChatToText.empty() : !area_found) {
    return "not reported: " + (config.PostArea.empty()
                                   ? std::string("no POSTAREA or CHATTOTEXT")
                                   : "the area " + config.PostArea + " is not found");
  }
  if (!placed) return "reported: its date is not understood";
  return "reported";
}

// One chat log, the settings it is scanned with, and the files of it that this run reads.
struct LogPlan {
  ChatConfig config;
  std::vector<ChatLogSource> sources;
  std::uint32_t settings = 0;  // the check sum of what decides which chats are settled
  std::string path;            // the log's name on the disk: its marks go by it
};

std::uint32_t SettingsSum(const ChatConfig& c) {
  std::string text = c.ChatBegin + '\n' + c.ChatEnd + '\n' + std::to_string(c.LogStyle) + ' ' +
                     std::to_string(c.DateFormat) + ' ' + std::to_string(c.ChatPeriod) + ' ' +
                     std::to_string(c.OpenChatWait);
  for (const LongAddress& bad : c.BadList) text += ' ' + LongAddressToText(bad);
  return CheckSum(text);
}

std::vector<LogPlan> PlanLogs(Platform& os, const ChatConfig& config, const DateTimeRec& today,
                              const LogMarks* marks) {
  std::vector<LogPlan> plans;
  for (ChatConfig& log : ChatLogConfigs(config)) {
    const std::uint32_t settings = SettingsSum(log);
    std::string path = OsPath(os, log.ChatLog);
    std::vector<ChatLogSource> sources = ChatLogSources(
        os, path, today, log.ChatPeriod, marks == nullptr ? nullptr : &marks->Old(), settings);
    plans.push_back({std::move(log), std::move(sources), settings, std::move(path)});
  }
  return plans;
}

// What the run reads of each file, for the dry run.
std::string SourceLines(const LogPlan& plan) {
  std::string out = "Files of " + plan.config.ChatLog + " to read:\n";
  for (const ChatLogSource& s : plan.sources) {
    out += "  " + s.path + (s.compressed ? " (gzip)" : "") + ": ";
    if (s.nothing_new) {
      out += "nothing new since the last run\n";
    } else if (s.from > 0) {
      out += "from byte " + std::to_string(s.from) + " (what is before it is settled)\n";
    } else {
      out += "whole\n";
    }
  }
  return out;
}

std::string FormatName(std::string_view letter) {
  if (const BaseFormat* format = FormatOfType(letter)) return std::string(format->Name);
  return "unknown (" + std::string(letter) + ")";
}

// Lists where the reports go and every chat of the chat log with what the run will make of
// it.
void ListChats(Platform& os, const std::vector<LogPlan>& plans, const PostJob& job, LogFile& log,
               const DateTimeRec& today, bool area_found) {
  const ChatConfig& config = plans.front().config;
  std::string head;
  if (config.PostArea.empty()) {
    head = "No POSTAREA: reports are kept as text only\n";
  } else if (area_found) {
    head = "Reports go to " + config.PostArea + ": " + FormatName(job.BaseType) + " base " +
           job.BasePath + "\n";
  } else {
    head = "Reports go to " + config.PostArea + ": no such area found\n";
  }
  ConsoleWrite(os, head);
  for (const LogPlan& plan : plans) {
    ChatConfig all = plan.config;
    all.ChatPeriod = INT32_MAX;
    all.BadList.clear();
    ChatScanner lister(all, log, today);
    lister.ListWaiting(true);
    ChatScanner judge(plan.config, log, today);
    std::string out = SourceLines(plan) + "Chats in " + plan.config.ChatLog + ":\n";
    int count = 0;
    bool read = true;
    for (const ChatLogSource& source : plan.sources) {
      if (source.nothing_new) continue;
      const bool here = lister.ScanChatSource(source, [&](ChatScanner& s) {
        ++count;
        out += "  " + ChatName(s.Chat) + ": " +
               (s.Waiting() ? std::string("not reported: not finished yet (left for a later run)")
                            : Verdict(plan.config, judge, s.Chat, area_found)) +
               "\n";
        s.SkipToChatEnd();
      });
      read = read && (here || source.rotated);
    }
    if (!read) continue;
    if (count == 0) out += "  none\n";
    ConsoleWrite(os, out);
  }
}

// Why a file that was not read cannot be opened: ": " and the reason, after the documented
// text that names it.
std::string OpenFailure(Platform& os, std::string_view name) {
  TextFile file(os);
  if (file.OpenToRead(name) || file.LastFailure().Errno == 0) return {};
  return std::string(": ") + StatusReason(file.LastFailure());
}

// The one entry for the chats that could not be posted because the area is unknown.
void ReportMissingArea(LogFile& log, const ChatConfig& config, const Poster& poster, int chats) {
  const std::string& tosser = poster.Settings.TosserConfig();
  std::string why = config.PostArea.empty()          ? "neither POSTAREA nor CHATTOTEXT is set"
                    : !poster.Job->AreaError.empty() ? poster.Job->AreaError
                    : tosser.empty()
                        ? "area " + config.PostArea +
                              " not found: no tosser configuration is named (HPTPATH, SQUISH "
                              "or TERMINATE)"
                        : "area " + config.PostArea + " not found in " + tosser;
  log.LogError(CutText("Nothing posted: " + why + "; " + NumToText(chats) +
                       " chat(s) left for the next run"));
}

// Our temporary report names: eight letters A to J and ".$$$".
bool IsReportTempName(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != ".$$$") return false;
  return std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= 'A' && c <= 'J'; });
}

// Removes the temporary reports that runs killed while writing or posting them left in the
// station directory. Only a run that holds the station calls it: no other run is using one.
void RemoveStaleReports(Platform& os, LogFile& log) {
  std::vector<std::string> stale;
  os.ListDir(".", [&](std::string_view name, FileType type) {
    if (type == FileType::kRegular && IsReportTempName(name)) stale.emplace_back(name);
    return true;
  });
  for (const std::string& name : stale) {
    if (os.Remove(name) == 0) {
      log.LogLine("Removed " + name + ", left by a run that was stopped");
    } else {
      log.LogError("Can't erase temporary chat cutted file!..");
    }
  }
}

// Loads the journal; false (and said) when it cannot be read, and nothing may be posted.
bool LoadJournal(ChatJournal& journal, LogFile& log) {
  JournalDamage damage;
  const int rc = journal.Load(&damage);
  if (rc == EILSEQ) {
    log.LogError(journal.Path() + ", line " + NumToText(damage.line) +
                 ": not a journal entry; nothing is posted until the line is mended or removed");
    return false;
  }
  if (rc != 0) {
    // Without it every chat of the period would be posted again.
    log.LogError("Cannot read " + journal.Path() + ": " + std::strerror(rc));
    return false;
  }
  if (damage.cut_end) {
    log.LogLine("Warning: the last line of " + journal.Path() +
                " was cut short (a write that did not end); it is dropped");
  }
  return true;
}

RunOutcome RunStation(Platform& os, const TovikOptions& options) {
  RunOutcome outcome;
  // The day of the run is the day it started on, however long it waits or works.
  const DateTimeRec started = os.Now();
  DateTimeRec today = DateOnly(os.Now());
  LogFile log(os);
  log.ProgramName = std::string(kProgramVersion);
  Poster poster(log);
  poster.Init();

  ChatConfig config;
  if (!CheckAndReadChatConfig(config, poster)) {
    os.ErrorWrite(FatalOpenText(FatalOpen::kConfig, kConfigFileName) +
                  OpenFailure(os, kConfigFileName) + "\r\n");
    outcome.exit_code = kExitFailed;
    return outcome;
  }
  os.SetSyncing(poster.Settings.Sync && !options.no_sync);
  const bool area_found = !poster.Job->BasePath.empty();
  if (area_found) outcome.area_id = poster.Job->BaseType + poster.Job->BasePath;
  log.OpenLog(config.SlefLog);

  // One run at a time: the gate, the journal and the posts are one step for the station.
  StationLock lock(os);
  int rc = lock.Acquire(std::string(kStationLockName), kHeldWaitMs);
  if (rc != 0) {
    log.LogError(rc == EAGAIN
                     ? std::string("Another run holds ") + std::string(kStationLockName) +
                           "; this one ends without scanning"
                     : "Cannot lock " + std::string(kStationLockName) + ": " + std::strerror(rc));
    log.CloseLog();
    outcome.exit_code = kExitFailed;
    return outcome;
  }

  if (!RunGate(options.again, log)) {
    if (!RewriteWorkFlag(os, started)) {
      log.LogError(kWorkFlagErrorText);
      outcome.exit_code = kExitFailed;
    }
    log.CloseLog();
    return outcome;
  }

  RemoveStaleReports(os, log);
  // Tags an earlier run could not write go first: the tosser has messages waiting.
  WritePendingTags(log, poster.Settings.EchoTossLog);

  ChatJournal journal(os, std::string(kJournalFileName));
  if (config.ReportOnce) {
    if (!LoadJournal(journal, log)) {
      log.CloseLog();
      outcome.exit_code = kExitFailed;
      return outcome;
    }
    std::vector<std::int32_t> layouts{config.DateFormat};
    for (const ChatLogKeys& more : config.MoreLogs) layouts.push_back(more.DateFormat);
    rc = journal.Forget(today, layouts, config.ChatPeriod + kJournalMarginDays);
    if (rc != 0) log.LogError("Cannot rewrite " + journal.Path() + ": " + std::strerror(rc));
    config.Journal = &journal;
  }

  const bool posting = !config.PostArea.empty();
  config.TextOnly = !posting;

  // Where the last run left each log: only what came after is read. Without the journal,
  // every run reports every chat of its period, and the logs are read whole.
  LogMarks marks(os, std::string(kLogMarksFileName));
  const bool marking = config.ReportOnce;
  if (marking) {
    rc = marks.Load();
    if (rc != 0) {
      log.LogLine("Warning: " + marks.Path() + " " +
                  (rc == EILSEQ ? std::string("holds a line that is no mark")
                                : std::string("cannot be read: ") + std::strerror(rc)) +
                  "; the chat logs are read whole");
    }
  }
  const std::vector<LogPlan> plans = PlanLogs(os, config, today, marking ? &marks : nullptr);

  if (options.dry_run) ListChats(os, plans, *poster.Job, log, today, area_found);

  int unposted = 0;
  const ChatScanner::ChatHandler handle = [&](ChatScanner& s) {
    const int chat_errors = log.ErrorCount();
    // A chat that was not reported is read again by the next run.
    struct KeepUnreported {
      ChatScanner& s;
      LogFile& log;
      int errors;
      bool keep = false;
      ~KeepUnreported() {
        if (keep || log.ErrorCount() > errors) s.KeepChat();
      }
    } keeper{s, log, chat_errors};
    if (config.Journal != nullptr && config.Journal->Contains(s.Chat)) {
      log.LogLine(CutText("Reported before: " + ChatName(s.Chat)));
      s.SkipToChatEnd();
      return;
    }
    // A chat that cannot be published now is left whole (no text copy either) for a run
    // that can. A station without POSTAREA keeps its reports as text only.
    if (posting ? !area_found : config.ChatToText.empty()) {
      ++unposted;
      keeper.keep = true;
      s.SkipToChatEnd();
      return;
    }
    DateTimeRec date;
    if (!ReadChatDate(s.Chat.Date, s.Config().DateFormat, today, date)) {
      log.LogLine(CutText("Date not understood: " + ChatName(s.Chat) + "; reported all the same"));
    }
    const int errors = log.ErrorCount();
    const bool copied = ProcessChat(s, poster);
    if (!config.ChatToText.empty() && !copied) {
      log.LogError(
          CutText("The chat " + ChatName(s.Chat) + " was not copied to " + config.ChatToText));
    }
    // Without posts, the text copy is the report.
    if (!posting && copied && log.ErrorCount() == errors && config.Journal != nullptr) {
      rc = config.Journal->Add(s.Chat);
      if (rc != 0) {
        log.LogError(CutText("Cannot record the chat " + ChatName(s.Chat) + " in " +
                             config.Journal->Path() + ": " + std::strerror(rc)));
      }
    }
  };
  bool scanned = true;
  bool waiting = false;  // a chat is left for its end marker
  for (const LogPlan& plan : plans) {
    ChatScanner scanner(plan.config, log, today);
    for (const ChatLogSource& source : plan.sources) {
      const bool read = !source.nothing_new && scanner.ScanChatSource(source, handle);
      waiting = waiting || (read && scanner.Waiting());
      if (!read) {
        // A rotated file that went away meanwhile is read in its new name.
        if (!source.nothing_new && !source.rotated) {
          log.LogError(CutText(FatalOpenText(FatalOpen::kChatLog, plan.config.ChatLog) +
                               OpenFailure(os, plan.config.ChatLog)));
          scanned = false;
        }
        if (marking && source.mark != nullptr) marks.Add(*source.mark);
        continue;
      }
      if (marking) {
        marks.Add(MarkAfterRead(os, plan.path, plan.settings, source, scanner.ReadUntil(),
                                scanner.SettledUntil()));
      }
    }
  }
  // After the journal, which holds what the marks call settled.
  if (marking && (rc = marks.Save()) != 0) {
    log.LogError("Cannot rewrite " + marks.Path() + ": " + std::strerror(rc));
  }
  if (!scanned) {
    outcome.exit_code = kExitFailed;
    return outcome;
  }
  if (unposted > 0) ReportMissingArea(log, config, poster, unposted);

  // Only a run that did all it had to do keeps the next one from scanning today.
  // A fault of the configuration fails the run as well: it may have changed what was done.
  if (log.ErrorCount() > 0) {
    log.CloseLog();
    outcome.exit_code = kExitFailed;
    return outcome;
  }
  // A chat left for its end keeps the day open: the next run of the day reports it, where
  // tomorrow's might find it out of CHATPERIOD.
  if (!waiting && (!RewriteWorkFlag(os, started) || NotWorkedOn(os, started))) {
    log.LogError(kWorkFlagErrorText);
    outcome.exit_code = kExitFailed;
  }
  log.CloseLog();
  return outcome;
}

}  // namespace

namespace {
constexpr int kNoSyncOption = 256;  // long only
}  // namespace

TovikCommand ParseTovikArgs(int argc, char** argv, TovikOptions& options, std::string& error) {
  static const option kLong[] = {{"again", no_argument, nullptr, 'D'},
                                 {"dry-run", no_argument, nullptr, 'n'},
                                 {"no-sync", no_argument, nullptr, kNoSyncOption},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"console-charset", required_argument, nullptr, 'C'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  options = TovikOptions{};
  TovikCommand command = TovikCommand::kRun;
  optind = 0;  // a fresh scan, also when called more than once
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, "+DdnqhV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'D':
      case 'd':
        options.again = true;
        break;
      case 'n':
        options.dry_run = true;
        break;
      case kNoSyncOption:
        options.no_sync = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'C': {
        Charset charset;
        if (!ParseCharset(optarg, charset)) {
          error = std::string("unknown character set ") + optarg + " (cp866, utf-8 or koi8-r)";
          return TovikCommand::kUsageError;
        }
        options.console_charset = optarg;
        break;
      }
      case 'h':
        if (command == TovikCommand::kRun) command = TovikCommand::kHelp;
        break;
      case 'V':
        if (command == TovikCommand::kRun) command = TovikCommand::kVersion;
        break;
      default:
        if (optopt == 'C') {
          error = "option --console-charset needs a value";
        } else if (optopt != 0) {
          error = std::string("unknown option -") + static_cast<char>(optopt);
        } else {
          error = std::string("unknown option ") + argv[optind - 1];
        }
        return TovikCommand::kUsageError;
    }
  }
  if (optind < argc) {
    error = std::string("unexpected argument ") + argv[optind];
    return TovikCommand::kUsageError;
  }
  return command;
}

std::string TovikUsage() {
  return "usage: tovik [-D] [-n] [-q] [--no-sync] [--console-charset NAME] [-h] [-V]\n";
}

std::string TovikHelp() {
  return TovikUsage() +
         "Reports the mailer's chats as FidoNet messages; run in the station directory,\n"
         "where tovik.cfg is.\n"
         "  -D, -d, --again  scan even when tovik has worked today (chats already\n"
         "                   reported are not posted again)\n"
         "  -n, --dry-run    do nothing; show what a run would post and write\n"
         "      --no-sync    do not wait for the disk (as SYNC No in tovik.cfg)\n"
         "  -q, --quiet      nothing on standard output; warnings and errors still go\n"
         "                   to standard error and the log (for cron)\n"
         "      --console-charset NAME\n"
         "                   the console's charset instead of the locale's: utf-8,\n"
         "                   koi8-r or cp866\n"
         "  -h, --help       show this text\n"
         "  -V, --version    show the version\n"
         "Exit status: 0 done, 1 something failed (the next run tries again), 2 usage.\n"
         "See tovik(1) and tovik.cfg(5).\n";
}

// The text is built in CP866, with `name` appended as it comes and no line end, so it serves both
// the log and standard error.
std::string FatalOpenText(FatalOpen kind, std::string_view name) {
  std::string line{"Ошибка: "_cp866};
  line +=
      kind == FatalOpen::kChatLog ? "Не могу открыть лог "_cp866 : "Не могу открыть конфиг "_cp866;
  line += name;
  return line;
}

// The flag is asked first, so `again` matters just on a day already worked. The log line is
// written when the answer is no.
bool RunGate(bool again, LogFile& log) {
  if (NotWorkedToday(log.Os())) return true;
  if (again) return true;
  log.LogLine("Already worked today.. Use -D for refuse work flag..");
  return false;
}

int RunTovik(Platform& os, const TovikOptions& options) {
  if (!options.dry_run) return RunStation(os, options).exit_code;
  DryRunPlatform dry(os);
  RunOutcome outcome = RunStation(dry, options);
  std::vector<std::string> areas;
  if (!outcome.area_id.empty()) areas.push_back(outcome.area_id);
  // The real run would also hold the station's lock.
  if (!ReportDryRun(dry, areas, {std::string(kStationLockName)})) return kExitFailed;
  return outcome.exit_code;
}

int TovikMain(Platform& os, int argc, char** argv) {
  TovikOptions options;
  std::string error;
  switch (ParseTovikArgs(argc, argv, options, error)) {
    case TovikCommand::kHelp:
      os.ConsoleWrite(TovikHelp());
      return kExitDone;
    case TovikCommand::kVersion:
      os.ConsoleWrite(std::string(kProgramVersion) + "\n");
      return kExitDone;
    case TovikCommand::kUsageError:
      os.ErrorWrite("tovik: " + error + "\n" + TovikUsage());
      return kExitUsage;
    case TovikCommand::kRun:
      break;
  }
  Platform::ConsoleMode& console = os.Console();
  if (options.quiet) console.quiet = true;
  if (!options.console_charset.empty()) {
    ParseCharset(options.console_charset, console.charset);
    console.charset_fixed = true;
  }
  return RunTovik(os, options);
}

}  // namespace tovik
