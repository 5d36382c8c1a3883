// Finding the posting area in the tosser's configuration: the hpt tosser's area lines with
// their options and defaults line, and the Squish tosser's area lines. The configuration is
// read as the tosser reads it, includes and conditionals and all (poster/tosser_config.h);
// the line readers here see only the lines that the tosser acts on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "poster/poster.h"

namespace tovik {

// The options of one hpt area line or defaults line.
struct AreaEntry {
  char Kind = 'N';           // not read
  std::string BaseType;      // type letter of -b, or empty
  std::string Aka;           // address text of -a, or empty
  std::string Description;   // text of -d, or empty
  bool BadBaseType = false;  // -b named no type we know: the area must not be written
  std::string BadTypeWord;   // the word -b gave then
  bool Passthrough = false;  // -pass: the area has no message base
};

// The state of one search through a configuration file.
struct AreaSearch {
  std::optional<AreaEntry> Defaults;  // from the latest ECHOAREADEFAULTS line
  bool Found = false;
};

// The line readers. Only area definitions (EchoArea, NetmailArea or NetArea, LocalArea,
// BadArea, DupeArea, any letter case) name an area; the first one whose tag is the job's
// fills the job's area fields and sets search.Found. The hpt reader also keeps the latest
// EchoAreaDefaults line in the search. Words are split at blanks and tabs, as the tossers
// split them.
void ParseHptAreaLine(Poster& poster, AreaSearch& search, std::string_view line);
void ParseSquishAreaLine(Poster& poster, AreaSearch& search, std::string_view line);

// Reads hpt area options into the entry; the first word that is not an option ends them.
void ParseAreaOptions(LogFile& log, AreaEntry& entry, std::string_view options);

// "S", "M" or "J" for the -b words Squish, Msg and Jam (any case); empty for any other word.
// Only the area that is posted into is worth an error (see ApplyAreaOptions).
std::string BaseTypeLetter(std::string_view word);

// Puts the area's options into the job, each taken from the defaults when the entry leaves
// it empty. An area without a base type is a *.MSG area; a pass-through area, or one whose
// type was not understood, gets no base path and the reason in AreaError.
void ApplyAreaOptions(const AreaEntry& entry, const std::optional<AreaEntry>& defaults,
                      PostJob& job);

// Reads the options of a Squish area line: "-$..." makes a Squish area (else *.MSG), "-p"
// gives our address, "-0" (pass-through) leaves the area without a base.
void ParseSquishOptions(PostJob& job, std::string_view options);

}  // namespace tovik
