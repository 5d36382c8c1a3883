// Whole runs that do almost nothing, as cron starts them many times a day: tovik-post posting
// one short message into a Squish area (durable, and with syncing off), and tovik with an
// empty chat log. Each is run in turns with a static program that only exits (bare_exit), the
// floor that no program starts under, and reported with the median of the pairs' ratios.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/run_program.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

double Seconds(const std::string& dir, const std::string& path,
               const std::vector<std::string>& args, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = bench::RunProgram(dir, path, args) == 0;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

using bench::Median;

void Measure(benchmark::State& state, const std::string& dir, const std::string& program,
             const std::vector<std::string>& args) {
  const std::string path = std::string(TOVIK_BINARY_DIR) + "/" + program;
  const std::string floor = std::string(TOVIK_BINARY_DIR) + "/bare_exit";
  std::vector<double> runs, floors, ratios;
  for (auto _ : state) {
    bool ok = false;
    const double f = Seconds("/", floor, {}, &ok);
    const double t = Seconds(dir, path, args, &ok);
    if (!ok) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(t);
    runs.push_back(t);
    floors.push_back(f);
    ratios.push_back(t / f);
  }
  state.counters["run_us"] = Median(runs) * 1e6;
  state.counters["floor_us"] = Median(floors) * 1e6;
  state.counters["ratio"] = Median(ratios);
}

void PostOneMessage(benchmark::State& state, bool durable) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("fido.cfg"), "EchoArea BENCH msgbase/bench -b Squish\n");
  testing::WriteBytes(dir.Path("tovik.cfg"), "[MAIN]\nHPTPATH fido.cfg\nSLEFLOG post.log\n");
  testing::WriteBytes(dir.Path("one.txt"), "Hello, all!\r\n");
  std::filesystem::create_directory(dir.Path("msgbase"));
  std::vector<std::string> args = {"-e", "BENCH", "one.txt"};
  if (!durable) args.insert(args.begin(), "--no-sync");
  Measure(state, dir.path(), "tovik-post", args);
}

void BM_PostOneMessage(benchmark::State& state) { PostOneMessage(state, true); }
void BM_PostOneMessageNoSync(benchmark::State& state) { PostOneMessage(state, false); }

void BM_ReporterNothingToDo(benchmark::State& state) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("tovik.cfg"),
                      "[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nHPTPATH fido.cfg\n"
                      "POSTAREA CHATS\n");
  testing::WriteBytes(dir.Path("fido.cfg"), "EchoArea CHATS msgbase/chats -b Squish\n");
  testing::WriteBytes(dir.Path("chat.log"), "");
  Measure(state, dir.path(), "tovik", {});
}

BENCHMARK(BM_PostOneMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK(BM_PostOneMessageNoSync)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK(BM_ReporterNothingToDo)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
