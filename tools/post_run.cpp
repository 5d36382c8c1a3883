#include "tools/post_run.h"

#include <cstring>
#include <string>
#include <vector>

#include "chat/chat_config.h"
#include "msgbase/attributes.h"
#include "msgbase/base_files.h"
#include "msgbase/base_formats.h"
#include "msgbase/fido_address.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgdir_format.h"
#include "msgbase/squish_format.h"
#include "poster/poster.h"
#include "poster/poster_keys.h"
#include "poster/posting.h"
#include "support/charsets.h"
#include "support/dry_run_platform.h"
#include "support/log_file.h"
#include "support/paths.h"
#include "support/text.h"
#include "tools/dry_run.h"
#include "tools/post_options.h"

namespace tovik {
namespace {

// A configuration or job line: the poster's keys.
KeyRead ReadKey(Poster& poster, std::string_view line, std::string* problem) {
  return poster.ReadJobKey(line, problem);
}

// Why a job's line whose key is no job key is wrong.
std::string UnknownKeyText(std::string_view line) {
  if (IsBrokenSectionLine(line)) return "section header without ]: " + std::string(line);
  const std::string key = UpStr(FirstWord(line));
  if (const ChatKey* chat = FindChatKey(key);
      chat != nullptr && chat->Section != KeySection::kAddresses) {
    if (!chat->JobHint.empty()) return key + " is a tovik.cfg key; " + std::string(chat->JobHint);
    return key + " is a tovik.cfg key, not a job's";
  }
  return "unknown key " + FirstWord(line);
}

// The names of the attributes that a base of the format cannot store; empty when it stores
// them all.
std::string AttributesLost(std::string_view base_type, std::uint32_t attributes) {
  std::string lost;
  for (std::size_t i = 0; i < kMsgAttrNames.size(); ++i) {
    const std::uint32_t bit = 1u << i;
    if ((attributes & bit) == 0) continue;
    const BaseFormat* format = FormatOfType(base_type);
    const BaseKind kind = format != nullptr ? format->Kind : BaseKind::kMsgDir;
    const bool kept = kind == BaseKind::kSquish ? SquishAttrBit(bit) != 0
                      : kind == BaseKind::kJam  ? JamAttrBit(bit) != 0
                                                : MsgDirAttrBit(bit) != 0;
    if (!kept) lost += (lost.empty() ? "" : " ") + std::string(kMsgAttrNames[i]);
  }
  return lost;
}

std::string Where(std::string_view file, const ConfigSection& section, std::size_t i) {
  const std::int32_t number = i < section.LineNumbers.size() ? section.LineNumbers[i] : 0;
  return std::string(file) + ", line " + NumToText(number) + ": ";
}

}  // namespace

void JobStart::Begin(Poster& poster, const ConfigSection& section, std::string_view file,
                     std::vector<std::string>* problems) const {
  *poster.Job = job_;
  poster.Settings = settings_;
  poster.ConfigDir = DirOf(file);
  for (std::size_t i = 0; i < section.Lines.size(); ++i) {
    const std::string& line = section.Lines[i];
    std::string problem;
    const KeyRead read = ReadKey(poster, line, &problem);
    if (read == KeyRead::kTaken) continue;
    if (read == KeyRead::kUnknown) problem = UnknownKeyText(line);
    if (problems != nullptr) problems->push_back(Where(file, section, i) + problem);
  }
}

namespace {

// A command-line word as CP866.
std::string FromCharset(const std::string& text, Charset charset) {
  return CutText(charset == Charset::kCp866 ? text : ToCp866(text, charset));
}

// The command line has the last word over the job, the area lookup included (an -af address
// beats the area's own address).
void ApplyOptions(Poster& poster, const PostOptions& o) {
  PostJob& job = *poster.Job;
  const Charset charset = poster.Settings.InputCharset;
  auto take = [&](std::string& field, const std::optional<std::string>& value) {
    if (!value) return;
    field = FromCharset(*value, charset);
    if (charset == Charset::kCp866 && LooksLikeUtf8(*value)) {
      poster.Log().LogLine(CutText("Warning: '" + *value +
                                   "' reads as UTF-8 but is stored as CP866 (see --charset)"));
    }
  };
  take(job.FromName, o.FromName);
  take(job.ToName, o.ToName);
  take(job.Subject, o.Subject);
  take(job.Origin, o.Origin);
  take(job.TearLine, o.TearLine);
  // Checked while the options were read; partial addresses fill in over the job's.
  if (o.FromAddr) TextToAddress(*o.FromAddr, job.FromAddr);
  if (o.ToAddr) TextToAddress(*o.ToAddr, job.ToAddr);
  if (o.Attributes) job.Attributes = *o.Attributes;
  if (o.SectionSize) job.SectionSize = *o.SectionSize;
}

class PostRun {
 public:
  PostRun(Platform& os, const PostOptions& options)
      : os_(os), o_(options), log_(os), poster_(log_) {}

  int Run() {
    log_.ProgramName = std::string(kPostVersion);
    poster_.Init();
    poster_.Settings.JobFlagsAct = true;
    std::vector<ConfigSection> config;
    if (!ReadConfig(config)) {
      // No log is named yet: the entry reaches the console only.
      log_.LogError("cannot read configuration file " + o_.ConfigFile);
      return kExitFailed;
    }
    // A configuration with sections but no [MAIN] gives no keys, as for tovik.
    const ConfigSection none;
    const ConfigSection* main = MainSection(config);
    if (main == nullptr) main = &none;
    // Relative paths of the configuration are taken from its directory, so that a run from
    // cron with -c finds the station's files wherever it starts.
    poster_.ConfigDir = DirOf(o_.ConfigFile);
    std::string log_name;
    for (const std::string& line : main->Lines) {
      ReadStrKey(kLogFileKey, log_name, line);
      // How the console is spoken to holds from the first entry on.
      const std::string key = UpStr(FirstWord(line));
      if (key == kQuietKey || key == kConsoleCharsetKey) poster_.ReadJobKey(line);
    }
    if (!log_name.empty()) log_name = PathFrom(poster_.ConfigDir, log_name);
    // Without a log file the entries go to the console, once: opening the standard output as
    // the log would print every entry twice.
    const bool log_file = !log_name.empty();
    if (log_file) {
      log_.OpenLog(log_name);
    } else {
      log_.LogLine(log_.ProgramName + ": started..");
    }
    // Read after the log is open, so that a bad value in it reaches the log too. The
    // configuration is shared with tovik: keys that are not ours are its keys.
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < main->Lines.size(); ++i) {
      std::string problem;
      if (ReadKey(poster_, main->Lines[i], &problem) == KeyRead::kBad) {
        problems.push_back(Where(o_.ConfigFile, *main, i) + problem);
      }
    }
    for (const ConfigSection& section : config) {
      for (std::size_t i = 0; i < section.Lines.size(); ++i) {
        if (IsBrokenSectionLine(section.Lines[i])) {
          problems.push_back(Where(o_.ConfigFile, section, i) + UnknownKeyText(section.Lines[i]));
        }
      }
    }
    PosterSettings& settings = poster_.Settings;
    if (o_.HptConfig) settings.HptConfig = *o_.HptConfig;
    if (o_.SquishConfig) {
      // Named on the command line, it is the one to look in.
      if (!o_.HptConfig) settings.HptConfig.clear();
      settings.SquishConfig = *o_.SquishConfig;
    }
    if (o_.Chrs) settings.UseChrsLine = true;
    if (o_.Charset) ParseCharset(*o_.Charset, settings.InputCharset);
    const JobStart start(poster_);

    if (!problems.empty()) {
      // A typo in the configuration may change every job: none is posted.
      for (const std::string& problem : problems) log_.LogError(CutText(problem));
      log_.LogLine("Nothing posted: " + o_.ConfigFile + " has errors");
      ++failed_;
    } else if (o_.JobFile.empty()) {
      PostJobFrom(start, ConfigSection{}, {});
    } else {
      RunJobFile(start);
    }
    if (log_file) {
      log_.CloseLog();
    } else {
      log_.LogLine("End..");
    }
    return failed_ > 0 || log_.Failed ? kExitFailed : kExitDone;
  }

  // The areas (format letter and base path) that jobs of the run posted into.
  const std::vector<std::string>& Areas() const { return areas_; }

 private:
  // A file's text as CP866, told when it seems to be in another charset than it is taken in.
  void ToCp866(std::vector<ConfigSection>& sections, const std::string& file, Charset& charset) {
    const std::string warning = ConfigTextToCp866(sections, charset, file);
    if (!warning.empty()) log_.LogLine(warning);
  }

  bool ReadConfig(std::vector<ConfigSection>& config) {
    if (ReadConfigSections(os_, o_.ConfigFile, config, kConfigLineBytes) == SectionsRead::kRead) {
      ToCp866(config, o_.ConfigFile, config_charset_);
      return true;
    }
    // The default configuration may be missing; one that is named, or that is there but
    // cannot be read, may not.
    return !o_.ConfigGiven && !PathExists(os_, o_.ConfigFile);
  }

  // A header without its "]" still begins a job of its own: the lines after it are that
  // job's, which fails alone, and not the job's before it.
  static void SplitAtBrokenHeaders(std::vector<ConfigSection>& jobs) {
    std::vector<ConfigSection> split;
    for (ConfigSection& section : jobs) {
      ConfigSection part = section;
      part.Lines.clear();
      part.LineNumbers.clear();
      for (std::size_t i = 0; i < section.Lines.size(); ++i) {
        const std::string& line = section.Lines[i];
        const std::int32_t number = i < section.LineNumbers.size() ? section.LineNumbers[i] : 0;
        if (IsBrokenSectionLine(line)) {
          split.push_back(std::move(part));
          part = ConfigSection{FirstWord(line).substr(1), number, {}, {}, false};
        }
        part.Lines.push_back(line);
        part.LineNumbers.push_back(number);
      }
      split.push_back(std::move(part));
    }
    jobs = std::move(split);
  }

  void RunJobFile(const JobStart& start) {
    std::vector<ConfigSection> jobs;
    if (ReadConfigSections(os_, o_.JobFile, jobs, kConfigLineBytes) != SectionsRead::kRead) {
      log_.LogError("Cannot read job file " + o_.JobFile);
      ++failed_;
      return;
    }
    Charset charset = config_charset_;
    ToCp866(jobs, o_.JobFile, charset);
    SplitAtBrokenHeaders(jobs);
    if (jobs.size() == 1) log_.LogLine("No jobs in " + o_.JobFile);
    // Lines before the first job belong to no job: whatever they say would be lost.
    std::vector<std::string> problems;
    const ConfigSection& before = jobs[0];
    for (std::size_t i = 0; i < before.Lines.size(); ++i) {
      problems.push_back(Where(o_.JobFile, before, i) + UpStr(FirstWord(before.Lines[i])) +
                         " stands before the first [job] and belongs to no job");
    }
    for (const std::string& problem : problems) log_.LogError(CutText(problem));
    if (!problems.empty()) ++failed_;
    for (std::size_t i = 1; i < jobs.size(); ++i) PostJobFrom(start, jobs[i], o_.JobFile);
    log_.LogLine("Jobs: " + NumToText(posted_) + " posted, " + NumToText(not_due_) + " not due, " +
                 NumToText(failed_) + " failed");
  }

  // One job: the keys of its section over the configuration, then the command line.
  void PostJobFrom(const JobStart& start, const ConfigSection& section, std::string_view file) {
    std::vector<std::string> problems;
    start.Begin(poster_, section, file, &problems);
    PostJob& job = *poster_.Job;
    const PosterSettings& settings = poster_.Settings;
    const std::string label = section.Name.empty() ? "" : "Job [" + section.Name + "]: ";
    if (!problems.empty()) {
      // A job with a typo is not posted: it would go out other than the sysop meant.
      for (const std::string& problem : problems) log_.LogError(CutText(problem));
      log_.LogLine(label + "not posted");
      ++failed_;
      return;
    }
    std::string when;
    for (const std::string& line : section.Lines) {
      if (UpStr(FirstWord(line)) == kWhenKey) when = AfterFirstWord(line);
    }
    if (!o_.FileName.empty()) job.FileName = o_.FileName;
    if (o_.AreaTag) job.AreaTag = CutText(*o_.AreaTag);

    if (!job.Due) {
      log_.LogLine(label + "not due today (WHEN " + when + "), skipped");
      ++not_due_;
      return;
    }
    if (job.FileName.empty()) {
      log_.LogError(label + "no FILE to post");
      ++failed_;
      return;
    }
    if (settings.TosserConfig().empty()) {
      // Else the only word would be that the area cannot be opened, which hides the cause.
      log_.LogError(label + "no tosser configuration to find " +
                    (job.AreaTag.empty() ? std::string("the netmail area") : job.AreaTag) +
                    " in (HPTPATH, SQUISH, --hpt or --squish)");
      ++failed_;
      return;
    }
    if (!section.Name.empty()) log_.LogLine("Job [" + section.Name + "]");
    poster_.ResolveArea();
    ApplyOptions(poster_, o_);
    if (!job.BasePath.empty()) {
      areas_.push_back(job.BaseType + job.BasePath);
      const std::string lost = AttributesLost(job.BaseType, job.Attributes);
      if (!lost.empty()) {
        log_.LogLine(CutText("Warning: the base of " + job.AreaTag +
                             " cannot store the attributes " + lost + "; they are left out"));
      }
      if (o_.DryRun) {
        const BaseFormat* type = FormatOfType(job.BaseType);
        const std::string format(type != nullptr ? type->Name
                                                 : FormatOfKind(BaseKind::kMsgDir)->Name);
        log_.LogLine(CutText("Area " + job.AreaTag + ": " + format + " base " + job.BasePath));
      }
    }

    os_.SetSyncing(settings.Sync && !o_.NoSync);
    // Tags an earlier run could not write go first: the tosser has messages waiting.
    if (!WritePendingTags(log_, settings.EchoTossLog)) ++failed_;

    std::uint32_t errors = 0;
    int store_errno = 0;  // what the area's files met when a message was not stored
    const int logged = log_.ErrorCount();
    {
      Posting posting(log_, job, poster_.Settings);
      posting.PrepareJob(kAnnounceFile);
      posting.PostJobFile();
      errors = posting.ErrorFlags();
      posting.FinishJob();
      errors |= posting.ErrorFlags();
      store_errno = posting.StoreErrno();
    }
    if (errors != 0) {
      // A message that was not stored is an error entry, also when no section came before.
      if (log_.ErrorCount() == logged) {
        log_.LogError(CutText(
            label + "Nothing posted: " + job.FileName + " was not stored in " +
            (job.AreaTag.empty() ? job.BasePath : job.AreaTag) +
            (store_errno != 0 ? std::string(": ") + std::strerror(store_errno) : std::string())));
      }
      ++failed_;
      return;
    }
    ++posted_;
    if (o_.EraseFile) {
      const int err = os_.Remove(OsPath(os_, job.FileName));
      if (err != 0) {
        log_.LogError(
            CutText("Posted, but cannot erase " + job.FileName + ": " + std::strerror(err)));
        ++failed_;
      }
    }
  }

  Platform& os_;
  const PostOptions& o_;
  LogFile log_;
  Poster poster_;
  std::vector<std::string> areas_;
  Charset config_charset_ = Charset::kCp866;
  int posted_ = 0;
  int not_due_ = 0;
  int failed_ = 0;
};

}  // namespace

int RunTovikPost(Platform& os, int argc, char** argv) {
  PostOptions options;
  std::string error;
  switch (ParsePostOptions(argc, argv, options, error)) {
    case OptionsResult::kHelp:
      os.ConsoleWrite(PostUsage());
      return kExitDone;
    case OptionsResult::kVersion:
      os.ConsoleWrite(std::string(kPostVersion) + "\n");
      return kExitDone;
    case OptionsResult::kError:
      os.ErrorWrite("tovik-post: " + error + "\n" + PostShortUsage());
      return kExitUsage;
    case OptionsResult::kRun:
      break;
  }
  if (options.Quiet) os.Console().quiet = true;
  if (options.ConsoleCharset) {
    ParseCharset(*options.ConsoleCharset, os.Console().charset);
    os.Console().charset_fixed = true;
  }
  if (options.DryRun) {
    // The whole run, against the disk as it is, with every change kept in memory; then what
    // it would have done.
    DryRunPlatform dry(os);
    int code = kExitDone;
    std::vector<std::string> areas;
    {
      PostRun run(dry, options);
      code = run.Run();
      areas = run.Areas();
    }
    if (!ReportDryRun(dry, areas)) code = kExitFailed;
    return code;
  }
  PostRun run(os, options);
  return run.Run();
}

}  // namespace tovik
