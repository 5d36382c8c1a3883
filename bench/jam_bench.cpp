// JAM base: the cost of appending one 3 KB report to an open base as the base grows.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "msgbase/jam_base.h"
#include "msgbase/stream.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

constexpr DateTimeRec kStart{2026, 12, 22, 2, 12, 0, 0, 0};

bool Post(JamBase& base, const std::string& line) {
  if (!base.StartNewMsg()) return false;
  base.SetAreaFlag(AreaEchomail, true);
  base.SetOrigAddr(FidoAddress{2, 5020, 1234, 0}, true);
  base.SetFrom("Chat Robot");
  base.SetTo("All");
  base.SetSubject("Chat report");
  base.SetAttr(kMsgLocal, true);
  base.WriteTextLine("\001PID: Tovik 3.0.1");
  for (int i = 0; i < 12; ++i) base.WriteTextLine(line);
  base.WriteTextLine("--- Tovik");
  base.WriteTextLine(" * Origin: Station (2:5020/1234)");
  return base.WriteMsg() && base.CloseMsg();
}

// One base per size, filled once and kept for the whole run.
const std::string& AreaOf(int messages) {
  static std::map<int, std::unique_ptr<testing::TempDir>> areas;
  auto& dir = areas[messages];
  if (dir == nullptr) {
    dir = std::make_unique<testing::TempDir>();
    testing::TestPlatform os;
    os.SetClock(kStart);
    JamBase base(os);
    base.CreateBase(dir->Path("area"));
    const std::string line(249, 'a');
    for (int n = 0; n < messages; ++n) Post(base, line);
    base.CloseBase();
  }
  static std::string path;
  path = dir->Path("area");
  return path;
}

// StartNewMsg ... WriteMsg ... CloseMsg for a 3 KB text into an open base of the given size.
// The base grows by the messages of the run; the figure must not grow with it.
void BM_AppendMessage(benchmark::State& state) {
  const std::string area = AreaOf(static_cast<int>(state.range(0)));
  // The MSGID serial waits for the clock to move on; a clock that moves at every reading
  // keeps that wait out of the figure.
  testing::TestPlatform os;
  os.SetClock(kStart);
  JamBase base(os);
  if (!base.OpenBase(area)) {
    state.SkipWithError("open failed");
    return;
  }
  const std::string line(249, 'a');
  for (auto _ : state) {
    if (!Post(base, line)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  base.CloseBase();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 12 * 250);
}
BENCHMARK(BM_AppendMessage)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
