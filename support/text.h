// Text routines shared by the whole program: case folding for both alphabets, words, the
// grammar of configuration lines, template macros, numbers, paths and I/O result texts.
// Texts are CP866 byte strings of at most 255 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/dir_search.h"
#include "support/io_result.h"
#include "support/platform.h"
#include "support/text_file.h"

namespace tovik {

// The longest text the program keeps or builds.
inline constexpr std::size_t kMaxTextLength = 255;

// The text cut at 255 characters: every routine that builds a text passes it through here.
std::string CutText(std::string_view text);

// ---------------------------------------------------------------------------------------
// Case and words. A "space" is the character 32 only; a tab is an ordinary character.

// Upper case: Latin a..z and Cyrillic а..я in CP866; everything else (ё too) unchanged.
std::string UpStr(std::string_view text);
// The same for one byte.
constexpr char UpChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 160 && c <= 175)) return static_cast<char>(c - 32);
  if (c >= 224 && c <= 239) return static_cast<char>(c - 80);
  return ch;
}
// UpChar of every byte, for loops that fold many.
inline constexpr std::array<char, 256> kUpperBytes = [] {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = UpChar(static_cast<char>(b));
  return table;
}();

// Removes leading spaces.
void TrimLeft(std::string& text);

// The first word after leading spaces; the whole (trimmed) text when it holds no space.
std::string FirstWord(std::string_view text);

// Everything after the first word and the spaces that follow it. A text without a space
// comes back unchanged.
std::string AfterFirstWord(std::string_view text);
// The same two as views into `text`, for callers that read many texts.
std::string_view FirstWordView(std::string_view text);
std::string_view AfterFirstWordView(std::string_view text);

// The first `count` words that are each followed by at least one space, with the spaces
// after them, less the very last character. Empty when no word is followed by a space.
std::string FirstWords(std::string_view text, std::int32_t count);

// ---------------------------------------------------------------------------------------
// Configuration lines

// False for comments: a line whose first character is ";" or "#", or that starts with two
// backslashes.
bool IsConfigLine(std::string_view line);

// The value part of a configuration line: the text between the first double quote and the
// next one (or the end), or else everything after the first space, leading spaces removed.
std::string KeyValue(std::string_view line);

// When the line's first word, upper-cased, is `keyword` (given in upper case) and a space
// follows it, the setting takes the line's value; otherwise the setting is left alone.
void ReadStrKey(std::string_view keyword, std::string& setting, std::string_view line);
void ReadNumKey(std::string_view keyword, std::int32_t& setting, std::string_view line);
void ReadFlagKey(std::string_view keyword, bool& setting, std::string_view line);

// True when the text after the line's first word starts with "Y" or "y".
bool IsYes(std::string_view line);

// The text with its control characters (0x00-0x1F but TAB, and DEL) made visible: 0x01 as
// "@", as a control line's mark is shown, the others in caret notation ("^[" for ESC, "^?"
// for DEL). Text from outside goes through it before it is shown or stored.
std::string VisibleControls(std::string_view text);
// True when the text holds a byte that VisibleControls changes.
bool HasControls(std::string_view text);

// ---------------------------------------------------------------------------------------
// Template macros

// Replaces every "@Space" with a space, every "\n" with LF CR, and, when `macro` is not
// empty, every occurrence of `macro` with `value`.
std::string ExpandMacros(std::string_view line, std::string_view value, std::string_view macro);

// Replaces every occurrence of `name` (letter case ignored) with `value`; an occurrence
// followed by "(format)" gets the value formatted by FormatField. The search goes on after
// each inserted value, so a value holding the name is inserted once.
std::string ReplaceMacro(std::string_view line, std::string_view value, std::string_view name);

// The value padded with spaces to the width of `format` ("width" or "width,align", align
// L, C or R; R by default). A value as long as the width or longer is kept whole. Widths
// above 255 count as 255.
std::string FormatField(std::string_view value, std::string_view format);

// ---------------------------------------------------------------------------------------
// Numbers

// "0" characters in front until the text has the width.
std::string ZeroPad(std::string_view text, std::int32_t width);

// Optional leading spaces, optional sign, then decimal digits, or "$" and hexadecimal
// digits. 0 for anything else, also for a number outside the signed 32-bit range.
// The configuration files' reader: a hexadecimal value is a number like any other, range
// checked. The message bases' ParseNumber (msgbase/words.h) differs on purpose, as the
// words it reads need: "$" digits are a 32-bit pattern ("$FFFFFFFF" is -1) of at most eight
// digits, and a tab counts as a leading blank.
std::int32_t NumOrZero(std::string_view text);

// The value of a hexadecimal digit (either case), or -1.
int HexDigit(char c);
// The digits of a value, lower case.
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// Decimal digits, "-" in front of a negative number.
std::string NumToText(std::int64_t number);
// NumToText(number) put after `out`, without a string of its own.
void AppendNum(std::string& out, std::int64_t number);

// ---------------------------------------------------------------------------------------
// Paths and files. "\" and "/" separate directories; a colon ends a drive letter.

// The text after the last separator.
std::string FileNameOf(std::string_view path);
// The text up to and including the last separator; empty when there is none.
std::string DirOf(std::string_view path);
// The path without the extension of its name: when the name part holds a dot and is longer
// than 3 characters, everything from its first dot on is removed.
std::string CutExt(std::string_view name);

// True when a directory listing for the name (a wildcard may stand in it) finds an entry.
bool FileFound(Platform& os, std::string_view name);
// The size of the entry such a listing finds first; 0 when there is none.
std::int32_t FileSizeOf(Platform& os, std::string_view name);
// Both at once, with one look-up: FileFound, and FileSizeOf into `size`.
bool FileFound(Platform& os, std::string_view name, std::int32_t* size);

// The message for an I/O result code; `name` is the file it concerns.
std::string IOErrorText(int code, std::string_view name);

}  // namespace tovik
