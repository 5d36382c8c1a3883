// Configuration files in sections: "[name]" lines head the sections, the lines between them
// follow the rules of tovik.cfg (comments start with ";", "#" or two backslashes). A job
// file holds one section per job; tovik-post's configuration is the main section of its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"

namespace tovik {

struct ConfigSection {
  std::string Name;                // as written between the brackets; empty before the first
  std::int32_t Line = 0;           // line number of the header (0 before the first)
  std::vector<std::string> Lines;  // the section's meaningful lines, comments left out
};

// True for a section header: a first word that begins with "[" and ends with "]".
bool IsSectionLine(std::string_view line);

// Reads the whole file into its sections, the lines before the first header as the first
// (unnamed) one. False when the file cannot be opened or read.
bool ReadConfigSections(Platform& os, std::string_view path, std::vector<ConfigSection>& sections);

// The section whose name, in upper case, is `name`; null when there is none.
const ConfigSection* FindSection(const std::vector<ConfigSection>& sections, std::string_view name);

}  // namespace tovik
