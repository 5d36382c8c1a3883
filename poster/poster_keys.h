// The names of the keys the poster reads from a configuration's main section (ReadJobKey),
// so that a configuration reader can tell a typo from a poster key.
#pragma once

#include <span>
#include <string_view>

namespace tovik {

// Keys that set the engine and the area lookup: they mean the same in every configuration.
std::span<const std::string_view> PosterSettingKeys();
// Keys that describe one posting (what, from whom, to whom, when): they belong to a job.
std::span<const std::string_view> PosterJobKeys();

}  // namespace tovik
