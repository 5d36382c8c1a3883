// Posting a 3 KB report into a *.MSG area whose directory already holds 100 or 10 000
// messages. Every posting opens the area again (and so lists its directory), as the program
// does for every post. The posted message is removed outside the timing, so the area keeps
// its size.
//
// With the system clock the MSGID serial waits for the next hundredth of a second whenever
// two messages fall into the same one, so that variant shows the rate a station gets; the
// stepping clock takes the wait out and shows the cost of the posting work itself.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "poster/poster.h"
#include "poster/posting.h"
#include "support/platform.h"
#include "testing/test_job.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

std::string Report() {
  std::string text;
  for (int i = 0; text.size() < 3 * 1024; ++i) {
    text += " [" + std::to_string(i) + "] What a nice day for a chat over the modem line.\r\n";
  }
  return text;
}

void BM_PostReport(benchmark::State& state, bool stepping_clock) {
  const int existing = static_cast<int>(state.range(0));
  testing::TempDir dir;
  const std::string area = dir.Path("chatrep");
  std::filesystem::create_directories(area);
  // Stored messages: any bytes do; the open only lists the names.
  const std::string stored(190 + 3 * 1024, 'm');
  for (int n = 2; n < existing + 2; ++n) {
    testing::WriteBytes(area + "/" + std::to_string(n) + ".msg", stored);
  }
  testing::WriteBytes(dir.Path("report.txt"), Report());

  testing::TestPlatform os;  // the console is kept in os.console, off the screen
  if (stepping_clock) os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});

  LogFile log(os);
  Poster poster(log);
  testing::SetUpTestJob(poster, "M", area, dir.Path("report.txt"), "CHAT.REPORTS");
  poster.Settings.EchoTossLog = dir.Path("echotoss.log");
  poster.Settings.MsgIdFile = dir.Path("msgid");  // the benchmark's own serial state

  const std::string posted = area + "/" + std::to_string(existing + 2) + ".msg";
  Posting posting(poster.Log(), *poster.Job, poster.Settings);
  for (auto _ : state) {
    posting.PrepareJob(kAnnounceMessage);
    posting.PostJobFile();
    posting.FinishJob();
    state.PauseTiming();
    if (posting.ErrorFlags() != 0 || !std::filesystem::remove(posted)) {
      state.SkipWithError("the message was not stored");
      state.ResumeTiming();
      break;
    }
    os.console.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["msgs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_PostReport, system_clock, false)
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PostReport, stepping_clock, true)
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
