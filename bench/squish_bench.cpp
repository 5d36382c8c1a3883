// Squish base: the cost of storing one 3 KB report in an open area, for a small and a large
// area. Messages are appended, so the area grows while it is measured; the cost per message
// must not grow with it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msgbase/squish_base.h"
#include "msgbase/stream.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

const std::string kLine(249, 'a');

bool PostReport(SquishBase& base) {
  if (!base.StartNewMsg()) return false;
  base.SetAreaFlag(AreaEchomail, true);
  base.SetOrigAddr(FidoAddress{2, 5020, 1234, 0}, true);
  base.SetFrom("Sysop");
  base.SetTo("All");
  base.SetSubject("Chat report");
  base.SetAttr(kMsgLocal, true);
  for (int i = 0; i < 12; ++i) base.WriteTextLine(kLine);
  return base.WriteMsg() && base.CloseMsg();
}

void BM_PostMessage(benchmark::State& state) {
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait out of the figure.
  testing::TestPlatform os;
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});
  testing::TempDir dir;
  SquishBase base(os);
  if (!base.CreateBase(dir.Path("area"))) {
    state.SkipWithError("CreateBase failed");
    return;
  }
  for (std::int64_t n = 0; n < state.range(0); ++n) {
    if (!PostReport(base)) {
      state.SkipWithError("filling the area failed");
      break;
    }
  }
  for (auto _ : state) {
    if (!PostReport(base)) {
      state.SkipWithError("WriteMsg failed");
      break;
    }
  }
  base.CloseBase();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessage)->Arg(100)->Arg(20000)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
