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

// The one poster of the run. Its first part is the log: every part of the program logs
// through it.
class Poster : public LogFile {
 public:
  explicit Poster(Platform& os) : LogFile(os) {}
  void Init();         // a fresh job with default values
  void SetDefaults();  // fills the job and the engine settings with their defaults
  void ReadJobKey(std::string_view line);  // applies one configuration line
  // Looks the job's area up in the tosser configuration that is named first: HPTPATH,
  // SQUISH, TERMINATE.
  void ResolveArea();

  // Searches one tosser configuration for the job's area with the given line reader and
  // fills the job's area fields; logs "Area ... not found... " when no base was found.
  void FindArea(std::string_view path, AreaReader reader);

  std::unique_ptr<PostJob> Job;
  bool MarkersAsKludges = false;
  bool UseHintLine = false;
  bool UseSectionLine = false;
  std::string HintLine;
  std::string SectionLine;
  std::string EndLine;
  std::string EchoTossLog;
  // Adds the control line that names the text's character set after the PID line.
  bool UseChrsLine = false;
  // The job's FLAGS become the messages' attributes (besides Local). The chat reporter
  // leaves this off: its reports carry Local only, whatever FLAGS says.
  bool JobFlagsAct = false;
  std::uint32_t ErrorFlags = 0;
  std::int32_t SectionBytes = 0;
  std::int32_t SectionCount = 0;
  std::int32_t SectionNo = 0;
  std::string HptConfig;
  std::string SquishConfig;
  std::string TerminateConfig;
};

}  // namespace tovik
