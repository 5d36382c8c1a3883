// The message base formats we read and write: the letter that names each (in area ids and
// as a job's base type), the name it is shown by, the word the hpt tosser gives it, and the
// endings of its files.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovik {

enum class BaseKind { kJam, kMsgDir, kSquish, kUnknown };

struct BaseFormat {
  BaseKind Kind;
  char Letter;                  // a job's base type, and the first letter of an area id
  std::string_view IdLetters;   // every letter an area id of the format may start with
  std::string_view Name;        // as the programs show it
  std::string_view TosserWord;  // of hpt's "-b" option
  // The endings of the base's file names, after their dot (*.MSG: of each message's file).
  std::span<const std::string_view> Suffixes;
};

std::span<const BaseFormat> BaseFormats();

// The format an area id beginning with `letter` names (either case); null for none.
const BaseFormat* FormatOfIdLetter(char letter);
// The format of a job's base type ("S", "J" or "M"); null for any other text.
const BaseFormat* FormatOfType(std::string_view base_type);
// The format of an hpt "-b" word, in any letter case; null for a word that names none.
const BaseFormat* FormatOfTosserWord(std::string_view word);
// The format of a kind; null for kUnknown.
const BaseFormat* FormatOfKind(BaseKind kind);

// The base type of a kind: its letter as a one-letter text.
std::string TypeOf(BaseKind kind);

}  // namespace tovik
