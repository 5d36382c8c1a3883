#include "poster/poster.h"

#include <string>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/words.h"
#include "support/text.h"

namespace tovik {
namespace {

constexpr std::int32_t kDefaultSectionSize = 16384;
constexpr std::uint32_t kLocalAttribute = 0x0100;

// The blank-separated words of a text; tabs belong to the words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (std::int32_t n = 1;; ++n) {
    std::string word = ExtractWord(n, text, " ");
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  return words;
}

// Whether one of the list's words (all but the first), read as a number, equals the value.
bool InList(const std::vector<std::string>& words, std::int32_t value) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (NumOrZero(words[i]) == value) return true;
  }
  return false;
}

}  // namespace

void ParseWhen(Platform& os, std::string_view value, bool& due) {
  const ClockTime now = os.Now();
  const std::int32_t day_of_week = now.day_of_week == 0 ? 7 : now.day_of_week;
  if (UpStr(value) == "DAILY") {
    due = true;
    return;
  }
  const std::vector<std::string> words = Words(value);
  if (words.empty()) return;
  const std::string schedule = UpStr(words[0]);
  if (schedule == "YEARLY") {
    due = InList(words, now.year);
  } else if (schedule == "MONTHLY") {
    due = InList(words, now.day);
  } else if (schedule == "WEEKLY") {
    due = InList(words, day_of_week);
  }
}

void ParseFlags(std::string_view value, std::uint32_t& attributes) {
  attributes = 0;
  for (const std::string& word : Words(value)) {
    const std::string upper = UpStr(word);
    for (int i = 0; i < 16; ++i) {
      if (upper == UpStr(kMsgAttrNames[i])) attributes |= 1u << i;
    }
  }
}

void Poster::Init() {
  Job = std::make_unique<PostJob>();
  SetDefaults();
}

void Poster::SetDefaults() {
  if (!Job) Job = std::make_unique<PostJob>();
  PostJob& job = *Job;
  ParseWhen(Os(), "DAILY", job.Due);
  job.FromName = "Sysop";
  job.ToName = "All";
  job.Subject.clear();
  job.Attributes = kLocalAttribute;
  job.TearLine.clear();
  job.Origin = "Autoposted message";
  job.AreaDescription.clear();
  job.FileName.clear();
  job.AreaTag.clear();
  job.Active = true;
  PosterSettings defaults;
  defaults.HptConfig = std::move(Settings.HptConfig);
  defaults.SquishConfig = std::move(Settings.SquishConfig);
  defaults.TerminateConfig = std::move(Settings.TerminateConfig);
  Settings = std::move(defaults);
  job.SectionSize = kDefaultSectionSize;
  TextToAddress("0:0/0.0", job.FromAddr);
  TextToAddress("0:0/0.0", job.ToAddr);
}

void Poster::ReadJobKey(std::string_view line) {
  if (!Job) return;
  PostJob& job = *Job;
  const std::string first = FirstWord(line);
  const std::string upper_first = UpStr(first);
  const std::string value = AfterFirstWord(line);

  // The address keys are taken in capitals only; parts the value does not give are kept.
  auto read_address = [&](std::string_view key, FidoAddress& address) {
    if (first != key) return;
    FidoAddress converted = address;
    if (TextToAddress(value, converted)) {
      address = converted;
    } else {
      log_.LogLine(std::string("Error converting ") + value);
    }
  };

  if (upper_first == "WHEN") ParseWhen(Os(), value, job.Due);
  read_address("FROMADDR", job.FromAddr);
  read_address("TOADDR", job.ToAddr);
  ReadStrKey("FILE", job.FileName, line);
  ReadStrKey("FROM", job.FromName, line);
  ReadStrKey("TO", job.ToName, line);
  ReadStrKey("SUBJ", job.Subject, line);
  ReadStrKey("ORIGIN", job.Origin, line);
  ReadStrKey("TEARLINE", job.TearLine, line);
  ReadStrKey("HPTPATH", Settings.HptConfig, line);
  ReadStrKey("SQUISH", Settings.SquishConfig, line);
  ReadStrKey("TERMINATE", Settings.TerminateConfig, line);
  ReadFlagKey("USEENCODEDMESSAGE", Settings.UseHintLine, line);
  ReadStrKey("ENCODEDMESSAGE", Settings.HintLine, line);
  ReadFlagKey("USEENCODEDSTRING", Settings.UseSectionLine, line);
  ReadStrKey("BEGINENCODEDSTRING", Settings.SectionLine, line);
  ReadStrKey("ENDENCODEDSTRING", Settings.EndLine, line);
  ReadFlagKey("USEASKLUDGE", Settings.MarkersAsKludges, line);
  ReadStrKey("PATHTOECHOTOSSLOG", Settings.EchoTossLog, line);
  ReadFlagKey("USECHRS", Settings.UseChrsLine, line);
  ReadNumKey("SECTIONSIZE", job.SectionSize, line);
  ReadNumKey("SECPERAREACOUNT", job.SectionsPerArea, line);
  ReadNumKey("SECSINGLEFILECOUNT", job.SectionsPerFile, line);
  if (upper_first == "FLAGS") ParseFlags(value, job.Attributes);
}

}  // namespace tovik
