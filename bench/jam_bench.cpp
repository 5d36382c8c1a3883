// JAM base: the cost of appending one 3 KB report to an open base as the base grows.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/chat_report.h"
#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

constexpr DateTimeRec kStart{2026, 12, 22, 2, 12, 0, 0, 0};

// A 3 KB report with the poster's PID line, tear line and origin.
AreaMessage Report() {
  return bench::ChatReport("Chat Robot", "\001PID: Tovik 3.0.1\r",
                           "--- Tovik\r * Origin: Station (2:5020/1234)\r");
}

bool Post(MessageArea& base, const AreaMessage& m) { return base.Append(m) == Appended::kStored; }

// One base per size, filled once and kept for the whole run.
const std::string& AreaOf(int messages) {
  static std::map<int, std::unique_ptr<testing::TempDir>> areas;
  auto& dir = areas[messages];
  if (dir == nullptr) {
    dir = std::make_unique<testing::TempDir>();
    testing::TestPlatform os;
    os.SetClock(kStart);
    std::unique_ptr<MessageArea> base;
    if (NewArea(os, base, "J") && base->Create(dir->Path("area"))) {
      base->SetKind(AreaEchomail);
      const AreaMessage m = Report();
      for (int n = 0; n < messages; ++n) Post(*base, m);
      base->Close();
    }
  }
  static std::string path;
  path = dir->Path("area");
  return path;
}

// One append of a 3 KB text into an open base of the given size.
// The base grows by the messages of the run; the figure must not grow with it.
void BM_AppendMessage(benchmark::State& state) {
  const std::string area = AreaOf(static_cast<int>(state.range(0)));
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait out of the figure.
  testing::TestPlatform os;
  os.SetClock(kStart);
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, "J") || !base->Open(area)) {
    state.SkipWithError("open failed");
    return;
  }
  base->SetKind(AreaEchomail);
  const AreaMessage m = Report();
  for (auto _ : state) {
    if (!Post(*base, m)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  base->Close();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 12 * 250);
}
BENCHMARK(BM_AppendMessage)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
