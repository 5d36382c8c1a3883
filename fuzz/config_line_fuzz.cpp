// Runs the configuration-line routines over the fuzzer's bytes. The first byte is a word
// count; the rest is split at LF into a configuration line, a macro value and a macro name
// (which also serves as a field format).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text.h"

namespace {

// Takes the text up to the next LF off the front of `rest`.
std::string_view TakePart(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

void CheckKeyReaders(std::string_view line) {
  using tovik::kMaxTextLength;
  const std::string value = tovik::KeyValue(line);
  if (value.size() > line.size()) std::abort();

  // The line's own first word as the keyword, so the readers take the line whenever the
  // word is followed by a space; a keyword no line can hold never takes one.
  const std::string key = tovik::UpStr(tovik::FirstWord(line));
  const std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
  const bool takes = trimmed.find(' ') != std::string_view::npos;
  for (const std::string& keyword : {key, std::string("NO SUCH KEY")}) {
    const bool expected = takes && keyword == key;
    std::string text = "untouched";
    tovik::ReadStrKey(keyword, text, line);
    if (text != (expected ? value : "untouched")) std::abort();
    std::int32_t number = 12345;
    tovik::ReadNumKey(keyword, number, line);
    if (number != (expected ? tovik::NumOrZero(value) : 12345)) std::abort();
    bool flag = false;
    tovik::ReadFlagKey(keyword, flag, line);
    if (flag != (expected && tovik::IsYes(line))) std::abort();
  }
  if (tovik::FirstWords(line, 1000).size() > kMaxTextLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::int32_t count = static_cast<std::int8_t>(data[0]);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view line = TakePart(rest);
  const std::string_view value = TakePart(rest);
  const std::string_view macro = TakePart(rest);

  if (line.size() <= tovik::kMaxTextLength) CheckKeyReaders(line);
  tovik::IsConfigLine(line);

  // The chosen words come from the front of the line, past its leading spaces.
  const std::string words = tovik::FirstWords(line, count);
  const std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
  if (words.size() > tovik::kMaxTextLength || !trimmed.starts_with(words)) std::abort();
  if (count <= 0 && !words.empty()) std::abort();

  // Expanded lines are cut at 255; a formatted field keeps its value whole.
  if (tovik::ExpandMacros(line, value, macro).size() > tovik::kMaxTextLength) std::abort();
  if (tovik::ReplaceMacro(line, value, macro).size() > tovik::kMaxTextLength) std::abort();
  const std::string field = tovik::FormatField(value, macro);
  if (field.find(value) == std::string::npos) std::abort();
  if (field.size() > std::max(value.size(), tovik::kMaxTextLength)) std::abort();
  if (field.find_first_not_of(' ') != std::string::npos && value.empty()) std::abort();
  return 0;
}
