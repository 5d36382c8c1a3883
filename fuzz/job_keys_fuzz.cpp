// Reads the fuzzer's bytes as the lines of a job, key by key, as tovik-post reads a job file
// (relative paths taken from a configuration directory). Every line is taken, refused as an
// unknown key, or refused with a reason; a refused value changes nothing of the job it names,
// and no text of the job grows past the text limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "poster/poster.h"
#include "support/log_file.h"
#include "support/text.h"
#include "testing/sandbox.h"

namespace {

void CheckJob(const tovik::PostJob& job) {
  for (const std::string* text : {&job.FileName, &job.FromName, &job.ToName, &job.Subject,
                                  &job.Origin, &job.TearLine, &job.AreaTag}) {
    if (text->size() > tovik::kMaxTextLength) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  tovik::LogFile log(box.os);
  tovik::Poster poster(log);
  poster.Init();
  poster.ConfigDir = "/fido/station/";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > tovik::kMaxTextLength) continue;  // lines are cut before they get here
    const tovik::PostJob before = *poster.Job;
    std::string problem;
    const tovik::KeyRead read = poster.ReadJobKey(line, &problem);
    if (read == tovik::KeyRead::kBad) {
      if (problem.empty()) std::abort();
      // A refused schedule or attribute list leaves the job as it was.
      if (poster.Job->Due != before.Due || poster.Job->Attributes != before.Attributes) {
        std::abort();
      }
    }
    CheckJob(*poster.Job);
  }
  return 0;
}
