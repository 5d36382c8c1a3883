// *.MSG base: opening a large area, and the cost of storing one 3 KB report as the area grows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "msgbase/msgdir_base.h"
#include "msgbase/stream.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

// One area per size, filled once and kept for the whole run.
const std::string& AreaOf(int messages) {
  static std::map<int, std::unique_ptr<testing::TempDir>> areas;
  auto& dir = areas[messages];
  if (dir == nullptr) {
    dir = std::make_unique<testing::TempDir>();
    const std::string body(400, 'x');
    for (int n = 1; n <= messages; ++n) {
      testing::WriteBytes(dir->Path(std::to_string(n) + ".msg"), std::string(190, '\0') + body);
    }
  }
  return dir->path();
}

void BM_OpenBase(benchmark::State& state) {
  testing::TestPlatform os;
  const std::string& area = AreaOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MsgDirBase base(os);
    if (!base.OpenBase(area)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(base.GetMsgCount());
  }
}
BENCHMARK(BM_OpenBase)->Arg(10000)->Unit(benchmark::kMillisecond);

// StartNewMsg ... WriteMsg ... CloseMsg for a 3 KB text. Each stored message's file is
// removed again outside the timing, so the area keeps its size.
void BM_PostMessage(benchmark::State& state) {
  testing::TestPlatform os;
  const std::string& area = AreaOf(static_cast<int>(state.range(0)));
  MsgDirBase base(os);
  if (!base.OpenBase(area)) {
    state.SkipWithError("open failed");
    return;
  }
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait (a hundredth of a second per message) out of the figure.
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});
  const std::string line(249, 'a');
  for (auto _ : state) {
    if (!base.StartNewMsg()) {
      state.SkipWithError("StartNewMsg failed");
      break;
    }
    base.SetAreaFlag(AreaEchomail, true);
    base.SetOrigAddr(FidoAddress{2, 5020, 1234, 0}, true);
    base.SetFrom("Sysop");
    base.SetTo("All");
    base.SetSubject("Chat report");
    base.SetAttr(kMsgLocal, true);
    for (int i = 0; i < 12; ++i) base.WriteTextLine(line);
    const std::int32_t number = base.GetMsgNum();
    if (!base.WriteMsg() || !base.CloseMsg()) {
      state.SkipWithError("write failed");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(base.MsgFileName(number));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessage)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
