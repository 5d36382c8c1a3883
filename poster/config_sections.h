// Configuration files in sections, as every program reads them: tovik.cfg, tovik-post's
// configuration and job files. A line whose first word is bracketed ("[name]") heads a
// section and ends the one before; the lines between follow the rules of tovik.cfg
// (comments start with ";", "#" or two backslashes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"
#include "support/text_file.h"

namespace tovik {

struct ConfigSection {
  std::string Name;                // as written between the brackets; empty before the first
  std::int32_t Line = 0;           // line number of the header (0 before the first)
  std::vector<std::string> Lines;  // the section's meaningful lines, comments left out
  std::vector<std::int32_t> LineNumbers = {};  // the line number of each of them in the file
  // The header line is "[name]" and nothing else. A header with blanks before it or a
  // comment after it ends the section before it, but is not found by its name.
  bool Findable = false;
};

// True for a section header: a first word that begins with "[" and ends with "]".
bool IsSectionLine(std::string_view line);
// True for a line that begins like a header but is none (its first word lacks the "]"): kept
// as a line of the section it stands in, and worth an error, since the section it meant to
// begin is read as part of the one before.
bool IsBrokenSectionLine(std::string_view line);

enum class SectionsRead {
  kRead,
  kNotOpened,   // no such file, or it cannot be opened (an empty name names no file)
  kReadFailed,  // the sections hold what was read before the failure
};

// Reads the whole file into its sections, the lines before the first header as the first
// (unnamed) one, which is there even when the file is not. `line_limit`: the bytes of a line
// kept (more than 255 for a file that is converted, and cut, afterwards).
SectionsRead ReadConfigSections(Platform& os, std::string_view path,
                                std::vector<ConfigSection>& sections, std::size_t line_limit = 255);
// The same from a file opened for reading, from where it stands to its end, with the file's
// own line limit; the file is left open. kNotOpened is not returned.
SectionsRead ReadConfigSections(TextFile& file, std::vector<ConfigSection>& sections);

// The first findable section whose name, in upper case, is `name`; null when there is none.
const ConfigSection* FindSection(const std::vector<ConfigSection>& sections, std::string_view name);

// The main section of a configuration: [MAIN], or the whole file when it has no sections at
// all. Null for a file with sections but no [MAIN]: its keys are in other sections, which
// belong to others.
const ConfigSection* MainSection(const std::vector<ConfigSection>& sections);

}  // namespace tovik
