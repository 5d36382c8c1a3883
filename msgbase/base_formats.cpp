/*
 * Keeps one constant table of the message base formats and finds entries in it by id letter, base
 * type, tosser word or kind. The lookups scan the table in order and return a pointer into it, or
 * null when nothing matches. The entries last as long as the program, so callers may keep such a
 * pointer and compare it by address.
 */
#include "msgbase/base_formats.h"

#include "msgbase/jam_format.h"
#include "msgbase/msgdir_format.h"
#include "msgbase/squish_format.h"
#include "support/text.h"

namespace tovik {
namespace {

constexpr std::string_view kSquishSuffixes[] = {kSquishDataSuffix, kSquishIndexSuffix,
                                                kSquishLastReadSuffix};
constexpr std::string_view kJamSuffixes[] = {kJamHeaderSuffix, kJamIndexSuffix, kJamTextSuffix,
                                             kJamLastReadSuffix};
constexpr std::string_view kMsgSuffixes[] = {kMsgSuffix.substr(1)};

// "F" and "*" are the letters other tools give *.MSG area ids.
constexpr BaseFormat kFormats[] = {
    {BaseKind::kSquish, 'S', "S", "Squish", "Squish", kSquishSuffixes},
    {BaseKind::kJam, 'J', "J", "JAM", "Jam", kJamSuffixes},
    {BaseKind::kMsgDir, 'M', "FM*", "*.MSG", "Msg", kMsgSuffixes},
};

// Changes ASCII letters only, so "*" passes through and can still match an id letter.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::span<const BaseFormat> BaseFormats() { return kFormats; }

const BaseFormat* FormatOfIdLetter(char letter) {
  for (const BaseFormat& format : kFormats) {
    if (format.IdLetters.find(Upper(letter)) != std::string_view::npos) return &format;
  }
  return nullptr;
}

const BaseFormat* FormatOfType(std::string_view base_type) {
  for (const BaseFormat& format : kFormats) {
    // Exact case, unlike the id letters: "S" matches and "s" does not. The size test comes first,
    // so empty text is never indexed.
    if (base_type.size() == 1 && base_type[0] == format.Letter) return &format;
  }
  return nullptr;
}

const BaseFormat* FormatOfTosserWord(std::string_view word) {
  for (const BaseFormat& format : kFormats) {
    if (UpStr(word) == UpStr(format.TosserWord)) return &format;
  }
  return nullptr;
}

const BaseFormat* FormatOfKind(BaseKind kind) {
  for (const BaseFormat& format : kFormats) {
    if (format.Kind == kind) return &format;
  }
  return nullptr;
}

std::string TypeOf(BaseKind kind) {
  const BaseFormat* format = FormatOfKind(kind);
  // The empty text given for kUnknown leads FormatOfType back to null.
  return format == nullptr ? std::string() : std::string(1, format->Letter);
}

}  // namespace tovik
