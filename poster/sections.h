// Sections of a posting: a file larger than the job's limit goes out as several numbered
// messages, and every message may carry marker lines for the decoding tool on the other side
// (a hint line and a line that says which section of which file it holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

struct PosterSettings;

// The cut rule. Every line copied from the file counts its length plus 2 (the CR LF that
// ended it in the file); after the line that takes a message past the limit the message is
// finished, so lines are never split and a section holds up to one line more than the limit.
// Counting and posting both go through these two, so they cannot disagree.
inline void CountSectionLine(std::int32_t& section_bytes, std::size_t line_length) {
  // Without a limit the whole file is one message, and a file of gigabytes must not wrap
  // the count around.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t sum = std::int64_t{section_bytes} + static_cast<std::int64_t>(line_length) + 2;
  section_bytes = static_cast<std::int32_t>(sum < kMax ? sum : kMax);
}
inline bool SectionIsFull(std::int32_t section_bytes, std::int32_t cut_limit) {
  return cut_limit > 0 && section_bytes > cut_limit;
}

// How one posting of a file is cut.
struct SectionPlan {
  std::int32_t count = 1;      // messages the posting makes (at least 1)
  std::int32_t cut_limit = 0;  // bytes after which a message is finished; 0 = never
};

// Works out the plan for posting `file_name` with the job's limit (0 or less: no limit).
// A file that fits the limit is one message. A larger one is read through once with the
// cut rule over its lines, so the count is the number of messages the posting will make.
// False when that reading fails; `plan` is then one uncut message. `line_limit`: the bytes
// of a line that the posting keeps (TextFile::SetLineLimit).
bool PlanSections(Platform& os, std::string_view file_name, std::int32_t section_size,
                  SectionPlan& plan, std::size_t line_limit = 255);
// The same for a file whose size (FileSizeOf) is known already.
bool PlanSectionsOfSize(Platform& os, std::string_view file_name, std::int32_t file_size,
                        std::int32_t section_size, SectionPlan& plan, std::size_t line_limit);

// "[n/m] " in front of the subject, cut to 255 characters; Set... makes `text` that, in the
// room it has.
std::string NumberedSubject(std::int32_t section_no, std::int32_t section_count,
                            std::string_view subject);
void SetNumberedSubject(std::string& text, std::int32_t section_no, std::int32_t section_count,
                        std::string_view subject);
// The start of a section's log line: "   -> [n/m]".
std::string SectionLogStart(std::int32_t section_no, std::int32_t section_count);
void SetSectionLogStart(std::string& text, std::int32_t section_no, std::int32_t section_count);

// The section line: the first "%" of the pattern becomes the section number, the next one
// the section count, the next one the file's name without its directory. A value that finds
// no "%" left goes in front of the whole text instead (behind a leading control byte, so a
// control line stays one). Cut to 255 characters.
std::string FormatSectionLine(std::string_view pattern, std::int32_t section_no,
                              std::int32_t section_count, std::string_view file_name);

// Gives the hint, section and end lines their control-line form (0x01 in front) when the
// settings say to write the markers as control lines. Lines that are empty or already
// begin with 0x01 are left alone, so doing it at every posting changes them once.
void ApplyMarkerControlForm(PosterSettings& settings);

}  // namespace tovik
