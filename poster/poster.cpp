/*
 * Fills a posting job and the engine settings with their defaults, and holds the parsers that turn
 * configuration values into job fields. Init makes a new job and hands over to SetDefaults, which
 * also resets the settings, so configuration keys have to be applied after it or they are wiped.
 * ParseWhen and ParseFlags share one contract: for a value they do not know they return false and
 * leave the caller's variable as it was.
 */
#include "poster/poster.h"

#include <string>
#include <vector>

#include "msgbase/attributes.h"
#include "msgbase/fido_address.h"
#include "msgbase/words.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {
namespace {

constexpr std::int32_t kDefaultSectionSize = 16384;
// The same bit that the word Loc gives: it stands ninth among the names, and 1u << 8 is 0x0100.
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
    // A word that is no number counts as 0, which no day of the week (1 to 7) or of the month
    // equals.
    if (NumOrZero(words[i]) == value) return true;
  }
  return false;
}

}  // namespace

std::string PathFrom(std::string_view dir, std::string_view path) {
  const bool absolute =
      path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
  // An empty path counts as absolute, so a value that is not set stays empty instead of becoming
  // the directory itself.
  if (absolute || dir.empty()) return std::string(path);
  std::string full(dir);
  if (full.back() != '/' && full.back() != '\\') full += '/';
  full += path;
  // "../news.txt" of /fido/jobs/ reads better as /fido/news.txt in the log.
  return full[0] == '/' ? FoldDots(Slashes(full)) : full;
}

bool ParseWhen(Platform& os, std::string_view value, bool& due) {
  const DateTimeRec now = os.Now();
  // The clock gives Sunday as 0 but WEEKLY lists call it 7; without this step WEEKLY 7 would never
  // be due, and a word read as 0 would match on Sundays.
  const std::int32_t day_of_week = now.DayOfWeek == 0 ? 7 : now.DayOfWeek;
  // The whole value must be DAILY: DAILY 3 falls through to the list schedules, matches none and
  // gives false.
  if (UpStr(value) == "DAILY") {
    due = true;
    return true;
  }
  const std::vector<std::string> words = Words(value);
  if (words.empty()) return false;
  const std::string schedule = UpStr(words[0]);
  if (schedule == "YEARLY") {
    due = InList(words, now.Year);
  } else if (schedule == "MONTHLY") {
    due = InList(words, now.Day);
  } else if (schedule == "WEEKLY") {
    due = InList(words, day_of_week);
  } else {
    return false;
  }
  return true;
}

namespace {

struct AttributeWord {
  std::string_view word;  // in upper case
  std::uint32_t bit;
};

// The words of hpt's "post -f", beside our short names.
constexpr AttributeWord kHptAttributeWords[] = {
    {"PVT", kMsgPrivate},
    {"CRASH", kMsgCrash},
    {"READ", kMsgReceived},
    {"SENT", kMsgSent},
    {"ATT", kMsgFileAttached},
    {"FWD", kMsgInTransit},
    {"ORPHAN", kMsgOrphan},
    {"K/S", kMsgKillSent},
    {"LOC", kMsgLocal},
    {"HLD", kMsgHold},
    {"XX2", 0},
    {"FRQ", kMsgFileRequest},
    {"RRQ", kMsgReturnReceiptRequest},
    {"CPT", kMsgIsReturnReceipt},
    {"ARQ", kMsgAuditRequest},
    {"URQ", kMsgFileUpdateRequest},
};

}  // namespace

bool AttributeOfWord(std::string_view word, std::uint32_t& bit) {
  const std::string upper = UpStr(word);
  for (std::size_t i = 0; i < kMsgAttrNames.size(); ++i) {
    if (upper == UpStr(kMsgAttrNames[i])) {
      // The place in the table is the bit number: K/s at index 7 gives 0x0080.
      bit = 1u << i;
      return true;
    }
  }
  for (const AttributeWord& w : kHptAttributeWords) {
    if (upper == w.word) {
      bit = w.bit;
      return true;
    }
  }
  return false;
}

bool ParseFlags(std::string_view value, std::uint32_t& attributes, std::string* bad_word) {
  std::uint32_t bits = 0;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = value.find_first_not_of(" ,", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = value.find_first_of(" ,", start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view word = value.substr(start, end - start);
    std::uint32_t bit = 0;
    if (!AttributeOfWord(word, bit)) {
      if (bad_word != nullptr) *bad_word = std::string(word);
      return false;
    }
    bits |= bit;
    pos = end;
  }
  // Replaces the old bits rather than adding to them, and only once every word has proved known.
  attributes = bits;
  return true;
}

std::string_view AttributeWordList() {
  return "Pvt Cra Rcv Snt Att Trs Orp K/s Loc Hld FRq RRq RRc ARq URq Sca, or hpt's pvt crash "
         "read sent att fwd orphan k/s loc hld xx2 frq rrq cpt arq urq";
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
  job.FromNameSet = false;
  job.AreaError.clear();
  job.ToName = "All";
  job.Subject.clear();
  job.Attributes = kLocalAttribute;
  job.TearLine.clear();
  job.Origin = "Autoposted message";
  job.AreaDescription.clear();
  job.FileName.clear();
  job.AreaTag.clear();
  job.Active = true;
  // The tosser paths are moved through a fresh PosterSettings, so a member added later gets its
  // default here without a line of its own.
  PosterSettings defaults;
  defaults.HptConfig = std::move(Settings.HptConfig);
  defaults.SquishConfig = std::move(Settings.SquishConfig);
  defaults.TerminateConfig = std::move(Settings.TerminateConfig);
  Settings = std::move(defaults);
  job.SectionSize = kDefaultSectionSize;
  TextToAddress("0:0/0.0", job.FromAddr);
  TextToAddress("0:0/0.0", job.ToAddr);
}

}  // namespace tovik
