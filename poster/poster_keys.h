// The names of the keys the poster reads from a configuration's main section (ReadJobKey),
// so that a configuration reader can tell a typo from a poster key.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "poster/config_sections.h"
#include "support/charsets.h"

namespace tovik {

// Keys that set the engine and the area lookup: they mean the same in every configuration.
std::span<const std::string_view> PosterSettingKeys();
// Keys that describe one posting (what, from whom, to whom, when): they belong to a job.
std::span<const std::string_view> PosterJobKeys();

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
