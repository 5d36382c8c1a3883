/*
 * Implements the text helpers mostly as small steps over string views, copying only for the
 * result. A configuration line passes the keyword test first, then KeyValue cuts out its value and
 * NumOrZero or IsYes converts it. Template lines go from ExpandMacros through ReplaceMacro to
 * FormatField, which reads its width with NumOrZero. Malformed numbers come back as 0 rather than
 * as errors. File look-ups ask for the exact name first and fall back to a directory listing.
 */
#include "support/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "support/console.h"
#include "support/paths.h"

namespace tovik {

namespace {

constexpr char kSpace = ' ';

// A text of spaces alone gives an empty view, so callers can search the result without a check of
// their own.
std::string_view SkipSpaces(std::string_view text) {
  std::size_t i = text.find_first_not_of(kSpace);
  return i == std::string_view::npos ? std::string_view() : text.substr(i);
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// The colon counts as an end too, so "C:a.txt" splits into "C:" and "a.txt".
bool IsDirEnd(char c) { return IsPathSeparator(c) || c == ':'; }

// Position just after the last separator or drive colon: where the name part starts.
std::size_t NameStart(std::string_view path) {
  // `i` stands one past the byte looked at, so the unsigned count stops at 0 instead of wrapping.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsDirEnd(path[i - 1])) return i;
  }
  return 0;
}

// The keyword test shared by the three key readers: the first word of the trimmed line,
// upper-cased, is the keyword, and a space follows it.
bool LineHasKey(std::string_view keyword, std::string_view line) {
  std::string_view rest = SkipSpaces(line);
  std::size_t space = rest.find(kSpace);
  if (space == std::string_view::npos) return false;
  return UpStr(rest.substr(0, space)) == keyword;
}

// Clamped while still signed: a width of -1 turned straight into size_t would ask for an enormous
// pad.
std::int32_t ClampWidth(std::int32_t width) {
  return std::clamp<std::int32_t>(width, 0, static_cast<std::int32_t>(kMaxTextLength));
}

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string CutText(std::string_view text) { return std::string(text.substr(0, kMaxTextLength)); }

// One byte in, one byte out: ReplaceMacro relies on the result having the same length and offsets
// as the input.
std::string UpStr(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpChar(ch);
  return out;
}

void TrimLeft(std::string& text) {
  std::size_t i = text.find_first_not_of(kSpace);
  text.erase(0, i == std::string::npos ? text.size() : i);
}

std::string_view FirstWordView(std::string_view text) {
  std::string_view rest = SkipSpaces(text);
  return rest.substr(0, rest.find(kSpace));
}

std::string_view AfterFirstWordView(std::string_view text) {
  std::string_view rest = SkipSpaces(text);
  std::size_t space = rest.find(kSpace);
  // A lone word is returned as the remainder, not as nothing.
  if (space == std::string_view::npos) return rest;
  return SkipSpaces(rest.substr(space + 1));
}

std::string FirstWord(std::string_view text) { return std::string(FirstWordView(text)); }

std::string AfterFirstWord(std::string_view text) { return std::string(AfterFirstWordView(text)); }

// Copies the words with their original spacing: "a  b c" with count 2 collects "a  b " and returns
// "a  b", while "one two" with count 2 gives "one".
std::string FirstWords(std::string_view text, std::int32_t count) {
  std::string out;
  std::string_view rest = SkipSpaces(text);
  for (std::int32_t n = 0; n < count && !rest.empty(); ++n) {
    std::size_t word_end = rest.find(kSpace);
    if (word_end == std::string_view::npos) break;  // the last word counts only with a space
    std::size_t next = rest.find_first_not_of(kSpace, word_end);
    if (next == std::string_view::npos) next = rest.size();
    out.append(rest.substr(0, next));
    rest.remove_prefix(next);
  }
  // Drops one space only; a last word followed by several keeps the rest of them.
  if (!out.empty()) out.pop_back();
  return CutText(out);
}

// Only the start of the line is looked at, so an indented ";" does not make a comment. An empty
// line passes, but then matches no keyword.
bool IsConfigLine(std::string_view line) {
  if (line.empty()) return true;
  if (line[0] == ';' || line[0] == '#') return false;
  return !(line.size() >= 2 && line[0] == '\\' && line[1] == '\\');
}

std::string KeyValue(std::string_view line) {
  // A quote anywhere in the line decides, and the spaces inside the quotes are kept. With no
  // closing quote the value runs to the end of the line.
  std::size_t quote = line.find('"');
  if (quote != std::string_view::npos) {
    std::string_view rest = line.substr(quote + 1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  // The value follows the keyword, so an indented line is read past its indent first.
  std::string_view rest = SkipSpaces(line);
  // "  Key   v w" gives "v w": the spaces before the value go, those within it stay.
  std::size_t space = rest.find(kSpace);
  if (space == std::string_view::npos) return {};
  return std::string(SkipSpaces(rest.substr(space + 1)));
}

void ReadStrKey(std::string_view keyword, std::string& setting, std::string_view line) {
  if (LineHasKey(keyword, line)) setting = KeyValue(line);
}

// Once the keyword matches, the setting is overwritten even by a value that is no number: it
// becomes 0.
void ReadNumKey(std::string_view keyword, std::int32_t& setting, std::string_view line) {
  if (LineHasKey(keyword, line)) setting = NumOrZero(KeyValue(line));
}

void ReadFlagKey(std::string_view keyword, bool& setting, std::string_view line) {
  if (LineHasKey(keyword, line)) setting = IsYes(line);
}

bool IsYes(std::string_view line) {
  // A line of one word is tested itself, so "Yes" alone is true here; ReadFlagKey asks for a space
  // after the keyword before it gets this far.
  std::string rest = AfterFirstWord(line);
  return !rest.empty() && (rest[0] == 'Y' || rest[0] == 'y');
}

namespace {
inline bool IsControlByte(char c) {
  // Where char is signed, the CP866 bytes from 0x80 up would be negative and pass as below 0x20
  // without this cast.
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7F;
}
}  // namespace

bool HasControls(std::string_view text) {
  // Eight bytes at a time: a word with no byte below 0x20 and none of 0x7F holds no control
  // character; a word that may hold one (a tab, say) is looked at byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads from any alignment, and byte order does not matter as the test only asks
    // whether some byte matches.
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    // Subtracting 0x20 sets the top bit of a byte below it, and `& ~word` discards bytes that had
    // that bit already. XOR with 0x7F turns DEL into zero, which subtracting 1 exposes the same
    // way. A tab (0x09 - 0x20 = 0xE9) trips the test too, hence the byte check.
    if ((((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kHighs) {
      if (std::any_of(text.begin() + i, text.begin() + i + 8, IsControlByte)) return true;
    }
  }
  // Covers the last zero to seven bytes, which is the whole text when it is shorter than eight.
  return std::any_of(text.begin() + i, text.end(), IsControlByte);
}

// Caret pairs make the result up to twice as long as the input, and it is not cut to the text
// limit.
std::string VisibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsControlByte(c)) {
      out.push_back(c);
    } else if (c == '\x01') {
      out.push_back('@');
    } else {
      out.push_back('^');
      // Flipping bit 0x40 gives the caret letter: 0x0D becomes 0x4D, "M", and 0x7F becomes 0x3F,
      // "?".
      out.push_back(static_cast<char>(c ^ 0x40));
    }
  }
  return out;
}

std::string ExpandMacros(std::string_view line, std::string_view value, std::string_view macro) {
  std::string out = ReplaceMacro(line, " ", "@Space");
  out = ReplaceMacro(out, "\x0A\x0D", "\\n");
  // The value goes in last, so an "@Space" or "\n" inside it stays as written.
  if (!macro.empty()) out = ReplaceMacro(out, value, macro);
  return out;
}

std::string ReplaceMacro(std::string_view line, std::string_view value, std::string_view name) {
  // An empty name would match without moving `from` on, and with an empty value the loop below
  // might never end.
  if (name.empty()) return CutText(line);
  // The search goes on after each inserted value, so it only ever looks at the rest of the
  // original line: the result is built front to back and never rescanned.
  const std::string up_line = UpStr(line);
  const std::string up_name = UpStr(name);
  std::string out;
  std::size_t from = 0;
  while (out.size() < kMaxTextLength) {
    std::size_t at = up_line.find(up_name, from);
    if (at == std::string::npos) break;
    out.append(line.substr(from, at - from));
    from = at + name.size();
    // For value "Bob" and name "@To", "@To(6,L)!" becomes "Bob   !". Without a closing bracket the
    // plain value goes in and "(" is copied as ordinary text.
    if (from < line.size() && line[from] == '(') {
      std::size_t close = line.find(')', from + 1);
      if (close != std::string_view::npos) {
        out.append(FormatField(value, line.substr(from + 1, close - from - 1)));
        from = close + 1;
        continue;
      }
    }
    out.append(value);
  }
  // Once the limit is reached the remainder is skipped, as CutText would drop it anyway.
  if (out.size() < kMaxTextLength) out.append(line.substr(std::min(from, line.size())));
  return CutText(out);
}

std::string FormatField(std::string_view value, std::string_view format) {
  std::int32_t width = 0;
  char align = 'R';
  std::size_t comma = format.find(',');
  if (comma == std::string_view::npos) {
    width = NumOrZero(format);
  } else {
    // FirstWord drops spaces between the number and the comma, which NumOrZero would otherwise
    // turn into a width of 0.
    width = NumOrZero(FirstWord(format.substr(0, comma)));
    std::string word = UpStr(FirstWord(format.substr(comma + 1)));
    // Only the first letter counts, so "left" works as L; a letter other than L or C pads in
    // front.
    if (!word.empty()) align = word[0];
  }
  std::size_t target = static_cast<std::size_t>(ClampWidth(width));
  // A width that could not be read is 0 and ends here, with the value unpadded.
  if (value.size() >= target) return std::string(value);
  std::size_t pad = target - value.size();
  switch (align) {
    case 'L':
      return std::string(value) + std::string(pad, kSpace);
    case 'C':
      // One space at a time, the front first: an odd pad leaves the extra space in front.
      return std::string((pad + 1) / 2, kSpace) + std::string(value) + std::string(pad / 2, kSpace);
    default:
      return std::string(pad, kSpace) + std::string(value);
  }
}

// The text is not read as a number: "7" to width 3 gives "007", and a sign would end up behind the
// zeros.
std::string ZeroPad(std::string_view text, std::int32_t width) {
  std::size_t target = static_cast<std::size_t>(ClampWidth(width));
  if (text.size() >= target) return std::string(text);
  return std::string(target - text.size(), '0') + std::string(text);
}

std::int32_t NumOrZero(std::string_view text) {
  std::string_view rest = SkipSpaces(text);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the "$": "-$1F" is 1 * 16 + 15 = 31, negated.
  if (!rest.empty() && rest[0] == '$') {
    base = 16;
    rest.remove_prefix(1);
  }
  if (rest.empty()) return 0;
  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (char c : rest) {
    int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    // One stray character voids the whole number, even a trailing space: "12 " gives 0.
    if (digit < 0) return 0;
    value = value * base + digit;
    // Checked after every digit, so the 64-bit value cannot overflow however many digits follow.
    if (value > limit) return 0;
  }
  // Negated while still 64 bits wide, which lets "-2147483648" through.
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::string NumToText(std::int64_t number) { return std::to_string(number); }

void AppendNum(std::string& out, std::int64_t number) {
  // The longest 64-bit number takes 20 characters, 19 digits and a sign, so to_chars has room and
  // its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

std::string FileNameOf(std::string_view path) { return std::string(path.substr(NameStart(path))); }

// Splits at the same place as FileNameOf, so the two results joined give the path back.
std::string DirOf(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string CutExt(std::string_view name) {
  std::size_t start = NameStart(name);
  std::string_view base = name.substr(start);
  std::size_t dot = base.find('.');
  // The dot is sought in the name part only: "dir.x/ab.c" becomes "dir.x/ab". The length test
  // leaves names such as ".." and "a.b" whole.
  if (dot == std::string_view::npos || base.size() <= 3) return std::string(name);
  return std::string(name.substr(0, start + dot));
}

namespace {

// A name without wildcards that is there as given needs no directory listing to be found.
bool FoundAsGiven(Platform& os, std::string_view name, FileInfo* info) {
  if (name.find_first_of("*?") != std::string_view::npos) return false;
  return os.Stat(Slashes(name), info) == 0;
}

}  // namespace

bool FileFound(Platform& os, std::string_view name) { return FileFound(os, name, nullptr); }

std::int32_t FileSizeOf(Platform& os, std::string_view name) {
  std::int32_t size = 0;
  FileFound(os, name, &size);
  return size;
}

bool FileFound(Platform& os, std::string_view name, std::int32_t* size) {
  // Set before any return, so the caller's size is 0 whenever nothing is found.
  if (size != nullptr) *size = 0;
  if (name.empty()) return false;
  FileInfo info;
  std::int64_t bytes = 0;
  bool found = false;
  // The listing runs only for a wildcard or when the exact name is not there; its first entry then
  // supplies the size.
  if (FoundAsGiven(os, name, &info)) {
    found = true;
    bytes = info.size;
  } else if (DirEntry entry; FirstEntry(os, name, &entry)) {
    found = true;
    bytes = entry.size;
  }
  // Sizes beyond 32 bits are capped, not wrapped: a 3 GiB file reports 2147483647.
  if (size != nullptr) {
    *size = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<std::int32_t>::max()));
  }
  return found;
}

// Only the not-found and denied messages carry the name, so only they are cut to the text limit.
std::string IOErrorText(int code, std::string_view name) {
  std::string file(name);
  switch (code) {
    case io::kOk:
      return "allright";
    case io::kFileNotFound:
      return CutText("File " + file + " not found");
    case io::kPathNotFound:
      return CutText("Path to file " + file + " not found");
    case io::kAccessDenied:
      return CutText("Access to file " + file + " denied");
    case io::kInvalidHandle:
      return "Invalid handle";
    case io::kNotEnoughMemory:
      return "Not enough memory";
    case io::kInvalidEnvironment:
      return "Invalid environment";
    case io::kInvalidFormat:
      return "Invalid format";
    case io::kNoMoreFiles:
      return "No more files";
    default:
      return "Unknown error... =)";
  }
}

}  // namespace tovik
