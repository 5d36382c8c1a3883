/*
 * Splits a configuration file into sections and looks one up. Reading starts with one unnamed
 * section; a header appends another, and each line kept goes to the last one. The overload that
 * takes a path opens the file, hands it to the other and closes it. The lookups return pointers
 * into the caller's vector, which hold only until it changes.
 */
#include "poster/config_sections.h"

#include "support/text.h"
#include "support/text_file.h"

namespace tovik {

bool IsSectionLine(std::string_view line) {
  const std::string word = FirstWord(line);
  return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}

bool IsBrokenSectionLine(std::string_view line) {
  const std::string word = FirstWord(line);
  return !word.empty() && word.front() == '[' && !IsSectionLine(line);
}

SectionsRead ReadConfigSections(Platform& os, std::string_view path,
                                std::vector<ConfigSection>& sections, std::size_t line_limit) {
  sections.assign(1, ConfigSection{});
  // An empty name would be the standard input to a text file; here it names no file.
  if (path.empty()) return SectionsRead::kNotOpened;
  TextFile file(os);
  if (!file.OpenToRead(path)) return SectionsRead::kNotOpened;
  file.SetLineLimit(line_limit);
  const SectionsRead read = ReadConfigSections(file, sections);
  file.Close();
  return read;
}

SectionsRead ReadConfigSections(TextFile& file, std::vector<ConfigSection>& sections) {
  sections.assign(1, ConfigSection{});
  std::string line;
  std::int32_t number = 0;
  while (!file.Eof()) {
    if (!file.ReadLine(line)) return SectionsRead::kReadFailed;
    // Comments and blank lines count too, so stored numbers are those of the file.
    ++number;
    if (!IsConfigLine(line)) continue;
    if (IsSectionLine(line)) {
      const std::string word = FirstWord(line);
      // "[Rules]" has 7 characters, so 5 are taken from position 1. For " [MAIN]" the word differs
      // from the line, which leaves Findable false.
      sections.push_back({word.substr(1, word.size() - 2), number, {}, {}, word == line});
      continue;
    }
    if (FirstWord(line).empty()) continue;
    sections.back().Lines.push_back(line);
    sections.back().LineNumbers.push_back(number);
  }
  return file.ReadFailed() ? SectionsRead::kReadFailed : SectionsRead::kRead;
}

const ConfigSection* FindSection(const std::vector<ConfigSection>& sections,
                                 std::string_view name) {
  const std::string wanted = UpStr(name);
  for (std::size_t i = 1; i < sections.size(); ++i) {
    if (sections[i].Findable && UpStr(sections[i].Name) == wanted) return &sections[i];
  }
  return nullptr;
}

const ConfigSection* MainSection(const std::vector<ConfigSection>& sections) {
  // A single section means that no header was met.
  if (sections.size() == 1) return &sections.front();
  return FindSection(sections, "MAIN");
}

}  // namespace tovik
