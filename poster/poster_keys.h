// The keys the poster reads from a configuration's main section and from a job (see
// Poster::ReadJobKey): one table, which the reader goes by and the configuration checks ask
// to tell a key from a typo.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "support/charsets.h"
#include "support/text.h"

namespace tovik {

// What a key's value is.
enum class KeyKind {
  kText,        // the rest of the line, or what stands between its first two quotes
  kPath,        // a text; a relative path is taken from the configuration's directory
  kNumber,      // a whole number; anything else reads as 0
  kYesNo,       // Yes or No: a value that starts with "Y" or "y" is Yes
  kChoice,      // one letter of a few
  kCharset,     // cp866, utf-8 or koi8-r
  kAddress,     // a FidoNet address; the key is read in capitals only
  kSchedule,    // DAILY, or WEEKLY/MONTHLY/YEARLY and numbers
  kAttributes,  // attribute words
};

// Where a key belongs.
enum class KeySection {
  kMain,       // a configuration's main section; a job of tovik-post may set it for itself
  kJob,        // a job of tovik-post: what is posted, from whom, to whom, when
  kChatLog,    // tovik.cfg's [MAIN], and its [CHATLOG] sections too
  kAddresses,  // tovik.cfg's [SELF] and [BAD]
};

// Keys that are looked for by name beside the reader: the charsets, which are taken before
// the rest of the file; the console's, taken before the log is opened; the schedule, which a
// skipped job's log line repeats.
inline constexpr std::string_view kConfigCharsetKey = "CONFIGCHARSET";
inline constexpr std::string_view kCharsetKey = "CHARSET";
inline constexpr std::string_view kConsoleCharsetKey = "CONSOLECHARSET";
inline constexpr std::string_view kQuietKey = "QUIET";
inline constexpr std::string_view kWhenKey = "WHEN";

// One key of the poster. Set is handed the lines whose first word is Name (any letter case).
struct PosterKey {
  std::string_view Name;
  KeySection Section;
  KeyKind Kind;
  KeyRead (*Set)(Poster& poster, std::string_view key, std::string_view line, std::string* problem);
};

// Reads a line of a key of a plain kind (text, path, number, Yes or No) into `field`.
template <KeyKind Kind, class T>
void ReadKeyValue(std::string_view key, T& field, std::string_view line) {
  static_assert(Kind == KeyKind::kText || Kind == KeyKind::kPath || Kind == KeyKind::kNumber ||
                Kind == KeyKind::kYesNo);
  if constexpr (Kind == KeyKind::kNumber) {
    ReadNumKey(key, field, line);
  } else if constexpr (Kind == KeyKind::kYesNo) {
    ReadFlagKey(key, field, line);
  } else {
    ReadStrKey(key, field, line);
  }
}

// The class a member pointer points into (for the tables' setters, never called).
template <class T, class V>
T KeyHolderOf(V T::*);

// Every key of the poster.
std::span<const PosterKey> PosterKeys();
// The poster's key of that (upper-case) name; null when there is none.
const PosterKey* FindPosterKey(std::string_view name);

// The bytes of a configuration line to read when its charset is not known yet: enough for
// 255 characters of UTF-8.
inline constexpr std::size_t kConfigLineBytes = 4 * 255;

// Turns the text of a configuration file, read into its sections, into the station's CP866:
// the file's own CONFIGCHARSET key names the charset it is written in; without one (or with
// a name that is none, which the key reader tells) the one of `fallback_key` when given,
// else `charset` stays as given: CP866, or the main configuration's for a job file. Lines are
// cut to 255 characters once converted. Returns the warning for the log (empty for none)
// when the text does not read in the charset it is taken in: UTF-8 taken as CP866, or a file
// taken as UTF-8 that is none.
std::string ConfigTextToCp866(std::vector<ConfigSection>& sections, Charset& charset,
                              std::string_view file, std::string_view fallback_key = {});

}  // namespace tovik
