// Squish base: the cost of storing one 3 KB report in an open area, for a small and a large
// area. Messages are appended, so the area grows while it is measured; the cost per message
// must not grow with it.
#include <benchmark/benchmark.h>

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

bool PostReport(MessageArea& base, const AreaMessage& m) {
  return base.Append(m) == Appended::kStored;
}

void BM_PostMessage(benchmark::State& state) {
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait out of the figure.
  testing::TestPlatform os;
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});
  testing::TempDir dir;
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, "S") || !base->Create(dir.Path("area"))) {
    state.SkipWithError("Create failed");
    return;
  }
  base->SetKind(AreaEchomail);
  const AreaMessage report = bench::ChatReport("Sysop");
  for (std::int64_t n = 0; n < state.range(0); ++n) {
    if (!PostReport(*base, report)) {
      state.SkipWithError("filling the area failed");
      break;
    }
  }
  for (auto _ : state) {
    if (!PostReport(*base, report)) {
      state.SkipWithError("Append failed");
      break;
    }
  }
  base->Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessage)->Arg(100)->Arg(20000)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
