// *.MSG base: opening a large area, and the cost of storing one 3 KB report as the area grows.
#include <benchmark/benchmark.h>

#include <filesystem>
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
    std::unique_ptr<MessageArea> base;
    if (!NewArea(os, base, "M" + area) || !base->Open(area)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(base->Count());
  }
}
BENCHMARK(BM_OpenBase)->Arg(10000)->Unit(benchmark::kMillisecond);

// One append of a 3 KB text. Each stored message's file is removed again outside the timing,
// so the area keeps its size.
void BM_PostMessage(benchmark::State& state) {
  testing::TestPlatform os;
  const std::string& area = AreaOf(static_cast<int>(state.range(0)));
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, "M" + area) || !base->Open(area)) {
    state.SkipWithError("open failed");
    return;
  }
  base->SetKind(AreaEchomail);
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait (a hundredth of a second per message) out of the figure.
  os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});
  const AreaMessage message = bench::ChatReport("Sysop");
  for (auto _ : state) {
    if (base->Append(message) != Appended::kStored) {
      state.SkipWithError("write failed");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(area + "/" + std::to_string(base->HighNumber()) + ".msg");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMessage)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
