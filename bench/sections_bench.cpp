// Posting a 50 MB file in 16 KB sections: about 3200 messages from one posting. The
// figures to watch are messages a second and the peak resident memory of the posting, which
// must follow the section size (one message is held at a time), not the file size.
//
// The stepping clock keeps the MSGID serial from waiting for the next hundredth of a second,
// so the rate is that of the posting work itself.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "msgbase/fido_address.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

constexpr std::int64_t kFileBytes = 50 * 1024 * 1024;

// Written a line at a time, so that making the file does not itself raise the peak.
void WriteBigFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::int64_t written = 0;
  for (int i = 0; written < kFileBytes; ++i) {
    std::string line =
        "begin 644 " + std::to_string(i) + " M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-";
    line += "\r\n";
    out << line;
    written += static_cast<std::int64_t>(line.size());
  }
}

// Resident memory of the process, in kilobytes: "VmRSS" now, or "VmHWM" (the peak).
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak over at the present size (where the kernel allows it).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_PostLargeFile(benchmark::State& state, const char* format) {
  testing::TempDir dir;
  const std::string file = dir.Path("big.txt");
  WriteBigFile(file);

  testing::TestPlatform os;  // a test clock, and the log kept off the screen
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});

  LogFile log(os);
  Poster poster(log);
  poster.Init();
  poster.SetDefaults();
  PostJob& job = *poster.Job;
  job.AreaTag = "FILES";
  job.AreaKind = 'E';
  job.BaseType = format;
  job.FileName = file;
  job.Subject = "big.txt";
  job.SectionSize = 16384;
  poster.Settings.UseHintLine = poster.Settings.UseSectionLine = true;
  poster.Settings.MsgIdFile = dir.Path("msgid");  // the benchmark's own serial state
  TextToAddress("2:5020/9999", job.FromAddr);

  std::int64_t messages = 0;
  long rss_before = 0, peak = 0;
  std::int32_t sections = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string area_dir = dir.Path("area" + std::to_string(round++));
    job.BasePath = area_dir + "/files";
    os.console.clear();
    rss_before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();

    Posting posting(poster.Log(), *poster.Job, poster.Settings);
    posting.PrepareJob(kAnnounceFile);
    posting.PostJobFile();
    posting.FinishJob();

    state.PauseTiming();
    peak = StatusKb("VmHWM");
    if (posting.ErrorFlags() != 0) state.SkipWithError("the posting failed");
    sections = posting.SectionCount();
    messages += sections;
    std::filesystem::remove_all(area_dir);
    state.ResumeTiming();
  }
  state.counters["sections"] = static_cast<double>(sections);
  state.counters["msgs_per_s"] =
      benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["peak_growth_kb"] = static_cast<double>(peak - rss_before);
  state.SetBytesProcessed(kFileBytes * state.iterations());
}

BENCHMARK_CAPTURE(BM_PostLargeFile, msg, "M")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostLargeFile, squish, "S")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostLargeFile, jam, "J")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
