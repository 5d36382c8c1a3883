// The posting engine's settings: one job (what to post, where, from whom to whom) and the
// engine-wide settings, read from the main section of the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "poster/station_settings.h"
#include "support/charsets.h"
#include "support/log_file.h"

namespace tovik {

// Which line reader a tosser configuration is searched with.
enum class AreaReader { kNone, kHpt, kSquish };

// Schedule test of the WHEN key: "DAILY", or YEARLY/MONTHLY/WEEKLY and a list of numbers,
// against today's date. Any other schedule word (or none) leaves `due` unchanged and gives
// false: a misspelt schedule must not post every day.
bool ParseWhen(Platform& os, std::string_view value, bool& due);

// The attribute bit of one name (any letter case): our short names (Pvt, Cra, ... Sca) and the
// words of the hpt tosser's "post -f" (pvt, crash, read, sent, att, fwd, orphan, k/s, loc, hld,
// xx2, frq, rrq, cpt, arq, urq). False for a word that names no attribute. "xx2", the unused
// bit of the *.MSG header, is known but sets nothing: no message base has a bit for it.
bool AttributeOfWord(std::string_view word, std::uint32_t& bit);

// Attribute bits of the names in `value`, separated by blanks or commas. A word that names no
// attribute gives false, `bad_word` set to it and `attributes` unchanged, since a misspelt
// flag would otherwise post a private message as a public one.
bool ParseFlags(std::string_view value, std::uint32_t& attributes, std::string* bad_word = nullptr);

// Every attribute word ParseFlags knows, for help texts and error messages.
std::string_view AttributeWordList();

// `path` as seen from the directory `dir`: a relative path gets the directory in front (and
// "." and ".." folded when that makes it absolute); an absolute one (or one with a drive
// letter) stays as it is, as does any path when `dir` is empty.
std::string PathFrom(std::string_view dir, std::string_view path);

// What ReadJobKey made of a line.
enum class KeyRead {
  kTaken,    // a key of the poster, read
  kUnknown,  // no key of the poster (the line may belong to its caller)
  kBad,      // a key of the poster with a value that is not understood; `problem` says why
};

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
  bool FromNameSet = false;  // FromName was configured, not the default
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
  // Why the area was not found, when the search can say more than "not found": the tosser
  // configuration cannot be read, the area has no base or a base type we do not know.
  std::string AreaError;
};

// The engine-wide settings: what the configuration's keys set for every job (a job's own
// section may change them for that job alone) and how the program posts. A new member is
// saved and restored between jobs with the rest.
struct PosterSettings {
  bool MarkersAsControlLines = true;  // the marker lines below are written as control lines
  bool UseHintLine = false;
  bool UseSectionLine = false;
  std::string HintLine{"For decode use \"Brimlo.exe /decode\""};
  std::string SectionLine{"Text.Section % of % of file %"};
  std::string EndLine{"Text.End"};
  std::string EchoTossLog;
  // Adds the control line that names the text's character set after the PID line.
  bool UseChrsLine = false;
  // What is stored and recorded is waited for until it is on the disk (SYNC No: not).
  bool Sync = true;
  // The job's FLAGS become the messages' attributes (besides Local). The chat reporter
  // leaves this off: its reports carry Local only, whatever FLAGS says.
  bool JobFlagsAct = false;
  // The tosser configurations the area is looked up in: the first one named is used.
  std::string HptConfig;
  std::string SquishConfig;
  std::string TerminateConfig;
  // The character set of the text that comes in (posted files, names and subjects given by
  // the caller); it is turned into CP866 on the way into a message.
  Charset InputCharset = Charset::kCp866;
  // The file that keeps the last MSGID serial, shared by the runs of one user; empty for the
  // default place (see SetUpSerials).
  std::string MsgIdFile;
  // The station's sequence directory of message ids and its bound (seconds; 0: none), from
  // the tosser configuration.
  std::string SeqDir;
  std::int64_t SeqOutrun = 0;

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
  // Applies one configuration line. A relative path in the value of a path key (FILE, the
  // tosser configurations, the echo-toss log, MSGIDFILE) is taken from ConfigDir.
  KeyRead ReadJobKey(std::string_view line, std::string* problem = nullptr);
  // Looks the job's area up in the tosser configuration that is named first: HPTPATH,
  // SQUISH, TERMINATE; then fills what the job and the settings leave open from what the
  // configuration says about the station (see ApplyStationDefaults).
  void ResolveArea();

  // Searches one tosser configuration for the job's area with the given line reader and
  // fills the job's area fields; logs "Area ... not found... " when no base was found. A job
  // without an area tag takes the configuration's first netmail area. The same pass reads
  // the station's settings into Station.
  void FindArea(std::string_view path, AreaReader reader);

  // The station's settings as defaults: the sender's name (when the job's is the default
  // one), the origin address (when neither the area nor the job gives one), the echo-toss log
  // (when none is configured).
  void ApplyStationDefaults();

  // The directory that relative paths of the configuration being read are taken from; empty
  // for the current directory.
  std::string ConfigDir;
  // What the tosser configuration said about the station, as the last FindArea read it.
  StationSettings Station;

  LogFile& Log() const { return log_; }
  Platform& Os() const { return log_.Os(); }

  std::unique_ptr<PostJob> Job;
  PosterSettings Settings;

 private:
  LogFile& log_;
};

}  // namespace tovik
