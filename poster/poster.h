// The posting engine's settings: one job (what to post, where, from whom to whom) and the
// engine-wide settings, read from the main section of the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "support/log_file.h"

namespace tovik {

// Which line reader a tosser configuration is searched with.
enum class AreaReader { kNone, kHpt, kSquish };

// Schedule test of the WHEN key: "DAILY", or YEARLY/MONTHLY/WEEKLY and a list of numbers,
// against today's date. Any other schedule word leaves `due` unchanged.
void ParseWhen(Platform& os, std::string_view value, bool& due);

// Attribute bits of the blank-separated names in `value` (any letter case); other words are
// ignored.
void ParseFlags(std::string_view value, std::uint32_t& attributes);

struct PostJob {
  std::string AreaTag;
  char AreaKind = 0;
  std::string BaseType;
  std::string BasePath;
  bool Due = false;
  std::string FileName;
  FidoAddress FromAddr;
  FidoAddress ToAddr;
  std::string FromName;
  std::string ToName;
  std::string Subject;
  std::uint32_t Attributes = 0;
  std::int32_t SectionSize = 0;
  std::int32_t SectionsPerArea = 0;
  std::int32_t SectionsPerFile = 0;
  std::string AreaDescription;
  std::string Origin;
  std::string TearLine;
  bool Active = false;
};

// The engine-wide settings: what the configuration's keys set for every job (a job's own
// section may change them for that job alone) and how the program posts. A new member is
// saved and restored between jobs with the rest.
struct PosterSettings {
  bool MarkersAsKludges = true;  // the marker lines below are written as control lines
  bool UseHintLine = false;
  bool UseSectionLine = false;
  std::string HintLine{"For decode use \"Brimlo.exe /decode\""};
  std::string SectionLine{"Text.Section % of % of file %"};
  std::string EndLine{"Text.End"};
  std::string EchoTossLog;
  // Adds the control line that names the text's character set after the PID line.
  bool UseChrsLine = false;
  // The job's FLAGS become the messages' attributes (besides Local). The chat reporter
  // leaves this off: its reports carry Local only, whatever FLAGS says.
  bool JobFlagsAct = false;
  // The tosser configurations the area is looked up in: the first one named is used.
  std::string HptConfig;
  std::string SquishConfig;
  std::string TerminateConfig;

  // The tosser configuration that is looked in: the first one named; empty when none is.
  const std::string& TosserConfig() const {
    return !HptConfig.empty() ? HptConfig : !SquishConfig.empty() ? SquishConfig : TerminateConfig;
  }

  bool operator==(const PosterSettings&) const = default;
};

// The poster of the run: the job, the settings it is posted with, and the log that every
// step of it writes to.
class Poster {
 public:
  explicit Poster(LogFile& log) : log_(log) {}
  void Init();  // a fresh job with default values
  // Fills the job and the engine settings with their defaults; the tosser paths stay.
  void SetDefaults();
  void ReadJobKey(std::string_view line);  // applies one configuration line
  // Looks the job's area up in the tosser configuration that is named first: HPTPATH,
  // SQUISH, TERMINATE.
  void ResolveArea();

  // Searches one tosser configuration for the job's area with the given line reader and
  // fills the job's area fields; logs "Area ... not found... " when no base was found.
  void FindArea(std::string_view path, AreaReader reader);

  LogFile& Log() const { return log_; }
  Platform& Os() const { return log_.Os(); }

  std::unique_ptr<PostJob> Job;
  PosterSettings Settings;

 private:
  LogFile& log_;
};

}  // namespace tovik
