#include "tools/post_run.h"

#include <string>
#include <vector>

#include "msgbase/base_files.h"
#include "msgbase/fido_address.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/log_file.h"
#include "support/paths.h"
#include "support/text.h"
#include "tools/post_options.h"

namespace tovik {
namespace {

// A configuration or job line: the poster's keys, and the area tag, which the chat reporter
// reads as a key of its own.
void ReadKey(Poster& poster, std::string_view line) {
  poster.ReadJobKey(line);
  ReadStrKey("POSTAREA", poster.Job->AreaTag, line);
}

}  // namespace

void JobStart::Begin(Poster& poster, const ConfigSection& section) const {
  *poster.Job = job_;
  poster.Settings = settings_;
  for (const std::string& line : section.Lines) ReadKey(poster, line);
}

namespace {

void Override(std::string& field, const std::optional<std::string>& value) {
  if (value) field = CutText(*value);
}

// The command line has the last word over the job, the area lookup included (an -af address
// beats the area's own address).
void ApplyOptions(Poster& poster, const PostOptions& o) {
  PostJob& job = *poster.Job;
  Override(job.FromName, o.FromName);
  Override(job.ToName, o.ToName);
  Override(job.Subject, o.Subject);
  Override(job.Origin, o.Origin);
  Override(job.TearLine, o.TearLine);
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
      os_.ErrorWrite("tovik-post: cannot read configuration file " + o_.ConfigFile + "\n");
      return kPostBadUsage;
    }
    // A configuration with sections but no [MAIN] gives no keys, as for tovik.
    const ConfigSection none;
    const ConfigSection* main = MainSection(config);
    if (main == nullptr) main = &none;
    std::string log_name;
    for (const std::string& line : main->Lines) ReadStrKey("SLEFLOG", log_name, line);
    // Without a log file the entries go to the console, once: opening the standard output as
    // the log would print every entry twice.
    const bool log_file = !log_name.empty();
    if (log_file) {
      log_.OpenLog(log_name);
    } else {
      log_.LogLine(log_.ProgramName + ": started..");
    }
    // Read after the log is open, so that a bad address in it reaches the log too.
    for (const std::string& line : main->Lines) ReadKey(poster_, line);
    PosterSettings& settings = poster_.Settings;
    if (o_.HptConfig) settings.HptConfig = *o_.HptConfig;
    if (o_.SquishConfig) {
      // Named on the command line, it is the one to look in.
      if (!o_.HptConfig) settings.HptConfig.clear();
      settings.SquishConfig = *o_.SquishConfig;
    }
    if (o_.Chrs) settings.UseChrsLine = true;
    const JobStart start(poster_);

    if (o_.JobFile.empty()) {
      PostJobFrom(start, ConfigSection{});
    } else {
      RunJobFile(start);
    }
    if (log_file) {
      log_.CloseLog();
    } else {
      log_.LogLine("End..");
    }
    return failed_ > 0 ? kPostJobFailed : kPostAllPosted;
  }

 private:
  bool ReadConfig(std::vector<ConfigSection>& config) {
    if (ReadConfigSections(os_, o_.ConfigFile, config) == SectionsRead::kRead) return true;
    // The default configuration may be missing; one that is named, or that is there but
    // cannot be read, may not.
    return !o_.ConfigGiven && !PathExists(os_, o_.ConfigFile);
  }

  void RunJobFile(const JobStart& start) {
    std::vector<ConfigSection> jobs;
    if (ReadConfigSections(os_, o_.JobFile, jobs) != SectionsRead::kRead) {
      log_.LogError("Cannot read job file " + o_.JobFile);
      ++failed_;
      return;
    }
    if (jobs.size() == 1) log_.LogLine("No jobs in " + o_.JobFile);
    for (std::size_t i = 1; i < jobs.size(); ++i) PostJobFrom(start, jobs[i]);
    log_.LogLine("Jobs: " + NumToText(posted_) + " posted, " + NumToText(not_due_) + " not due, " +
                 NumToText(failed_) + " failed");
  }

  // One job: the keys of its section over the configuration, then the command line.
  void PostJobFrom(const JobStart& start, const ConfigSection& section) {
    start.Begin(poster_, section);
    PostJob& job = *poster_.Job;
    const PosterSettings& settings = poster_.Settings;
    const std::string label = section.Name.empty() ? "" : "Job [" + section.Name + "]: ";
    std::string when;
    for (const std::string& line : section.Lines) {
      if (UpStr(FirstWord(line)) == "WHEN") when = AfterFirstWord(line);
    }
    if (!o_.FileName.empty()) job.FileName = o_.FileName;
    if (o_.AreaTag) job.AreaTag = CutText(*o_.AreaTag);

    if (!job.Due) {
      log_.LogLine(label + "not due today (WHEN " + when + "), skipped");
      ++not_due_;
      return;
    }
    if (job.FileName.empty() || job.AreaTag.empty()) {
      log_.LogError(label + (job.FileName.empty() ? "no FILE to post" : "no area to post into"));
      ++failed_;
      return;
    }
    if (settings.TosserConfig().empty()) {
      // Else the only word would be that the area cannot be opened, which hides the cause.
      log_.LogError(label + "no tosser configuration to find " + job.AreaTag +
                    " in (HPTPATH, SQUISH, --hpt or --squish)");
      ++failed_;
      return;
    }
    if (!section.Name.empty()) log_.LogLine("Job [" + section.Name + "]");
    poster_.ResolveArea();
    ApplyOptions(poster_, o_);

    std::uint32_t errors = 0;
    {
      Posting posting(log_, job, poster_.Settings);
      posting.PrepareJob(kAnnounceFile);
      posting.PostJobFile();
      errors = posting.ErrorFlags();
      posting.FinishJob();
      errors |= posting.ErrorFlags();
    }
    if (errors != 0) {
      ++failed_;
      return;
    }
    ++posted_;
    if (o_.EraseFile) {
      const int rc = DeleteFile(os_, job.FileName);
      if (rc != io::kOk) {
        log_.LogError(IOErrorText(rc, job.FileName));
        ++failed_;
      }
    }
  }

  Platform& os_;
  const PostOptions& o_;
  LogFile log_;
  Poster poster_;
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
      return kPostAllPosted;
    case OptionsResult::kVersion:
      os.ConsoleWrite(std::string(kPostVersion) + "\n");
      return kPostAllPosted;
    case OptionsResult::kError:
      os.ErrorWrite("tovik-post: " + error + "\nTry 'tovik-post --help' for more information.\n");
      return kPostBadUsage;
    case OptionsResult::kRun:
      break;
  }
  PostRun run(os, options);
  return run.Run();
}

}  // namespace tovik
