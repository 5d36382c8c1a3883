#include "poster/sections.h"

#include <algorithm>
#include <limits>

#include "poster/poster.h"
#include "support/platform.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr char kControlByte = 0x01;

// The line in its control-line form, once.
void ToControlLine(std::string& line) {
  if (line.empty() || line[0] == kControlByte) return;
  line = CutText(std::string(1, kControlByte) + line);
}

}  // namespace

bool PlanSections(Platform& os, std::string_view file_name, std::int32_t section_size,
                  SectionPlan& plan, std::size_t line_limit) {
  // The size is not even looked up for a limit that cuts nothing.
  const std::int32_t size = section_size <= 0 ? 0 : FileSizeOf(os, file_name);
  return PlanSectionsOfSize(os, file_name, size, section_size, plan, line_limit);
}

bool PlanSectionsOfSize(Platform& os, std::string_view file_name, std::int32_t file_size,
                        std::int32_t section_size, SectionPlan& plan, std::size_t line_limit) {
  plan = SectionPlan{};
  // A limit below 1 byte would make every line a message of its own; it is taken as none.
  if (section_size <= 0) return true;
  // A file that fits is one message and is not cut at all: counted with 2 bytes for every
  // line end, a file whose lines end in LF alone could pass its own size.
  if (file_size <= section_size) return true;

  // The same lines the posting will read, through the same rule; nothing is kept but the
  // running counts.
  TextFile file(os);
  if (!file.OpenToRead(file_name)) return false;
  file.SetLineLimit(line_limit);
  // The posting's count saturates (CountSectionLine), so a section of the largest size is
  // never full.
  const std::int64_t limit = section_size == std::numeric_limits<std::int32_t>::max()
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : section_size;
  std::int32_t count = 0;
  for (;;) {
    std::int64_t bytes = 0;
    if (file.AddLineLengths(limit, &bytes) == 0) break;
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  }
  const bool read_failed = file.ReadFailed();
  file.Close();
  if (read_failed) return false;
  plan.count = std::max<std::int32_t>(count, 1);
  plan.cut_limit = section_size;
  return true;
}

namespace {

// `text` made "[n/m]" after `head`.
void SectionMark(std::string& text, std::string_view head, std::int32_t section_no,
                 std::int32_t section_count) {
  text.assign(head);
  text += '[';
  AppendNum(text, section_no);
  text += '/';
  AppendNum(text, section_count);
  text += ']';
}

}  // namespace

void SetNumberedSubject(std::string& text, std::int32_t section_no, std::int32_t section_count,
                        std::string_view subject) {
  SectionMark(text, {}, section_no, section_count);
  text += ' ';
  text.append(subject.substr(0, kMaxTextLength - std::min(text.size(), kMaxTextLength)));
}

std::string NumberedSubject(std::int32_t section_no, std::int32_t section_count,
                            std::string_view subject) {
  std::string text;
  SetNumberedSubject(text, section_no, section_count, subject);
  return text;
}

void SetSectionLogStart(std::string& text, std::int32_t section_no, std::int32_t section_count) {
  SectionMark(text, "   -> ", section_no, section_count);
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
}

std::string SectionLogStart(std::int32_t section_no, std::int32_t section_count) {
  std::string text;
  SetSectionLogStart(text, section_no, section_count);
  return text;
}

std::string FormatSectionLine(std::string_view pattern, std::int32_t section_no,
                              std::int32_t section_count, std::string_view file_name) {
  std::string text(pattern);
  // A control line keeps its control byte first, or it would be taken for body text.
  const std::size_t front = !text.empty() && text[0] == kControlByte ? 1 : 0;
  auto fill = [&](const std::string& value) {
    std::size_t at = text.find('%');
    if (at == std::string::npos) {
      text.insert(front, value);
    } else {
      text.replace(at, 1, value);
    }
  };
  fill(NumToText(section_no));
  fill(NumToText(section_count));
  fill(FileNameOf(file_name));
  return CutText(text);
}

void ApplyMarkerControlForm(PosterSettings& settings) {
  if (!settings.MarkersAsControlLines) return;
  ToControlLine(settings.HintLine);
  ToControlLine(settings.SectionLine);
  ToControlLine(settings.EndLine);
}

}  // namespace tovik
